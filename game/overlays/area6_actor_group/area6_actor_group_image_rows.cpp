// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/area6_actor_group/area6_actor_group.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak6a, QEL_CRAWLER_ROWS(tovak6a));
IMAGE_ROWS(tovak6b, QEL_CRAWLER_ROWS(tovak6b));
IMAGE_ROWS(ti, QEL_CRAWLER_ROWS(ti));
