// The rotating gun's handlers and actor-script routines.
#include "game/overlays/rotating_gun/rotating_gun.h"

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/declarations/overlays/rotating_gte_object/rotating_gte_object_decl.h"
#include "game/records/actor_record.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/rotating_gun_block.h"
#include "game/records/skeleton.h"
#include "runtime/core/log.h"

using namespace rotating_gun;

namespace {

// Aims, fires and sounds a gun with two barrels, keeping its state in the object's private block.
// The create routine fills that block with bone and matrix addresses, flash and tracer meshes and
// the burst counter, and the other handlers rely on it having run. Aiming turns the bones, and
// firing then reads the barrels' world matrices to place shots, flashes and tracers. The idle
// routine hides those effects again and drives the motor sound, and cleanup gives back the meshes
// and the voice.
game_object gun(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
rotating_gun_block block_of(guest_context& ctx, const game_object& o) { return rotating_gun_block(ctx, o.private_block()); }
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, o.model_instance() != 0 ? model_instance(ctx, o.model_instance()).skeleton() : 0);
}

// A point of the model data carried by a bone matrix (IR1..IR3).
void muzzle_point(guest_context& ctx, const skeleton_record& s, const gte_matrix& frame, u32 point, const short_vector& out) {
    // The point argument is a byte offset into the model data, not an index. The result is in the
    // space the matrix leads to, which is world space for the barrel frames, and is cut to 16 bits
    // per axis.
    const short_vector p(ctx, s.model_header() + point);
    const gte_point_result r = gte_rotate_translate(ctx, frame, p.x(), p.y(), p.z(), true);
    out.set_x((s16)r.v[0]), out.set_y((s16)r.v[1]), out.set_z((s16)r.v[2]);
}

// A bone's local rotation is about to be written.
bone_record turned(guest_context& ctx, u32 bone) {
    const bone_record b(ctx, bone);
    // Aiming takes every local matrix it writes through this helper; one written directly would
    // leave the bone's bit 8 as it was.
    b.set_flags(b.flags() | 8);
    return b;
}

// Guest scratch space for one aim call. The angles vector is reused for the body, the target
// direction and both pitch bones, so the order of the steps there matters.
struct aim_frame : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_SUBRECORD(short_vector, angles, 16);
    GUEST_SUBRECORD(short_vector, muzzle, 24);
    using guest_record::guest_record;
};

// Guest scratch space for one barrel's shot: the muzzle, the end point that rotating_gun_shot
// fills in, and a 32-bit copy of the muzzle for the flash.
struct fire_frame : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_SUBRECORD(short_vector, muzzle, 24);
    GUEST_SUBRECORD(short_vector, end, 32);
    GUEST_SUBRECORD(long_vector, flash_at, 40);
    using guest_record::guest_record;
};

// Fires one barrel: finds its muzzle, traces the shot from there and shows the flash at the same
// point. The end vector is handed over unset, since the shot routine writes it before reading it.
void barrel_fire(guest_context& ctx, const rotating_gun_block& b, const skeleton_record& s, u32 barrel, u32 point) {
    charge(ctx, 30);
    guest_frame_of<fire_frame> frame(ctx);
    const gte_matrix m(ctx, b.barrel_frame(barrel));
    const short_vector p = frame->muzzle(), e = frame->end();
    muzzle_point(ctx, s, m, point, p);
    // The flag is 1 for barrel 0 and 0 for barrel 1, the reverse of the index. rotating_gun_shot
    // turns it back when it picks the tracer.
    call<rotating_gun_shot>(ctx, m, p, e, barrel == 0 ? 1u : 0u);
    const long_vector at = frame->flash_at();
    at.set_x(p.x()), at.set_y(p.y()), at.set_z(p.z());
    call<muzzle_flash_show>(ctx, b.flash_a(barrel), b.flash_b(barrel), m, at, flash_scale);
}

}  // namespace

