// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/shot_darkened_surface/shot_darkened_surface.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_SHOT_DARKENED_SURFACE_ROWS(tovak1));
IMAGE_ROWS(tovak3c, QEL_SHOT_DARKENED_SURFACE_ROWS(tovak3c));
IMAGE_ROWS(tovak5a, QEL_SHOT_DARKENED_SURFACE_ROWS(tovak5a));
