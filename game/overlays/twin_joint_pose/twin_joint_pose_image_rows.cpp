// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/twin_joint_pose/twin_joint_pose_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak2b, twin_joint_pose_update::offset);
