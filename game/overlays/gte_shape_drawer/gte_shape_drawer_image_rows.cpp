// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/gte_shape_drawer/gte_shape_drawer.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_GTE_SHAPE_DRAWER_ROWS(tovak1));
IMAGE_ROWS(tovak3e, QEL_GTE_SHAPE_DRAWER_ROWS(tovak3e));
IMAGE_ROWS(ti, QEL_GTE_SHAPE_DRAWER_ROWS(ti));
