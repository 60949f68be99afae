// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

#define QEL_BUFFER_ROWS(ov) level_buffers_in_##ov.alloc, level_buffers_in_##ov.free

IMAGE_ROWS(tovak1, level_buffers_in_tovak1.alloc, level_buffers_in_tovak1.free);
IMAGE_ROWS(tovak2a, QEL_BUFFER_ROWS(tovak2a));
IMAGE_ROWS(tovak2b, QEL_BUFFER_ROWS(tovak2b));
IMAGE_ROWS(tovak3c, QEL_BUFFER_ROWS(tovak3c));
IMAGE_ROWS(tovak3d, QEL_BUFFER_ROWS(tovak3d));
IMAGE_ROWS(tovak3f, QEL_BUFFER_ROWS(tovak3f));
IMAGE_ROWS(tovak4c, QEL_BUFFER_ROWS(tovak4c));

#undef QEL_BUFFER_ROWS
