// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/overlays/group_spawner/group_spawner.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak3a, QEL_GROUP_SPAWNER_ROWS);
