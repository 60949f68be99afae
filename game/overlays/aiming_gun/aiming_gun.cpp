// The aiming gun's routines: set-up and release, the per-frame start and
// aiming update, the shot, the event and message handlers and the small
// routines its actor script calls.
#include "game/declarations/overlays/aiming_gun/aiming_gun_decl.h"

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/records/actor_record.h"
#include "game/records/aiming_gun_block.h"
#include "game/records/anim_record.h"
#include "game/records/collision_body.h"
#include "game/records/collision_grid.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/entry_table.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_data.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace aiming_gun;

namespace {

// Added to the actor's address at create to give the command word's address, which the block then
// holds. The frame start, the update, the shot and the flag routines all reach the word through
// the block, so create has to run before them.
constexpr u32 command_word_offset = 152;  // actor_record
// Masks of two bits each, which the frame start sets or clears together.
constexpr u32 culled_skeleton = 0x21, culled_object = 0x10001;
constexpr u32 bone_driven = 0x40;         // the class sets the bone's matrix

game_object gun(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
aiming_gun_block block_of(guest_context& ctx, const game_object& o) { return aiming_gun_block(ctx, o.private_block()); }
u8 variant_of(guest_context& ctx, const game_object& o) { return entity_record(ctx, o.entity()).variant(); }
u32 command_word(guest_context& ctx, const aiming_gun_block& b) { return guest_read32(ctx, b.command_word()); }
void set_command_word(guest_context& ctx, const aiming_gun_block& b, u32 v) { guest_write32(ctx, b.command_word(), v); }
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}
// A view of the bone in place, not a copy, so writes through it change the skeleton.
bone_record bone(guest_context& ctx, const skeleton_record& s, u32 index) {
    return bone_record(ctx, s.bones() + bone_record::record_size * index);
}

// The game's shared random step.
u32 random_next(guest_context& ctx) {
    // The whole 32-bit state is stored, but only bits 16 to 30 are returned, giving 0 to 32767.
    // The seed is shared, so an extra draw here shifts the sequence for its other users.
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (seed >> 16) & 0x7fff;
}

// A point of the model data through a bone's matrix (rotation, then translation).
void muzzle_point_of(guest_context& ctx, const skeleton_record& s, u32 bone_index, u32 point, const short_vector& out) {
    // This overwrites the GTE's rotation and translation, so a caller that has its own matrix
    // loaded must load it again afterwards.
    const gte_matrix m = bone(ctx, s, bone_index).world();
    gte_set_rotation(ctx, m);
    gte_set_translation(ctx, m);
    // The point is a byte offset from the model header, not an index.
    const short_vector p(ctx, s.model_header() + point);
    gte_write_data(ctx, gte_vxy0, p.xy_word());
    gte_write_data(ctx, gte_vz0, p.z_word());
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)gte_read_data(ctx, gte_ir1 + (int)i));
}

// Any variant other than 0 takes entry 1, so the muzzle and shot tables are indexed only with 0 or
// 1, even for a variant such as 5 that create gives no head.
u32 variant_index(u8 variant) { return variant == 0 ? 0 : 1; }

// Sets a flags word's bits on or off.
void set_bits(guest_context& ctx, u32 address, u32 bits, bool on) {
    // The other bits of the word are kept. Callers use this on a bone's first word and on the word
    // 12 bytes into a mesh instance.
    const u32 v = guest_read32(ctx, address);
    guest_write32(ctx, address, on ? v | bits : v & ~bits);
}

// The sight test's muzzle point and answer word.
struct sight_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + 4;
    GUEST_SUBRECORD(short_vector, muzzle, 16);
    GUEST_FIELD(u32, result, 24);
    using guest_record::guest_record;
};

// A shot's muzzle point, its end and the muzzle point as words.
struct shot_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size + long_vector::record_size;
    GUEST_SUBRECORD(short_vector, muzzle, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    GUEST_SUBRECORD(long_vector, muzzle_long, 32);
    using guest_record::guest_record;
};

}  // namespace

