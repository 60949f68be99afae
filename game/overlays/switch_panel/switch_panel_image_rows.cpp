// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/overlays/switch_panel/switch_panel.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak2b, QEL_SWITCH_PANEL_ROWS);
