// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/nearby_cells/nearby_cells_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4e, QEL_NEARBY_CELLS_ROWS(tovak4e), nearby_cells_collect_tovak4e::offset);
IMAGE_ROWS(tovak5a, QEL_NEARBY_CELLS_ROWS(tovak5a));
IMAGE_ROWS(tovak6b, QEL_NEARBY_CELLS_ROWS(tovak6b));
IMAGE_ROWS(tovak6c, QEL_NEARBY_CELLS_ROWS(tovak6c));
IMAGE_ROWS(tovak6d, QEL_NEARBY_CELLS_ROWS(tovak6d));
IMAGE_ROWS(ti, QEL_NEARBY_CELLS_ROWS(ti));
