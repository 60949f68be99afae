// Level 3b's pop-up turret: it rises out of the floor, unfolds its barrel,
// turns toward where the player was a moment ago and fires bursts of traced
// shots until its magazine is empty; its actor script calls the raise, lower,
// spin and engage steps by address and decides their order.
#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/area3_classes/sentry_gun_decl.h"  // the shared turn step
#include "game/overlays/level_3b_3g/tovak3b.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

namespace pt = popup_turret;

namespace {

constexpr u32 emission_paused = 0x10000;  // particle group flag
constexpr u32 activated = 0x10;           // flags A / entity flags

// The three records the handlers share: the object holds the placement, the entity the home
// position and angle, and the private block the barrel, aim, burst and effect state.
struct turret {
    game_object object;
    entity_record entity;
    popup_turret_block block;
};
turret current_turret(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    return {o, entity_record(ctx, o.entity()), popup_turret_block(ctx, o.private_block())};
}
// The folded turret's height. Smaller y is higher, so the raised height is this minus 500.
s32 home_y(const turret& t) { return t.entity.home(1); }

// The particle group's emission switch; a group that could not be made (or
// is already released) is left alone.
void set_emission(guest_context& ctx, const popup_turret_block& b, bool on) {
    if (b.particles() == 0) return;
    const particle_group g(ctx, b.particles());
    g.set_flags(on ? g.flags() | emission_paused : g.flags() & ~emission_paused);
}

// Takes the short way round for angles of 4096 to a turn: 3000 becomes -1096. It corrects by one
// turn at most, so the input must lie within 6144 either way; 2048 and -2048 both stay as they
// are.
s16 wrap_half_turn(s32 a) {
    if (a > 2048) a -= 4096;
    if (a < -2048) a += 4096;
    return (s16)a;
}

// Like the frames below, it begins with 16 bytes for the callee, and the 8-byte vector fills the
// rest.
struct create_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, offset, 16);
    using guest_record::guest_record;
};

struct pose_frame : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_SUBRECORD(gte_matrix, turn, 16);
    using guest_record::guest_record;
};

struct aim_frame : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_SUBRECORD(long_vector, origin, 16);
    GUEST_SUBRECORD(long_vector, toward, 28);
    GUEST_SUBRECORD(short_vector, angles, 40);
    using guest_record::guest_record;
};

// The two short end points, the two long vectors and the collision result share one frame, because
// the ray and effect calls take them by guest address. The result has the last 64 bytes.
struct fire_frame : guest_record {
    static constexpr u32 record_size = 120;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    GUEST_SUBRECORD(long_vector, muzzle, 32);
    GUEST_SUBRECORD(long_vector, impact, 44);
    GUEST_SUBRECORD(collision_result, result, 56);
    using guest_record::guest_record;
};

// bone 1's local rotation = rest x turn, column by column through the coprocessor.
void pose_barrel(guest_context& ctx, const popup_turret_block& b, const gte_matrix& turn) {
    // The saved rest rotation is loaded, not the bone's current one, so each pose starts afresh
    // and turns do not add up from frame to frame.
    gte_load_rotation_words(ctx, b.rest_address());
    const gte_matrix out = bone_record(ctx, b.bone()).local();
    for (u32 j = 0; j < 3; ++j) {
        const gte_point_result c = gte_rotate_loaded(ctx, turn.at_rc(0, j), turn.at_rc(1, j), turn.at_rc(2, j));
        for (u32 r = 0; r < 3; ++r) out.set_rc(r, j, c.v[r]);
    }
}

// The caller must already have moved the end to the hit point. The sound needs that point as a
// long vector, so it is copied into the caller's scratch vector, while the particles take the
// short one.
void impact_effect(guest_context& ctx, const short_vector& end, const long_vector& at) {
    for (u32 i = 0; i < 3; ++i) at.set_v(i, end.v(i));
    call<sound_play>(ctx, pt::sound_impact, 0u, at.at, 0u, 0);
    call<particle_group_create>(ctx, particle_template(ctx, shot_impact_particles), 0u, end.at);
}

}  // namespace