// Fills the private block once, before any other handler uses it. Bones are kept as addresses
// worked out from their numbers, so aiming needs no lookup.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xd660, rotating_gun_create, () -> void) {
    charge(ctx, 80);
    const game_object o = gun(ctx);
    const rotating_gun_block b = block_of(ctx, o);
    const skeleton_record s = skeleton_of(ctx, o);
    const u32 entry = call<archive_entry_address>(ctx, model_entry);
    call<model_resource_apply>(ctx, s.at, resource_table(ctx, entry).records(), 0u);
    const u32 bones = s.bones();
    const auto bone_at = [bones](u32 k) { return bones + bone_record::record_size * k; };
    b.set_barrel_frame(0, bone_record(ctx, bone_at(barrel_1_bone)).world().at);
    b.set_barrel_frame(1, bone_record(ctx, bone_at(barrel_2_bone)).world().at);
    // The create routines are given the addresses of the block's words, the same ones that cleanup
    // later passes to the release calls.
    call<muzzle_flash_create>(ctx, b.flash_a_address(0), b.flash_b_address(0));
    call<muzzle_flash_create>(ctx, b.flash_a_address(1), b.flash_b_address(1));
    call<tracer_create>(ctx, b.tracer_address(0), (s16)tracer_length);
    call<tracer_create>(ctx, b.tracer_address(1), (s16)tracer_length);
    b.set_body_bone(bone_at(body_bone));
    const u32 status = call<mesh_instance_from_asset>(ctx, tovak2b_image.address(status_asset),
                                                      bone_record(ctx, bone_at(body_bone)).world().at);
    b.set_status_mesh(status);
    // One step of the random generator, written out here and done even if the mesh is missing. A
    // seed of 1 becomes 0x41c67ea6, whose upper half 0x41c6 is then masked to give the colour
    // offset.
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    if (status != 0) {
        const mesh_instance m(ctx, status);
        m.set_fade(status_bias);
        const short_vector offset(ctx, s.model_header() + status_point);
        const gte_matrix local(ctx, m.local_matrix());
        if (local.at != 0) local.set_t(0, offset.x()), local.set_t(1, offset.y()), local.set_t(2, offset.z());
        m.set_colour_offset((s16)((seed >> 16) & colour_offset_mask));
        call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    } else {
        log_printf("tovak2b rotating gun: no status mesh\n");
    }
    // Only the two ramps that aiming switches between are built; they are the same shared records
    // the rotating machine uses.
    call<colour_ramp_build>(ctx, rotator_ramp_mode_2(ctx));
    call<colour_ramp_build>(ctx, rotator_ramp_mode_1(ctx));
    // Starts with a full burst, so the first call to rotating_gun_fire shoots.
    b.set_burst(burst_length);
    b.set_barrel_1_bone(bone_at(barrel_1_bone));
    b.set_barrel_2_bone(bone_at(barrel_2_bone));
    b.set_pitch_1_bone(bone_at(pitch_1_bone));
    // Tells the idle routine that no motor voice is held, which makes its first call start one.
    b.set_motor(-1);
    b.set_pitch(pitch_start);
    b.set_pitch_2_bone(bone_at(pitch_2_bone));
}

