// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/jointed_machine/jointed_machine.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4d, QEL_JOINTED_MACHINE_ROWS(tovak4d), QEL_JOINTED_MACHINE_EXPLODE_ROW(tovak4d));
IMAGE_ROWS(tovak4e, QEL_JOINTED_MACHINE_ROWS(tovak4e), QEL_JOINTED_MACHINE_EXPLODE_ROW(tovak4e));
IMAGE_ROWS(ti, QEL_JOINTED_MACHINE_ROWS(ti));
