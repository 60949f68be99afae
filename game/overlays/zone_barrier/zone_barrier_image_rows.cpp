// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/zone_barrier/zone_barrier.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_ZONE_BARRIER_ROWS(tovak1));
IMAGE_ROWS(tovak4b, QEL_ZONE_BARRIER_ROWS(tovak4b));
IMAGE_ROWS(tovak4c, QEL_ZONE_BARRIER_ROWS(tovak4c));
IMAGE_ROWS(tovak4d, QEL_ZONE_BARRIER_ROWS(tovak4d));
IMAGE_ROWS(tovak5a, QEL_ZONE_BARRIER_ROWS(tovak5a));
IMAGE_ROWS(tovak6a, QEL_ZONE_BARRIER_ROWS(tovak6a));
