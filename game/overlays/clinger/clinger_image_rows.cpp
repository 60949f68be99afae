// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/overlays/clinger/clinger.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak4a, QEL_CLINGER_ROWS(tovak4a), QEL_CLINGER_SETUP_ROW);
IMAGE_ROWS(tovak5a, QEL_CLINGER_ROWS(tovak5a));
IMAGE_ROWS(tovak6b, QEL_CLINGER_ROWS(tovak6b));
