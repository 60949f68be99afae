// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/overlays/area4_projectile/area4_projectile.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak4d, QEL_AREA4_PROJECTILE_ROWS(tovak4d));
IMAGE_ROWS(ti, QEL_AREA4_PROJECTILE_ROWS(ti));
