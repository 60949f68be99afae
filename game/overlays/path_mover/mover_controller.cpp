// The path mover group controller's routines and their rows. A mover that
// object_lookup does not find keeps a 0 in the list: the groups pass over
// it and every later update looks it up again from the controller's links.
// A mover whose class has no descriptor or no message handler gets no call.
#include "game/overlays/path_mover/path_mover.h"

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/zone.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace mover_controller;

namespace {

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
mover_controller_record block_of(guest_context& ctx, const game_object& o) {
    return mover_controller_record(ctx, o.private_block());
}

// The index comes from the group's distance to the first one in units of the record size, so the
// group must lie in this controller's own array. It selects the group's bit in the halted word.
u32 group_index(const mover_controller_record& p, const mover_group& g) {
    return (g.at - p.group(0).at) / mover_group::record_size;
}

// The entity record of mover `i` along the controller's links, as the
// creation found it; 0 when the links hold fewer.
u32 nth_mover_entity(guest_context& ctx, u32 controller_entity, u32 i) {
    // Each search continues from the entity found before it, so i + 1 searches reach mover i. The
    // mask and type match those of the creation, so the number agrees with the slot in the list.
    u32 s = controller_entity;
    for (u32 k = 0; k <= i && s != 0; ++k) s = call<level_ref_find>(ctx, mover_mask, mover_type, s);
    return s;
}

// Leaves the entity marked as halted and no longer managed. It takes an entity record's address,
// not an object's.
void release_entity(guest_context& ctx, u32 at) {
    const entity_record e(ctx, at);
    e.set_flags(e.flags() | halt_on_release);
    e.set_flags_b(e.flags_b() & ~managed);
}

// Looks up mover `i` from its entity record and manages it; 0 when no
// object answers.
u32 mover_take(guest_context& ctx, u32 entity, u32 i) {
    // The lookup goes by the entity's id. A found object has its halt bits cleared and its managed
    // bit set, matching what the creation did to the entity record.
    const u32 o = entity != 0 ? call<object_lookup>(ctx, (u32)entity_record(ctx, entity).id(), lookup_create, 0u) : 0;
    if (o == 0) {
        log_printf("path mover controller: mover %u (entity %08x) has no object yet; passed over\n", i, entity);
        return 0;
    }
    const game_object m(ctx, o);
    m.set_flags_a(m.flags_a() & ~halts);
    m.set_flags_b(m.flags_b() | managed);
    return o;
}

}  // namespace

// Fills the private block with the zones and movers linked to this controller and splits the
// movers into groups by path. The mover list holds entity addresses at this stage; the first
// update replaces them with object addresses.
void mover_controller_create(guest_context& ctx) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const mover_controller_record p = block_of(ctx, o);
    const u32 e = o.entity();
    p.set_zone_count(0);
    // Each search starts from the last zone found, and the loop ends at the first 0 or when the
    // array is full. A zone's slot matters later, since it selects the zone's bit in the claim and
    // occupancy words.
    for (u32 start = e; p.zone_count() < mover_controller_record::max_zones;) {
        charge(ctx, 10);
        const u32 z = call<level_ref_find>(ctx, zone_mask, zone_filter, start);
        if (z == 0) break;
        p.set_zones(p.zone_count(), z);
        p.set_zone_count((u16)(p.zone_count() + 1));
        start = z;
    }
    p.set_mover_count(0);
    p.set_group_count(0);
    p.set_claims(0);
    p.set_halted(0);
    p.set_spare(0);
    // A cleared state tells the update and the release that the list still holds entities.
    p.set_state(0);
    u32 current_path = 0;
    for (u32 start = e; p.mover_count() < mover_controller_record::max_movers;) {
        charge(ctx, 20);
        const u32 s = call<level_ref_find>(ctx, mover_mask, mover_type, start);
        if (s == 0) break;
        const u32 path = call<level_ref_find>(ctx, path_mask, 0, s);
        // A new group opens whenever the path differs from the previous mover's, so just
        // neighbours in the list share one. Paths A, A, B give the ranges 0 to 2 and 2 to 3, ends
        // excluded; a later return to A would open a third group.
        if (path != current_path) {
            const mover_group g = p.group(p.group_count());
            g.set_first(p.mover_count());
            g.set_occupied(0);
            g.set_held(0);
            g.set_wait(0);
            g.set_path(path);
            // A group's end is known only when the next one opens. The last group has no
            // successor, so its end is set after the loop.
            if (p.group_count() != 0) p.group(p.group_count() - 1u).set_end(p.mover_count());
            p.set_group_count((u16)(p.group_count() + 1));
            current_path = path;
        }
        p.set_movers(p.mover_count(), s);
        p.set_mover_count((u16)(p.mover_count() + 1));
        const entity_record m(ctx, s);
        m.set_flags_b(m.flags_b() | managed);
        m.set_flags(m.flags() & ~halts);
        start = s;
    }
    if (p.group_count() != 0) p.group(p.group_count() - 1u).set_end(p.mover_count());
}

