// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/level_2c/beacon_lamp.h"
#include "game/overlays/level_2c/beam_barrier.h"
#include "game/declarations/overlays/level_2c/level_2c.h"
#include "game/overlays/level_2c/link_panel.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak2c, QEL_TOVAK2C_LEVEL_ROWS, QEL_LINK_PANEL_ROWS, QEL_BEACON_LAMP_ROWS, QEL_BEAM_BARRIER_ROWS);
IMAGE_ROWS(tovak4a, QEL_TOVAK4A_LEVEL_ROWS);
