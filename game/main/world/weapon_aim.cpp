// The held weapon's aiming: the aim camera mode while the aim button is held,
// scored auto-aim candidates, the locked or best visible target with a grace
// period, and the aim points the reticle and the aim pose read.
#include <cstdlib>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/aim_targets.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {

constexpr u32 aiming_forbidden = 0x8000000;  // character state
constexpr u32 claim_weapon = 3;
constexpr u32 binding_aim = 5;  // binding table slot
constexpr u32 query_skip_mask = 0x4000000;
// Counts blocked checks, not time: starting from 30, the previous target is still accepted on
// thirty of them and refused on the next.
constexpr u16 grace_frames = 30;
constexpr u16 acquisition_frames = 15;

s32 entity_id(guest_context& ctx, game_object o) { return entity_record(ctx, o.entity()).id(); }

// The aim action, taken for the weapon when it is free (or ours) and held.
// The bindings are a table of action addresses that the game addresses by byte offset.
bool take_aim_action(guest_context& ctx) {
    // A latch held by another claimant refuses the action before its held state is looked at. The
    // latch is written just when the button is held, so a failed call leaves the binding as it
    // was.
    input_action a = bound_action(ctx, binding_aim);
    if (a.latch() != 0 && a.latch() != claim_weapon) return false;
    if (!(a.state() & input_action_held)) return false;
    a.set_latch(claim_weapon);
    return true;
}

// A segment query from `from` to the object's aim point with the object
// itself left out: 1 when something blocks it.
struct blocked_frame : guest_record {
    static constexpr u32 record_size = 48;
    // Offset 32 lies above the stack words at 16, 20 and 24 that the seven-argument world_query
    // takes.
    GUEST_SUBRECORD(short_vector, start, 32);
    using guest_record::guest_record;
};
u32 line_blocked(guest_context& ctx, const s16 from[3], game_object target) {
    guest_frame_of<blocked_frame> f(ctx);
    const short_vector start = f->start();
    // world_query takes guest addresses, so the host array has to be copied into the guest frame
    // first.
    for (u32 a = 0; a < 3; ++a) start.set_v(a, from[a]);
    // The hit details go to the shared common_collision_result, so each call overwrites those of
    // the one before.
    return call<world_query>(ctx, start, target.aim_point_address(0), 0, query_skip_mask, 1, target.at,
                             common_collision_result.address);
}

// aim_candidates_collect's frame: the owner's inverse rotation and the
// direction to a candidate.
struct collect_frame : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_SUBRECORD(gte_matrix, inverse, 16);
    GUEST_SUBRECORD(long_vector, direction, 48);
    using guest_record::guest_record;
};

// weapon_update's frame with a target: the owner's inverse rotation, the
// target's offset and that offset in the owner's space. The last runs four
// bytes past the frame, into the home slot above it, as it always has.
struct aim_point_frame : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_SUBRECORD(gte_matrix, inverse, 16);
    GUEST_SUBRECORD(short_vector, offset, 48);
    GUEST_FIELD(s32, local_x, 56);
    using guest_record::guest_record;
    // x is at 56, y at 60 and z at 64, the first word past record_size, so the whole vector is
    // reached through the address of x.
    long_vector local() const { return long_vector(*ctx, local_x_address()); }
};

// weapon_update's frame without a target: the aim angles and their rotation.
struct aim_angle_frame : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_SUBRECORD(short_vector, angles, 16);
    GUEST_SUBRECORD(gte_matrix, rotation, 24);
    using guest_record::guest_record;
};

}  // namespace

// The owner is set here because weapon_reset does not touch it; a later reset keeps the same
// owner.
GUEST_FUNCTION(0x80061da8, weapon_init, (aim_targets w, u32 owner) -> void) {
    charge(ctx, 12);
    w.set_owner(owner);
    call<colour_ramp_build>(ctx, weapon_colour_ramp_a);
    call<colour_ramp_build>(ctx, weapon_colour_ramp_b);
    call<weapon_reset>(ctx, w);
}

