// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/overlays/item_holder/item_holder.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak4b, QEL_ITEM_HOLDER_ROWS(tovak4b));
