// The activation area: while on it marks the objects it covers (by group, by
// distance or all) every frame, can enable the spawn controllers among them,
// tells its linked entities when it comes on and goes off, and switches
// itself off when its time runs out.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/group_objects.h"

namespace {
// Turns an entity's duration into a count of updates, as the timer drops by one per update.
constexpr s32 frames_per_second = 30;
constexpr u32 paced_controller = 0x2;  // controller entity +52
constexpr u32 event_on = 2, event_off = 3;
constexpr u32 enable_message = 0, disable_message = 6;

// Same test as the general handler's is_on case: on set and disabled clear.
bool on_and_usable(const game_object& o) {
    return (o.flags_a() & (activation_bits::disabled | activation_bits::on)) == activation_bits::on;
}
// An object without an entity gets 0xffff, so callers can compare types without testing for the
// entity first.
u16 entity_type(guest_context& ctx, const game_object& o) {
    return o.entity() != 0 ? entity_record(ctx, o.entity()).type() : 0xffff;
}
}  // namespace

GUEST_FUNCTION(0x80096e3c, activation_area_setup, () -> void) {
    const game_object a(ctx, current_object(ctx));
    const activation_area_entity e(ctx, a.entity());
    const activation_area_private p(ctx, a.private_block());
    // Recording the starting state means an area that begins on sends no event_on at its first
    // update; only a later change does.
    p.set_on(on_and_usable(a) ? 1 : 0);
    p.set_radius_squared((u32)((s32)e.radius() * e.radius()));
    // A duration of 5 gives 150 updates; 0 or less gives -1, which the update treats as no time
    // limit. The running timer itself is not loaded here.
    p.set_restart(e.duration() > 0 ? e.duration() * frames_per_second : -1);
}

GUEST_FUNCTION(0x80096eb4, activation_area_update, () -> void) {
    const game_object a(ctx, current_object(ctx));
    const entity_record n(ctx, a.entity());
    const activation_area_entity e(ctx, a.entity());
    const activation_area_private p(ctx, a.private_block());
    const u16 f = e.area_flags();
    const u32 sentinel = object_list.address;

    if (on_and_usable(a)) {
        // The stored state turns a level into an edge: linked entities are told once per switch,
        // not every frame.
        if (p.on() == 0) {
            p.set_on(1);
            call<event_broadcast>(ctx, event_on, 0u);
        }
        s32 groups[4];
        // An unused group place becomes -1, so it does not match objects whose group is 0.
        for (u32 i = 0; i < 3; ++i) groups[i] = e.groups(i) != 0 ? e.groups(i) : -1;
        groups[3] = n.group() != 0 ? n.group() : -1;
        const s32 radius_squared = (s32)p.radius_squared();
        for (u32 at = object_list(ctx).next(); at != sentinel && at != 0;) {
            const game_object o(ctx, at);
            // The next link is read before any message is sent, so the walk does not depend on
            // this object's link afterwards.
            const u32 next = o.next();
            bool match = (f & activation_area_bits::everything) != 0;
            if (!match && (f & activation_area_bits::by_group) && o.entity() != 0) {
                const s32 group = entity_record(ctx, o.entity()).group();
                for (s32 want : groups) match = match || group == want;
            }
            if (!match && (f & activation_area_bits::by_distance)) {
                // Only x and z count; height is ignored. The test is strict: with radius 10, an
                // offset of 6 and 8 gives 100, which is not below 100, so the object is outside.
                const s32 dx = a.position_x() - o.position_x(), dz = a.position_z() - o.position_z();
                match = dx * dx + dz * dz < radius_squared;
            }
            if (match) {
                o.set_flags_e(o.flags_e() | area_covered_bit);
                if (entity_type(ctx, o) == spawn_types::controller && (f & activation_area_bits::drives_controllers))
                    call<spawn_controller_message>(ctx, o.entity(), at, enable_message, 0u);
            }
            at = next;
        }
        const u32 player = player_object(ctx);
        if (player != 0 && (game_object(ctx, player).flags_c() & activation_bits::player_touched)) {
            // With no_restart set, a frame in which the player is marked neither reloads nor
            // counts down the timer.
            if (!(f & activation_area_bits::no_restart)) p.set_time_left(p.restart());
        } else if (p.time_left() >= 0) {
            p.set_time_left(p.time_left() - 1);
            // The timer passes 0 before it ends: from 150 it takes 151 counting updates to reach
            // -1. Only the flag is cleared here; the event and the disabling follow in the next
            // update that finds the area off.
            if (p.time_left() < 0) a.set_flags_a(a.flags_a() & ~activation_bits::on);
        }
        return;
    }
    if (p.on() != 1) return;
    p.set_on(0);
    call<event_broadcast>(ctx, event_off, 0u);
    if (!(f & activation_area_bits::drives_controllers)) return;
    for (u32 at = object_list(ctx).next(); at != sentinel && at != 0;) {
        const game_object o(ctx, at);
        const u32 next = o.next();
        // Coverage is not tested here: each listed controller whose entity has the paced bit is
        // disabled, wherever it stands.
        if (entity_type(ctx, o) == spawn_types::controller &&
            (entity_record(ctx, o.entity()).state_a() & paced_controller))
            call<spawn_controller_message>(ctx, o.entity(), at, disable_message, 0u);
        at = next;
    }
}
