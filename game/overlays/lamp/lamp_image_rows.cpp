// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/lamp/lamp.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_LAMP_ROWS(tovak1));
IMAGE_ROWS(tovak2a, QEL_LAMP_ROWS(tovak2a));
IMAGE_ROWS(tovak2b, QEL_LAMP_ROWS(tovak2b));
IMAGE_ROWS(tovak2c, QEL_LAMP_ROWS(tovak2c));
IMAGE_ROWS(tovak3d, QEL_LAMP_ROWS(tovak3d));
IMAGE_ROWS(tovak4b, QEL_LAMP_ROWS(tovak4b));
IMAGE_ROWS(ti, QEL_LAMP_ROWS(ti));
