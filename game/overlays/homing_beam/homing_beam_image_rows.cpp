// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/overlays/homing_beam/homing_beam.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak2b, QEL_HOMING_BEAM_ROWS);
