// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/blast_object/blast_object_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak3e, QEL_BLAST_OBJECT_ROWS(tovak3e));
IMAGE_ROWS(tovak4c, QEL_BLAST_OBJECT_ROWS(tovak4c));
IMAGE_ROWS(ti, QEL_BLAST_OBJECT_ROWS(ti), blast_object_release_ti_b::offset);
