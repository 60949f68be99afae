// The aim pose turns the player's upper body (bone 1 and what hangs from it)
// toward a look point, the weapon's aim point or a scripted eased turn,
// smoothed over four frames, held within limits and leaned into turns. The
// look target is the point the player's camera follows: set at once or moved
// along an eased curve.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/player_private_fields.h"
#include "game/records/skeleton.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 busy_states = 0x1e000;
// Angles count 4096 to a full turn, so this is an eighth of a turn. A larger change in one frame
// enters the lean as 0, so a sudden change of facing does not tilt the body.
constexpr s32 turn_rate_cap = 512;
constexpr u32 eye_bone = 10, aim_bone_index = 1;
constexpr u32 body_turn_commands = motion_cmd::alternate_yaw | motion_cmd::rebuild;

s32 abs32(s32 v) { return v < 0 ? -v : v; }

// Brings the difference of two angles to the shorter way round: 4000 - 100 = 3900 becomes -196.
// One correction is enough for angles from 0 to 4095; differences beyond 6144 would stay out of
// range.
s32 wrap_half_turn(s32 d) {
    if (d > 2048) return d - 4096;
    if (d < -2048) return d + 4096;
    return d;
}

// Largest offsets from the body in each direction, as positive amounts of a 4096-step turn.
struct limits { s32 pitch_down, yaw, pitch_up; };

// The frame of an angle toward a short point: the point widened to words.
struct widened_point_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// player_aim_pose_update's frame: the eye, the aim angles, the pose angles
// and the rotation built from them.
struct aim_pose_frame : guest_record {
    static constexpr u32 record_size =
        16 + long_vector::record_size + 2 * short_vector::record_size + gte_matrix::record_size;
    GUEST_SUBRECORD(long_vector, eye, 16);
    GUEST_SUBRECORD(short_vector, angles, 28);
    GUEST_SUBRECORD(short_vector, pose, 36);
    GUEST_SUBRECORD(gte_matrix, rotation, 44);
    using guest_record::guest_record;
};

bone_record bone(guest_context& ctx, const skeleton_record& s, u32 i) {
    return table_entry<bone_record>(ctx, s.bones(), i);
}

// Angles from E toward a point of three s16 (widened): pitch in x, yaw in y.
void angles_toward_short_point(guest_context& ctx, const long_vector& eye, u32 point, const short_vector& out,
                               u32 pitch) {
    guest_frame_of<widened_point_frame> f(ctx);
    const long_vector p = f->point();
    const short_vector source(ctx, point);
    for (u32 i = 0; i < 3; ++i) p.set_v(i, source.v(i));
    call<angles_toward_point>(ctx, eye.at, p.at, out.at, pitch);
}
}  // namespace

GUEST_FUNCTION(0x8001dec0, aim_pose_reset, () -> void) {
    charge(ctx, 50);
    const game_object o(ctx, current_object(ctx));
    if (o.private_block() == 0 || o.model_instance() == 0 || o.motion() == 0) {
        log_printf("aim_pose_reset: object %08x lacks a record the aim pose needs\n", o.at);
        return;
    }
    const player_private p(ctx, o.private_block());
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const bone_record b = bone(ctx, s, aim_bone_index);
    p.set_aim_bone(b.at);
    b.set_flags(b.flags() | bone_flags::keep_rotation);
    // The aim pose span is cleared word by word, whatever fields it holds.
    for (u32 i = 0; i < player_private::aim_pose_word_count; ++i) p.set_aim_pose_word(i, 0);
    const s16 yaw = motion_record(ctx, o.motion()).yaw();
    // The four samples are filled with a neutral pose, so the first averages do not mix in zeros:
    // 2048 is the stored form of pitch 0, and equal yaws give a difference of 0.
    for (u32 i = 0; i < 4; ++i) {
        const aim_pose_sample a = p.aim_sample(i);
        a.set_pitch(2048);
        a.set_target_yaw(yaw);
        a.set_reference_yaw(yaw);
        a.set_unlimited(0);
    }
    // Makes the first update see no turn since the previous frame.
    p.set_last_body_yaw(yaw);
}

