// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/task_driven_machine/task_driven_machine.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4d, QEL_TASK_MACHINE_ROWS(tovak4d), task_machine_idle_task_tovak4d::offset);
IMAGE_ROWS(tovak6a, QEL_TASK_MACHINE_ROWS(tovak6a));
IMAGE_ROWS(tovak6b, QEL_TASK_MACHINE_ROWS(tovak6b));
IMAGE_ROWS(tovak6c, QEL_TASK_MACHINE_ROWS(tovak6c));
