// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows.h).
#include "game/overlays/segmented_body/segmented_body.h"
#include "game/declarations/overlays/image_rows.h"

IMAGE_ROWS(tovak1, QEL_SEGMENTED_BODY_ROWS(tovak1), QEL_SEGMENT_CHAIN_TOVAK1_ROWS);
IMAGE_ROWS(tovak3c, QEL_SEGMENTED_BODY_ROWS(tovak3c));
IMAGE_ROWS(tovak3d, QEL_SEGMENTED_BODY_ROWS(tovak3d));
IMAGE_ROWS(tovak4b, QEL_SEGMENTED_BODY_ROWS(tovak4b));
IMAGE_ROWS(tovak4e, QEL_SEGMENTED_BODY_ROWS(tovak4e));
IMAGE_ROWS(tovak6a, QEL_SEGMENTED_BODY_ROWS(tovak6a));
