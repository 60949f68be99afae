// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/level_4d_5a/level_4d_5a.h"
#include "game/overlays/level_4d_5a/ti_objects.h"
#include "game/overlays/level_4d_5a/tovak5a_objects.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4d, QEL_TOVAK4D_HEAD_ROWS);
IMAGE_ROWS(tovak4e, QEL_TOVAK4E_HEAD_ROWS);
IMAGE_ROWS(tovak5a, QEL_TOVAK5A_HEAD_ROWS, QEL_TOVAK5A_OBJECT_ROWS);
IMAGE_ROWS(tovak6b, QEL_TOVAK6B_OBJECT_ROWS);
IMAGE_ROWS(ti, QEL_TI_OBJECT_ROWS);
