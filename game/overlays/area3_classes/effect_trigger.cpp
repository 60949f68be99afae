// The effect trigger's set-up, message handler and zone opening.
#include "game/overlays/area3_classes/effect_trigger.h"

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/view_item.h"
#include "game/records/zone.h"
#include "runtime/core/log.h"

using namespace effect_trigger;

// Arms an object's collision body and model colour, then waits for one message that sets off a
// chain of one-time effects. Set-up works on the current object, while the message handler is told
// its entity and object and can run with no object at all. The handler ends by opening the trigger
// zone, which is also a function of its own in the image. The bodies are shared by the images;
// only the explosion descriptor's place comes from the layout.
void effect_trigger_setup(guest_context& ctx) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    const collision_body body(ctx, o.collision_body());
    const u32 n = body.prim_count();
    // Testing i before lowering it lets an unsigned index count down to 0 without wrapping: three
    // primitives are visited as 2, 1, 0. With none, neither loop runs.
    for (u32 i = n; i-- > 0;) {
        charge(ctx, 6);
        collision_prim(ctx, body.prims() + collision_prim::record_size * i).set_flags(prim_flags);
        // Setting the bit again on later passes changes nothing, but as it is set inside the loop,
        // a body with no primitives does not get it.
        body.set_summary((u16)(body.summary() | body_summary));
    }
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 4);
        collision_prim(ctx, body.prims() + collision_prim::record_size * i).set_surface_flags(prim_surface);
    }
    const view_item colour(ctx, model_instance(ctx, o.model_instance()).view_item());
    colour.set_flags(colour.flags() | colour_mark);
}

u32 effect_trigger_message(guest_context& ctx, const effect_trigger_layout& l, const entity_record& entity,
                           u32 object, u32 message) {
    charge(ctx, 16);
    const game_object o(ctx, object);
    // The switched-off bit goes into the live object's flags when there is one, and into the
    // entity record's otherwise.
    const u32 flags = object != 0 ? o.flags_a_address() : entity.flags_address();
    if (message != message_trigger) return 0;
    // No test of its own off bit: every message 0 runs every step again.
    call<item_remove>(ctx, item);
    // The mark and the explosion need a live object, the second for its position. Item removal,
    // switching off and zone opening happen either way.
    if (object != 0) {
        o.set_flags_e(o.flags_e() | flags_e_mark);
        call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.explosion)), o.position_address(0));
    }
    guest_write32(ctx, flags, guest_read32(ctx, flags) | switched_off);
    effect_trigger_zone_open(ctx);
    // The answer is 0 whether or not the message was acted on.
    return 0;
}

void effect_trigger_zone_open(guest_context& ctx) {
    charge(ctx, 8);
    const u32 z = call<zone_find_by_id>(ctx, zone_id, zone_group, 0u);
    if (z == 0) {
        // The game's code would clear the bit at +48 of address 0.
        log_printf("effect trigger: zone %u is missing; nothing to open\n", zone_id);
        return;
    }
    const zone found(ctx, z);
    // Clears one bit and keeps the others, so 0x0201 becomes 0x0001; opening an open zone changes
    // nothing.
    found.set_flags((u16)(found.flags() & ~zone_skipped));
}

#define QEL_EFFECT_TRIGGER_ROW_BODIES(ov, ...)                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, effect_trigger_in_##ov.setup, effect_trigger_setup_##ov, () -> void) {           \
        effect_trigger_setup(ctx);                                                                              \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, effect_trigger_in_##ov.at(message_at), effect_trigger_message_##ov,              \
                           (entity_record entity, u32 object, u32 message) -> u32) {                            \
        return effect_trigger_message(ctx, effect_trigger_in_##ov, entity, object, message);                    \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, effect_trigger_in_##ov.at(zone_open_at), effect_trigger_zone_open_##ov, () -> void) { \
        effect_trigger_zone_open(ctx);                                                                          \
    }
// In tovak3f the set-up is at 0x785c, which puts the message handler at 0x7948 and the zone
// opening at 0x79c8.
QEL_EFFECT_TRIGGER_IMAGES(QEL_EFFECT_TRIGGER_ROW_BODIES)
#undef QEL_EFFECT_TRIGGER_ROW_BODIES