// ---- Class handlers ---------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak3b, 0x8964, popup_turret_create, () -> void) {
    charge(ctx, 60);
    const turret t = current_turret(ctx);
    const popup_turret_block& b = t.block;
    b.set_magazine(pt::magazine);
    // A count of 1 reaches zero on the next decrement, so a burst fires on every engage call.
    b.set_interval(1);

    // Bone 1 of the bound model; a turret without a skeleton (no model
    // instance) keeps bone 0, and the pose and the shots leave it out.
    const u32 entry = call<archive_entry_address>(ctx, pt::model_entry);
    const u32 instance = t.object.model_instance();
    const u32 skeleton = instance != 0 ? model_instance(ctx, instance).skeleton() : 0;
    // 0 marks a turret without a barrel bone; popup_turret_frame and popup_turret_fire test for it
    // before using the bone.
    b.set_bone(0);
    if (skeleton != 0) {
        const skeleton_record s(ctx, skeleton);
        call<model_resource_apply>(ctx, s.at, resource_table(ctx, entry).records(), 0u);
        if (s.bones() != 0) {
            const bone_record bone = skeleton_bone(s, 1);
            b.set_bone(bone.at);
            bone.set_flags(bone.flags() | pt::bone_driven);
            // Saved after the model resource is applied and before the first pose overwrites the
            // local rotation, since pose_barrel builds every pose from this copy.
            for (u32 i = 0; i < 9; ++i) b.set_rest(i, bone.local().m(i));
        }
    }
    if (b.bone() == 0) log_printf("tovak3b turret: object %08x has no bone 1; not posed, no shots\n", t.object.at);

    for (u32 i = 0; i < 3; ++i) t.object.set_position(i, t.entity.home(i));
    // An already active turret starts in the end state of popup_turret_raise, 500 units above home
    // with barrel angle 0, and gets the script that fits. Position, barrel and script have to
    // agree.
    if (t.object.flags_a() & activated) {
        t.object.set_position_y(home_y(t) - pt::rise);
        b.set_barrel(0);
        call<actor_script_start>(ctx, t.object.at, tovak3b_image.address(tovak3b_data::turret_raised_script));
    } else {
        b.set_barrel(pt::folded);
        call<actor_script_start>(ctx, t.object.at, tovak3b_image.address(tovak3b_data::turret_folded_script));
    }
    // The entity's angle counts 256 to a turn and the yaw 4096, so 64 becomes 1024, a quarter
    // turn.
    b.set_yaw((s16)(t.entity.angle(1) * 16));
    call<tracer_create>(ctx, b.tracer_address(), (s16)16);
    {
        guest_frame_of<create_frame> frame(ctx);
        const short_vector offset = frame->offset();
        offset.set_x(0), offset.set_y(0), offset.set_z(128);
        // The offset of 128 lies along z, the same bone axis the shots follow. Without the bone
        // the group is given 0 for its matrix.
        const u32 matrix = b.bone() != 0 ? bone_record(ctx, b.bone()).world().at : 0u;
        b.set_particles(call<particle_group_create>(
            ctx, particle_template(ctx, tovak3b_image.address(tovak3b_data::turret_particles)), matrix, offset.at));
    }
    set_emission(ctx, b, false);
    call<muzzle_flash_create>(ctx, b.flash_a_address(), b.flash_b_address());
    // -1 means no motor sound is held, which keeps the first frame from playing the motor's stop
    // sound.
    b.set_motor_sound(-1);
    b.set_motor_on(0);
    b.set_shot_sound_skip(0);
    b.set_raise_sounded(0);
    b.set_lower_sounded(0);
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x8b38, popup_turret_release, () -> void) {
    charge(ctx, 24);
    const popup_turret_block b = current_turret(ctx).block;
    if (b.particles() != 0) {
        call<particle_group_stop>(ctx, particle_group(ctx, b.particles()));
        // Cleared so that set_emission leaves the released group alone.
        b.set_particles(0);
    }
    call<mesh_slot_release>(ctx, b.tracer_address());
    call<mesh_slot_pair_release>(ctx, b.flash_a_address(), b.flash_b_address());
    held_sound_stop(ctx, b.motor_sound());
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x8bb8, popup_turret_frame, () -> void) {
    charge(ctx, 80);
    const turret t = current_turret(ctx);
    const popup_turret_block& b = t.block;
    {
        guest_frame_of<pose_frame> frame(ctx);
        const gte_matrix turn = frame->turn();
        // The barrel angle is measured from the other end: folded, 1024 - 1024 = 0 leaves the bone
        // at its rest rotation, and 0 turns it by -1024, a quarter turn.
        call<rotation_about_x>(ctx, (u32)(s32)(b.barrel() - pt::folded), turn);
        if (b.bone() != 0) pose_barrel(ctx, b, turn);
    }
    // The yaw turns the whole object through its placement, while the barrel angle moves only bone
    // 1.
    call<rotation_about_y>(ctx, (u32)(s32)b.yaw(), t.object.placement());

    // The effects show only in a frame with a shot.
    set_emission(ctx, b, false);
    call<mesh_instance_pair_hide>(ctx, b.flash_a(), b.flash_b());
    call<mesh_instance_hide>(ctx, b.tracer());
    // Engage only queues a shot and this handler fires it. It must follow the hide calls, because
    // firing shows the tracer and flash that they would hide again.
    if (b.flags() & popup_turret_bits::shot_queued) call<popup_turret_fire>(ctx, b);

    if (b.motor_on() == 1) {
        held_sound_start(ctx, b.motor_sound(), pt::sound_motor, t.object.position_address(0));
    } else if (b.motor_sound() != -1) {
        call<sound_stop>(ctx, b.motor_sound().handle(), 1u);  // the sound service clears the owner word
        call<sound_play>(ctx, pt::sound_motor_stop, 0u, t.object.position_address(0), 0u, 0);
    }
}

