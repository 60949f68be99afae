// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/group_spawner/group_spawner.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak3a, QEL_GROUP_SPAWNER_ROWS);

// The copies other images carry keep the images' code (one line for each
// copy: their offsets are not known).
IMAGE_INTERPRETED(tovak3d, image_offset_unknown, group_spawner_tovak3d, image_data,
                  "the class's copy: the offsets of its routines and data in this image are not known");
IMAGE_INTERPRETED(tovak3g, image_offset_unknown, group_spawner_tovak3g, image_data,
                  "the class's copy: the offsets of its routines and data in this image are not known");
IMAGE_INTERPRETED(tovak5a, image_offset_unknown, group_spawner_tovak5a, image_data,
                  "the class's copy: the offsets of its routines and data in this image are not known");