// Variants 0 and 1 get head bones and a bound animation, and variant 0 also gets two extra meshes.
// The flashes, tracer, counters and collision size are set for every variant. Above variant 1 the
// bone fields are not written here, and the update does no aiming while either of them is 0.
void aiming_gun_create(guest_context& ctx, const aiming_gun_layout& l) {
    const game_object o = gun(ctx);
    const aiming_gun_block b = block_of(ctx, o);
    b.set_command_word(o.actor() + command_word_offset);
    const u8 variant = variant_of(ctx, o);
    if (variant <= 1) {
        const skeleton_record s = skeleton_of(ctx, o);
        // The block keeps the bones' addresses, not their indices, so the update can reach their
        // flags and matrices directly.
        b.set_yaw_bone(bone(ctx, s, yaw_bone[variant]).at);
        b.set_pitch_bone(bone(ctx, s, pitch_bone[variant]).at);
        // The address of the head bone's world matrix is handed on, not its values, so the entry
        // table refers to the live matrix. The extra meshes are created on the same address.
        const u32 head = bone(ctx, s, head_bone[variant]).world().at;
        entry_table(ctx, o.entry_table()).set_aim_matrix(head);
        // The bound parts keep reading their time word: the executable's
        // zero words hold 0 for as long as the parts stay bound.
        const u32 time_word = zero_vector;
        // The archive entry leads to a resource table, its records to a track base, and the
        // variant's offset from that base to the group bound to the skeleton.
        const u32 entry = call<archive_entry_address>(ctx, group_entry[variant]);
        const u32 base = track_set_record(ctx, resource_table(ctx, entry).records()).tracks();
        call<model_parts_bind>(ctx, s, base + group_offset[variant], 0u, time_word, 0u, 0);
        call<model_animate_parts>(ctx, s.at);
        if (variant == 1) {
            // Only bit 1 is cleared, so flags of 7 become 5.
            o.set_object_flags((u8)(o.object_flags() & ~2u));
        } else {
            const u32 assets[2] = {l.image.address(l.asset_a), l.image.address(l.asset_b)};
            u32 made[2] = {0, 0};
            for (u32 i = 0; i < 2; ++i) {
                made[i] = call<mesh_instance_from_asset>(ctx, assets[i], head);
                // The result is stored even when it is 0, because the frame start and the release
                // use 0 to tell that there is no mesh.
                if (i == 0) b.set_extra_mesh_a(made[i]); else b.set_extra_mesh_b(made[i]);
                if (made[i] == 0) {
                    log_printf("aiming gun: no mesh instance for extra mesh %u, left out\n", i);
                    continue;
                }
                const mesh_instance m(ctx, made[i]);
                // The model's own point becomes the translation of the mesh's local matrix, which
                // offsets the mesh from the head. The rest of that matrix stays as it was created.
                const gte_matrix local(ctx, m.local_matrix());
                const short_vector p(ctx, s.model_header() + extra_point[i]);
                for (u32 k = 0; k < 3; ++k) local.set_t(k, p.v(k));
                call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
            }
            for (u32 i = 0; i < 2; ++i)
                if (made[i] != 0) mesh_instance(ctx, made[i]).set_colour_offset(4);
            // The shot plays its sound only when this counter is exactly 0, so the first shot is
            // heard at once.
            b.set_sound_counter(0);
        }
    } else {
        log_printf("aiming gun: variant %u has no head parts; the gun will not aim\n", variant);
    }
    // The creators take the addresses of the block's fields. The frame start and the shot later
    // read the values held there, while the release passes the addresses again.
    call<muzzle_flash_create>(ctx, b.flash_a_address(), b.flash_b_address());
    call<tracer_create>(ctx, b.tracer_address(), (s16)8);
    b.set_shots_left(shots_per_reload);
    b.set_sight_countdown(sight_interval);
    // Sizes 0 and 2 of the first collision primitive's face become 100, and size 1 keeps its
    // value.
    const model_face shape(ctx, collision_prim(ctx, collision_body(ctx, o.collision_body()).prims()).face());
    shape.set_size(0, 100);
    shape.set_size(2, 100);
}

// Each extra mesh field is zeroed after its release, so a second call skips it, as does a gun
// whose mesh was never made.
void aiming_gun_release(guest_context& ctx, const aiming_gun_layout&) {
    const aiming_gun_block b = block_of(ctx, gun(ctx));
    if (b.extra_mesh_a() != 0) {
        call<mesh_instance_release_chain>(ctx, b.extra_mesh_a());
        b.set_extra_mesh_a(0);
    }
    if (b.extra_mesh_b() != 0) {
        call<mesh_instance_release_chain>(ctx, b.extra_mesh_b());
        b.set_extra_mesh_b(0);
    }
    call<mesh_slot_release>(ctx, b.tracer_address());
    call<mesh_slot_pair_release>(ctx, b.flash_a_address(), b.flash_b_address());
}

