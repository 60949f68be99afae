// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/aiming_gun_b/aiming_gun_b.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak2a, QEL_AIMING_GUN_B_ROWS(tovak2a));