// 0 activates, 1 deactivates, 2 asks (on the entity's flags when there is no
// live object).
GUEST_OVERLAY_FUNCTION(tovak3b, 0x8de8, popup_turret_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 12);
    (void)argument;
    // A live object's flags take the place of the entity's, and choosing the address here lets the
    // cases below serve both.
    const u32 flags = object != 0 ? game_object(ctx, object).flags_a_address() : entity.flags_address();
    const u32 w = guest_read32(ctx, flags);
    switch (message) {
    case 0: guest_write32(ctx, flags, w | activated); return 0;
    case 1: guest_write32(ctx, flags, w & ~activated); return 0;
    case 2: return (w & activated) != 0 ? 1 : 0;
    default: return 0;
    }
}

// ---- Behaviour steps ----------------------------------------------------------------

// Up to home y - 500 in steps of 20 (only an exact match stops), then the
// barrel unfolds 32 a call.
GUEST_OVERLAY_FUNCTION(tovak3b, 0x8e6c, popup_turret_raise, () -> u32) {
    charge(ctx, 24);
    const turret t = current_turret(ctx);
    const popup_turret_block& b = t.block;
    // From home the climb takes 500 / 20 = 25 calls, the barrel then 1024 / 32 = 32, and the 58th
    // call returns 1. The rise must stay a multiple of the step, or the exact match is missed.
    if (t.object.position_y() != home_y(t) - pt::rise) {
        t.object.set_position_y(t.object.position_y() - pt::climb_step);
        return 0;
    }
    // The limit delays the sound until the barrel is well on its way: from 1024 in steps of 32,
    // the first value below 640 is 608. The flag keeps it to one play.
    if (b.raise_sounded() == 0 && b.barrel() < pt::raise_sound_below) {
        call<sound_play>(ctx, pt::sound_barrel, 0u, 0u, 0u, 0);
        b.set_raise_sounded(1);
    }
    if (b.barrel() > 0) {
        b.set_barrel((s16)(b.barrel() - pt::fold_step));
        return 0;
    }
    // Tracking can leave the barrel at an angle that is no multiple of 32, so the last step may
    // pass zero; this brings it back.
    b.set_barrel(0);
    // Lowering uses both flags too, including this one for its own barrel sound, so they have to
    // be clear before it starts.
    b.set_raise_sounded(0);
    b.set_lower_sounded(0);
    return 1;
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x8f2c, popup_turret_lower, () -> u32) {
    charge(ctx, 28);
    const turret t = current_turret(ctx);
    const popup_turret_block& b = t.block;
    // From barrel angle 0 the first value above 200 is 224, so the sound comes on the eighth call.
    // It shares the raise step's flag.
    if (b.raise_sounded() == 0 && b.barrel() > pt::lower_sound_above) {
        call<sound_play>(ctx, pt::sound_barrel, 0u, 0u, 0u, 0);
        b.set_raise_sounded(1);
    }
    if (b.barrel() == pt::folded && b.lower_sounded() == 0) {
        call<sound_play>(ctx, pt::sound_folded, 0u, 0u, 0u, 0);
        b.set_lower_sounded(1);
    }
    // The barrel folds fully before the turret sinks; the early return keeps the height unchanged
    // until then.
    if (b.barrel() < pt::folded) {
        b.set_barrel((s16)(b.barrel() + pt::fold_step));
        return 0;
    }
    // A barrel left at 1010 by tracking would step to 1042; it is set to exactly 1024 here, which
    // the folded sound's equality test needs on the next call.
    b.set_barrel(pt::folded);
    // An exact match again, so the height must be a whole number of 20-unit steps from home. The
    // sound flags are cleared only here, which keeps the folded sound from repeating on the way
    // down.
    if (t.object.position_y() == home_y(t)) {
        b.set_raise_sounded(0);
        b.set_lower_sounded(0);
        return 1;
    }
    t.object.set_position_y(t.object.position_y() + pt::climb_step);
    return 0;
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x9040, popup_turret_spin, () -> void) {
    charge(ctx, 8);
    const popup_turret_block b = current_turret(ctx).block;
    b.set_motor_on(1);
    // 16 a call makes a full turn in 256 calls. The yaw is not brought back into range here, and a
    // wrap of the s16 is 65536, sixteen whole turns, so the direction holds.
    b.set_yaw((s16)(b.yaw() + pt::spin_step));
}

