// Level 3d's gun vehicle, its wreck and the actor routines beside them.
#include "game/overlays/level_3b_3g/tovak3d_vehicle.h"

#include <algorithm>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/level_3b_3g/gun_vehicle_block.h"
#include "game/declarations/overlays/vehicle_body/vehicle_body_decl.h"
#include "game/records/actor_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "game/records/track_record.h"
#include "runtime/core/log.h"

using namespace gun_vehicle;

namespace {

// Runs a vehicle with two guns through the records of the current object: creation builds the
// body, a health gauge and the guns, and the actor routines turn bits of the control word into a
// move point and commands in the motion record. Firing and recoil meet in a counter kept with each
// gun mesh: a shot needs it at 15 and sets it to 0, and the recoil animation counts it up again.
// The wreck's start has to run before its update, because it stores the throw, the tumble rates
// and the countdown that the update works from. The wreck shoots by raising the request bit in the
// control word, not by calling the firing routine.
u32 at(u32 offset) { return tovak3d_image.address(offset); }
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
actor_record actor_of(guest_context& ctx, const game_object& o) { return actor_record(ctx, o.actor()); }
motion_record motion_of(guest_context& ctx, const game_object& o) { return motion_record(ctx, o.motion()); }
gun_vehicle_block block_of(guest_context& ctx, const game_object& o) { return gun_vehicle_block(ctx, o.private_block()); }

// The actor's target, or 0 with a line in the log: the routines that aim
// relative to it then leave the motion record alone.
u32 target_of(guest_context& ctx, const game_object& o, const char* who) {
    const u32 t = actor_of(ctx, o).target();
    if (t == 0) log_printf("tovak3d %s: the actor has no target; the move point is left\n", who);
    return t;
}

// The ground-plane distance for a difference of two low halves: the squares
// are summed without wrapping and a sum past the root's range is taken at
// its largest value (a distance far beyond any the routines compare with).
u32 ground_distance(guest_context& ctx, s32 dx, s32 dz) {
    // Each difference can reach 65535 either way, so a square may not fit 32 bits. Differences of
    // 40000 and 30000 sum to 2500000000, which is past 0x7fffffff and is cut to it before the
    // signed cast.
    const u64 sum = (u64)((s64)dx * dx) + (u64)((s64)dz * dz);
    return call<fixed_sqrt>(ctx, (s32)std::min<u64>(sum, 0x7fffffff));
}

// Hides the body's eight mesh chains of a vehicle's block.
void hide_chains(guest_context& ctx, const gun_vehicle_block& b) {
    for (u32 i = 0; i < gun_vehicle_block::chain_count; ++i) {
        const u32 chain = b.chain(i);
        if (chain == 0) continue;  // a chain the set-up could not make
        const mesh_instance m(ctx, chain);
        // The bit is added to the flags already there, so hiding a chain twice changes nothing
        // more.
        m.set_flags(m.flags() | hidden);
    }
}

// The gun mesh's recoil counter, or none when the mesh has no parameter area.
bool recoil_of(guest_context& ctx, const mesh_instance& m, gun_recoil& out) {
    // The output is written only on success. Callers start with a record at address 0 and must not
    // touch it when this returns false.
    if (m.extra_area() == 0) {
        log_printf("tovak3d gun: mesh %08x has no recoil counter\n", m.at);
        return false;
    }
    out = gun_recoil(ctx, m.extra_area());
    return true;
}

// The fields of these frames start at 16; the bytes before them match the room the MIPS calling
// convention reserves for a called routine's four register arguments. The frame lasts only as long
// as its scope, so its address must not be kept.
struct scale_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size;
    GUEST_SUBRECORD(gte_matrix, scale, 16);
    using guest_record::guest_record;
};

// The sight test gets the muzzle as a vector and the address of the clear word, so both have to
// lie in guest memory and not in host locals.
struct sight_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + 8;
    GUEST_SUBRECORD(short_vector, muzzle, 16);
    GUEST_FIELD(u32, clear, 24);
    using guest_record::guest_record;
};

struct lookup_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_FIELD(u32, found, 16);
    using guest_record::guest_record;
};

struct segment_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, from, 16);
    GUEST_SUBRECORD(short_vector, to, 24);
    using guest_record::guest_record;
};

