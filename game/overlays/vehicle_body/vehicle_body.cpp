// The vehicle body's routines: set-up, per-frame drive, release, the bone-1
// pose, the three-point matrix and the two mesh animations of its jets and
// beacons. One body each over an image's layout record; thin rows per image.
#include "game/declarations/overlays/vehicle_body/vehicle_body_decl.h"

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace vehicle_body;
namespace parts = vehicle_body_parts;

namespace {

// Set-up clears this word, and the drive tests its hold_pitch bit on each run.
constexpr u32 command_register = 18;  // actor_record +152: the command word shared with the actor script
constexpr u32 pitch_axis = 0, roll_axis = 2;  // motion_record angles

game_object vehicle(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
vehicle_body_block block_of(guest_context& ctx, const game_object& o) {
    return vehicle_body_block(ctx, o.private_block());
}
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}
render_view level_view(guest_context& ctx) { return render_view(ctx, main_view(ctx)); }

s32 clamp(s32 v, s32 low, s32 high) { return v < low ? low : (v > high ? high : v); }

// The arc-cosine (12-bit angle) of a cosine limited to -1..1.
s32 arccos_of(guest_context& ctx, s32 cosine) { return arccos_table(ctx, (u32)(clamp(cosine, -4096, 4096) + 4096)); }

// Moves an applied tilt toward its target by at most one step.
s16 tilt_toward(s16 applied, s16 target) {
    // The last stretch lands exactly on the target, so the tilt cannot swing around it. With a
    // step of 8, say, 100 moves toward 130 as 108, but toward 105 it becomes 105 at once.
    if (target > applied + tilt_step) return (s16)(applied + tilt_step);
    if (target < applied - tilt_step) return (s16)(applied - tilt_step);
    return target;
}

// Products and sum are formed unsigned, so a large input wraps at 32 bits instead of being
// undefined. Two parallel vectors of length 4096 give 4096 * 4096 = 2^24.
s32 dot(const long_vector& a, const long_vector& b) {
    return (s32)((u32)a.x() * (u32)b.x() + (u32)a.y() * (u32)b.y() + (u32)a.z() * (u32)b.z());
}

// A lift jet's tilt term from one hull axis: its vertical component over its
// length, as a 12-bit angle away from level, times 12 / 64.
s32 tilt_term(guest_context& ctx, s32 x, s32 y, s32 z) {
    // A level axis has y = 0, so its cosine is 0, its angle 1024 and its term 0. An axis pointing
    // straight up gives (1024 - 0) * 12 >> 6 = 192 and one pointing straight down gives -192,
    // which bounds the term.
    const u32 length = call<fixed_sqrt>(ctx, (s32)((u32)x * (u32)x + (u32)y * (u32)y + (u32)z * (u32)z));
    const s32 cosine = guest_sdiv((s32)((u32)y << 12), (s32)length).quot;
    return ((1024 - arccos_of(ctx, cosine)) * 12) >> 6;
}

struct setup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, rear_origin, 16);
    using guest_record::guest_record;
};

// The vectors live in guest memory because the look-at routine takes them as guest records. They
// sit 12 bytes apart from byte 16 and end at the record's 40 bytes.
struct three_points_frame : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_SUBRECORD(long_vector, normal, 16);
    GUEST_SUBRECORD(long_vector, up, 28);
    using guest_record::guest_record;
};

// Four 12-byte vectors from byte 16 fill the 64 bytes exactly, so a further vector needs a larger
// record_size.
struct drive_frame : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_SUBRECORD(long_vector, velocity, 16);
    GUEST_SUBRECORD(long_vector, forward, 28);
    GUEST_SUBRECORD(long_vector, heading, 40);  // the velocity at length 4096
    GUEST_SUBRECORD(long_vector, side, 52);
    using guest_record::guest_record;
};

}  // namespace

