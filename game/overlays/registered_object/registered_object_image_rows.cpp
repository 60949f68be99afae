// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/registered_object/registered_object.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, registered_object_create_tovak1::offset, QEL_REGISTERED_OBJECT_ROWS(tovak1));
IMAGE_ROWS(tovak2a, QEL_REGISTERED_OBJECT_ROWS(tovak2a));
IMAGE_ROWS(tovak2b, QEL_REGISTERED_OBJECT_ROWS(tovak2b));
IMAGE_ROWS(tovak2c, QEL_REGISTERED_OBJECT_ROWS(tovak2c));
IMAGE_ROWS(tovak3c, QEL_REGISTERED_OBJECT_ROWS(tovak3c));
IMAGE_ROWS(tovak3d, QEL_REGISTERED_OBJECT_ROWS(tovak3d));
IMAGE_ROWS(tovak3f, QEL_REGISTERED_OBJECT_ROWS(tovak3f));
IMAGE_ROWS(tovak3g, QEL_REGISTERED_OBJECT_ROWS(tovak3g));
IMAGE_ROWS(tovak4a, QEL_REGISTERED_OBJECT_ROWS(tovak4a));
IMAGE_ROWS(tovak4d, QEL_REGISTERED_OBJECT_ROWS(tovak4d));
IMAGE_ROWS(tovak6a, QEL_REGISTERED_OBJECT_ROWS(tovak6a));
IMAGE_ROWS(ti, QEL_REGISTERED_OBJECT_ROWS(ti));
