// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/overlays/segmented_body/segmented_body.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_SEGMENTED_BODY_ROWS(tovak1), QEL_SEGMENT_CHAIN_TOVAK1_ROWS);
IMAGE_ROWS(tovak3c, QEL_SEGMENTED_BODY_ROWS(tovak3c));
IMAGE_ROWS(tovak3d, QEL_SEGMENTED_BODY_ROWS(tovak3d));
IMAGE_ROWS(tovak4b, QEL_SEGMENTED_BODY_ROWS(tovak4b));
IMAGE_ROWS(tovak4e, QEL_SEGMENTED_BODY_ROWS(tovak4e));
IMAGE_ROWS(tovak6a, QEL_SEGMENTED_BODY_ROWS(tovak6a));

// The chain creation and step of the images whose heap tags are not known
// keep the images' code.
#define QEL_SEGMENT_CHAIN_KEPT(ov, ...)                                                                        \
    IMAGE_INTERPRETED(ov, segmented_body_in_##ov.at(segmented_body::chain_create_at), segment_chain_create_##ov, \
                      image_data, "the heap tags of its allocations in this image are not known");              \
    IMAGE_INTERPRETED(ov, segmented_body_in_##ov.at(segmented_body::chain_step_at), segment_chain_step_##ov,     \
                      image_data, "the heap tag of its work buffer in this image is not known");
QEL_SEGMENT_CHAIN_KEPT(tovak3c)
QEL_SEGMENT_CHAIN_KEPT(tovak3d)
QEL_SEGMENT_CHAIN_KEPT(tovak4b)
QEL_SEGMENT_CHAIN_KEPT(tovak4e)
QEL_SEGMENT_CHAIN_KEPT(tovak6a)
#undef QEL_SEGMENT_CHAIN_KEPT
