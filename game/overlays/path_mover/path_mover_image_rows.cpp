// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/path_mover/path_mover.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4c, QEL_BEZIER_MOVER_ROWS(tovak4c), QEL_MOVER_CONTROLLER_ROWS(tovak4c));
