// Level 6d's hovering machine: the per-frame driver. It follows the three
// guards, measures the distances to the arena points and the player, keeps
// the damage of the last ten 32-frame windows, turns the damage into a
// preferred range and movement requests, chooses the next action from the
// image's action table when the action's time is up, runs the action and
// motion steps, fires the death burst and keeps this frame's flags.
#include <algorithm>

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/animation/entity_status.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/level_6/tovak6d_fight.h"
#include "game/records/character_record.h"
#include "game/records/entity_record.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/game_progress.h"
#include "game/records/model_instance.h"
#include "game/records/model_skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace tovak6d_data;

namespace {

constexpr u32 held_still = 0x400;  // object flags A: the machine is not run
constexpr s32 guards[3] = {30, 29, 28};
constexpr s32 nearest_start = 0x1fffffff;
// Points 0 to 3 compete for nearest; index 4 comes after them in the same table and is only
// measured from the machine.
constexpr u32 waypoints = 4, centre_point = 4;
constexpr s32 near_target_distance = 41;
constexpr u32 ring_window = 0x1f, ring_last = 9;
constexpr s32 settle_frames = 150;
constexpr s32 close_range_base = 400, close_range_floor = 420, far_range = 8000;
constexpr u32 player_dodging = 0x10;  // character events
constexpr u32 alarm_part = 5, salvo_part = 3;
constexpr u32 burst_part_first = 2, burst_part_last = 14;
constexpr s32 burst_parts = 24, burst_first_size = 6, burst_gap = 6;
constexpr u32 burst_flags = 0x5010;

namespace actions {
// Values from 0 up are row numbers in the action table read by action_start. None has no row, so
// it must not be passed there.
constexpr s32 none = -1, timed = 0, near_a = 1, salvo = 2, alarm = 3, near_b = 4, homing = 5, close = 6;
}
// Flags B requests of the damage logic.
constexpr u32 request_far = 0x4, request_parts_lost = 0x8, request_retreat = 0x80;

u32 at(u32 offset) { return tovak6d_image.address(offset); }

s32 arena(guest_context& ctx, u32 i, u32 axis) { return long_vector(ctx, at(arena_points + 16 * i)).v(axis); }

// Horizontal distance; the squares' sum is handed to the root as the word it is.
s32 ground_distance(guest_context& ctx, s32 x0, s32 z0, s32 x1, s32 z1) {
    // The products are unsigned because a large difference overflows a signed word: 50000 squared
    // is 2500000000.
    const u32 dx = (u32)(x0 - x1), dz = (u32)(z0 - z1);
    return (s32)call<fixed_sqrt>(ctx, (s32)(dx * dx + dz * dz));
}

bool part_lives(guest_context& ctx, u32 part) {
    return table_entry<hover_part_entry>(ctx, at(part_table), part).hit_points() >= 1;
}

// Stores its results in the record, where damage_range and action_choice read them back, so it has
// to run before both in a frame.
void distances(guest_context& ctx, const hover_machine_record& r, const game_object& o, const game_object& p) {
    s32 best_player = nearest_start, best_machine = nearest_start;
    for (u32 i = waypoints; i-- > 0;) {
        charge(ctx, 20);
        const s32 to_player = ground_distance(ctx, p.position_x(), p.position_z(), arena(ctx, i, 0), arena(ctx, i, 2));
        const s32 to_machine = ground_distance(ctx, o.position_x(), o.position_z(), arena(ctx, i, 0), arena(ctx, i, 2));
        r.set_player_to_point(i, to_player);
        r.set_machine_to_point(i, to_machine);
        // The loop runs from 3 down to 0 and the comparison is strict, so of two equally near
        // points the higher number wins. If no distance is below the start value, the index of an
        // earlier frame stays.
        if (to_player < best_player) best_player = to_player, r.set_point_nearest_player((s16)i);
        if (to_machine < best_machine) best_machine = to_machine, r.set_point_nearest_machine((s16)i);
    }
    r.set_player_distance(ground_distance(ctx, o.position_x(), o.position_z(), p.position_x(), p.position_z()));
    r.set_centre_distance(
        ground_distance(ctx, o.position_x(), o.position_z(), arena(ctx, centre_point, 0), arena(ctx, centre_point, 2)));
    r.set_target_distance(ground_distance(ctx, o.position_x(), o.position_z(), r.target(0), r.target(2)));
    // The bit follows the distance both ways each frame: 40 sets it, 41 clears it.
    if (r.target_distance() < near_target_distance) r.set_flags_a(r.flags_a() | hover_a::near_target);
    else r.set_flags_a(r.flags_a() & ~hover_a::near_target);
}

// Does its work once in 32 game frames, when the counter's low five bits are 0. The sum is
// adjusted, not added up again from the slots, so damage has to be entered in both the current
// slot and the sum.
void damage_ring(guest_context& ctx, const hover_machine_record& r) {
    if ((game_progress(ctx).game_frames() & ring_window) != 0) return;
    u32 slot = r.ring_slot() + 1;
    if (slot > ring_last) slot = 0;  // also a slot word past the ring
    r.set_ring_slot(slot);
    // The slot about to be reused holds the oldest window. Its damage must leave the sum before
    // the slot is zeroed, or it would stay in the sum for good.
    r.set_damage_sum(r.damage_sum() - (s32)r.damage_ring(slot));
    r.set_damage_ring(slot, 0);
}

// The divisor is a quarter or half of the maximum hit points, so it is 0 for a maximum below 4 or
// 2. That case is logged and still divided.
u32 quotient(u32 a, u32 b) {
    if (b == 0) log_printf("hover machine: maximum hit points below 4; the range takes the processor's quotient\n");
    return guest_udiv(a, b).quot;
}

// The damage taken recently and so far sets the preferred range and the requests.
void damage_range(guest_context& ctx, const hover_machine_record& r, const game_object& o) {
    const s32 m = tovak6d_machine_max_hit_points(ctx), q = m >> 2, h = m >> 1;
    // This bit is worked out afresh on each call, while the request bits are only added here and
    // stay set until other code clears them.
    r.set_flags_b(r.flags_b() & ~hover_b::range_close);
    // Recent damage weighs twice while the health stays lost. With a maximum of 400, health 350
    // and those 50 points still in the ring, p is 50 + 50 = 100, which already reaches q.
    const s32 p = r.damage_sum() + (m - o.health());
    const bool settled = r.frames_since_reset() > settle_frames;
    const u32 reference = (u32)r.reference_distance();
    if (p < q) {
        r.set_preferred_range((s32)(2 * reference));
        if (r.flags_a() & hover_a::opening) {
            if (settled) r.set_flags_b(r.flags_b() | request_retreat);
        } else if (r.point_nearest_player() == r.point_nearest_machine()) {
            // Grows with damage from 420 towards twice the reference plus 20. With a reference of
            // 1000 and p at half of q, it is 1600 / 2 + 420 = 1220.
            const u32 range = quotient((2 * reference - close_range_base) * (u32)p, (u32)q) + close_range_floor;
            r.set_preferred_range((s32)range);
            if (range < (u32)r.player_distance()) r.set_flags_b(r.flags_b() | hover_b::range_close);
        } else if (settled) {
            r.set_flags_b(r.flags_b() | request_far);
        }
    } else {
        // From a quarter of the maximum the range climbs from the reference to 8000, reached at
        // three quarters. With a maximum of 400, p = 200 and a reference of 1000, it is 7000 * 100
        // / 200 + 1000 = 4500.
        const s32 over = std::min(p - q, h);
        r.set_preferred_range((s32)(quotient(((u32)far_range - reference) * (u32)over, (u32)h) + reference));
        if (settled) r.set_flags_b(r.flags_b() | request_far);
    }
}

// Later tests overwrite earlier ones, so the order is the priority: homing is weakest, and the
// short-range actions, barred during the opening, are strongest. The seed is stepped only when the
// tests before it pass, so reordering conditions changes the random sequence.
s32 action_choice(guest_context& ctx, const hover_machine_record& r) {
    s32 a = actions::none;
    const s32 d = r.player_distance();
    if (r.projectiles_flying() == 0) a = actions::homing;
    if (d >= 601 && d <= 4999 && (r.flags_a() & (hover_a::aim_bone_7 | hover_a::aim_bone_4)) &&
        (hover_seed_step(ctx) & 0x10) == 0) {
        const character_record c(ctx, game_object(ctx, player_object(ctx)).character());
        if (part_lives(ctx, alarm_part) && ((c.events() & player_dodging) || (hover_seed_step(ctx) & 0x30) != 0))
            a = actions::alarm;
        else if (r.salvo_active() == 0 && part_lives(ctx, salvo_part))
            a = actions::salvo;
    }
    if (d >= 601 && d <= 7599 && r.attack_cooldown() < 1 && (hover_seed_step(ctx) & 0x30) == 0) a = actions::timed;
    if (!(r.flags_a() & hover_a::opening)) {
        if (d < 400) {
            a = actions::close;
        } else if (d < 1000) {
            // Values 2 and 3, or a destroyed part, keep the earlier choice. At a distance of 500
            // that is homing or none, since the other ranges start at 601.
            const u32 k = (hover_seed_step(ctx) >> 4) & 3;
            if (k == 0 && part_lives(ctx, salvo_part)) a = actions::near_a;
            else if (k == 1 && part_lives(ctx, alarm_part)) a = actions::near_b;
        }
    }
    return a;
}

void action_start(guest_context& ctx, const hover_machine_record& r, s32 a) {
    // The row's bits are added to both flag words, which is how the other steps learn of the
    // action. The timer excludes the longest time: for 60 and 100, a random value of 47 gives 60 +
    // 7 = 67.
    const hover_action_row row = table_entry<hover_action_row>(ctx, at(machine_actions), (u32)a);
    r.set_flags_a(r.flags_a() | row.flags_a_bits());
    r.set_flags_b(r.flags_b() | row.flags_b_bits());
    // A row whose shortest time is not below its longest leaves the timer run out.
    if (row.shortest() < row.longest())
        r.set_action_timer(row.shortest() + guest_sdiv((s32)game_random_next(ctx), row.longest() - row.shortest()).rem);
}

struct burst_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// Explosions at random parts, the next 0 to 4 frames after the last; a
// countdown of 0 or 1 fires again at once.
void death_burst(guest_context& ctx, const hover_machine_record& r, const game_object& o) {
    // The request is cleared as it is taken, so the part keys and the first explosion happen once
    // per request.
    if (r.flags_a() & hover_a::death_burst) {
        r.set_flags_a(r.flags_a() & ~hover_a::death_burst);
        const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
        for (u32 n = burst_part_last; n >= burst_part_first; --n) {
            const model_part_state part = s.part(n);
            part.set_key_a(1);
            part.set_key_b(1);
        }
        call<explosion_spawn>(ctx, at(burst_first), at(bone_11_point));
    }
    // On the first dying frame the countdown is reset, so the decrement below brings it to -1 and
    // the loop fires at once.
    if (!(r.previous_flags_a() & hover_a::dying)) r.set_burst_countdown(0);
    r.set_burst_countdown((s16)(r.burst_countdown() - 1));
    guest_frame_of<burst_frame> frame(ctx);
    const long_vector point = frame->point();
    const explosion_descriptor e(ctx, at(burst_each));
    while (r.burst_countdown() <= 0) {
        charge(ctx, 60);
        u32 v[8];
        for (u32& x : v) x = game_random_next(ctx);
        // Durations run from 6 to 29 and sizes from 10 to 235. The size uses a product of two
        // draws from 0 to 15, which makes small explosions more common than large ones.
        e.set_duration((s32)(burst_first_size + v[0] % burst_parts));
        e.set_damage(0);
        e.set_size((s16)(10 + (v[2] & 15) * (v[1] & 15)));
        e.set_flags(burst_flags);
        const gte_matrix m(ctx, at(shape_matrices + gte_matrix::record_size * (v[3] % shape_count)));
        // Scatters the explosion around the chosen matrix's position by -128 to 127 on each axis.
        for (u32 i = 0; i < 3; ++i) point.set_v(i, m.t(i) + (s32)(v[4 + i] & 0xff) - 128);
        // A draw of 5 leaves 4 after the decrement below, so the next explosion comes four frames
        // later. The loop ends only on a draw of 2 or more.
        r.set_burst_countdown((s16)(v[7] % burst_gap));
        call<explosion_spawn>(ctx, e, point.at);
        r.set_burst_countdown((s16)(r.burst_countdown() - 1));
    }
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak6d, 0x4750, hover_machine_update, () -> void) {
    charge(ctx, 150);
    const game_object o(ctx, current_object(ctx));
    // A held machine skips everything, including the saving of the previous flags at the end.
    if (o.flags_a() & held_still) return;
    const hover_machine_record r = hover_machine(ctx);
    const game_object p(ctx, player_object(ctx));

    // Once all three guards are killed the bit is cleared, and the test is then skipped.
    if (r.flags_a() & hover_a::guards_alive) {
        bool all = true;
        for (s32 id : guards)
            if (!entity_killed(ctx, id)) {
                all = false;
                break;
            }
        if (all) r.set_flags_a(r.flags_a() & ~hover_a::guards_alive);
    }
    r.set_frames_since_reset(r.frames_since_reset() + 1);
    distances(ctx, r, o, p);
    damage_ring(ctx, r);

    // A shielded machine keeps its range and action timer as they are, but its action and motion
    // steps still run.
    if (!(r.flags_a() & hover_a::shielded)) {
        damage_range(ctx, r, o);
        // Either lock freezes the timer, which goes on from the same value once both are clear.
        if (!(r.flags_a() & (hover_a::action_lock | hover_a::aim_lock))) {
            r.set_action_timer(r.action_timer() - 1);
            if (r.action_timer() <= 0) {
                const s32 a = action_choice(ctx, r);
                // With no action chosen the timer stays at or below 0, so the choice is tried
                // again next frame.
                if (a >= 0) action_start(ctx, r, a);
            }
        }
    }

    call<hover_machine_action_update>(ctx);
    call<hover_machine_motion>(ctx);

    // Placed after the action and motion steps, so a far request made this frame is still set
    // while they run and is dropped only afterwards.
    if (r.lost_parts() & 0xc0) {
        r.set_flags_a(r.flags_a() | hover_a::parts_lost);
        r.set_flags_b((r.flags_b() & ~request_far) | request_parts_lost);
    }
    if (r.flags_a() & hover_a::dying) death_burst(ctx, r, o);

    // Must stay last: death_burst compares against the previous frame's flags to find the first
    // dying frame.
    r.set_previous_flags_a(r.flags_a());
    r.set_previous_flags_b(r.flags_b());
    r.set_previous_motion_state(r.motion_state());
    r.set_previous_motion_flags(r.motion_flags());
}