// Without a target only the body's lean and the status colour are updated, and the barrel and
// pitch bones keep their last pose.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xd408, rotating_gun_aim, () -> void) {
    charge(ctx, 80);
    const game_object o = gun(ctx);
    const rotating_gun_block b = block_of(ctx, o);
    guest_frame_of<aim_frame> frame(ctx);
    const short_vector a = frame->angles();
    // Only y and z are set before the first rotation, so x has to be cleared here or the body
    // would tilt by leftover memory.
    call<bytes_clear>(ctx, a.at, 0u, (u32)short_vector::record_size);
    a.set_z(body_roll);
    const motion_record motion(ctx, o.motion());
    const s16 lean = (s16)(lean_per_speed * motion.speed());
    b.set_lean(lean);
    a.set_y(lean);
    call<rotation_from_angles>(ctx, a, turned(ctx, b.body_bone()).local());
    const u32 target = actor_record(ctx, o.actor()).target();
    const u32 status = b.status_mesh();
    // The status mesh shows the mode 2 ramp while there is no target and the mode 1 ramp while
    // there is one.
    const colour_keys keys = target == 0 ? rotator_ramp_mode_2(ctx) : rotator_ramp_mode_1(ctx);
    if (status != 0) mesh_instance(ctx, status).set_colour_table(keys.table());
    if (target == 0) return;
    const short_vector p = frame->muzzle();
    // The direction is measured from the first barrel's muzzle and used for both barrels.
    muzzle_point(ctx, skeleton_of(ctx, o), gte_matrix(ctx, b.barrel_frame(0)), muzzle_1_point, p);
    const u32 past = call<object_past_position>(ctx, game_object(ctx, target), history_delay);
    call<angles_toward_point_short>(ctx, short_vector(ctx, past), p, a, 1u);
    // 2048 is half a turn. The cast wraps negative results: a yaw of 100 with an angle of 3000
    // gives -852, stored as 64684, which is the same direction as 3244 in a turn of 4096.
    const u32 yaw = (u16)(motion.yaw() - a.y() + 2048);
    call<rotation_about_y>(ctx, yaw, turned(ctx, b.barrel_1_bone()).local());
    call<rotation_about_y>(ctx, yaw, turned(ctx, b.barrel_2_bone()).local());
    // The lean is read from the block because the target angles have overwritten the copy in y. It
    // is added to the pitch since the body was turned by it above.
    a.set_x((s16)(a.x() + b.lean())), a.set_y(0), a.set_z(barrel_roll);
    call<rotation_from_angles>(ctx, a, turned(ctx, b.pitch_1_bone()).local());
    // The second pitch bone mirrors the first, so this must follow the line that set x and z: an x
    // of 120 becomes -120.
    a.set_x((s16)-a.x()), a.set_y(0), a.set_z((s16)-a.z());
    call<rotation_from_angles>(ctx, a, turned(ctx, b.pitch_2_bone()).local());
}

// Gives back what the create routine and the idle routine obtained. The status mesh may be missing
// and is tested first; its word is then cleared so it cannot be released twice.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xd8a4, rotating_gun_cleanup, () -> void) {
    charge(ctx, 30);
    const rotating_gun_block b = block_of(ctx, gun(ctx));
    call<mesh_slot_pair_release>(ctx, b.flash_a_address(0), b.flash_b_address(0));
    call<mesh_slot_pair_release>(ctx, b.flash_a_address(1), b.flash_b_address(1));
    call<mesh_slot_release>(ctx, b.tracer_address(0));
    call<mesh_slot_release>(ctx, b.tracer_address(1));
    if (b.status_mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, b.status_mesh());
        b.set_status_mesh(0);
    }
    held_sound_stop(ctx, b.motor());
}

// Hides the tracers and flashes that firing showed, then keeps the motor running. The call that
// starts the sound leaves the pitch alone, and later ones move it up or down within its limits.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xd938, rotating_gun_idle, () -> void) {
    charge(ctx, 30);
    const game_object o = gun(ctx);
    const rotating_gun_block b = block_of(ctx, o);
    call<mesh_instance_hide>(ctx, b.tracer(0));
    call<mesh_instance_hide>(ctx, b.tracer(1));
    call<mesh_instance_pair_hide>(ctx, b.flash_a(0), b.flash_b(0));
    call<mesh_instance_pair_hide>(ctx, b.flash_a(1), b.flash_b(1));
    if (b.motor() == -1) {
        held_sound_start(ctx, b.motor(), motor_sound, o.position_x_address());
        return;
    }
    s32 pitch = b.pitch();
    if (call<rotating_gun_moving>(ctx) == moving) {
        pitch += pitch_rise;
        if (pitch > pitch_high) pitch = pitch_high;
    } else {
        pitch -= pitch_fall;
        if (pitch < pitch_low) pitch = pitch_low;
    }
    b.set_pitch(pitch);
    call<sound_pitch_set>(ctx, (u32)b.motor(), 1u, pitch);
}

