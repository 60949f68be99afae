// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/geometry_machine/geometry_machine.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak3b, QEL_GEOMETRY_MACHINE_ROWS(tovak3b));
IMAGE_ROWS(tovak4c, QEL_GEOMETRY_MACHINE_ROWS(tovak4c));
