// The character's per-frame upkeep (ground wave, alert, interrupt, flinch,
// life), its carry and event handler, and the actions its task and level
// data call: wander, collision parts, seeking, picking up, dropping and
// throwing a charge, the ground wave and ground push, the lock reset and the
// timed guard.
#include "game/kernel/heap.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area5_character/area5_internal.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/map_vertex.h"
#include "game/records/motion_record.h"
#include "game/records/nearby_cells_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace area5;
namespace bits = area5_char_bits;

namespace {

// Runs a character through flag bits and counters in its private block: the actions set them, and
// the per-frame update, carry step and event handler act on them. A charge passes from seeking,
// which stores and claims it, to picking up, to the carry step that keeps it at the grip, and then
// to a drop or a throw, which both clear the link. A ground wave is started by an action, advanced
// by the update and ended when its record has no entries left, which also frees the wave lock.
// Guarding cancels flinches in the update and blocks hits in the event handler, while its own tick
// counts it down.
u32 sign_and_magnitude(guest_context& ctx) {
    const u32 sign = game_random_next(ctx) & 1;
    const u32 magnitude = game_random_next(ctx) & 0x1ff;
    return sign ? magnitude : (u32) - (s32)magnitude;
}

void wave_lock_free(guest_context& ctx, const area5_char_layout& l) { wave_lock(l).set(ctx, 0); }

// The wave ends: its record goes and the wave lock is free again.
void wave_end(guest_context& ctx, const area5_char_layout& l, const area5_char_block& b) {
    // The record is 0 when the collect failed. The flag and the lock must still be cleared then,
    // and the field is zeroed so that the record cannot be freed twice.
    if (b.wave() != 0) call<heap_free>(ctx, b.wave());
    b.clear(bits::wave_running);
    b.set_wave(0);
    wave_lock_free(ctx, l);
}

// Calls the image's own collect routine with the character's position and the wave parameters.
// Both the start and the step use it; a result of 0 means no record.
u32 wave_collect(guest_context& ctx, const area5_char_layout& l, const game_object& o) {
    return call_address(ctx, l.image.address(l.wave.collect), o.position_address(0), l.image.address(l.wave_params));
}

void ground_wave_step(guest_context& ctx, const area5_char_layout& l, const character& c) {
    // A start whose collect failed left 0 here, so the step tries once more before giving the wave
    // up.
    if (c.b.wave() == 0) c.b.set_wave(wave_collect(ctx, l, c.o));
    if (c.b.wave() == 0) {
        // The collect could not have its blocks: there is no wave to step.
        log_printf("area5 character: the ground wave got no record; it ends\n");
        wave_end(ctx, l, c.b);
        return;
    }
    call_address(ctx, l.image.address(l.wave.at(nearby_cells::step_at)), c.b.wave());
    // The wave ends in the same update in which its last entry goes.
    if (nearby_cells_record(ctx, c.b.wave()).entries() == 0) wave_end(ctx, l, c.b);
}

// Parts count from 0. The caller must have checked that the body has primitives.
collision_prim part_of(guest_context& ctx, const collision_body& body, u32 n) {
    return collision_prim(ctx, body.prims() + collision_prim_size * n);
}

}  // namespace

