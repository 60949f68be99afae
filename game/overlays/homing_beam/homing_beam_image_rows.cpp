// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/homing_beam/homing_beam.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak2b, QEL_HOMING_BEAM_ROWS);

// The copies other images carry keep the images' code (one line for each
// copy: their offsets are not known).
IMAGE_INTERPRETED(tovak2c, image_offset_unknown, homing_beam_tovak2c, image_data,
                  "the class's copy: the offsets of its routines and data in this image are not known");
