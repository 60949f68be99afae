// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/level_2d/tovak2d.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak2d, QEL_TOVAK2D_LEVEL_ROWS);
