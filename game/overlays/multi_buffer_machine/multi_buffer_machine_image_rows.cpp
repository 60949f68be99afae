// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/multi_buffer_machine/multi_buffer_machine.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_MULTI_BUFFER_MACHINE_ROWS(tovak1));
IMAGE_ROWS(tovak2a, QEL_MULTI_BUFFER_MACHINE_ROWS(tovak2a));
IMAGE_ROWS(tovak2b, QEL_MULTI_BUFFER_MACHINE_ROWS(tovak2b));
IMAGE_ROWS(tovak2c, QEL_MULTI_BUFFER_MACHINE_ROWS(tovak2c));
IMAGE_ROWS(tovak3c, QEL_MULTI_BUFFER_MACHINE_ROWS(tovak3c));
IMAGE_ROWS(tovak3d, QEL_MULTI_BUFFER_MACHINE_ROWS(tovak3d));
IMAGE_ROWS(tovak4a, QEL_MULTI_BUFFER_MACHINE_ROWS(tovak4a));
IMAGE_ROWS(tovak4b, QEL_MULTI_BUFFER_MACHINE_ROWS(tovak4b));
IMAGE_ROWS(tovak4e, QEL_MULTI_BUFFER_MACHINE_ROWS(tovak4e));
IMAGE_ROWS(tovak5a, QEL_MULTI_BUFFER_MACHINE_ROWS(tovak5a));
IMAGE_ROWS(tovak6b, QEL_MULTI_BUFFER_MACHINE_ROWS(tovak6b));
IMAGE_ROWS(ti, QEL_MULTI_BUFFER_MACHINE_ROWS(ti));