// Must run before the other routines of the vehicle: it fills the private block with the mesh
// handles, unscaled jet matrices, rest rotation and previous position that they read back. The
// drive scales the stored matrices and never rebuilds them from the hull points.
void vehicle_body_setup(guest_context& ctx, const vehicle_body_layout& l) {
    charge(ctx, 400);
    guest_frame_of<setup_frame> frame(ctx);
    // The jet table is ordered by point first, then by jet: with four lift jets, point 2 of jet 1
    // is entry 4 * 2 + 1 = 9, at byte 18. The point entries are byte offsets from the model
    // header, not vertex numbers.
    s16 jet_point[3][parts::lift_jets], beacon_point[parts::beacon_count], beacon_bone[parts::beacon_count];
    for (u32 k = 0; k < 3; ++k)
        for (u32 i = 0; i < parts::lift_jets; ++i)
            jet_point[k][i] = guest_load<s16>(ctx, l.image.address(l.jet_point_table + 2 * (parts::lift_jets * k + i)));
    for (u32 i = 0; i < parts::beacon_count; ++i) {
        beacon_point[i] = guest_load<s16>(ctx, l.image.address(l.beacon_point_table + 2 * i));
        beacon_bone[i] = guest_load<s16>(ctx, l.image.address(l.beacon_bone_table + 2 * i));
    }
    const game_object o = vehicle(ctx);
    const vehicle_body_block b = block_of(ctx, o);
    actor_record(ctx, o.actor()).set_reg(command_register, 0);
    b.set_owner_word(0, 0);
    b.set_owner_word(1, 0);

    const skeleton_record s = skeleton_of(ctx, o);
    const u32 entry = call<archive_entry_address>(ctx, model_entry);
    call<model_resource_apply>(ctx, s.at, resource_table(ctx, entry).records(), 0u);

    const bone_record turn = skeleton_bone(s, turn_bone_index);
    b.set_turn_bone(turn.at);
    turn.set_flags(turn.flags() | turn_bone_flag);
    // The pose routine overwrites the bone's local rotation, so the unturned one is kept here as
    // its starting point.
    for (u32 i = 0; i < parts::rotation_elements; ++i) b.set_rest_rotation(i, turn.local().m(i));
    b.set_reserved_44(0);
    // With a table cosine of 4096 for angle 0 the difference is 0, and the bone starts unturned.
    b.set_turn_angle((s16)(((4096 - table_cosine(ctx, 0)) * (s32)turn_factor) >> 13));
    // Without this first position, the first drive would measure its velocity from whatever the
    // block held before.
    for (u32 i = 0; i < 3; ++i) b.set_previous_position(i, (s16)o.position(i));

    const collision_body body(ctx, o.collision_body());
    const u16 prim_flags[2] = {first_prim_flags, second_prim_flags};
    for (u32 i = 0; i < 2; ++i) {
        collision_prim(ctx, body.prims() + collision_prim::record_size * i).set_flags(prim_flags[i]);
        body.set_summary((u16)(body.summary() | summary_stale));
    }
    for (u32 i = 0; i < 3; ++i) b.set_velocity(i, 0);
    // Both applied tilts start level, and the drive then eases them toward their targets one step
    // at a time.
    b.set_pitch_applied(0);
    b.set_roll_applied(0);
    b.set_reserved_tail(0, 0);
    b.set_reserved_tail(1, 0);

    // The jet mesh's vertices (shared by every vehicle of the image): three
    // rings of five points along z.
    const u32 rings = l.image.address(l.jet_vertices);
    constexpr u32 ring_bytes = 8 * (u32)ring_points;
    for (u32 k = 0; k < 3; ++k)
        call<ring_points_make>(ctx, rings + ring_bytes * k, ring_points, ring_radius[k], 0u, ring_plane, 0u);
    // Ring 0 keeps the z the ring maker gave it; only the two outer rings are moved along the
    // jet's axis. A point takes 8 bytes, so with five points the rings start at bytes 0, 40 and
    // 80.
    for (u32 k = 1; k < 3; ++k)
        for (u32 p = 0; p < (u32)ring_points; ++p) short_vector(ctx, rings + ring_bytes * k + 8 * p).set_z(ring_height[k]);

    // A jet or beacon the mesh service could not make stays 0: what would be
    // written through it is left out, and the drive and release pass over it.
    const u32 hull_matrix = skeleton_bone(s, 0).world().at;
    // All jets hang from the world matrix of bone 0, so their local matrices are in hull space.
    // The beacons below each follow the bone named in their own table.
    for (u32 i = 0; i < parts::jet_count; ++i) {
        const u32 jet = call<mesh_instance_from_asset>(ctx, l.image.address(l.jet_asset), hull_matrix);
        b.set_jet(i, jet);
        if (jet == 0) {
            log_printf("vehicle body: no mesh instance for jet %u; left out\n", i);
            continue;
        }
        call<mesh_instance_attach>(ctx, mesh_instance(ctx, jet), level_view(ctx), jet_attach_delay);
    }
    const u32 points = s.model_header();
    for (u32 i = 0; i < parts::lift_jets; ++i) {
        if (b.jet(i) == 0) continue;
        const gte_matrix m(ctx, mesh_instance(ctx, b.jet(i)).local_matrix());
        // Point 0 becomes the jet's origin, and the other two only set its orientation.
        matrix_from_three_points(ctx, l, m, short_vector(ctx, points + jet_point[0][i]),
                                 short_vector(ctx, points + jet_point[1][i]), short_vector(ctx, points + jet_point[2][i]));
        // The unscaled rotation is kept apart because the drive writes scaled values into the mesh
        // matrix. Scaling that matrix again on each run would compound.
        for (u32 e = 0; e < parts::rotation_elements; ++e) b.set_jet_base(i, e, m.m(e));
    }
    // The rear jet sits at the mean of five hull points.
    if (b.jet(4) != 0) {
        const short_vector origin = frame->rear_origin();
        for (u32 k = 0; k < 3; ++k) {
            // The sum is held in 16 bits, so the five coordinates must total within -32768..32767,
            // a mean of about 6553 either way. The division rounds toward zero: a sum of -12 gives
            // -2.
            s16 sum = 0;
            for (u32 p : rear_jet_points) sum = (s16)(sum + short_vector(ctx, points + p).v(k));
            origin.set_v(k, (s16)(sum / 5));
        }
        const gte_matrix rear(ctx, mesh_instance(ctx, b.jet(4)).local_matrix());
        // The mean point is the origin here, while the first two of the averaged hull points give
        // the directions.
        matrix_from_three_points(ctx, l, rear, origin, short_vector(ctx, points + rear_jet_points[0]),
                                 short_vector(ctx, points + rear_jet_points[1]));
        for (u32 e = 0; e < parts::rotation_elements; ++e) b.set_jet_base(4, e, rear.m(e));
    }

    for (u32 i = 0; i < parts::beacon_count; ++i) {
        const u32 made = call<mesh_instance_from_asset>(ctx, l.image.address(l.beacon_asset),
                                                        skeleton_bone(s, (u32)beacon_bone[i]).world().at);
        b.set_beacon(i, made);
        if (made == 0) {
            // The blink period is still drawn, so the game's random numbers
            // run on as they would with the beacon.
            game_random_next(ctx);
            log_printf("vehicle body: no mesh instance for beacon %u; left out\n", i);
            continue;
        }
        const mesh_instance beacon(ctx, made);
        call<mesh_instance_attach>(ctx, beacon, level_view(ctx), 0);
        const gte_matrix own(ctx, beacon.local_matrix());
        const short_vector p(ctx, points + beacon_point[i]);
        // Only the translation is set, which puts the beacon on its hull point; its rotation stays
        // as the mesh service left it.
        for (u32 k = 0; k < 3; ++k) own.set_t(k, p.v(k));
        beacon.set_depth_bias(beacon_depth_bias);
        beacon.set_fade(beacon_fade_dark);
        // The period lies in beacon_period_base..beacon_period_base + beacon_period_spread - 1.
        // Countdown and reload start equal, so a beacon repeats its own period while different
        // draws keep the beacons out of step.
        const s16 period = (s16)(beacon_period_base + game_random_next(ctx) % beacon_period_spread);
        const vehicle_beacon_anim anim(ctx, beacon.extra_area());
        anim.set_countdown(period);
        anim.set_reload(period);
    }
    // With no voice held, the first drive takes the start branch for the engine sound.
    b.set_engine_voice(-1);
}

