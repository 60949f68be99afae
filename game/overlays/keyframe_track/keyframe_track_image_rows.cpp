// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/keyframe_track/keyframe_track_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, track_frame_seek_tovak1::offset);
IMAGE_ROWS(tovak4e, track_frame_seek_tovak4e::offset);