void aiming_gun_frame_start(guest_context& ctx, const aiming_gun_layout&) {
    const game_object o = gun(ctx);
    const aiming_gun_block b = block_of(ctx, o);
    // The tracer and flashes are hidden at the start of every frame and set up again only by a
    // shot, so this has to run before the update that may fire.
    call<mesh_instance_hide>(ctx, b.tracer());
    call<mesh_instance_pair_hide>(ctx, b.flash_a(), b.flash_b());
    const u32 cell = call<map_cell_lookup>(ctx, o.position_x(), o.position_z());
    o.set_map_cell(cell);
    // Bit 0 of the cell's flags clear means culled. A position without a map cell counts as not
    // culled, so the gun stays visible there.
    const bool culled = cell != 0 && (grid_cell(ctx, cell).flags() & 1) == 0;
    const skeleton_record s = skeleton_of(ctx, o);
    s.set_flags(culled ? s.flags() | culled_skeleton : s.flags() & ~culled_skeleton);
    o.set_flags_d(culled ? o.flags_d() | culled_object : o.flags_d() & ~culled_object);
    // The extra meshes have a hidden bit of their own, so they must be switched along with the
    // skeleton, in both directions.
    for (u32 m : {b.extra_mesh_a(), b.extra_mesh_b()})
        if (m != 0) set_bits(ctx, m + 12, mesh_instance_bits::hidden, culled);
    if (b.sound_counter() > 0) b.set_sound_counter((s16)(b.sound_counter() - 1));
    const u32 w = command_word(ctx, b);
    // A request is used up once and turned into a running burst with a timer of 12 to 23. A draw
    // of 30, for example, gives 12 + 30 % 12 = 18. The timer is counted down by shots, not by
    // frames.
    if (w & aiming_gun_bits::burst_request) {
        set_command_word(ctx, b, w & ~aiming_gun_bits::burst_request);
        b.set_burst_timer((s16)(12 + random_next(ctx) % 12));
        set_command_word(ctx, b, command_word(ctx, b) | aiming_gun_bits::burst_running);
    }
}