struct blast_frame : guest_record {
    static constexpr u32 record_size = 16 + 16;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// Each coordinate keeps only its low 16 bits, the width of a walk point.
void set_move_point(const motion_record& m, s32 x, s32 y, s32 z) {
    m.set_walk_point(0, (s16)x);
    m.set_walk_point(1, (s16)y);
    m.set_walk_point(2, (s16)z);
}

}  // namespace

// Places the move point to one side of the vehicle, along the x and z parts of its own sideways
// axis. With 4096 as one in the rotation matrix, the shift by 6 makes a full step 64 units. The
// point is built afresh from the position, so a shift made earlier by the distance keeping is lost
// if this runs after it.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xa2dc, actor_side_step_target, () -> void) {
    charge(ctx, 30);
    const game_object o = current(ctx);
    const u32 w = actor_of(ctx, o).control_word();
    if ((w & (side_step_left | side_step_right)) == 0) return;
    s32 dx = o.rotation(0) >> side_step_shift, dz = o.rotation(6) >> side_step_shift;
    // The left bit decides when both are set, since the step is negated whatever the right bit
    // says.
    if ((w & side_step_left) != 0) dx = -dx, dz = -dz;
    const motion_record m = motion_of(ctx, o);
    set_move_point(m, o.position_x() + dx, o.position_y(), o.position_z() + dz);
    m.set_commands(m.commands() | drive_to_point);
}

// Nudges the existing move point so the vehicle stays between 4000 and 5000 units from its target.
// It adds to whatever point is there, so it can be combined with a side step set just before it.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xa394, actor_keep_distance, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    if ((actor_of(ctx, o).control_word() & keep_distance) == 0) return;
    const u32 t = target_of(ctx, o, "keep distance");
    if (t == 0) return;
    const game_object target(ctx, t);
    // The low halves are subtracted as signed 32-bit numbers, so the difference itself does not
    // wrap at 16 bits.
    const s32 dx = (s16)o.position_x() - (s16)target.position_x();
    const s32 dz = (s16)o.position_z() - (s16)target.position_z();
    const s32 d = (s32)ground_distance(ctx, dx, dz);
    const motion_record m = motion_of(ctx, o);
    if (d < near_distance) {  // away from the target
        // The step shrinks near the limit so the push fades out: at distance 3990 it is 10, at
        // 3000 it is the full 50. The difference is not normalised, so with dx 3000 the point
        // moves by 3000 * 50 >> 12, which is 36.
        const s32 s = std::min(near_distance - d, distance_step);
        m.set_walk_point(0, (s16)(m.walk_point(0) + ((dx * s) >> 12)));
        m.set_walk_point(2, (s16)(m.walk_point(2) + ((dz * s) >> 12)));
    } else if (d > far_distance) {  // toward it
        // The pull has no fade and grows with the distance: dx 6000 moves the point by 6000 * 50
        // >> 12, which is 73.
        m.set_walk_point(0, (s16)(m.walk_point(0) - ((dx * distance_step) >> 12)));
        m.set_walk_point(2, (s16)(m.walk_point(2) - ((dz * distance_step) >> 12)));
    }
    // Set inside the band too, where the point was not moved, so the vehicle keeps driving to the
    // point it already had.
    m.set_commands(m.commands() | drive_to_point);
}

GUEST_OVERLAY_FUNCTION(tovak3d, 0xbc0c, collision_prims_flags_set, () -> void) {
    charge(ctx, 12);
    const game_object o = current(ctx);
    if (o.collision_body() == 0) {
        log_printf("tovak3d collision flags: object %08x has no collision body\n", o.at);
        return;
    }
    const collision_body body(ctx, o.collision_body());
    // A body without a primitive table counts as having none, whatever its count says; the summary
    // below is still marked.
    const u32 n = body.prims() != 0 ? body.prim_count() : 0;
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 4);
        // This replaces the primitive's flags outright, while the summary keeps its other bits.
        table_entry<collision_prim>(ctx, body.prims(), i).set_flags(prim_flags);
    }
    body.set_summary((u16)(body.summary() | body_changed));
}

