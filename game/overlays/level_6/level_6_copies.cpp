// The level-6 rows of small handlers first linked into levels 2a and 2c.
#include "game/overlays/level_6/level_6_copies.h"

#include "game/declarations/overlays/aligned_gte_actor/aligned_gte_actor_decl.h"
#include "game/declarations/overlays/level_2c/level_2c.h"
#include "game/declarations/overlays/small_handlers/small_handlers_decl.h"

GUEST_OVERLAY_FUNCTION(tovak6a, 0xf5f8, activation_query_tovak6a,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    return activation_query_in(ctx, entity, object, message, argument);
}

// The tovak2c rows' own bodies: they read nothing of their image.
GUEST_OVERLAY_FUNCTION(tovak6a, 0x10acc, template_respawn_tovak6a, () -> void) { template_respawn::run(ctx); }

GUEST_OVERLAY_FUNCTION(tovak6a, 0x10b3c, message_mark_object_tovak6a_b,
                       (entity_record entity, u32 object, s32 message) -> u32) {
    return message_mark_object(ctx, entity, object, message);
}

GUEST_OVERLAY_FUNCTION(tovak6b, 0x10858, model_chain_release_tovak6b, () -> void) { model_chain_release::run(ctx); }
GUEST_OVERLAY_FUNCTION(tovak6b, 0x10af8, model_chain_release_tovak6b_b, () -> void) { model_chain_release::run(ctx); }