void aiming_gun_update(guest_context& ctx, const aiming_gun_layout& l) {
    // The animation runs before the aiming, so the head matrices written below are the last ones
    // this routine leaves in the bones.
    call<object_animate>(ctx);
    const game_object o = gun(ctx);
    const aiming_gun_block b = block_of(ctx, o);
    // This counts down with or without a target, so after a long enough pause the first aimed
    // frame tests the sight at once.
    b.set_sight_countdown((s16)(b.sight_countdown() - 1));
    const actor_record actor(ctx, o.actor());
    const u8 variant = variant_of(ctx, o);
    const bool has_head = b.yaw_bone() != 0 && b.pitch_bone() != 0;
    // Without a target or the track bit the gun loses its sight flag, and both bones are given
    // back to the animation by clearing their driven bit.
    if (actor.target() == 0 || (command_word(ctx, b) & aiming_gun_bits::track) == 0) {
        set_command_word(ctx, b, command_word(ctx, b) & ~aiming_gun_bits::in_sight);
        if (b.yaw_bone() != 0) set_bits(ctx, b.yaw_bone(), bone_driven, false);
        if (b.pitch_bone() != 0) set_bits(ctx, b.pitch_bone(), bone_driven, false);
    } else if (has_head) {
        // These work areas lie at fixed places in the overlay image and are shared by all guns
        // that use this layout. They are filled anew in each call, so nothing may be kept in them
        // between calls.
        const short_vector yaw_angles(ctx, l.image.address(l.yaw_angles()));
        const short_vector pitch_angles(ctx, l.image.address(l.pitch_angles()));
        const short_vector direction(ctx, l.image.address(l.direction()));
        const gte_matrix yaw_matrix(ctx, l.image.address(l.yaw_matrix()));
        const gte_matrix pitch_matrix(ctx, l.image.address(l.pitch_matrix()));
        yaw_angles.set_x(0), yaw_angles.set_y((s16)yaw_base), yaw_angles.set_z(0);
        pitch_angles.set_x(0), pitch_angles.set_y(0), pitch_angles.set_z(0);
        bool aimed = true;
        const game_object target(ctx, actor.target());
        // The aim goes to a past position of the target, and the sight test below is given the
        // same history depth. The two must stay equal, or the test would judge a different point
        // from the one aimed at.
        const u32 past = call<object_past_position>(ctx, target, history_depth);
        call<angles_toward_point_short>(ctx, short_vector(ctx, past), short_vector(ctx, o.aim_point_address(0)), direction, 1u);

        // The offset is the target's direction less the gun's own yaw, subtracted unsigned so that
        // it wraps. Both clamps are handed the aimed flag, and the sight test runs only if it is
        // still true after them.
        const s32 d = yaw_offset_clamp((u32)direction.y() - (u32)motion_record(ctx, o.motion()).yaw(), aimed);
        yaw_angles.set_y((s16)(yaw_base + d));
        call<rotation_from_angles>(ctx, yaw_angles, yaw_matrix);
        const skeleton_record s = skeleton_of(ctx, o);
        set_bits(ctx, b.yaw_bone(), bone_driven, true);
        // The yaw bone has to take its matrix here, because the multiplication below changes the
        // matrix that is passed.
        call<anim_part_matrix>(ctx, s.at, yaw_bone[variant], yaw_matrix.at, bone_record(ctx, b.yaw_bone()).world().at);

        const s32 p = pitch_clamp(direction.x(), aimed);
        pitch_angles.set_x((s16)(0 - p));
        call<rotation_from_angles>(ctx, pitch_angles, pitch_matrix);
        // The combined yaw and pitch is left in the yaw matrix, which is what the pitch bone is
        // then built from.
        call<matrix_multiply>(ctx, yaw_matrix, pitch_matrix);
        set_bits(ctx, b.pitch_bone(), bone_driven, true);
        call<anim_part_matrix>(ctx, s.at, pitch_bone[variant], yaw_matrix.at, bone_record(ctx, b.pitch_bone()).world().at);

        // The sight flag holds its last answer between tests. When the countdown has run out but
        // the aim was not reached, the flag is cleared and the countdown is not restarted, so the
        // next frame tries again.
        if (b.sight_countdown() <= 0) {
            set_command_word(ctx, b, command_word(ctx, b) & ~aiming_gun_bits::in_sight);
            if (aimed) {
                guest_frame_of<sight_frame> frame(ctx);
                const short_vector muzzle = frame->muzzle();
                const u32 result = frame->result_address();
                // Cleared first, so that an answer other than 0 can only come from this test.
                frame->set_result(0);
                const u32 v = variant_index(variant);
                muzzle_point_of(ctx, s, muzzle_bone[v], muzzle_point[v], muzzle);
                call<object_sight_test>(ctx, target, o.at, muzzle, history_depth, result, 0u);
                b.set_sight_countdown(sight_interval);
                if (frame->result() != 0)
                    set_command_word(ctx, b, command_word(ctx, b) | aiming_gun_bits::in_sight);
            }
        }
    }
    // This stands outside the aiming branches, so a requested shot is fired even without a target.
    // Coming last, it uses the bone matrices as this frame's aiming left them.
    if (command_word(ctx, b) & aiming_gun_bits::fire) gun_fire_shot(ctx, l);
}