// Acts on message 0 alone and marks either the live object or, when there is none, its entity
// record, but not both. The result is 0 in every case, so a sender cannot tell from it whether a
// mark was made.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xbc88, activation_mark_message,
                       (entity_record entity, u32 object, s32 message) -> u32) {
    charge(ctx, 10);
    if (message != 0) return 0;
    if (object != 0) {
        const game_object o(ctx, object);
        o.set_flags_a(o.flags_a() | activation_bit);
        o.set_flags_e(o.flags_e() | marked);
    } else {
        entity.set_flags(entity.flags() | activation_bit);
    }
    return 0;
}

// Sets up the body first, because the private block that will hold the guns is read only after
// that. A gun that cannot be made is logged and skipped, and the vehicle goes on without it.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xbcc4, gun_vehicle_create, () -> void) {
    charge(ctx, 60);
    const game_object v = current(ctx);
    s16 position[2][3];
    s16 yaw[2];
    for (u32 g = 0; g < 2; ++g) {
        for (u32 k = 0; k < 3; ++k)
            position[g][k] = (s16)guest_read16(ctx, at(tovak3d_vehicle_data::gun_positions) + 8 * g + 2 * k);
        yaw[g] = (s16)guest_read16(ctx, at(tovak3d_vehicle_data::gun_yaws) + 2 * g);
    }
    call<vehicle_body_setup_tovak3d>(ctx);
    const hud_gauge gauge(ctx, gauge_top + hud_gauge::record_size * health_element);
    // The gauge is given the address of the health, not its present value; the class's health
    // serves as its weight.
    gauge.set_values(v.health_address());
    gauge.set_weight((s16)class_descriptor(ctx, v.class_desc()).health());
    call<hud_element_open>(ctx, (s16)health_element);

    const gun_vehicle_block b = block_of(ctx, v);
    for (u32 g = 0; g < 2; ++g) {
        const u32 made = call<mesh_instance_from_asset>(ctx, at(tovak3d_vehicle_data::gun_asset), v.placement().at);
        // Stored even when it is 0, because the firing routine tests for 0 to pass over a missing
        // gun.
        b.set_gun(g, made);
        if (made == 0) {
            log_printf("tovak3d gun vehicle: gun mesh %u could not be made\n", g);
            continue;
        }
        const mesh_instance m(ctx, made);
        call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
        const gte_matrix matrix(ctx, m.local_matrix());
        for (u32 k = 0; k < 3; ++k) matrix.set_t(k, position[g][k]);
        gun_recoil recoil(ctx, 0);
        // A counter of -1 skips the kick but not the return: over its first 15 runs the recoil
        // animation moves the gun 60 units toward x 0, to its resting place. No shot can start
        // before the counter reaches 15.
        if (recoil_of(ctx, m, recoil)) recoil.set_counter(-1);
        m.set_slot(gun_slot);
        call<rotation_about_y>(ctx, (u32)(s32)yaw[g], matrix);
        // The guns are scaled down with a diagonal matrix of their own, so
        // nothing another routine left in a shared matrix skews them.
        guest_frame_of<scale_frame> frame(ctx);
        const gte_matrix scale = frame->scale();
        // Indices 0, 4 and 8 are the diagonal. With 4096 as one, 300 shrinks the gun to about 7
        // percent.
        for (u32 k = 0; k < 9; ++k) scale.set_m(k, k % 4 == 0 ? (s16)gun_scale : (s16)0);
        call<matrix_premultiply>(ctx, scale, matrix);
    }
}