void area5_char_update(guest_context& ctx, const area5_char_layout& l) {
    charge(ctx, 60);
    const character c = current_character(ctx);
    const area5_char_block& b = c.b;
    if (b.has(bits::wave_running)) ground_wave_step(ctx, l, c);
    const u32 low = c.o.flags_e() & 0xff;
    if (low & alert_flags) {
        c.a.set_target_ref(actor_ref_player);
        b.set_alert(alert_frames);
    } else {
        // The countdown keeps running past 0xffff and wraps.
        b.set_alert((u16)(b.alert() - 1));
        // Testing for 0xffff rather than 0 gives one extra update: a count of 2 goes 1, 0, 0xffff,
        // and the target is dropped on the third update without an alert flag.
        if (b.alert() == 0xffff) c.a.set_target_ref(actor_no_target);
    }
    // This tests the whole flag word, unlike the alert, flinch and obstacle tests, which see its
    // low byte.
    if (c.o.flags_e() & interrupt_flags) b.set(bits::interrupt);
    bool count_down = true;
    if (b.has(bits::guarding)) {
        // The countdown below still runs and takes this 0 to 0xffff, so guarding ends a flinch in
        // the same update.
        b.set_flinch(0);
    } else if (low & flinch_flags) {
        b.set(bits::flinching);
        b.set_flinch(flinch_frames);
        if (b.has(bits::flinch_raises)) b.set(bits::interrupt);
        // A flinch set in this update keeps its full count until the next one.
        count_down = false;
    }
    if (count_down) {
        b.set_flinch((u16)(b.flinch() - 1));
        if (b.flinch() == 0xffff) b.clear(bits::flinching);
    }
    if (b.has(bits::obstacle_raises) && (low & obstacle_flag)) b.set(bits::interrupt);
    const s16 full = (s16)class_descriptor(ctx, c.o.class_desc()).health();
    // Half is rounded down: with a full health of 101 the limit is 50, so 49 is weakened and 50 is
    // not. The bit goes away again if health rises.
    if (c.o.health() < (full >> 1))
        b.set(bits::weakened);
    else
        b.clear(bits::weakened);
}

void area5_char_carry_update(guest_context& ctx) {
    charge(ctx, 30);
    const character c = current_character(ctx);
    // A stored charge alone is not enough: seeking stores one before it has been picked up.
    if (!c.b.has(bits::carrying) || c.b.charge() == 0) return;
    const game_object held(ctx, c.b.charge());
    guest_frame_of<point_frame> frame(ctx);
    const long_vector p = frame->point();
    // The offset was taken at pick-up, so the charge keeps its place relative to the grip. With an
    // offset of 30, a grip at 200 puts it at 230. The offset is not turned with the character.
    for (u32 i = 0; i < 3; ++i) p.set_v(i, grip(ctx, c.o, i) + c.b.carry_offset(i));
    call<object_set_position>(ctx, held, p, 1u);
    const motion_record own(ctx, c.o.motion()), theirs(ctx, held.motion());
    // Only the character's turn since its previous angle is added, so the charge keeps its own
    // heading: a turn from 100 to 130 takes a charge at 4000 to 4030.
    theirs.set_yaw((s16)(theirs.yaw() + own.yaw() - own.previous_angle(1)));
    theirs.set_commands(theirs.commands() | carried_motion);
}

void area5_char_event(guest_context& ctx, const object_event& e) {
    charge(ctx, 30);
    const character c = current_character(ctx);
    // Other events, and hits with bit 0x8 set, go straight to the default handler, guard or not.
    if (e.type() == event_type::hit && (e.hit_flags() & 0x8) == 0) {
        const u32 r = game_random_next(ctx) & 1;
        call<sound_play>(ctx, sound_hit + r, 0u, c.o.position_address(0), 0u, 0);
        if (c.b.has(bits::guarding)) {
            guest_frame_of<yaw_frame> frame(ctx);
            const long_vector p = frame->point();
            const object_event scratch = event_scratch(ctx);
            // The point is packed with x in the low half and y in the high half; the casts bring
            // back the signs.
            p.set_x((s16)scratch.first_xy());
            p.set_y((s16)(scratch.first_xy() >> 16));
            p.set_z((s16)scratch.first_z());
            const s32 a = yaw_toward(ctx, c.o.position_address(0), p.at, frame->angles());
            // The same frame vector is used again, now for the forward axis laid flat, so that
            // both yaws come from the same routine and can be subtracted.
            p.set_x(c.o.rotation(2));
            p.set_y(0);
            p.set_z(c.o.rotation(8));
            const s32 facing = yaw_toward(ctx, zero_vector, p.at, frame->angles());
            // The mask keeps the difference within one turn of 4096: 100 - 4000 becomes 196.
            // Returning here skips the default handler, though the hit sound has already played.
            const s32 d = (a - facing) & 0xfff;
            if (d < behind_from || d > behind_to) return;  // not from behind: the guard holds
        }
    }
    call<object_event_default>(ctx, e);
}