// The shot runs a line from the muzzle along the barrel, shortens it to the first object and then
// to any wall before that object. It then posts damage or makes impact particles, and shows the
// tracer and flash. Clearing the fire bit at the end makes one request give one shot.
void gun_fire_shot(guest_context& ctx, const aiming_gun_layout&) {
    const game_object o = gun(ctx);
    const aiming_gun_block b = block_of(ctx, o);
    const u32 v = variant_index(variant_of(ctx, o));
    const skeleton_record s = skeleton_of(ctx, o);
    const bone_record muzzle_bone_record = bone(ctx, s, muzzle_bone[v]);
    guest_frame_of<shot_frame> frame(ctx);
    const short_vector muzzle = frame->muzzle();
    const short_vector end = frame->end();
    const long_vector muzzle_long = frame->muzzle_long();
    muzzle_point_of(ctx, s, muzzle_bone[v], muzzle_point[v], muzzle);

    // The used-up bit is set only by the shot that brings the count to exactly 0. Further shots
    // take the count below 0 without setting it again.
    b.set_shots_left((s16)(b.shots_left() - 1));
    if (b.shots_left() == 0) set_command_word(ctx, b, command_word(ctx, b) | aiming_gun_bits::shots_used_up);
    // The timer is tested before it is lowered, so a burst lasts one shot longer than its timer.
    // From 12, the twelfth shot brings it to 0 and the thirteenth clears the running bit.
    if (b.burst_timer() <= 0) set_command_word(ctx, b, command_word(ctx, b) & ~aiming_gun_bits::burst_running);
    b.set_burst_timer((s16)(b.burst_timer() - 1));

    const gte_matrix m = muzzle_bone_record.world();
    // Elements 2, 5 and 8 are the matrix's third column, the bone's z axis. An element of 4096,
    // which is 1.0 in GTE fixed point, moves the end by 4096 * barrel_scale / 512, or 8 times
    // barrel_scale.
    for (u32 i = 0; i < 3; ++i) end.set_v(i, (s16)(muzzle.v(i) + ((s32)m.m(3 * i + 2) * (s32)barrel_scale >> 9)));

    // The frame start lowers this counter by one a frame, so rapid fire repeats the sound at
    // intervals instead of on every shot.
    if (b.sound_counter() == 0) {
        call<sound_play>(ctx, shot_sound[v], 0u, o.position_address(), 0u, 0);
        b.set_sound_counter((s16)shot_sound_interval);
    }
    // Both queries write to this one record, so the object and its hit point are copied out before
    // the world query runs.
    const collision_result result = common_collision_result(ctx);
    u32 struck = 0;
    if (call<ray_cast_objects>(ctx, muzzle.at, end.at, object_prim_mask, 0u, 0u, o.at,
                               result.at) != 0) {
        for (u32 i = 0; i < 3; ++i) end.set_v(i, result.point(i));
        struck = result.object();
    }
    bool world_hit = false;
    // The line now ends at the object hit, if there was one. A world hit on this shorter line
    // therefore lies in front of the object, which is then no longer struck.
    if (call<world_query>(ctx, muzzle, end, 0u, world_exclude_mask, 0u, o.at, result) != 0) {
        world_hit = true;
        for (u32 i = 0; i < 3; ++i) end.set_v(i, result.point(i));
        struck = 0;
    }
    // Particles appear only where the world stopped the shot. A struck object gets a damage
    // message instead, and a miss leaves just the tracer at full length.
    if (struck == 0 && world_hit) {
        call<particle_group_create>(ctx, particle_template(ctx, impact_particles), 0u, end.at);
    } else if (struck != 0) {
        // The message is a common record, so the fields used here are filled in again for each hit
        // before it is posted.
        const damage_message hit = hit_damage_message(ctx);
        hit.set_flags(0);
        hit.set_damage(shot_damage[v]);
        hit.set_damage_class(0);
        hit.set_info(1);
        hit.set_impact_xy(end.xy_word());
        hit.set_impact_z((u16)end.z());
        call<object_post_hit>(ctx, o.at, game_object(ctx, struck), hit);
    }
    call<tracer_place>(ctx, b.tracer(), muzzle, end);
    // The flash takes its position as words, so the 16-bit muzzle point is widened first.
    for (u32 i = 0; i < 3; ++i) muzzle_long.set_v(i, muzzle.v(i));
    call<muzzle_flash_show>(ctx, b.flash_a(), b.flash_b(), m, muzzle_long, (s16)4096);
    set_command_word(ctx, b, command_word(ctx, b) & ~aiming_gun_bits::fire);
}

aiming_gun::hit_reaction aiming_gun_hit_reaction(guest_context& ctx, const aiming_gun_layout& l, u32 damage_class) {
    // The subtraction is unsigned, so classes 0 to 2 wrap to huge values and are silent, like
    // those from 19 up. Class 5 gives 2 and reads the word 8 bytes into the table.
    const u32 c = damage_class - 3;
    if (c >= 16) return hit_reaction::silent;
    if (l.hit_classes == 0) return hit_reaction::unknown;
    const u32 word = guest_read32(ctx, l.image.address(l.hit_classes + 4 * c));
    // The table word is an address that is matched against the three known cases. The position of
    // the match is the reaction itself, so hit_cases must keep the order of the enum. A case of 0
    // is skipped.
    for (u32 i = 0; i < 3; ++i)
        if (l.hit_cases[i] != 0 && word == l.image.address(l.hit_cases[i])) return (hit_reaction)i;
    return hit_reaction::unknown;
}

