// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/level_3a/level_3a.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak3a, QEL_TOVAK3A_LEVEL_ROWS);