// The game draws until a candidate has a floor under it; here at most
// `wander_tries` candidates are drawn, then the character stays.
void area5_char_wander(guest_context& ctx) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    guest_frame_of<point_frame> frame(ctx);
    const long_vector p = frame->point();
    for (u32 t = 0; t < wander_tries; ++t) {
        charge(ctx, 30);
        // Each call draws a sign and then a size of 0 to 511, so a candidate costs four draws and
        // lies at most 511 units away on each axis. A negative offset is a wrapped u32: 1000 +
        // 0xffffff38 gives 800 after the cast.
        const u32 dx = sign_and_magnitude(ctx), dz = sign_and_magnitude(ctx);
        p.set_x((s16)(o.position_x() + dx));
        // The candidate is tested at the character's own height.
        p.set_y((s16)o.position_y());
        p.set_z((s16)(o.position_z() + dz));
        if (call<floor_under_point_find>(ctx, 0u, p.at) == 0) continue;
        guest_frame_of<track_frame> track(ctx);
        const track_point e = track->entry();
        for (u32 i = 0; i < 3; ++i) e.set_pos(i, (s16)p.v(i));
        call<object_track_start>(ctx, 0u, e, 1u);
        return;
    }
    log_printf("area5 character: no floor within reach after %u tries; no walk\n", wander_tries);
}

// Switches parts 1 to 3 and leaves part 0 alone, so the body needs at least four primitives. Only
// the value 1 means on; 2 counts as off.
void area5_char_parts_set(guest_context& ctx, u32 part_1, u32 part_2, u32 part_3) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    if (o.collision_body() == 0) return;
    const collision_body body(ctx, o.collision_body());
    if (body.prims() == 0) return;
    const u32 on[3] = {part_1, part_2, part_3};
    for (u32 n = 1; n <= 3; ++n) {
        // The whole flag word is replaced, and part 1 has its own off value.
        part_of(ctx, body, n).set_flags(on[n - 1] == 1 ? part_on : n == 1 ? part_off_1 : part_off);
        // Marked stale because the parts beneath the summary have changed.
        body.set_summary(body.summary() | summary_stale);
    }
}

