// The rows this module places in each image that carries it; the image's
// list gathers them from every module (game/declarations/overlays/image_rows_decl.h).
#include "game/declarations/overlays/aligned_gte_actor/aligned_gte_actor_decl.h"
#include "game/declarations/overlays/image_rows_decl.h"

IMAGE_ROWS(tovak1, QEL_ALIGNED_GTE_ACTOR_ROWS(tovak1));
IMAGE_ROWS(tovak2a, QEL_ALIGNED_GTE_ACTOR_ROWS(tovak2a));
IMAGE_ROWS(tovak2b, message_mark_object_tovak2b::offset);
IMAGE_ROWS(tovak3e, message_mark_object_tovak3e::offset);
IMAGE_ROWS(tovak3g, QEL_ALIGNED_GTE_ACTOR_ROWS(tovak3g), message_mark_object_tovak3g_b::offset);
IMAGE_ROWS(tovak4e, message_mark_object_tovak4e::offset);
IMAGE_ROWS(tovak5a, message_mark_object_tovak5a::offset);
IMAGE_ROWS(tovak6a, message_mark_object_tovak6a::offset);
IMAGE_ROWS(tovak6d, QEL_ALIGNED_GTE_ACTOR_ROWS(tovak6d));
IMAGE_ROWS(ti, QEL_ALIGNED_GTE_ACTOR_ROWS(ti), message_mark_object_ti_b::offset,
           message_mark_object_ti_c::offset);
