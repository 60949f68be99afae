// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/pickup_grant/pickup_grant.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak2b, pickup_21_grant_tovak2b::offset);
IMAGE_ROWS(tovak2d, pickup_21_grant_tovak2d::offset);
