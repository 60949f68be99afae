// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/area5_character/area5_character.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak5a, QEL_AREA5_CHAR_ROWS(tovak5a));
IMAGE_ROWS(tovak6b, QEL_AREA5_CHAR_ROWS(tovak6b));
IMAGE_ROWS(tovak6c, QEL_AREA5_CHAR_ROWS(tovak6c));
IMAGE_ROWS(ti, QEL_AREA5_CHAR_ROWS(ti));