// With u = a - p and w = b - p, the matrix is oriented by the normal w x u and by w as the up
// direction, then moved to p. The three points must not lie on one line, or the normal is zero.
// Since p is read again after the matrix is written, it must not overlap m.
void matrix_from_three_points(guest_context& ctx, const vehicle_body_layout&, const gte_matrix& m,
                              const short_vector& p, const short_vector& a, const short_vector& b) {
    charge(ctx, 60);
    guest_frame_of<three_points_frame> frame(ctx);
    const long_vector normal = frame->normal(), up = frame->up();
    s32 u[3];
    for (u32 k = 0; k < 3; ++k) {
        // The differences are taken in 32 bits, since two 16-bit coordinates can lie up to 65535
        // apart.
        u[k] = (s32)a.v(k) - p.v(k);
        up.set_v(k, (s32)b.v(k) - p.v(k));
    }
    // The outer product with w on the rotation diagonal and u in IR: w x u.
    gte_write_control(ctx, gte_r11r12, (u32)up.x());
    gte_write_control(ctx, gte_r22r23, (u32)up.y());
    gte_write_control(ctx, gte_r33, (u32)up.z());
    // The IR registers hold 16 bits, so each component of u must fit in a signed 16-bit value. As
    // a check of the order, w along y and u along z give a normal along +x; swapping the two would
    // turn the matrix around. The rotation registers are overwritten, so a later user must load
    // its own matrix.
    for (u32 k = 0; k < 3; ++k) gte_write_data(ctx, gte_ir1 + (int)k, (u32)u[k]);
    gte_command(ctx, gte_op);
    for (u32 k = 0; k < 3; ++k) normal.set_v(k, (s32)gte_read_data(ctx, gte_mac1 + (int)k));
    call<matrix_look_at>(ctx, m, normal, up);
    for (u32 k = 0; k < 3; ++k) m.set_t(k, p.v(k));
}

