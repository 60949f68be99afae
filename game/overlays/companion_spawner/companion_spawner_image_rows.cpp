// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/companion_spawner/companion_spawner.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak2b, QEL_COMPANION_SPAWNER_ROWS(tovak2b), QEL_CAST_HOOK_ROWS);
IMAGE_ROWS(tovak6a, QEL_COMPANION_SPAWNER_ROWS(tovak6a));