// Turns the mover list into live objects, then runs the groups in order.
void mover_controller_update(guest_context& ctx, const path_mover_layout& l) {
    charge(ctx, 20);
    const game_object o = current(ctx);
    const mover_controller_record p = block_of(ctx, o);
    const bool first = (p.state() & mover_controller_record::live_movers) == 0;
    for (u32 i = 0; i < p.mover_count() && i < mover_controller_record::max_movers; ++i) {
        // On the first update a slot is read as an entity and overwritten with its object or 0.
        // The entity's address is lost by that, which is why a later retry has to walk the links
        // again.
        if (first)
            p.set_movers(i, mover_take(ctx, p.movers(i), i));
        else if (p.movers(i) == 0)
            p.set_movers(i, mover_take(ctx, nth_mover_entity(ctx, o.entity(), i), i));
    }
    p.set_state(p.state() | mover_controller_record::live_movers);
    // The claims pass from group to group, so a group sees what earlier groups took in this update
    // and what later ones still hold from the last. When two want the same free section, the
    // earlier group gets it.
    u32 claims = p.claims();
    for (u32 g = 0; g < p.group_count() && g < mover_controller_record::max_groups; ++g)
        claims = (u16)call_address(ctx, l.image.address(l.group_update), claims, p.at, p.group(g).at);
    p.set_claims((u16)claims);
}

u32 mover_group_update(guest_context& ctx, const path_mover_layout& l, u32 claims, const mover_controller_record& p,
                       const mover_group& g) {
    charge(ctx, 30);
    // The group's own claims are dropped first and rebuilt below. Any bit still set therefore
    // belongs to another group, and a section this group has left becomes free.
    claims = (claims & ~(u32)g.held()) & 0xffff;
    g.set_held(0);
    const u32 bit = 1u << (group_index(p, g) & 31);
    bool halt = false, fire = false;
    for (u32 i = 0; i < p.zone_count() && i < mover_controller_record::max_zones; ++i) {
        charge(ctx, 12);
        const u16 zb = (u16)(1u << i);
        const zone z(ctx, p.zones(i));
        if (call_address(ctx, l.image.address(l.group_in_zone), p.at, g.at, z.at) == 1) {
            switch (z.code()) {
            case stop:
                // The occupied bit still describes the previous update here, so a clear bit means
                // the group has just arrived. The wait belongs to the group and counts down only
                // while it stays in the zone.
                if (g.occupied() & zb) {
                    if (g.wait() != 0) {
                        g.set_wait((u16)(g.wait() - 1));
                        halt = true;
                    }
                } else {
                    // Milliseconds become updates at 30 a second: 2000 gives 60. The arrival
                    // itself halts the group too, so it stands for that update and the 60 that
                    // count down.
                    g.set_wait((u16)guest_sdiv((s32)z.stop_wait_ms() * 30, 1000).quot);
                    halt = true;
                }
                break;
            case section:
                // A section admits one group at a time. A group that finds it claimed halts
                // without claiming it and tests again on each update, so it moves on once the
                // other has left.
                if (claims & zb)
                    halt = true;
                else
                    g.set_held((u16)(g.held() | zb));
                break;
            case trigger:
                // A trigger fires on arrival alone; staying inside does not repeat it, but leaving
                // and coming back does.
                if ((g.occupied() & zb) == 0) fire = true;
                break;
            default: break;
            }
            // The bit is updated after the switch because the stop and trigger cases need its old
            // value to recognise an arrival.
            g.set_occupied((u16)(g.occupied() | zb));
        } else {
            g.set_occupied((u16)(g.occupied() & ~zb));
        }
    }
    claims |= g.held();
    // The reports are collected even when a zone has already halted the group, since reading them
    // also clears them. Left uncleared, an old contact would halt the group later.
    if (call_address(ctx, l.image.address(l.group_take_events), p.at, g.at) == 1) halt = true;
    const u32 send = l.image.address(l.group_send);
    // Messages go out when the halt state changes, not on every update; the bit in the halted word
    // remembers what was last sent. A halt with no remaining reason is released on the next
    // update.
    if (halt && (p.halted() & bit) == 0) {
        call_address(ctx, send, p.at, g.at, halt_message);
        p.set_halted((u16)(p.halted() | bit));
    } else if (!halt && (p.halted() & bit) != 0) {
        call_address(ctx, send, p.at, g.at, release_message);
        p.set_halted((u16)(p.halted() & ~bit));
    }
    // Several triggers entered in one update still send a single message, after any halt or
    // release.
    if (fire) call_address(ctx, send, p.at, g.at, trigger_message);
    return claims;
}

// The group's movers, bounded by the list; entries not found yet are 0.
template <class Each>
void each_mover(const mover_controller_record& p, const mover_group& g, Each each) {
    // The range runs from first up to but not including end, and the second limit keeps it inside
    // the mover array.
    for (u32 m = g.first(); m < g.end() && m < mover_controller_record::max_movers; ++m)
        if (const u32 o = p.movers(m)) each(game_object(*p.ctx, o));
}

