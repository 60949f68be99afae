// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/gun_machine/gun_machine.h"
#include "game/overlays/gun_machine/level4e_objects.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4e, QEL_GUN_MACHINE_ROWS, QEL_LEVEL4E_OBJECT_ROWS);
IMAGE_ROWS(tovak5a, QEL_AREA4_SMALL_HANDLER_ROW(tovak5a));
IMAGE_ROWS(tovak6a, asset_primitives_convert_tovak6a::offset);
IMAGE_ROWS(tovak6b, QEL_AREA4_SMALL_HANDLER_ROW(tovak6b));
IMAGE_ROWS(tovak6c, QEL_AREA4_SMALL_HANDLER_ROW(tovak6c));
IMAGE_ROWS(ti, QEL_AREA4_SMALL_HANDLER_ROW(ti));