// Compares the object's position with the one in its motion record, axis by axis, and stops at the
// first that differs by more than still_limit. A difference equal to the limit still counts as
// standing still.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xda40, rotating_gun_moving, () -> u32) {
    charge(ctx, 20);
    const game_object o = gun(ctx);
    const motion_record motion(ctx, o.motion());
    const s32 at[3] = {o.position_x(), o.position_y(), o.position_z()};
    for (u32 i = 0; i < 3; ++i) {
        const s32 d = at[i] - motion.whole_position(i);
        if ((s16)(d < 0 ? -d : d) > still_limit) return moving;
    }
    return still;
}

// Returns 1 for each call that shoots and 0 once when the burst is used up, refilling it without a
// shot. A burst of 3 answers 1, 1, 1, 0 and then starts over.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xdb14, rotating_gun_fire, () -> u32) {
    charge(ctx, 20);
    const game_object o = gun(ctx);
    const rotating_gun_block b = block_of(ctx, o);
    const s16 left = b.burst();
    if (left <= 0) {
        b.set_burst(burst_length);
        return 0;
    }
    b.set_burst((s16)(left - 1));
    const skeleton_record s = skeleton_of(ctx, o);
    barrel_fire(ctx, b, s, 0, muzzle_1_point);
    barrel_fire(ctx, b, s, 1, muzzle_2_point);
    return 1;
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0xdd2c, rotating_gun_shot,
                       (gte_matrix barrel, short_vector start, short_vector end, u32 first_barrel) -> void) {
    charge(ctx, 60);
    const game_object o = gun(ctx);
    const rotating_gun_block b = block_of(ctx, o);
    // Column 2 is the barrel's z axis, where 4096 stands for 1. An axis-aligned barrel therefore
    // reaches 4096 * reach >> 9, or 8 * reach units.
    for (u32 i = 0; i < 3; ++i) end.set_v(i, (s16)(start.v(i) + ((barrel.at_rc(i, 2) * reach) >> 9)));
    const collision_result r = common_collision_result(ctx);
    u32 target = 0;
    if (call<ray_cast_objects>(ctx, start.at, end.at, ray_options, 0u, 0u, o.at, r.at) != 0) {
        // The hit point and object are copied out at once because the wall test below writes to
        // the same shared result record. Shortening the end also limits that test to walls in
        // front of the object.
        for (u32 i = 0; i < 3; ++i) end.set_v(i, r.point(i));
        target = r.object();
    }
    bool wall = false;
    // A wall in front of the object wins.
    if (call<world_query>(ctx, start, end, 0u, world_exclude, 0u, o.at, r) != 0) {
        for (u32 i = 0; i < 3; ++i) end.set_v(i, r.point(i));
        wall = true;
        // Forgetting the object keeps a shot that a wall stopped from doing damage behind it.
        target = 0;
    }
    if (target != 0) {
        // The message is a shared record, so every field that matters to the hit is written again
        // before it is posted.
        const damage_message d = hit_damage_message(ctx);
        d.set_flags(0);
        for (u32 i = 0; i < 3; ++i) d.set_impact(i, end.v(i));
        d.set_info(hit_info);
        d.set_damage(hit_damage);
        d.set_damage_class(0);
        call<object_post_hit>(ctx, o.at, game_object(ctx, target), d);
    } else if (wall) {
        call<particle_group_create>(ctx, particle_template(ctx, shot_impact_particles), 0u, end.at);
    }
    // Drawn for hits and misses alike, and last, because end now holds the place where the shot
    // really stopped.
    call<tracer_place>(ctx, b.tracer(first_barrel == 1 ? 0 : 1), start, end);
}

// Message 1: the entity loses its spawned bit and the object manager
// rescans its zones.
GUEST_OVERLAY_FUNCTION(tovak2b, 0xdf7c, rotating_gun_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 10);
    (void)object, (void)argument;
    // Other messages answer 0 and leave both the entity and the object manager's flags unchanged.
    if (message != 1) return 0;
    entity.set_flags(entity.flags() & ~entity_bits::spawned);
    object_manager_flags.set(ctx, object_manager_flags(ctx) | 1u);
    return 1;
}