// One call of the firing phase: re-aim, then a burst of 4 to 7 shots (one a
// call) while on target, with a pause of 15 to 29 calls after each; 1 (and a
// full magazine) once it is empty.
GUEST_OVERLAY_FUNCTION(tovak3b, 0x906c, popup_turret_engage, () -> u32) {
    charge(ctx, 40);
    const popup_turret_block b = current_turret(ctx).block;
    // The order matters: aiming writes the wanted angles, tracking steps toward them and sets the
    // on-target flag, and the burst decision below reads that flag.
    call<popup_turret_aim>(ctx, b);
    call<popup_turret_track>(ctx, b);
    // The count goes down in popup_turret_fire, which the frame handler calls, so an empty
    // magazine is noticed on a later engage call than the one that queued the last shot.
    if (b.magazine() == 0) {
        b.set_magazine(pt::magazine);
        return 1;
    }
    if (b.burst_left() != 0) {
        b.set_interval((u8)(b.interval() - 1));
        if (b.interval() == 0) {
            // Reset to 1 and not to a longer count, so the next call queues a shot as well.
            b.set_interval(1);
            b.set_burst_left((u16)(b.burst_left() - 1));
            b.set_flags(b.flags() | popup_turret_bits::shot_queued);
        }
        // A running burst is finished without looking at the on-target flag, even if the player
        // has moved away meanwhile.
        return 0;
    }
    if (b.pause() != 0) {
        b.set_pause((u16)(b.pause() - 1));
        return 0;
    }
    if (b.flags() & popup_turret_bits::on_target) {
        // The first draw sets the burst and the second the pause, in that order. Draws of 6 and 38
        // give (6 & 3) + 4 = 6 shots and 38 % 15 + 15 = 23 calls of pause.
        const u32 r1 = game_random_next(ctx), r2 = game_random_next(ctx);
        b.set_burst_left((u16)((r1 & 3) + 4));
        b.set_pause((u16)(guest_udiv(r2, 15).rem + 15));
        // With 3 rounds left, a burst of 6 is cut to 3; otherwise the u8 count would wrap below
        // zero.
        if (b.magazine() < b.burst_left()) b.set_burst_left(b.magazine());
    }
    return 0;
}