// Takes the definition from the inventory's current weapon, which must be a valid index of
// weapon_table (6 stands for none). The aim angles and the aim points are not cleared; with
// candidate at 0 the next target found starts the smoothed point afresh.
GUEST_FUNCTION(0x80061dec, weapon_reset, (aim_targets w) -> void) {
    charge(ctx, 20);
    const weapon_definition def = weapon_table(ctx, (u32)weapon_inventory(ctx).current_weapon());
    w.set_definition(def.at);
    w.set_definition_word(def.held_type());
    call<camera_aim_mode_leave>(ctx);
    w.set_flags(0);
    w.set_grace(0);
    w.set_acquisition(0);
    w.set_candidate(0);
    w.set_locked_target(0);
    w.set_aiming(0);
    // This flag, not the zero id below, says that there is no previous target: readers test it
    // before they compare ids.
    w.set_target_locked(0);
    w.set_previous_id(0);
    w.set_sound_armed(1);
}

GUEST_FUNCTION(0x80063954, weapon_stub, (aim_targets) -> void) { charge(ctx, 2); }

// Walks the object list, fills one slot for each live object in range and then sorts slot
// addresses by score. The bonus for the previous target relies on target_locked and previous_id
// still holding last frame's values.
GUEST_FUNCTION(0x80061e6c, aim_candidates_collect, (aim_targets w) -> void) {
    charge(ctx, 40);
    const u32 range2 = weapon_definition(ctx, w.definition()).range_squared();
    const u32 range = call<fixed_sqrt>(ctx, range2);
    w.set_candidate_count(0);
    w.set_collect_cleared(0);
    w.set_close_count(0);
    const game_object owner(ctx, w.owner());
    const game_object cur(ctx, current_object(ctx));
    guest_frame_of<collect_frame> f(ctx);
    const gte_matrix m = f->inverse();
    const long_vector local = f->direction();
    call<matrix_transpose>(ctx, owner.placement().at, m);
    u32 count = 0;
    // The list is circular and ends back at its head. Once the slots are full the walk stops, so
    // objects further along are not considered however well they would score.
    for (u32 at = object_list(ctx).next(); at != object_list.address && count < aim_targets::candidate_capacity;
         at = game_object(ctx, at).next()) {
        charge(ctx, 40);
        const game_object o(ctx, at);
        if (!(o.object_flags() & 0x2) || o.life_state() < 0) continue;
        const s32 d[3] = {o.centre(0) - owner.centre(0), o.centre(1) - owner.centre(1), o.centre(2) - owner.centre(2)};
        const u32 dist2 = (u32)d[0] * (u32)d[0] + (u32)d[1] * (u32)d[1] + (u32)d[2] * (u32)d[2];
        // count moves on only after a slot is completely filled, so an object out of range leaves
        // its slot to be reused by the next one.
        aim_candidate slot = w.slot(count);
        slot.set_score(0);
        slot.set_flags(0);
        // A zero range rejects every object here, which keeps the division by range below from
        // being reached with zero.
        if (dist2 >= range2) continue;
        u16 flags = 1;
        // The limits are squared distances, 4000 and 600 units. Smaller y is higher, so the two
        // height tests ask that the owner's centre is above the object's base and the object's
        // centre above the current object's base.
        if ((s32)dist2 < 16000000) {
            flags = 5;
            if ((s32)dist2 < 360000 && owner.centre(1) < o.position_y() && o.centre(1) < cur.position_y()) {
                flags = 7;
                w.set_close_count((u16)(w.close_count() + 1));
            }
        }
        // Dot product, on the ground plane, of the object's forward axis with the offset from
        // owner to object. With an offset of (0, 0, 1000) and a forward z of -4096 it is negative:
        // the object looks back at the owner.
        if ((s32)((u32)o.rotation(2) * (u32)d[0] + (u32)o.rotation(8) * (u32)d[2]) < 0) flags |= candidate_bits::facing_owner;
        if (o.object_flags() & 0x4) flags |= candidate_bits::marked;
        for (u32 a = 0; a < 3; ++a) local.set_v(a, d[a]);
        call<matrix_apply_long>(ctx, m, local, local);
        call<vector_normalize>(ctx, local, local);
        const u32 distance = call<fixed_sqrt>(ctx, dist2);
        slot.set_distance((u16)distance);
        // Distance as a fraction of the range in 4096ths: 1500 out of 3000 gives 2048.
        slot.set_ratio((u16)guest_udiv(distance << 12, range).quot);
        // In the owner's space z is straight ahead, so this is the sideways angle from the
        // heading; height plays no part in it.
        const s32 angle = (s32)call<fixed_atan2>(ctx, (u32)local.x(), (u32)local.z());
        slot.set_angle((s16)angle);
        slot.set_object(at);
        u32 score = 0;
        // An angle of 100 scores 3996, and anything beyond 512 scores 0. Distance does not enter
        // the score.
        if (std::abs(angle) <= 512) {
            score = (u32)(4096 - std::abs(angle));
            flags |= candidate_bits::in_cone;
        }
        // Scores in the cone run from 3584 to 4096, so 1024 more puts the previous target ahead of
        // every other one there. Outside the cone it has 1024 alone and ranks below them all.
        if (w.target_locked() != 0 && entity_id(ctx, o) == w.previous_id()) score += 1024;
        slot.set_score(score);
        slot.set_flags(flags);
        ++count;
    }
    w.set_candidate_count(count);
    // Best score first; equal scores keep the object list's order.
    for (u32 i = 0; i < count; ++i) w.set_sorted(i, w.slot(i).at);
    // Each pass carries the best remaining score towards the front. With no candidates the outer
    // loop does not start, so count - 1 cannot wrap.
    for (u32 pass = 1; pass < count; ++pass)
        for (u32 j = count - 1; j-- > 0;) {
            charge(ctx, 8);
            const u32 a = w.sorted(j), b = w.sorted(j + 1);
            if (aim_candidate(ctx, a).score() < aim_candidate(ctx, b).score()) {
                w.set_sorted(j, b);
                w.set_sorted(j + 1, a);
            }
        }
}