// A charge at distance 0 divides by 0 with the guest's rules.
s32 area5_char_seek_charge(guest_context& ctx) {
    charge(ctx, 40);
    const character c = current_character(ctx);
    u32 best = seek_farthest_sq;
    bool found = false;
    s32 walk = 0;
    s16 target[3] = {};
    u32 chosen = 0;
    objects_walk(ctx, [&](const game_object& o) {
        if (entity_type_of(ctx, o) != charge_type) return true;
        s32 d[3];
        for (u32 i = 0; i < 3; ++i) d[i] = (s16)(o.position(i) - c.o.position(i));
        const u32 sq = (u32)(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // The cheap tests come before the message, so a charge is asked only if it is nearer than
        // the best so far and within seek_level in height.
        if (!(sq < best) || !(d[1] < seek_level && d[1] > -seek_level)) return true;
        // A non-zero answer to message 1 rules the charge out. It must come before best is
        // lowered, or a refused charge would hide a farther free one.
        if (call<object_send_message>(ctx, entity_record(ctx, o.entity()).id(), 1u, 0u) != 0) return true;
        best = sq;
        const s32 dist = (s32)call<fixed_sqrt>(ctx, (s32)sq);
        // The walk stops seek_short before the charge. If the charge is closer than that, the
        // value is negative and the target lies on the side away from it.
        walk = dist - seek_short;
        for (u32 i = 0; i < 3; ++i) {
            // The direction is a fixed-point fraction of the distance: for d = 300, a distance of
            // 500 and a walk of 400, the target is about 240 units along this axis.
            const s32 u = guest_sdiv(d[i] << seek_shift, dist).quot;
            target[i] = (s16)(c.o.position(i) + ((u * walk) >> seek_shift));
        }
        c.b.set_charge(o.at);
        chosen = o.at;
        found = true;
        return true;
    });
    if (!found) return 0;
    // Sent after the walk over the objects, so that only the charge finally chosen is claimed and
    // not the nearer and nearer ones met on the way.
    call<object_send_message>(ctx, entity_record(ctx, game_object(ctx, chosen).entity()).id(), 0u, 0u);
    guest_frame_of<track_frame> track(ctx);
    const track_point e = track->entry();
    for (u32 i = 0; i < 3; ++i) e.set_pos(i, target[i]);
    call<object_track_start>(ctx, 0u, e, 1u);
    return walk;
}

// Without a claimed charge there is nothing to pick up.
void area5_char_pick_up(guest_context& ctx) {
    charge(ctx, 30);
    const character c = current_character(ctx);
    if (c.b.charge() == 0) return;
    const game_object held(ctx, c.b.charge());
    // The gap between charge and grip at this moment is what the carry step adds back each time,
    // so the charge does not jump when picked up.
    for (u32 i = 0; i < 3; ++i) c.b.set_carry_offset(i, (s16)(held.position(i) - (s16)grip(ctx, c.o, i)));
    held.set_flags_c(held.flags_c() | carried_c);
    c.b.set(bits::carrying);
    held.set_parent(c.o.at);
}

void area5_char_drop(guest_context& ctx) {
    charge(ctx, 12);
    const character c = current_character(ctx);
    // Cleared before the test, so the carrying state ends even without a stored charge. The charge
    // itself stays where the carry step last put it.
    c.b.clear(bits::carrying);
    if (c.b.charge() == 0) return;
    const game_object held(ctx, c.b.charge());
    held.set_flags_c(held.flags_c() & ~carried_c);
    held.set_parent(0);
    c.b.set_charge(0);
}

void area5_char_throw(guest_context& ctx) {
    charge(ctx, 40);
    const character c = current_character(ctx);
    if (c.b.charge() == 0) return;
    const game_object held(ctx, c.b.charge());
    held.set_flags_c(held.flags_c() & ~carried_c);
    c.b.clear(bits::carrying);
    const motion_record own(ctx, c.o.motion()), theirs(ctx, held.motion());
    guest_frame_of<track_frame> frame(ctx);
    const short_vector t(ctx, frame->entry().at);
    s32 sq = 0;
    for (u32 i = 0; i < 3; ++i) {
        t.set_v(i, (s16)own.aim(i));
        // The distance is taken from the character, though the flight below starts at the charge's
        // own position.
        const s32 d = (s16)(t.v(i) - c.o.position(i));
        sq += d * d;
    }
    const s32 dist = (s32)call<fixed_sqrt>(ctx, sq);
    // The charge is made the current object just for the launch call. It must be put back at once,
    // because other actions here begin from current_object.
    current_object.set(ctx, held.at);
    call<motion_seek_point>(ctx, long_vector(ctx, held.position_address(0)), t, dist * throw_speed_scale,
                            theirs.gravity(), long_vector(ctx, theirs.ballistic_address(0)));
    current_object.set(ctx, c.o.at);
    if (held.collision_body() != 0) {
        const collision_body body(ctx, held.collision_body());
        body.set_summary(body.summary() | summary_stale);
        if (body.prims() != 0) {
            const collision_prim p = part_of(ctx, body, 0);
            // The bit is added to part 0's flags and the others are kept.
            p.set_flags(p.flags() | thrown_prim);
        }
    }
    held.set_parent(0);
    c.b.set_charge(0);
}

// Precondition: no wave is running, because the record field is overwritten. The bit is set even
// if the collect gave 0, which lets the next update try again.
void area5_char_wave_start(guest_context& ctx, const area5_char_layout& l) {
    charge(ctx, 12);
    const character c = current_character(ctx);
    c.b.set_wave(wave_collect(ctx, l, c.o));
    c.b.set(bits::wave_running);
}

// The vertices stay where they were pushed. A buffer the heap cannot give
// skips the push.
void area5_char_ground_push(guest_context& ctx, const area5_char_layout& l) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const u32 buffer = call<heap_alloc>(ctx, push_capacity * push_entry_size, l.image.address(l.push_tag));
    if (buffer == 0) {
        log_printf("area5 character: no buffer for the ground push; the ground stays\n");
        return;
    }
    const s32 f[3] = {o.rotation(2), o.rotation(5), o.rotation(8)};
    guest_frame_of<point_frame> frame(ctx);
    const long_vector centre = frame->point();
    const gte_matrix bone = bone_of(ctx, o, push_bone).world();
    // The centre lies ahead of the bone: an axis component of 4096 adds 4096 >> 5 = 128 units.
    for (u32 i = 0; i < 3; ++i) centre.set_v(i, bone.t(i) + (f[i] >> 5));
    u32 n = call<world_geometry_collect_coarse>(ctx, centre, push_radius, push_capacity, buffer, 0u, 0);
    // The loop must not read past the buffer, which holds push_capacity entries.
    if (n > push_capacity) n = push_capacity;
    for (u32 k = 0; k < n; ++k) {
        charge(ctx, 30);
        const nearby_cells_entry e(ctx, buffer + push_entry_size * k);
        const map_vertex v(ctx, e.vertex());
        const s32 dx = (s16)(v.x() - centre.x()), dz = (s16)(v.z() - centre.z());
        // The vertex's offset projected on the facing, so the band is a strip at right angles to
        // it. With the facing along z, dx = 100 and dz = 50 give 50.
        const s32 a = dx * f[0] + dz * f[2];
        const u32 across = (a < 0 ? (u32)-a : (u32)a) >> 12;
        if (!(across < (u32)push_band)) continue;
        if (!(v.y() - o.position_y() >= push_rise)) continue;
        // The entry holds a squared distance. The push weakens evenly with distance and moves a
        // vertex by half of what is left of the radius: 300 left over gives 300 * 4096 >> 13 = 150
        // units.
        const s32 k_ = push_radius - (s32)call<fixed_sqrt>(ctx, (s32)e.distance());
        v.set_x((s16)(v.x() + ((k_ * f[0]) >> 13)));
        v.set_y((s16)(v.y() + ((k_ * f[1]) >> 13)));
        v.set_z((s16)(v.z() + ((k_ * f[2]) >> 13)));
    }
    call<heap_free>(ctx, buffer);
}