// A hit picks a sound and, for variant 0, is checked against the weak point. Every event then goes
// to the default handler, which comes last so that it receives the hit flags as changed here.
void aiming_gun_event(guest_context& ctx, const aiming_gun_layout& l, const object_event& e) {
    const game_object o = gun(ctx);
    // Hits with flag 8 set skip both the sound and the weak point check.
    if (e.type() == event_type::hit && (e.hit_flags() & 8) == 0) {
        const u8 variant = variant_of(ctx, o);
        s32 sound = -1;
        if (variant != 0) {
            // One of sounds 172 to 174.
            sound = 172 + (s32)(random_next(ctx) % 3);
        } else {
            switch (aiming_gun_hit_reaction(ctx, l, (u8)e.value_high())) {
                case hit_reaction::sound_54: sound = 54; break;
                case hit_reaction::sound_52_or_53: sound = 52 + (s32)(random_next(ctx) & 1); break;
                case hit_reaction::silent: break;
                case hit_reaction::unknown:
                    log_printf("aiming gun: hit class %u has no known reaction; no sound\n", (u8)e.value_high());
                    break;
            }
        }
        if (sound >= 0) call<sound_play>(ctx, (u32)sound, 0u, o.position_address(), 0u, 0);
        if (variant == 0) {
            const gte_matrix head = bone(ctx, skeleton_of(ctx, o), weak_point_bone).world();
            // The impact's x and y are packed in one word, x in the low half. The cast to 16 bits
            // drops the upper half and restores the sign: 0xfff0 less 16 gives 0xffe0, or -32.
            const s32 dx = (s16)(e.first_xy() - (u32)head.t(0));
            // The centre of the weak point is the bone's position with weak_point_raise taken off
            // its y.
            const s32 dy = (s16)((e.first_xy() >> 16) - (u32)(head.t(1) - weak_point_raise));
            const s32 dz = (s16)(e.first_z() - (u32)head.t(2));
            const u32 d = call<fixed_sqrt>(ctx, dx * dx + dy * dy + dz * dz);
            // Only a distance strictly below the radius marks the hit, by adding bit 0x10 to its
            // flags.
            if ((s32)d < weak_point_radius) e.set_hit_flags(e.hit_flags() | 0x10);
        }
    }
    call<object_event_default>(ctx, e);
}

u32 aiming_gun_flag_toggle(guest_context& ctx, const aiming_gun_layout&, u32 bit) {
    const aiming_gun_block b = block_of(ctx, gun(ctx));
    // The bit number is taken modulo 32, so 33 acts on bit 1. The value returned is the bit's
    // state after the change.
    const u32 mask = 1u << (bit & 31), w = command_word(ctx, b);
    set_command_word(ctx, b, w ^ mask);
    return (w & mask) ? 0 : 1;
}

u32 aiming_gun_flag_test(guest_context& ctx, const aiming_gun_layout&, u32 bit) {
    return (command_word(ctx, block_of(ctx, gun(ctx))) >> (bit & 31)) & 1;
}

void aiming_gun_reload(guest_context& ctx, const aiming_gun_layout&) {
    // Only the count is refilled. The used-up bit in the command word stays as it is.
    block_of(ctx, gun(ctx)).set_shots_left(shots_per_reload);
}

u32 gun_target_far(guest_context& ctx, const gun_range_layout& l) {
    const game_object o = gun(ctx);
    const u32 target_at = actor_record(ctx, o.actor()).target();
    // No target counts as out of range.
    if (target_at == 0) return 1;
    const game_object t(ctx, target_at);
    s32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        // Squares are compared, so no root is needed. Differences of 300, 0 and 400 give 250000,
        // which is far only if the layout's squared range is smaller; an equal distance is still
        // in range.
        const s32 d = (s16)(o.centre(i) - t.centre(i));
        sum += d * d;
    }
    return sum > l.range_squared ? 1 : 0;
}