// A hidden rear jet skips the velocity, tilt and jet work, but the engine sound and the previous
// position are still updated. When the jet shows again, the first velocity therefore covers one
// step and not the whole hidden time.
void vehicle_body_drive(guest_context& ctx, const vehicle_body_layout&) {
    charge(ctx, 300);
    guest_frame_of<drive_frame> frame(ctx);
    const game_object o = vehicle(ctx);
    const vehicle_body_block b = block_of(ctx, o);
    // A rear jet that was never made is never hidden.
    if (b.jet(4) == 0 || (mesh_instance(ctx, b.jet(4)).flags() & mesh_instance_bits::hidden) == 0) {
        // The previous position keeps only 16 bits, and the cast back to s16 undoes the wrap. A
        // position of 40000 is stored as -25536; moving to 40010 gives 65546, which becomes 10.
        // This holds while one step stays within the signed 16-bit range.
        const s16 vx = (s16)(o.position_x() - b.previous_position(0));
        const s16 vz = (s16)(o.position_z() - b.previous_position(2));
        b.set_velocity(0, vx);
        // Vertical movement is dropped, so climbing or falling does not feed the tilt or the rear
        // jet.
        b.set_velocity(1, 0);
        b.set_velocity(2, vz);
        const long_vector velocity = frame->velocity(), forward = frame->forward(), heading = frame->heading(),
                          side = frame->side();
        velocity.set_x(vx), velocity.set_y(0), velocity.set_z(vz);
        // Elements 2, 5 and 8 are the hull's z axis. Its y part is left out, so the vehicle's own
        // pitch does not shorten the forward direction after normalizing.
        forward.set_x(o.rotation(2)), forward.set_y(0), forward.set_z(o.rotation(8));
        call<vector_normalize_scaled>(ctx, forward, forward);
        // The shifts amount to dot >> 8, or 16 times the forward speed: 16 units per step give 16
        // * 4096 = 65536 and then 256. The left shift wraps once the forward speed reaches 2048
        // units per step. Moving backward gives a negative value, which becomes 0.
        s32 speed = (s32)((u32)dot(velocity, forward) << 8) >> 16;
        if (speed < 0) speed = 0;
        call<vector_normalize_scaled>(ctx, velocity, heading);

        const motion_record motion(ctx, o.motion());
        const u32 command = (u32)actor_record(ctx, o.actor()).reg(command_register);
        // While the bit is set, the pitch target, the applied pitch and the motion angle all stay
        // as they are, so easing resumes from the last applied pitch. Roll goes on regardless.
        if ((command & hold_pitch) == 0) {
            // Motion square to the forward axis gives a cosine of 0, an angle of 1024 and a target
            // of 0; forward motion gives a negative target. Aligned vectors have a dot product of
            // 2^24, so a tilt_shift of 12 would pass the full cosine, and each further bit halves
            // it for a gentler lean.
            const s16 target = (s16)(arccos_of(ctx, dot(forward, heading) >> tilt_shift) - 1024);
            b.set_pitch_target(target);
            b.set_pitch_applied(tilt_toward(b.pitch_applied(), target));
            motion.set_angle(pitch_axis, b.pitch_applied());
        }
        side.set_x(o.rotation(0)), side.set_y(0), side.set_z(o.rotation(6));
        call<vector_normalize_scaled>(ctx, side, side);
        // The subtraction runs the other way round from pitch, so drifting toward the hull's x
        // axis gives a positive roll.
        const s16 roll = (s16)(1024 - arccos_of(ctx, dot(side, heading) >> tilt_shift));
        b.set_roll_target(roll);
        b.set_roll_applied(tilt_toward(b.roll_applied(), roll));
        motion.set_angle(roll_axis, b.roll_applied());
        motion.set_commands(motion.commands() | motion_tilted);

        // Lift jets from the hull's present tilt, the rear jet from the speed.
        const s32 k1 = tilt_term(ctx, o.rotation(2), o.rotation(5), o.rotation(8));
        const s32 k2 = tilt_term(ctx, o.rotation(0), o.rotation(3), o.rotation(6));
        // Each lift jet takes one sign pair of the two tilt terms, so jets at opposite corners
        // change by opposite amounts. Terms of 10 and 4 give offsets of -14, -6, +6 and +14 from
        // lift_base before clamping; a level hull gives all four the same length.
        const s32 length[parts::jet_count] = {
            clamp(lift_base - k1 - k2, lift_min, lift_max), clamp(lift_base - k1 + k2, lift_min, lift_max),
            clamp(lift_base + k1 - k2, lift_min, lift_max), clamp(lift_base + k1 + k2, lift_min, lift_max),
            clamp(speed, rear_min, rear_max)};
        for (u32 i = 0; i < parts::jet_count; ++i) {
            if (b.jet(i) == 0) continue;
            const gte_matrix m(ctx, mesh_instance(ctx, b.jet(i)).local_matrix());
            const s32 width = i < parts::lift_jets ? lift_width : rear_width;
            for (u32 e = 0; e < parts::rotation_elements; ++e) {
                // Elements 2, 5 and 8 form the mesh's z column, the axis its rings lie along, so
                // only that column takes the length. A scale of 4096 means 1: a base element of
                // 4096 with a length of 2048 becomes 2048.
                const s32 scale = e % 3 == 2 ? length[i] : width;
                m.set_m(e, (s16)((b.jet_base(i, e) * scale) >> 12));
            }
        }
    }

    // The engine sits at the vehicle's x and z, at the listener's height.
    const long_vector listener(ctx, sound_listener_position(ctx));
    // The held sound is started with the address of this position, so it is kept in the private
    // block and not in the frame, which ends with this call.
    b.set_engine_position(0, o.position_x());
    b.set_engine_position(1, listener.y());
    b.set_engine_position(2, o.position_z());
    u32 squares = 0;
    for (u32 k = 0; k < 3; ++k) {
        // The distance uses the vehicle's real height, although the engine position above takes
        // the listener's. Height therefore lowers the pitch without moving the sound's position.
        // The sum wraps at 32 bits, so the distance must stay below 65536.
        const u32 d = (u32)(o.position(k) - listener.v(k));
        squares += d * d;
    }
    s32 half = (s32)(call<fixed_sqrt>(ctx, (s32)squares) >> 1);
    if (half > engine_distance_limit) half = engine_distance_limit;
    // The pitch falls by 3/16 of the halved distance: at a distance of 3200, half is 1600 and the
    // drop is 4800 * 256 >> 12 = 300. The limit on half sets the deepest drop.
    const s32 pitch = engine_pitch_base - ((3 * half) << 8 >> 12);
    if (b.engine_voice().playing())
        call<sound_pitch_set>(ctx, (u32)b.engine_voice().handle(), 1u, pitch);
    else
        held_sound_start(ctx, b.engine_voice(), engine_sound, b.engine_position_address(0), pitch);
    // This must stay after the velocity is taken; stored earlier, it would make every velocity 0.
    for (u32 i = 0; i < 3; ++i) b.set_previous_position(i, (s16)o.position(i));
}

