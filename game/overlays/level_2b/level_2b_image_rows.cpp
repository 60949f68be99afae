// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/level_2b/code_lock.h"
#include "game/overlays/level_2b/level_2b.h"
#include "game/declarations/overlays/level_2b/small_objects_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak2b, QEL_TOVAK2B_LEVEL_ROWS, QEL_CODE_LOCK_ROWS, QEL_SMALL_OBJECT_ROWS_TOVAK2B);
IMAGE_ROWS(tovak2d, QEL_CODE_LOCK_ROWS_TOVAK2D, QEL_SMALL_OBJECT_ROWS_TOVAK2D);
