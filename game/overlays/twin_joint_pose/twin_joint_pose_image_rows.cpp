// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/declarations/overlays/twin_joint_pose/twin_joint_pose.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak2b, twin_joint_pose_update::offset);