// Tries one shot from the gun that the control word selects. The request stays up until a shot
// really starts, so a blocked view or a gun still recoiling only delays it.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xc050, gun_vehicle_fire, () -> void) {
    charge(ctx, 60);
    const game_object v = current(ctx);
    const actor_record a = actor_of(ctx, v);
    const u32 w = a.control_word();
    if ((w & fire_request) == 0) return;
    const u32 g = (w & first_gun) != 0 ? 0 : 1;
    const u32 gun = block_of(ctx, v).gun(g);
    gun_recoil recoil(ctx, 0);
    if (gun != 0 && recoil_of(ctx, mesh_instance(ctx, gun), recoil)) {
        const gte_matrix local(ctx, mesh_instance(ctx, gun).local_matrix());
        // The gun's own translation is a point in the vehicle's space; passing it through the
        // vehicle's placement gives the muzzle in world space.
        const gte_point_result p = gte_rotate_translate(ctx, v.placement(), (s16)local.t(0), (s16)local.t(1),
                                                         (s16)local.t(2), true);
        guest_frame_of<sight_frame> frame(ctx);
        const short_vector muzzle = frame->muzzle();
        for (u32 k = 0; k < 3; ++k) muzzle.set_v(k, (s16)p.v[k]);
        const u32 target = a.target();
        // Without a target there is nothing to test and the way counts as clear. With one it
        // starts at 0, so the shot depends on the sight test writing 1.
        frame->set_clear(target == 0 ? 1 : 0);
        if (target != 0)
            call<object_sight_test>(ctx, game_object(ctx, target), v.at, muzzle, (s32)sight_range,
                                    frame->clear_address(), 0u);
        if (frame->clear() == 1 && recoil.counter() == recoil_ready) {
            const effect_record shot(ctx, at(tovak3d_vehicle_data::shot_record));
            for (u32 k = 0; k < 3; ++k) shot.start().set_v(k, muzzle.v(k));
            if (target == 0) {
                // Without a target the shot ends one forward axis ahead: the third column of the
                // rotation is added to the position, which for an unturned vehicle is 4096 units
                // along z.
                for (u32 k = 0; k < 3; ++k) shot.end().set_v(k, (s16)(v.position(k) + v.rotation(2 + 3 * k)));
            } else {
                shot.set_target_id(entity_record(ctx, game_object(ctx, target).entity()).id());
            }
            call<effect_record_start>(ctx, shot);
            // Zero makes the next run of the recoil animation kick the gun back, and also blocks
            // this gun until 15 runs have passed.
            recoil.set_counter(0);
            a.set_control_word(a.control_word() & ~fire_request);
        }
    }
    // Flipped on every requested call, shot or not, so if one gun is missing, blocked or recoiling
    // the next call tries the other. The word is read again because the request bit may just have
    // been cleared.
    a.set_control_word(a.control_word() ^ first_gun);
}

GUEST_OVERLAY_FUNCTION(tovak3d, 0xc29c, gun_vehicle_release, () -> void) {
    charge(ctx, 20);
    call<vehicle_body_release_tovak3d>(ctx);
    // Closes the gauge that the creation opened under the same element number.
    call<hud_element_close>(ctx, (s16)health_element);
    const gun_vehicle_block b = block_of(ctx, current(ctx));
    call<mesh_instance_release_chain>(ctx, b.gun(0));
    call<mesh_instance_release_chain>(ctx, b.gun(1));
}

// Keeps the vehicle's own x and z and takes only the height from the target. Smaller y is higher,
// so a target at y -500 gives a move point at -1750.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xc30c, actor_hover_over_target, () -> void) {
    charge(ctx, 16);
    const game_object v = current(ctx);
    const u32 t = target_of(ctx, v, "hover");
    if (t == 0) return;
    const motion_record m = motion_of(ctx, v);
    set_move_point(m, v.position_x(), game_object(ctx, t).position_y() - hover_height, v.position_z());
    // Assigned, not added, so a drive command left by the side step or distance keeping is
    // dropped.
    m.set_commands(hover_point);
}

