// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/overlays/effect_launcher/effect_launcher.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak1, QEL_EFFECT_LAUNCHER_DATA_ROWS(tovak1));
IMAGE_ROWS(tovak2b, QEL_EFFECT_LAUNCHER_MESSAGE_ROW(tovak2b));
IMAGE_ROWS(tovak2c, QEL_EFFECT_LAUNCHER_MESSAGE_ROW(tovak2c));
IMAGE_ROWS(tovak3a, QEL_EFFECT_LAUNCHER_DATA_ROWS(tovak3a));
IMAGE_ROWS(tovak3b, QEL_EFFECT_LAUNCHER_ROWS(tovak3b));
IMAGE_ROWS(tovak3d, QEL_EFFECT_LAUNCHER_ROWS(tovak3d));
IMAGE_ROWS(tovak3e, QEL_EFFECT_LAUNCHER_SPAWN_ROW(tovak3e));
IMAGE_ROWS(tovak3f, QEL_EFFECT_LAUNCHER_ROWS(tovak3f));
IMAGE_ROWS(tovak4d, QEL_EFFECT_LAUNCHER_ROWS(tovak4d));
IMAGE_ROWS(ti, QEL_EFFECT_LAUNCHER_ROWS(ti));