u32 aiming_gun_target_far(guest_context& ctx, const aiming_gun_layout& l) { return gun_target_far(ctx, l.range()); }

// The return value is 1 for a message that was handled and 0 otherwise. Messages 1 and 3 answer 1
// even without an object, while message 2 then answers 0.
u32 aiming_gun_message(guest_context& ctx, const aiming_gun_layout&, const entity_record& entity, u32 object,
                       s32 message, u32 argument) {
    const game_object o(ctx, object);
    switch (message) {
        case 0:
            entity.set_flags(entity.flags() & ~entity_bits::spawned);
            object_manager_flags.set(ctx, object_manager_flags(ctx) | 1);
            return 1;
        case 1:
            // The argument is added as raw flag bits together with 0x4000000; bits already set
            // stay set.
            if (object != 0) o.set_flags_e(o.flags_e() | argument | 0x4000000);
            return 1;
        case 2:
            if (object == 0) return 0;
            // Here the argument is only a yes or no that replaces bit 0.
            o.set_flags_c((o.flags_c() & ~1u) | (argument != 0 ? 1 : 0));
            return 1;
        case 3:
            if (object != 0) o.set_flags_e(o.flags_e() | 0x40000);
            return 1;
        default:
            return 0;
    }
}

u32 aiming_gun_is_variant_1(guest_context& ctx, const aiming_gun_layout&) {
    // This tests for exactly 1, unlike variant_index: a variant of 2 shoots with entry 1 but
    // answers 0 here.
    return variant_of(ctx, gun(ctx)) == 1 ? 1 : 0;
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_AIMING_GUN_ROW_BODIES(ov, first)                                                                     \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, aiming_gun_release_##ov, () -> void) {                        \
        aiming_gun_release(ctx, aiming_gun_in_##ov);                                                             \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + frame_start_at, aiming_gun_frame_start_##ov, () -> void) {                \
        aiming_gun_frame_start(ctx, aiming_gun_in_##ov);                                                         \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + shot_at, gun_fire_shot_##ov, () -> void) { gun_fire_shot(ctx, aiming_gun_in_##ov); } \
    GUEST_OVERLAY_FUNCTION(ov, first + toggle_at, aiming_gun_flag_toggle_##ov, (u32 bit) -> u32) {               \
        return aiming_gun_flag_toggle(ctx, aiming_gun_in_##ov, bit);                                             \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + test_at, aiming_gun_flag_test_##ov, (u32 bit) -> u32) {                   \
        return aiming_gun_flag_test(ctx, aiming_gun_in_##ov, bit);                                               \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + reload_at, aiming_gun_reload_##ov, () -> void) {                          \
        aiming_gun_reload(ctx, aiming_gun_in_##ov);                                                              \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + range_at, aiming_gun_target_far_##ov, () -> u32) {                        \
        return aiming_gun_target_far(ctx, aiming_gun_in_##ov);                                                   \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + message_at, aiming_gun_message_##ov,                                      \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {               \
        return aiming_gun_message(ctx, aiming_gun_in_##ov, entity, object, message, argument);                   \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + variant_at, aiming_gun_is_variant_1_##ov, () -> u32) {                    \
        return aiming_gun_is_variant_1(ctx, aiming_gun_in_##ov);                                                 \
    }
// Each image gets its own set of these functions, placed at fixed offsets from its first address
// and bound to its own layout. Create and update are not in the set and are defined separately
// below.
QEL_AIMING_GUN_IMAGES(QEL_AIMING_GUN_ROW_BODIES)
#undef QEL_AIMING_GUN_ROW_BODIES

GUEST_OVERLAY_FUNCTION(tovak1, 0xbb38, aiming_gun_create_tovak1, () -> void) {
    aiming_gun_create(ctx, aiming_gun_in_tovak1);
}
// The offset counts from 0xbb38, the address of this image's create function.
GUEST_OVERLAY_FUNCTION(tovak1, 0xbb38 + update_at, aiming_gun_update_tovak1, () -> void) {
    aiming_gun_update(ctx, aiming_gun_in_tovak1);
}

// This uses the same distance test as the other guns but passes a range layout of its own.
GUEST_OVERLAY_FUNCTION(ti, 0x12754, aiming_gun_b_target_far_ti, () -> u32) {
    return gun_target_far(ctx, aiming_gun_b_range_in_ti);
}