// Returns 0 for a refused candidate. Otherwise bit 0 is set, with 2 when the owner's line is clear
// and 4 when the camera's is; a bare 1 means the target was kept on grace alone.
GUEST_FUNCTION(0x8006395c, aim_candidate_check, (aim_targets w, aim_candidate slot, u32 previous_target) -> u32) {
    const bool same = previous_target == 1;
    charge(ctx, 30);
    if ((slot.flags() & 0x48) != candidate_bits::in_cone) return 0;
    const u32 angle = (u32)std::abs((s32)slot.angle());
    // Collected angles in the cone reach 512 at most, so this decides just the edge case: at
    // exactly 512 the ratio must be below 512, that is, nearer than an eighth of the range.
    if (angle >= 512 && !(slot.ratio() < angle)) return 0;
    const game_object o(ctx, slot.object());
    bool camera_clear = true;
    // In other scope modes no camera line is tested and the camera counts as clear, which is
    // enough to accept a candidate.
    if (scope_state(ctx).mode() == 0) {
        // Without a main camera the line is taken from the owner's position.
        const u32 cam = call<camera_find>(ctx, view_camera_state.address);
        s16 from[3];
        const game_object owner(ctx, w.owner());
        for (u32 a = 0; a < 3; ++a) from[a] = cam != 0 ? camera_state(ctx, cam).eye_point(a) : (s16)owner.position(a);
        camera_clear = line_blocked(ctx, from, o) == 0;
    }
    const bool owner_clear = call<line_of_sight_test>(ctx, w, o) == 0;
    bool accepted;
    // The previous target may stay on either clear line, then on grace. A new one needs the
    // camera's line; being visible to the owner alone is not enough.
    if (same) {
        accepted = camera_clear || owner_clear;
        if (!accepted && w.grace() > 0) {
            w.set_grace((u16)(w.grace() - 1));
            accepted = true;
        }
    } else {
        accepted = camera_clear;
    }
    if (!accepted) return 0;
    u32 r = 1;
    if (owner_clear) r |= 2, w.set_grace(grace_frames);
    if (camera_clear) r |= 4, w.set_grace(grace_frames);
    return r;
}

