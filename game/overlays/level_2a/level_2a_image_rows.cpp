// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/level_2a/dial_lock.h"
#include "game/overlays/level_2a/level_2a.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak2a, QEL_TOVAK2A_LEVEL_ROWS, QEL_DIAL_LOCK_ROWS);
