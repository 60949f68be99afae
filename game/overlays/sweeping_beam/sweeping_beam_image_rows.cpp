// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/overlays/sweeping_beam/sweeping_beam.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak3a, QEL_SWEEPING_BEAM_ROWS);