// The upper body follows the first source that applies: a timed look point, a scripted eased turn,
// the weapon's aim point, or the body's own facing. All but the eased turn go through the
// four-frame average and the limits; the result is then built into the aim bone's matrix.
GUEST_FUNCTION(0x8001df68, player_aim_pose_update, () -> void) {
    charge(ctx, 150);
    const game_object o(ctx, current_object(ctx));
    if (o.private_block() == 0 || o.model_instance() == 0 || o.motion() == 0 || o.character() == 0) {
        log_printf("player_aim_pose_update: object %08x lacks a record the aim pose needs\n", o.at);
        return;
    }
    const player_private p(ctx, o.private_block());
    const motion_record m(ctx, o.motion());
    const aim_targets w = p.weapon_state();
    const skeleton_record skel(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const s32 body_yaw = m.yaw(), body_pitch = m.angle(0);
    // The turn has to be measured before last_body_yaw is overwritten on the next line.
    const s32 turn = (s32)call<angle_difference>(ctx, (u32)body_yaw, (u32)p.last_body_yaw());
    p.set_last_body_yaw(body_yaw);

    guest_frame_of<aim_pose_frame> f(ctx);
    const long_vector eye = f->eye();
    const short_vector a = f->angles(), q = f->pose();
    const gte_matrix rot = f->rotation();
    const bool aimed = (w.flags() & aim_bits::holds_aim) != 0;
    if (aimed) {
        const gte_matrix eye_matrix = bone(ctx, skel, eye_bone).world();
        for (u32 i = 0; i < 3; ++i) eye.set_v(i, eye_matrix.t(i));
    } else {
        for (u32 i = 0; i < 3; ++i) eye.set_v(i, o.position(i));
        // Y grows downward, so subtracting the height raises the eye from the object's position.
        eye.set_y(o.position_y() - class_descriptor(ctx, o.class_desc()).height());
    }

    s32 target_yaw = body_yaw, pitch_offset = 0, unlimited = 0;
    bool eased = false;
    if (p.look_point_frames() > 0) {
        p.set_look_point_frames((s16)(p.look_point_frames() - 1));
        // A look point cancels a scripted turn instead of pausing it, so the turn does not resume
        // when the look point runs out.
        p.set_ease_distance(0);
        p.set_ease_done(0);
        angles_toward_short_point(ctx, eye, p.look_point_address(0), a, 1);
        target_yaw = a.y() + ((s32)call<angle_difference>(ctx, (u32)(s32)a.y(), (u32)body_yaw) >> 1);
        pitch_offset = (s16)(a.x() - body_pitch);
    } else if (p.ease_distance() != 0) {
        eased = true;
    } else if (aimed) {
        angles_toward_short_point(ctx, eye, w.aim_point_address(0), a, 1);
        target_yaw = a.y();
        pitch_offset = (s16)(a.x() - body_pitch);
        unlimited = (w.flags() & aim_bits::free_aim) != 0 ? 1 : 0;
    }

    if (!eased) {
        const u32 frame = game_progress(ctx).session_frames();
        const u32 slot = frame & 3;
        // In the unlimited mode a sample is its own reference, so its difference is 0 and the
        // target's absolute yaw is added back below.
        const s32 reference = unlimited == 1 ? (target_yaw & 0xfff) : body_yaw;
        const aim_pose_sample now = p.aim_sample(slot);
        // Pitch is stored around 2048 so that small offsets of either sign average without
        // wrapping: 10 and -10 become 2058 and 2038, whose mean is 2048, or 0 after the
        // subtraction below. Unshifted they would be 10 and 4086.
        now.set_pitch((u16)((pitch_offset - 2048) & 0xfff));
        now.set_target_yaw((s16)(target_yaw & 0xfff));
        now.set_reference_yaw((s16)reference);
        now.set_unlimited((s16)unlimited);

        p.set_turn_rate_sample(frame & 15, (s16)(abs32(turn) > turn_rate_cap ? 0 : turn));
        s32 rate_sum = 0;
        for (u32 i = 0; i < 16; ++i) rate_sum += p.turn_rate_sample(i);
        // The lean is the mean turn over 16 frames: a steady 64 per frame builds up to a roll of
        // 64.
        const s32 roll = rate_sum >> 4;

        s32 r = reference, pitch_sum = 0, yaw_sum = 0;
        for (u32 k = 0; k < 4; ++k) {
            charge(ctx, 12);
            // Goes from the newest sample to the oldest. slot - k wraps below zero, so the loop
            // counts on aim_sample reducing its index to the ring of four.
            const aim_pose_sample smp = p.aim_sample(slot - k);
            pitch_sum += smp.pitch();
            s32 d;
            if (smp.unlimited() == unlimited) {
                d = smp.target_yaw() - smp.reference_yaw();
                r = smp.reference_yaw();
            } else {
                // A sample from the other mode has a reference of a different kind, so its target
                // is measured from the last matching one. If free aim starts at 300 after targets
                // of 100 with the body at 100, the differences are 0 and three times -200, the
                // mean is -150 and the aim yaw 50: a quarter of the way.
                d = smp.target_yaw() - r;
            }
            yaw_sum += wrap_half_turn(d);
        }
        const s32 yaw = yaw_sum / 4;
        p.set_aim_pitch((pitch_sum / 4 - 2048) & 0xfff);
        p.set_aim_roll(roll & 0xfff);
        p.set_aim_yaw(unlimited == 1 ? (target_yaw + yaw - body_yaw) & 0xfff : yaw & 0xfff);

        const character_record c(ctx, o.character());
        const limits lim = aimed ? limits{500, 896, 500}
                                 : ((c.state() & busy_states) != 0 ? limits{500, 800, 500} : limits{250, 400, 250});
        // Free aim skips the limits altogether.
        if (unlimited != 1) {
            s32 pitch = p.aim_pitch();
            if (pitch <= 2048) {
                const s32 cosine = table_cosine(ctx, (u32)p.aim_yaw());
                // The limit shrinks with the cosine of the yaw: it is full when facing ahead and 0
                // from a quarter turn on. This reads the yaw before it is clamped below, so
                // swapping the two steps would change the pitch.
                const s32 bound = ((cosine > 0 ? cosine : 0) * lim.pitch_up) >> 12;
                if (pitch > bound) pitch = bound;
            } else if (pitch < 4096 - lim.pitch_down) {
                pitch = 4096 - lim.pitch_down;
            }
            p.set_aim_pitch(pitch);
            s32 y = p.aim_yaw();
            if (y <= 2048) {
                if (y > lim.yaw) y = lim.yaw;
            } else if (y < 4096 - lim.yaw) {
                y = 4096 - lim.yaw;
            }
            p.set_aim_yaw(y);
        }
    } else {
        // A scripted turn of the upper body, eased from the current yaw offset.
        if (p.ease_done() == 0) {
            // On the first step the distance is corrected for the yaw the body already has, since
            // the turn starts from there.
            p.set_ease_distance(
                (s16)(p.ease_distance() + (s32)call<angle_difference>(ctx, 0u, (u32)p.aim_yaw())));
            // Kept with 16 fraction bits so that the small parts of each step add up over the
            // frames.
            p.set_ease_value(p.aim_yaw() << 16);
        }
        p.set_ease_value(p.ease_value() + (s32)call<ease_curve_step>(ctx, 1u, (u32)(s32)p.ease_distance(),
                                                                      (u32)(s32)p.ease_steps(),
                                                                      (u32)(s32)p.ease_done()));
        p.set_ease_done((s16)(p.ease_done() + 1));
        if (p.ease_done() == p.ease_steps()) {
            // A zero distance is what ends the turn, letting the next update choose another
            // source. A zero step count makes the next turn correct its distance again.
            p.set_ease_distance(0);
            p.set_ease_done(0);
        }
        // A scripted turn is level. The roll is not touched and keeps its last value.
        p.set_aim_pitch(0);
        p.set_aim_yaw(p.ease_value_whole());
    }

    // Turns the body itself, whichever source the upper body followed. It reuses the angle record
    // a, so it must come after the aim angles have been read.
    if (p.turn_point_frames() != 0) {
        p.set_turn_point_frames((s16)(p.turn_point_frames() - 1));
        angles_toward_short_point(ctx, eye, p.turn_point_address(0), a, 0);
        m.set_alternate_yaw(a.y());
        m.set_commands(m.commands() | body_turn_commands);
    }

    // The angles go to the pose only after the limits, so the matrix is built from the same values
    // the private block keeps for the next frame.
    q.set_x((s16)p.aim_pitch());
    q.set_y((s16)p.aim_yaw());
    q.set_z((s16)p.aim_roll());
    call<rotation_from_angles>(ctx, q.at, rot.at);
    call<anim_part_matrix>(ctx, skel.at, aim_bone_index, rot.at, bone(ctx, skel, aim_bone_index).world().at);
}

GUEST_FUNCTION(0x8001ea88, character_look_at,
               (game_object o, short_vector target, s16 scale, s16 frames, u32 relative) -> void) {
    charge(ctx, 30);
    const character_record c(ctx, o.character());
    // With no frames to spread the move over, the target is set at once and needs no private
    // block.
    if (frames == 0) {
        for (u32 i = 0; i < 3; ++i) c.set_look_target(i, target.v(i));
        return;
    }
    if (o.private_block() == 0) {
        log_printf("character_look_at: object %08x has no private block\n", o.at);
        return;
    }
    const player_private p(ctx, o.private_block());
    // A nonzero scale marks the move as running. Nothing moves here:
    // look_target_interpolation_step does one step per call until the frame count is reached.
    p.set_look_scale(scale);
    p.set_look_frames(frames);
    p.set_look_frames_done(0);
    for (u32 i = 0; i < 3; ++i) {
        // The running position has 12 fraction bits, and the distance is in whole units. An
        // absolute target is turned into a distance from the present look target, a relative one
        // already is a distance.
        p.set_look_current(i, c.look_target(i) * 4096);
        p.set_look_distance(i, (s16)(relative != 0 ? target.v(i) : target.v(i) - c.look_target(i)));
    }
}

void look_target_interpolation_step(guest_context& ctx, u32 object) {
    const game_object o(ctx, object);
    if (o.private_block() == 0 || o.character() == 0) return;
    const player_private p(ctx, o.private_block());
    if (p.look_scale() == 0) return;
    const character_record c(ctx, o.character());
    // One factor serves all three axes, so the target moves on a straight line. In units of 4096,
    // a step of 1024 over a distance of 40 adds 40960, which is 10 whole units.
    const s32 i = (s32)call<ease_curve_step>(ctx, 2u, (u32)(s32)p.look_scale(), (u32)(s32)p.look_frames(),
                                             (u32)(s32)p.look_frames_done()) >> 16;
    for (u32 k = 0; k < 3; ++k) {
        p.set_look_current(k, p.look_current(k) + i * p.look_distance(k));
        c.set_look_target(k, (s16)(p.look_current(k) >> 12));
    }
    p.set_look_frames_done((s16)(p.look_frames_done() + 1));
    // Clearing the scale stops further steps, so the function can be called when no move is
    // running.
    if (p.look_frames_done() == p.look_frames()) p.set_look_scale(0);
}

// Reached by address from game data: moves the look target by the climbing offset.
GUEST_FUNCTION(0x8001ebb8, look_target_shift, (u32 scale, u32 frames) -> void) {
    charge(ctx, 10);
    call<character_look_at>(ctx, current_object(ctx), climb_offset.address, scale, frames, 1u);
}

// Reached by address from game data: jumps the look target by the climbing
// offset, then moves it by the offset again.
GUEST_FUNCTION(0x8001ebec, look_target_jump_and_shift, (u32 scale, u32 frames) -> void) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    const character_record c(ctx, o.character());
    const short_vector off = climb_offset(ctx);
    // The jump has to come first because character_look_at takes the present look target as the
    // start of the move.
    for (u32 i = 0; i < 3; ++i) c.set_look_target(i, (s16)(c.look_target(i) + off.v(i)));
    call<character_look_at>(ctx, o.at, climb_offset.address, scale, frames, 1u);
}

// Reached by address from game data: the look target back at rest.
GUEST_FUNCTION(0x8001ec68, look_target_rest, () -> void) {

    charge(ctx, 10);
    const game_object o(ctx, current_object(ctx));
    if (o.private_block() == 0) return;
    const player_private p(ctx, o.private_block());
    const character_record c(ctx, o.character());
    for (u32 i = 0; i < 3; ++i) c.set_look_target(i, p.rest_look_point(i));
    // Stops a move in progress; its next step would otherwise overwrite the resting point.
    p.set_look_scale(0);
}