u32 mover_group_in_zone(guest_context& ctx, const mover_controller_record& p, const mover_group& g, u32 zone_at) {
    charge(ctx, 8);
    bool inside = false;
    each_mover(p, g, [&](const game_object& o) {
        // One mover inside is enough, so the zone test is skipped for the rest. The result is
        // reduced to exactly 1 or 0 because the caller compares it with 1.
        if (!inside) inside = call<zone_contains_point>(ctx, o.position_address(0), zone_at) != 0;
    });
    return inside ? 1 : 0;
}

u32 mover_group_take_events(guest_context& ctx, const mover_controller_record& p, const mover_group& g) {
    charge(ctx, 8);
    bool hit = false;
    each_mover(p, g, [&](const game_object& o) {
        const bezier_mover_block b(ctx, o.private_block());
        // There is no early exit here: each mover's report must be cleared, or a second one would
        // halt the group again on the next update.
        if (b.flags() & bezier_mover_bits::halt_report) {
            b.set_flags((u8)(b.flags() & ~bezier_mover_bits::halt_report));
            hit = true;
        }
    });
    return hit ? 1 : 0;
}

void mover_group_send(guest_context& ctx, const mover_controller_record& p, const mover_group& g, u32 message) {
    charge(ctx, 8);
    each_mover(p, g, [&](const game_object& o) {
        // The handler is taken from each object's class descriptor at the time of sending, and it
        // receives both the entity and the object. A mover without one is logged and the others
        // still get the message.
        const u32 desc = o.class_desc();
        const u32 handler = desc != 0 ? class_descriptor(ctx, desc).message_handler() : 0;
        if (handler == 0) {
            log_printf("path mover controller: mover %08x has no message handler\n", o.at);
            return;
        }
        call_address(ctx, handler, o.entity(), o.at, message, 0u);
    });
}

// Hands the movers back halted and unmanaged. What a slot holds depends on whether an update has
// run, so the live bit decides how it is read.
void mover_controller_release(guest_context& ctx) {
    charge(ctx, 20);
    const game_object c = current(ctx);
    const mover_controller_record p = block_of(ctx, c);
    const bool live = (p.state() & mover_controller_record::live_movers) != 0;
    for (u32 i = 0; i < p.mover_count() && i < mover_controller_record::max_movers; ++i) {
        const u32 m = p.movers(i);
        if (!live) {
            release_entity(ctx, m);
        } else if (m == 0) {
            // The mover has no object in the list, so its entity is found again through the links
            // and marked on its own.
            if (const u32 e = nth_mover_entity(ctx, c.entity(), i)) release_entity(ctx, e);
        } else {
            const game_object o(ctx, m);
            // Object and entity carry their own copies of these flags, and both are changed so
            // that they agree.
            o.set_flags_a(o.flags_a() | halt_on_release);
            o.set_flags_b(o.flags_b() & ~managed);
            release_entity(ctx, o.entity());
        }
    }
}

#define QEL_MOVER_CONTROLLER_ROW_BODIES(ov)                                                                     \
    GUEST_OVERLAY_FUNCTION(ov, path_mover_in_##ov.controller_create, mover_controller_create_##ov, () -> void) { \
        mover_controller_create(ctx);                                                                           \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, path_mover_in_##ov.controller_release, mover_controller_release_##ov,           \
                           () -> void) {                                                                        \
        mover_controller_release(ctx);                                                                          \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, path_mover_in_##ov.controller_update, mover_controller_update_##ov, () -> void) { \
        mover_controller_update(ctx, path_mover_in_##ov);                                                       \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, path_mover_in_##ov.group_update, mover_group_update_##ov,                       \
                           (u32 claims, mover_controller_record p, mover_group group) -> u32) {                \
        return mover_group_update(ctx, path_mover_in_##ov, claims, p, group);                                   \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, path_mover_in_##ov.group_in_zone, mover_group_in_zone_##ov,                     \
                           (mover_controller_record p, mover_group group, u32 zone) -> u32) {                  \
        return mover_group_in_zone(ctx, p, group, zone);                                                        \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, path_mover_in_##ov.group_take_events, mover_group_take_events_##ov,             \
                           (mover_controller_record p, mover_group group) -> u32) {                            \
        return mover_group_take_events(ctx, p, group);                                                          \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, path_mover_in_##ov.group_send, mover_group_send_##ov,                           \
                           (mover_controller_record p, mover_group group, u32 message) -> void) {              \
        mover_group_send(ctx, p, group, message);                                                               \
    }
// Places the seven routines in the image. The layout fields used here are the same ones
// mover_controller_update and mover_group_update call through, so those calls arrive at these
// rows.
QEL_MOVER_CONTROLLER_ROW_BODIES(tovak4c)
#undef QEL_MOVER_CONTROLLER_ROW_BODIES