void area5_object_class_absent_reset(guest_context& ctx, const area5_char_layout& l) {
    charge(ctx, 20);
    bool present = false;
    objects_walk(ctx, [&](const game_object& o) {
        // Overwritten for each object, but the walk stops at the first match, so it ends true
        // exactly when a character exists. With no objects it stays false and both locks are
        // freed.
        present = entity_type_of(ctx, o) == character_type;
        return !present;
    });
    if (present) return;
    wave_lock_free(ctx, l);
    action_lock(l).set(ctx, 0);
}

void area5_char_guard_start(guest_context& ctx) {
    charge(ctx, 12);
    const area5_char_block b = current_character(ctx).b;
    b.set(bits::guarding);
    // The count is at least guard_base and less than guard_base + guard_spread.
    b.set_guard((u16)(game_random_next(ctx) % guard_spread + guard_base));
}

// Returns 1 while the guard lasts. A count of 2 gives 1, 1, then 0 as it wraps to 0xffff and the
// bit is cleared. The per-frame update does not count it, so the guard lasts until this has been
// called often enough.
u32 area5_char_guard_tick(guest_context& ctx) {
    charge(ctx, 10);
    const area5_char_block b = current_character(ctx).b;
    b.set_guard((u16)(b.guard() - 1));
    if (b.guard() == 0xffff) b.clear(bits::guarding);
    return b.has(bits::guarding) ? 1 : 0;
}