// Sends the vehicle to the point as far beyond its target as it now stands before it, and returns
// 1. It returns 0, with motion and flags untouched, when two or more of the three crowd ids are
// found, when there is no target, or when the blocker's collision body lies across the way.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xc34c, actor_pass_beyond_target, () -> u32) {
    charge(ctx, 60);
    const game_object v = current(ctx);
    u32 live = 0;
    {
        guest_frame_of<lookup_frame> frame(ctx);
        for (s32 id : crowd_ids) {
            // Cleared before each lookup so that an object found for one id is not counted again
            // for the next.
            frame->set_found(0);
            call<object_lookup>(ctx, (u32)id, lookup_flags::skip_records | lookup_flags::dying_counts,
                                frame->found_address());
            if (frame->found() != 0) ++live;
        }
    }
    if (live >= 2) return 0;
    const u32 t = target_of(ctx, v, "pass beyond");
    if (t == 0) return 0;
    const game_object target(ctx, t);
    const s16 ax = (s16)v.position_x(), ay = (s16)v.position_y(), az = (s16)v.position_z();
    // The target's offset is doubled: from x 1000 with the target at 4000 the point is 7000.
    const s16 bx = (s16)(ax + 2 * ((s16)target.position_x() - ax));
    const s16 bz = (s16)(az + 2 * ((s16)target.position_z() - az));
    guest_frame_of<segment_frame> frame(ctx);
    const short_vector from = frame->from(), to = frame->to();
    from.set_x(ax), from.set_y(ay), from.set_z(az);
    to.set_x(bx), to.set_y(ay), to.set_z(bz);
    const u32 blocker = call<object_lookup>(ctx, (u32)blocker_id, lookup_flags::skip_records, 0u);
    const u32 body = blocker != 0 ? game_object(ctx, blocker).collision_body() : 0;
    if (body == 0) {
        log_printf("tovak3d pass beyond: object %d or its collision body is absent; the way is open\n", blocker_id);
    } else if (call<collision_body_segment_test>(ctx, from, to, collision_body(ctx, body), 0xffffffffu) == 1) {
        return 0;
    }
    const motion_record m = motion_of(ctx, v);
    set_move_point(m, bx, ay, bz);
    m.set_walk_target(0, bx), m.set_walk_target(1, ay), m.set_walk_target(2, bz);
    // The value 0x208 joins the hover and follow bits and replaces all earlier commands.
    m.set_commands(pass_point);
    v.set_flags_e(v.flags_e() & ~wreck_flags_e_clear);
    return 1;
}

// Turns the vehicle into a wreck: orders, momentum and commands are cleared, it is thrown upward,
// its body chains are hidden, and the values that the wreck's update needs are stored.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xc4d0, gun_vehicle_wreck_start, () -> void) {
    charge(ctx, 60);
    const game_object v = current(ctx);
    actor_of(ctx, v).set_control_word(0);
    const motion_record m = motion_of(ctx, v);
    m.set_gravity(wreck_gravity);
    for (u32 k = 0; k < 3; ++k) m.set_momentum(k, 0);
    // The throw is -25 * 65536; negative is upward, and the update waits for this speed to turn
    // positive before it counts down to the burst.
    m.set_ballistic(0, 0), m.set_ballistic(1, wreck_throw), m.set_ballistic(2, 0);
    m.set_commands(0);
    if (v.track() != 0) {
        const track_record track(ctx, v.track());
        track.set_flags(track.flags() | wreck_track_bit);
    } else {
        log_printf("tovak3d wreck: object %08x has no track record\n", v.at);
    }
    v.set_flags_e(v.flags_e() & ~wreck_flags_e_clear);
    v.set_flags_b(v.flags_b() | wreck_flags_b_set);
    v.set_flags_c(v.flags_c() & ~wreck_flags_c_clear);
    const gun_vehicle_block b = block_of(ctx, v);
    hide_chains(ctx, b);
    // The ranges are 22 to 90, 11 to 90 and 45 to 90, so no axis is ever still.
    for (u32 k = 0; k < 3; ++k) b.set_tumble_rate(k, (s16)(game_random_next(ctx) % tumble_modulus[k] + tumble_base[k]));
    const u32 signs = game_random_next(ctx);
    // One draw supplies all three signs, bit k for axis k.
    for (u32 k = 0; k < 3; ++k)
        if ((signs >> k) & 1) b.set_tumble_rate(k, (s16)-b.tumble_rate(k));
    b.set_burst_countdown(burst_frames);
}

