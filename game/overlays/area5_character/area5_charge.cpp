// The throwable charge: its creation check against crowding, its claim and
// query messages, and its per-frame update that makes a thrown charge
// explode when it hits something while it still moves.
#include "game/declarations/main/effects/effects.h"
#include "game/overlays/area5_character/area5_internal.h"
#include "game/records/collision_body.h"
#include "game/records/motion_record.h"

using namespace area5;
namespace bits = area5_charge_bits;

// Keeps thrown charges sparse and makes them go off on impact. A new charge posts its own removal
// if it stands too close to another one or if enough others exist, and otherwise starts with a
// cleared state word. That word links the rest: a message sets the claimed bit or reads it back,
// while the update sets in_flight as the charge rises and drops both bits once it has come to
// rest.
void area5_charge_init(guest_context& ctx) {
    charge(ctx, 30);
    const game_object me(ctx, current_object(ctx));
    u32 others = 0;
    bool overlap = false;
    objects_walk(ctx, [&](const game_object& o) {
        if (o.at == me.at || entity_type_of(ctx, o) != charge_type) return true;
        const s32 dx = (s16)(o.position_x() - me.position_x()), dz = (s16)(o.position_z() - me.position_z());
        // The overlap test uses the other charge's radius and ignores height. Returning false ends
        // the walk, so `others` may be short of the full count, which does no harm because either
        // condition alone removes this one.
        if ((u32)(dx * dx + dz * dz) < (u32)o.radius_squared()) {
            overlap = true;
            return false;
        }
        ++others;
        return true;
    });
    if (overlap || others >= charge_crowd) {
        const object_event e = event_scratch(ctx);
        e.set_type(event_type::remove);
        e.set_source(me.at);
        call<object_event_post>(ctx, e, me);
    }
    area5_charge_block(ctx, me.private_block()).set_state(0);
}

// A message for an entity without a live object has no block to claim or
// read: it answers 0 and writes nothing.
u32 area5_charge_message(guest_context& ctx, const entity_record& entity, u32 object, u32 message) {
    // Message 0 claims the charge and message 1 asks whether it is claimed. The answer is the raw
    // claimed bit, so callers should test it for non-zero.
    charge(ctx, 10);
    (void)entity;
    if (object == 0 || message > 1) return 0;
    const area5_charge_block b(ctx, game_object(ctx, object).private_block());
    if (message == 0) {
        b.set_state(b.state() | bits::claimed);
        return 0;
    }
    return b.state() & bits::claimed;
}

void area5_charge_update(guest_context& ctx, const area5_char_layout& l) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const area5_charge_block b(ctx, o.private_block());
    const motion_record m(ctx, o.motion());
    // This looks at in_flight as the previous update left it, so a charge cannot explode in the
    // first update that sees it airborne.
    if (b.state() & bits::in_flight) {
        // The fixed position carries 12 fraction bits; it differs from the whole position on x or
        // z only while the charge still travels sideways. Height is left out, so a charge that
        // merely drops straight down does not explode.
        const bool moved = (m.fixed_position(0) >> 12) != m.whole_position(0) ||
                           (m.fixed_position(2) >> 12) != m.whole_position(2);
        if (moved && (o.flags_c() & flight_flags) != airborne) {
            call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.charge_explosion)),
                                  o.position_address(0));
            call<object_post_delete>(ctx, o, 1u);
        }
    }
    if (o.flags_c() & airborne) {
        b.set_state(b.state() | bits::in_flight);
        return;
    }
    if (o.collision_body() != 0) {
        const collision_body body(ctx, o.collision_body());
        body.set_summary(body.summary() | summary_stale);
        if (body.prims() != 0) {
            const collision_prim p(ctx, body.prims());
            p.set_flags(p.flags() & ~thrown_prim);
        }
    }
    // The claim is dropped only after a flight. A charge that was claimed but not yet thrown
    // passes here with in_flight clear and keeps its claim.
    if (b.state() & bits::in_flight) b.set_state(b.state() & ~(bits::in_flight | bits::claimed));
}
