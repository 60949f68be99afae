// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/sweeping_beam/sweeping_beam.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak3a, QEL_SWEEPING_BEAM_ROWS);

// The copies other images carry keep the images' code (one line for each
// copy: their offsets are not known).
IMAGE_INTERPRETED(tovak3b, image_offset_unknown, sweeping_beam_tovak3b, image_data,
                  "the class's copy: the offsets of its routines and data in this image are not known");
IMAGE_INTERPRETED(tovak3e, image_offset_unknown, sweeping_beam_tovak3e, image_data,
                  "the class's copy: the offsets of its routines and data in this image are not known");
IMAGE_INTERPRETED(tovak4b, image_offset_unknown, sweeping_beam_tovak4b, image_data,
                  "the class's copy: the offsets of its routines and data in this image are not known");
IMAGE_INTERPRETED(ti, image_offset_unknown, sweeping_beam_ti, image_data,
                  "the class's copy: the offsets of its routines and data in this image are not known");