// Tumbles the wreck with stray blasts and shots while it rises. Once it falls, the countdown of 30
// uses up 30 runs and the next one sets off the burst.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xc750, gun_vehicle_wreck_update, () -> void) {
    charge(ctx, 60);
    const game_object v = current(ctx);
    if ((game_random_next(ctx) & 7) == 7 && screen_fade_record(ctx) == 0) call<hull_blast_spawn>(ctx);
    const u32 r = game_random_next(ctx);
    if ((r & 3) == 3) {
        const actor_record a = actor_of(ctx, v);
        // About one run in four asks for a shot. Bit 3 can only select the first gun; when it is
        // clear the selection stays as it was.
        a.set_control_word(a.control_word() | fire_request | ((r & 8) != 0 ? first_gun : 0));
    }
    const motion_record m = motion_of(ctx, v);
    const gun_vehicle_block b = block_of(ctx, v);
    // The mask keeps the angle within one turn of 4096 in both directions: 4090 + 90 becomes 84,
    // and 10 - 90 becomes 4016.
    for (u32 k = 0; k < 3; ++k) m.set_angle(k, (s16)((m.angle(k) + b.tumble_rate(k)) & 0xfff));
    m.set_commands(m.commands() | tumbling);
    if (m.ballistic_y() <= 0) return;
    if (b.burst_countdown() != 0) {
        b.set_burst_countdown((u16)(b.burst_countdown() - 1));
        return;
    }
    for (u32 i = 0; i < burst_blasts; ++i) call<hull_blast_spawn>(ctx);
    const effect_record burst(ctx, at(tovak3d_vehicle_data::burst_record));
    burst.set_owner_id(entity_record(ctx, v.entity()).id());
    call<effect_record_start>(ctx, burst);
    const u32 r_scene = cutscene_current(ctx);
    if (r_scene == 0) return;
    const cutscene_record scene(ctx, r_scene);
    const cutscene_channel look = scene.channel(1);
    // The shift is done unsigned because a position may be negative; -3 becomes 0xfffd0000, which
    // is -3 * 65536.
    for (u32 k = 0; k < 3; ++k) look.set_value(k, (s32)((u32)v.position(k) << 16));
    scene.set_flags(scene.flags() | look_at_burst);
    scene.set_focus(0);
    scene.set_actors(0, 0);
    scene.set_signal(-1);
}

// Spawns one explosion at a random point of the hull. The point is chosen in the vehicle's own
// space and then passed through its placement, so the blasts follow the wreck as it tumbles.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xc98c, hull_blast_spawn, () -> void) {
    charge(ctx, 40);
    const game_object v = current(ctx);
    u32 r[4];
    for (u32& x : r) x = game_random_next(ctx);
    // x spans -399 to 399 and z -699 to 699, with signs from bits 0 and 2 of the first draw. y has
    // no sign and runs from 0 to 199, toward the underside.
    s32 x = (s32)(r[1] % blast_spread[0]), y = (s32)(r[2] % blast_spread[1]), z = (s32)(r[3] % blast_spread[2]);
    if ((r[0] & 1) != 0) x = -x;
    if ((r[0] & 4) != 0) z = -z;
    const gte_point_result p = gte_rotate_translate(ctx, v.placement(), (s16)x, (s16)y, (s16)z, false);
    guest_frame_of<blast_frame> frame(ctx);
    for (u32 k = 0; k < 3; ++k) frame->point().set_v(k, p.v[k]);
    call<explosion_spawn>(ctx, explosion_descriptor(ctx, at(tovak3d_vehicle_data::blast_descriptor)),
                          frame->point().at);
}

// Advances one gun's recoil by a step. From x 500 and counter 0 the kick gives 560 and the first
// return 556; after 15 steps of 4 the gun is back at 500 with the counter at 15, where it rests.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xcbb4, gun_recoil_animate, (mesh_instance gun) -> void) {
    charge(ctx, 16);
    gun_recoil recoil(ctx, 0);
    if (!recoil_of(ctx, gun, recoil)) return;
    const gte_matrix matrix(ctx, gun.local_matrix());
    s32 c = recoil.counter(), x = matrix.t(0);
    if (c < 0) {
        c = 0;
    } else if (c == 0) {
        // The kick is away from x 0 on either side, so one routine serves both guns; x 0 itself
        // counts as the negative side.
        x = x <= 0 ? x - recoil_kick : x + recoil_kick;
    }
    if (c < recoil_ready) {
        x = x > 0 ? x - recoil_return : x + recoil_return;
        ++c;
    }
    recoil.set_counter(c);
    matrix.set_t(0, x);
}

// Hides the body chains on message 0 if the object exists, and answers 0 to everything.
GUEST_OVERLAY_FUNCTION(tovak3d, 0xcc5c, gun_vehicle_hide_message, (entity_record entity, u32 object, s32 message) -> u32) {
    charge(ctx, 20);
    (void)entity;
    if (message == 0 && object != 0) hide_chains(ctx, block_of(ctx, game_object(ctx, object)));
    return 0;
}
