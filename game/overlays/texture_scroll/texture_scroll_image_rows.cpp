// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/texture_scroll/texture_scroll_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4b, QEL_TEXTURE_SCROLL_ROWS(tovak4b));
IMAGE_ROWS(tovak4c, QEL_TEXTURE_SCROLL_ROWS(tovak4c));
