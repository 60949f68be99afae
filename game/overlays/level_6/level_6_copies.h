// Small handlers of earlier levels that the level-6 images carry once more and
// that read none of their image's data: each row here runs the earlier body
// (the activation query of tovak2a, the activation mark, the template respawn
// and the model chain release of tovak2c).
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

GUEST_OVERLAY_DECLARE(tovak6a, 0xf5f8, activation_query_tovak6a,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak6a, 0x10acc, template_respawn_tovak6a, () -> void);
GUEST_OVERLAY_DECLARE(tovak6a, 0x10b3c, message_mark_object_tovak6a_b,
                      (entity_record entity, u32 object, s32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak6b, 0x10858, model_chain_release_tovak6b, () -> void);
GUEST_OVERLAY_DECLARE(tovak6b, 0x10af8, model_chain_release_tovak6b_b, () -> void);

#define QEL_LEVEL6_COPY_ROWS_TOVAK6A \
    activation_query_tovak6a::offset, template_respawn_tovak6a::offset, message_mark_object_tovak6a_b::offset
#define QEL_LEVEL6_COPY_ROWS_TOVAK6B model_chain_release_tovak6b::offset, model_chain_release_tovak6b_b::offset
