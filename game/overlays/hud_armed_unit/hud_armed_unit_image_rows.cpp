// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/overlays/hud_armed_unit/hud_armed_unit.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak1, QEL_HUD_ARMED_UNIT_ROWS(tovak1), QEL_HUD_ARMED_UNIT_TOVAK1_ROWS);
IMAGE_ROWS(tovak2a, QEL_HUD_ARMED_UNIT_ROWS(tovak2a));
IMAGE_ROWS(tovak2b, QEL_HUD_ARMED_UNIT_ROWS(tovak2b));
IMAGE_ROWS(ti, QEL_HUD_ARMED_UNIT_ROWS(ti));
