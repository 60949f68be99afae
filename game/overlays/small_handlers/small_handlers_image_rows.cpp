// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/small_handlers/small_handlers_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak2a, QEL_SMALL_HANDLER_ROWS_TOVAK2A);
IMAGE_ROWS(tovak2b, QEL_SMALL_HANDLER_ROWS_TOVAK2B);
IMAGE_ROWS(tovak3c, QEL_SMALL_HANDLER_ROWS_TOVAK3C);
