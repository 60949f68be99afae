// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/rotating_gun/rotating_gun.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak2b, QEL_ROTATING_GUN_ROWS);