// Works on the current object's block, so it must run while the vehicle is still current. The mesh
// handles are not cleared in the block here, so the drive must not follow until set-up has filled
// them again.
void vehicle_body_release(guest_context& ctx, const vehicle_body_layout&) {
    charge(ctx, 40);
    const vehicle_body_block b = block_of(ctx, vehicle(ctx));
    for (u32 i = 0; i < parts::jet_count; ++i) call<mesh_instance_release_chain>(ctx, b.jet(i));
    for (u32 i = 0; i < parts::beacon_count; ++i) call<mesh_instance_release_chain>(ctx, b.beacon(i));
    held_sound_stop(ctx, b.engine_voice());
}

// The local matrix first receives the turn about z by the negated angle, and the stored rest
// rotation is then applied to its columns. Starting from the rest rotation each time keeps the
// turn from adding up over repeated calls.
void vehicle_body_bone_pose(guest_context& ctx, const vehicle_body_layout&) {
    charge(ctx, 60);
    const vehicle_body_block b = block_of(ctx, vehicle(ctx));
    const gte_matrix local = bone_record(ctx, b.turn_bone()).local();
    call<rotation_about_z>(ctx, (u32)(-(s32)b.turn_angle()), local);
    // Each word carries two 16-bit elements, so word 1 holds elements 2 and 3. The fifth word
    // holds element 8 in its low half; its upper half is not part of the rotation.
    for (u32 w = 0; w < 5; ++w) gte_write_control(ctx, gte_r11r12 + (int)w, guest_read32(ctx, b.rest_rotation_address(2 * w)));
    gte_rotate_columns(ctx, local);
}

