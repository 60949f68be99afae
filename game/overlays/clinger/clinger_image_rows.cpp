// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/clinger/clinger.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4a, QEL_CLINGER_ROWS(tovak4a), QEL_CLINGER_SETUP_ROW);
IMAGE_ROWS(tovak5a, QEL_CLINGER_ROWS(tovak5a));
IMAGE_ROWS(tovak6b, QEL_CLINGER_ROWS(tovak6b));

// The creation hook of tovak5a's and tovak6b's copies keeps the images' code:
// its offset in those images is not known.
IMAGE_INTERPRETED(tovak5a, image_offset_unknown, clinger_setup_tovak5a, image_data,
                  "its offset in this image is not known");
IMAGE_INTERPRETED(tovak6b, image_offset_unknown, clinger_setup_tovak6b, image_data,
                  "its offset in this image is not known");
