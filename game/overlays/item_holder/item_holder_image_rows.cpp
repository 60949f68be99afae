// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/item_holder/item_holder.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4b, QEL_ITEM_HOLDER_ROWS(tovak4b));

// The copies other images carry keep the images' code (one line for each
// copy: their offsets are not known).
IMAGE_INTERPRETED(tovak4c, image_offset_unknown, item_holder_tovak4c, image_data,
                  "another module of the same shape: the offsets of its routines, data and case entries in this image are not known");