// ---- Subroutines ---------------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak3b, 0x91fc, popup_turret_aim, (popup_turret_block block) -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    if (player_object(ctx) == 0) {  // no one to aim at: the aim stays
        log_printf("tovak3b turret: no player object to aim at\n");
        return;
    }
    const short_vector p(ctx, call<object_past_position>(ctx, game_object(ctx, player_object(ctx)), (s32)pt::player_lag));
    guest_frame_of<aim_frame> frame(ctx);
    const long_vector origin = frame->origin(), toward = frame->toward();
    const short_vector angles = frame->angles();
    // The target is given relative to the turret, so the angles are taken from a zero origin.
    for (u32 i = 0; i < 3; ++i) origin.set_v(i, 0);
    toward.set_x(p.x() - o.position_x());
    toward.set_y(p.y() - o.position_y() + pt::aim_raise);
    toward.set_z(p.z() - o.position_z());
    call<angles_toward_point>(ctx, origin, toward, angles, 1u);
    // The pitch changes sign to fit the barrel angle, which grows from 0. It is wrapped first, so
    // the negated value fits an s16.
    block.set_aim_pitch((s16)-wrap_half_turn(angles.x()));
    block.set_aim_yaw(wrap_half_turn(angles.y()));
}

GUEST_OVERLAY_FUNCTION(tovak3b, 0x9334, popup_turret_track, (popup_turret_block block) -> void) {
    charge(ctx, 50);
    const popup_turret_block& b = block;
    // Cleared on each call and set again below only for a fast turn, so the motor falls silent
    // once the turret settles.
    b.set_motor_on(0);
    // The wanted pitch is held to the barrel's own range, 0 to 1024, so tracking cannot ask for a
    // pose beyond raised or folded.
    if (b.aim_pitch() > pt::folded) b.set_aim_pitch(pt::folded);
    if (b.aim_pitch() < 0) b.set_aim_pitch(0);
    if (b.yaw() < -2048) b.set_yaw((s16)(b.yaw() + 4096));
    if (b.yaw() > 2048) b.set_yaw((s16)(b.yaw() - 4096));
    // Turns the short way: aim 2000 and yaw -2000 differ by 4000, which becomes -96, so the turret
    // goes back across the half turn.
    const s32 dy = wrap_half_turn((s16)(b.aim_yaw() - b.yaw()));
    const s32 dp = (s16)(b.aim_pitch() - b.barrel());
    const s16 turn = sentry_gun_turn_step(dy);
    b.set_barrel((s16)(b.barrel() + sentry_gun_turn_step(dp)));
    b.set_yaw((s16)(b.yaw() + turn));
    if (turn > 8 || turn < -8) b.set_motor_on(1);
    // Judged on the errors from before this call's step, and both must pass. An error of 127
    // counts as on target and 128 does not; 128 is 11.25 degrees.
    const bool on = dy < pt::on_target_error && dy > -pt::on_target_error && dp < pt::on_target_error &&
                    dp > -pt::on_target_error;
    b.set_flags(on ? b.flags() | popup_turret_bits::on_target : b.flags() & ~popup_turret_bits::on_target);
}

