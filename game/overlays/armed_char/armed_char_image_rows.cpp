// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/armed_char/armed_char.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4a, QEL_ARMED_CHAR_ROWS(tovak4a));
