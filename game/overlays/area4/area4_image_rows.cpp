// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak4a, QEL_TOVAK4A_HEAD_ROWS, QEL_TOVAK4A_TABLE_ROWS, QEL_TOVAK4A_CLASS_ROWS,
           QEL_TOVAK4A_TWIN_LOCK_ROWS, QEL_TOVAK4A_CHARGE_GAUGE_ROWS, QEL_TOVAK4A_JUNCTION_ROWS);
IMAGE_ROWS(tovak4b, QEL_TOVAK4B_TABLE_ROWS, QEL_TOVAK4B_HEAD_ROWS, QEL_TOVAK4B_ZONE_OBJECT_ROWS,
           QEL_TOVAK4B_CLASS_ROWS);
IMAGE_ROWS(tovak4c, QEL_TOVAK4C_TURRET_ROWS, QEL_TOVAK4C_CONVEYOR_ROWS, QEL_TOVAK4C_RIG_ROWS,
           QEL_TOVAK4C_TABLE_ROWS, QEL_TOVAK4C_HEAD_ROWS, QEL_TOVAK4C_CLASS_ROWS,
           QEL_TOVAK4C_LINKED_SWITCH_ROWS, QEL_TOVAK4C_JET_EMITTER_ROWS, QEL_TOVAK4C_SCALING_BARRIER_ROWS,
           QEL_TOVAK4C_UV_SCROLL_ROWS);