// The line starts above the owner's position by the height in its class descriptor; y is reduced
// because up is negative.
GUEST_FUNCTION(0x80063b04, line_of_sight_test, (aim_targets w, game_object target) -> u32) {
    charge(ctx, 20);
    const game_object owner(ctx, w.owner());
    const s16 eye[3] = {(s16)owner.position_x(),
                        (s16)(owner.position_y() - (u16)class_descriptor(ctx, owner.class_desc()).height()),
                        (s16)owner.position_z()};
    return line_blocked(ctx, eye, target);
}

// Collects candidates, keeps the locked target or searches for one, then derives the aim point,
// the smoothed point and the camera mode. The state compared with last frame's is stored at the
// end, after its last use.
GUEST_FUNCTION(0x80062288, weapon_update, (aim_targets w) -> void) {
    charge(ctx, 60);
    if (game_flow(ctx).world_mode() != 0) return;
    // The flags are rebuilt each frame and no_reticle alone carries over, so hold_heading lasts
    // until the next full update.
    u16 flags = w.flags() & aim_bits::no_reticle;
    const game_object owner(ctx, w.owner());
    const game_object cur(ctx, current_object(ctx));
    const u32 ready = call<player_weapon_ready>(ctx, owner.at);
    if (character_record(ctx, cur.character()).state() & aiming_forbidden) {
        w.set_flags(flags);
        w.set_candidate(0);
        w.set_locked_target(0);
        return;
    }
    // Read before the candidate is replaced below; the smoothing needs to know whether the target
    // changed.
    const u32 previous = w.candidate();
    call<aim_candidates_collect>(ctx, w);
    const u32 count = w.candidate_count();
    u32 target = 0;
    if (w.locked_target() != 0) {
        w.set_grace(0);
        if (take_aim_action(ctx)) {
            // A locked target needs neither the cone nor a clear line, just to be among the
            // candidates still. If it is gone, the lock is dropped and the search below runs in
            // the same frame.
            for (u32 i = 0; i < count; ++i) {
                const aim_candidate c(ctx, w.sorted(i));
                if (c.object() != w.locked_target()) continue;
                target = c.object();
                if (call<line_of_sight_test>(ctx, w, target) == 0) flags |= aim_bits::owner_sees;
                break;
            }
        } else {
            call<object_set_aux_flags>(ctx, cur.at);
        }
        w.set_locked_target(target);
    }
    if (target == 0) {
        for (u32 i = 0; i < count; ++i) {
            charge(ctx, 12);
            const aim_candidate c(ctx, w.sorted(i));
            const game_object o(ctx, c.object());
            const bool same = w.target_locked() != 0 && entity_id(ctx, o) == w.previous_id();
            const u32 r = call<aim_candidate_check>(ctx, w, c, same ? 1u : 0u);
            if (!(r & 1)) {
                // A refusal ends the grace, including that of a better-scored candidate tried
                // before the previous target.
                w.set_grace(0);
                continue;
            }
            target = o.at;
            if (r & 2) flags |= aim_bits::owner_sees;
            if (r & 4) flags |= aim_bits::camera_sees;
            if (take_aim_action(ctx)) {
                w.set_locked_target(target);
                call<object_set_aux_flags>(ctx, cur.at);
            }
            // Plays once, then waits for a frame without a target to be armed again, so going
            // straight from one target to another is silent.
            if (w.sound_armed() == 1) {
                call<sound_play>(ctx, acquisition_sound, 0, 0, 0, 0);
                w.set_sound_armed(0);
            }
            break;
        }
    }
    w.set_candidate(target);
    if (target == 0) w.set_sound_armed(1);

    // The aim point.
    const game_object t(ctx, target);
    if (target != 0) {
        flags |= aim_bits::holds_aim;
        guest_frame_of<aim_point_frame> f(ctx);
        const gte_matrix m = f->inverse();
        const short_vector off = f->offset();
        const long_vector local = f->local();
        for (u32 a = 0; a < 3; ++a) off.set_v(a, (s16)(t.position(a) - owner.position(a)));
        call<matrix_transpose>(ctx, owner.placement().at, m);
        call<matrix_apply_short_to_long>(ctx, m, off, local);
        // The absolute x makes the limit the same on both sides; z must be at least 1, which rules
        // out targets beside or behind the owner.
        const s32 angle = (s32)call<fixed_atan2>(ctx, (u32)std::abs(local.x()), (u32)local.z());
        for (u32 a = 0; a < 3; ++a) w.set_aim_point(a, t.aim_point(a));
        if (local.z() >= 1 && angle <= 896) flags |= aim_bits::target_ahead;
        else flags &= ~aim_bits::target_ahead;
    } else if (ready) {
        guest_frame_of<aim_angle_frame> f(ctx);
        const short_vector angles = f->angles();
        const gte_matrix r = f->rotation();
        angles.set_x(w.aim_angle(0));
        angles.set_y(w.aim_angle(1));
        angles.set_z(0);
        call<rotation_from_angles_yxz>(ctx, angles, r);
        // Column 2 is the forward axis with 4096 as one, so the point lies 4096 units from the
        // owner along the aim angles.
        for (u32 a = 0; a < 3; ++a) w.set_aim_point(a, (s16)((s16)owner.position(a) + r.at_rc(a, 2)));
        flags |= aim_bits::holds_aim;
    }

    // The reticle's point follows the aim point half the way each frame.
    if (previous != 0) {
        if (target != previous) {
            w.set_trail_frames(0);
            w.set_change_cleared(0);
            if (target != 0) w.set_health_seen(t.health());
        }
        // From 100 towards 200 it goes to 150, then 175. The shift rounds down, so a rising value
        // stops one short (199 stays 199) while a falling one arrives.
        for (u32 a = 0; a < 3; ++a)
            w.set_smoothed_point(a, (s16)(w.smoothed_point(a) + (((s32)w.aim_point(a) - (s32)w.smoothed_point(a)) >> 1)));
    } else if (target != 0) {
        w.set_acquisition(acquisition_frames);
        // It starts half-way from the owner's first child (the owner itself
        // when it has none).
        const game_object child(ctx, owner.child_link() != 0 ? owner.child_link() : owner.at);
        for (u32 a = 0; a < 3; ++a) w.set_smoothed_point(a, (s16)((child.position(a) + w.aim_point(a)) >> 1));
        w.set_health_seen(t.health());
        w.set_trail_frames(0);
        w.set_change_cleared(0);
    }

    // aiming still holds last frame's ready here, so the camera mode is entered or left once per
    // change.
    if (ready && w.aiming() == 0) {
        call<object_set_aux_flags>(ctx, cur.at);
        call<camera_aim_mode_enter>(ctx);
    } else if (!ready && w.aiming() != 0) {
        call<object_set_aux_flags>(ctx, cur.at);
        call<camera_aim_mode_leave>(ctx);
        flags |= aim_bits::hold_heading;
        // Has to come before the block below, which replaces this angle with the character's yaw.
        w.set_held_heading((u16)w.aim_angle(1));
    }
    // While not aiming the angles follow the character, so aiming begins level and along its
    // heading.
    if (!ready) {
        w.set_aim_angle(0, 0);
        w.set_aim_angle(1, motion_record(ctx, cur.motion()).yaw());
    }
    // Runs in the frame that sets it too, so a new target's 15 is stored as 14.
    if (w.acquisition() != 0) w.set_acquisition((u16)(w.acquisition() - 1));
    w.set_target_locked(target != 0 ? 1 : 0);
    w.set_previous_id(target != 0 ? entity_id(ctx, t) : 0);
    w.set_aiming(ready);
    w.set_flags(flags);
}