// One 6000-unit shot along the barrel from the muzzle: a hit on an object
// (unless a wall stands before it) or on the world, the tracer and the flash.
GUEST_OVERLAY_FUNCTION(tovak3b, 0x9530, popup_turret_fire, (popup_turret_block block) -> void) {
    charge(ctx, 120);
    const popup_turret_block& b = block;
    const game_object o(ctx, current_object(ctx));
    // The round is spent and the request cleared before the bone test, so a turret without a
    // barrel bone still empties its magazine and popup_turret_engage can finish.
    b.set_magazine((u8)(b.magazine() - 1));
    b.set_flags(b.flags() & ~popup_turret_bits::shot_queued);
    if (b.bone() == 0) return;  // no barrel to fire along (logged at creation)

    const bone_record bone(ctx, b.bone());
    const gte_matrix w = bone.world();
    // No null test is needed for the instance: a non-zero bone was stored only when creation found
    // a skeleton through it.
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    s16 local[3];
    for (u32 k = 0; k < 3; ++k) {
        const u16 sum = (u16)(short_vector(ctx, s.model_header() + pt::muzzle_b).v(k) +
                              short_vector(ctx, s.model_header() + pt::muzzle_a).v(k));
        // The sum is cut to 16 bits and halved with an arithmetic shift, which rounds down: 10 and
        // 15 give 12, while -3 gives -2.
        local[k] = (s16)((s16)sum >> 1);
    }
    guest_frame_of<fire_frame> frame(ctx);
    // Rotation and translation must both be loaded before the command, which turns the model-space
    // muzzle into a world position.
    gte_set_rotation(ctx, w);
    gte_set_translation(ctx, w);
    // x and y share one register, x in the low half. Going through u16 keeps a negative x from
    // spreading its sign bits over y.
    gte_write_data(ctx, gte_vxy0, (u32)(u16)local[0] | (u32)(u16)local[1] << 16);
    gte_write_data(ctx, gte_vz0, (u32)(s32)local[2]);
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    const long_vector muzzle = frame->muzzle();
    for (u32 i = 0; i < 3; ++i) muzzle.set_v(i, (s32)gte_read_data(ctx, gte_mac1 + (int)i));

    const short_vector start = frame->start(), end = frame->end();
    for (u32 i = 0; i < 3; ++i) {
        start.set_v(i, (s16)muzzle.v(i));
        // Column 2 is the direction of the bone's z axis with 4096 as 1.0, so a component of 2048
        // moves the end by 2048 * 375 >> 8 = 3000 units.
        end.set_v(i, (s16)(start.v(i) + (((s32)w.at_rc(i, 2) * pt::reach_scale) >> 8)));
    }
    const collision_result r = frame->result();
    const long_vector impact = frame->impact();
    const auto end_at_hit = [&] {
        for (u32 i = 0; i < 3; ++i) end.set_v(i, r.point(i));
    };
    if (call<ray_cast_objects>(ctx, start.at, end.at, pt::object_kinds, 0u, 0u, o.at, r.at) != 0) {
        // The end is pulled back to the object before the world query, so a wall found by that
        // query stands between the muzzle and the object.
        end_at_hit();
        if (call<world_query>(ctx, start, end, 0u, pt::world_exclude, 0u, o.at, r) == 0) {
            const damage_message m = hit_damage_message(ctx);
            m.set_flags(0);
            // Read from the same result after the world query found nothing, so this relies on a
            // miss leaving the object's hit in place.
            for (u32 i = 0; i < 3; ++i) m.set_impact(i, r.point(i));
            m.set_info(pt::hit_info);
            m.set_damage(pt::hit_damage);
            m.set_damage_class(0);
            call<object_post_hit>(ctx, o.at, game_object(ctx, r.object()), m);
        } else {
            // The result now holds the wall's point, so the end moves nearer still and the object
            // gets no hit message.
            end_at_hit();  // a wall before the object takes the shot
            impact_effect(ctx, end, impact);
        }
    } else if (call<world_query>(ctx, start, end, 0u, pt::world_exclude, 0u, o.at, r) != 0) {
        end_at_hit();
        impact_effect(ctx, end, impact);
    }

    set_emission(ctx, b, true);
    // The tracer runs to wherever the shot stopped, or to the full reach if both queries found
    // nothing.
    call<tracer_place>(ctx, b.tracer(), start, end);
    call<muzzle_flash_show>(ctx, b.flash_a(), b.flash_b(), w, muzzle, pt::flash_size);
    // The count alternates between 0 and 1, so every second shot sounds. A burst of 7 starting at
    // 0 sounds on shots 1, 3, 5 and 7, and the next burst then begins silent.
    if (b.shot_sound_skip() != 0) {
        b.set_shot_sound_skip(b.shot_sound_skip() - 1);
    } else {
        call<sound_play>(ctx, pt::sound_shot, 0u, o.position_address(0), 0u, 0);
        b.set_shot_sound_skip(1);
    }
}