void vehicle_jet_flicker(guest_context& ctx, const vehicle_body_layout&, const mesh_instance& instance) {
    charge(ctx, 40);
    const vehicle_jet_anim anim(ctx, instance.extra_area());
    // The flag drops one call after a redraw, so a set of colours lasts one or two calls. A
    // skipped call draws no random numbers.
    if (anim.skip() != 0) {
        anim.set_skip(0);
        return;
    }
    // An active call draws one number for each flickering vertex and one more for the skip flag.
    // Changing that count shifts the random numbers every later user gets.
    for (u32 i = 0; i < flicker_vertices; ++i)
        mesh_vertex(ctx, instance.vertices() + mesh_vertex::record_size * i).set_colour_index((u16)(game_random_next(ctx) & 15));
    // Only the lowest bit is kept, so the next call is skipped about half the time.
    anim.set_skip(game_random_next(ctx) & 1);
}

// The countdown runs on below zero while the beacon is lit. With a period P and a beacon_last_lit
// of -3, say, the calls that see P down to 1 are dark, 0 lights the beacon, -1 and -2 leave it
// lit, and -3 darkens it and reloads P. That makes P dark calls and 3 lit ones in each cycle.
void vehicle_beacon_blink(guest_context& ctx, const vehicle_body_layout&, const mesh_instance& instance) {
    charge(ctx, 16);
    const vehicle_beacon_anim anim(ctx, instance.extra_area());
    const s16 c = anim.countdown();
    if (c == beacon_last_lit) {
        anim.set_countdown(anim.reload());
        instance.set_fade(beacon_fade_dark);
    } else if (c == 0) {
        instance.set_fade(0);
    }
    // The field is read again instead of using c, so a countdown reloaded just above is also
    // lowered and the next call sees the period less one.
    anim.set_countdown((s16)(anim.countdown() - 1));
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_VEHICLE_BODY_ROW_BODIES(ov, ...)                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, vehicle_body_in_##ov.drive, vehicle_body_drive_##ov, () -> void) {            \
        vehicle_body_drive(ctx, vehicle_body_in_##ov);                                                       \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, vehicle_body_in_##ov.release, vehicle_body_release_##ov, () -> void) {        \
        vehicle_body_release(ctx, vehicle_body_in_##ov);                                                     \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, vehicle_body_in_##ov.bone_pose, vehicle_body_bone_pose_##ov, () -> void) {    \
        vehicle_body_bone_pose(ctx, vehicle_body_in_##ov);                                                   \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, vehicle_body_in_##ov.three_points, matrix_from_three_points_##ov,             \
                           (gte_matrix m, short_vector p, short_vector a, short_vector b) -> void) {         \
        matrix_from_three_points(ctx, vehicle_body_in_##ov, m, p, a, b);                                     \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, vehicle_body_in_##ov.jet_flicker, vehicle_jet_flicker_##ov,                   \
                           (mesh_instance instance) -> void) {                                               \
        vehicle_jet_flicker(ctx, vehicle_body_in_##ov, instance);                                            \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, vehicle_body_in_##ov.beacon_blink, vehicle_beacon_blink_##ov,                 \
                           (mesh_instance instance) -> void) {                                               \
        vehicle_beacon_blink(ctx, vehicle_body_in_##ov, instance);                                           \
    }
// These six bodies read nothing from the layout they are passed, so for them an image needs only
// the right routine offsets. Set-up is kept out of the list because it reads the image's tables
// and mesh assets.
QEL_VEHICLE_BODY_IMAGES(QEL_VEHICLE_BODY_ROW_BODIES)
#undef QEL_VEHICLE_BODY_ROW_BODIES

GUEST_OVERLAY_FUNCTION(tovak1, vehicle_body_in_tovak1.setup, vehicle_body_setup_tovak1, () -> void) {
    // Set-up reads the point and bone tables, the jet vertices and both mesh assets through this
    // layout, so an image needs all of them filled in before it can have a set-up row.
    vehicle_body_setup(ctx, vehicle_body_in_tovak1);
}
GUEST_OVERLAY_FUNCTION(tovak3a, vehicle_body_in_tovak3a.setup, vehicle_body_setup_alt, () -> void) {
    vehicle_body_setup(ctx, vehicle_body_in_tovak3a);
}
