// The charged shot's impacts: a hit of weapon 3 scaled by the charge level on
// each object it passes through, and sparks, a burst on the wall, a sound,
// a camera shake and a rumble that grow with the level. The impact meshes
// take their life and animation values from descriptors that are rewritten
// before every spawn.
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/charge_gun.h"
#include "game/declarations/main/world/world.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/weapon_damage_row.h"
#include "game/records/weapon_definition.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {

// Turns what the shot runs into into damage, visuals and feedback. An object hit posts a damage
// message, and a wall hit adds a burst turned to the surface normal; both also throw sparks and
// end in the same feedback routine. The two spawners share a pair of helpers and must patch before
// they create, because the descriptors are shared between spawns and still hold the previous
// level's values. Failing to get a mesh costs only that visual, since damage, sound and shake do
// not depend on it.
constexpr u32 charged_damage_column = 1;
constexpr s16 spark_depth_bias = -48, burst_depth_bias = -256;
constexpr s32 spark_jitter = 32;

// Advances the same seed that the ring and shot code draw from, so adding or dropping a draw here
// shifts the values they get afterwards. Bits 16 to 30 are returned, which gives 0 to 32767.
u32 random_next(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (seed >> 16) & 0x7fff;
}

// The level's values in the animation template and the mesh's life, in the
// order the spawn reads them.
void patch_impact(guest_context& ctx, u32 mesh, u32 anim, s32 level, s32 fog_base, s32 fog_step, s32 scale_base,
                  s32 scale_step) {
    // For the spark at level 15 this gives a first fog value of 3968 - 128 * 15 = 2048, a second
    // scale of 5 * 15 + 21 = 96 and a duration of 16; at level 1 the values are 3840, 26 and 2.
    const mesh_anim_descriptor a(ctx, anim);
    a.set_fog_first((s16)(fog_base - fog_step * level));
    a.set_scale_second((s16)(scale_step * level + scale_base));
    mesh_descriptor(ctx, mesh).set_duration(level + 1);
}

// A hex-shaped impact mesh in the level's view, or 0.
u32 impact_mesh(guest_context& ctx, u32 descriptor, s16 depth_bias) {
    const u32 m = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, descriptor), 0u);
    if (m == 0) return 0;  // the mesh pool is full: this impact goes without it
    const mesh_instance mi(ctx, m);
    call<mesh_instance_use_hex_shape>(ctx, mi);
    call<mesh_instance_attach>(ctx, mi, render_view(ctx, main_view(ctx)), 0);
    mi.set_depth_bias(depth_bias);
    return m;
}

}  // namespace

GUEST_FUNCTION(0x8007b2f0, charge_shot_hit_object, (charge_shot shot, s32 level, u32 direction) -> void) {
    charge(ctx, 40);
    (void)direction;
    const s32 l = (s16)level;
    const game_object target(ctx, shot.struck());
    const weapon_damage_row row =
        table_entry<weapon_damage_row>(ctx, weapon_table(ctx, charge_gun_weapon).damage_rows(), charged_damage_column);
    const damage_message m = hit_damage_message(ctx);
    m.set_flags(0);
    const u32 d = row.amount();
    // Only the low 12 bits are scaled, by level / 15 rounded down, while the top four bits pass
    // through unchanged. An amount of 0x1064 at level 6 becomes 6 * 100 / 15 = 40, stored as
    // 0x1028; level 15 keeps the full amount.
    m.set_damage((u16)((d & 0xf000) | ((u32)guest_sdiv(l * (s32)(d & 0xfff), 15).quot & 0xfff)));
    m.set_info((u16)charge_gun_weapon);
    m.set_damage_class(row.damage_class());
    m.set_impact_xy(shot.struck_point().xy_word());
    m.set_impact_z((u16)shot.struck_point().z());
    call<object_post_hit>(ctx, current_object(ctx), target, m);
    call<charge_spark_spawn>(ctx, l, shot.struck_point());
    call<charge_impact_feedback>(ctx, l, long_vector(ctx, target.position_address(0)));
}

GUEST_FUNCTION(0x8007b3cc, charge_shot_hit_world, (s32 level, short_vector point, short_vector normal) -> void) {
    charge(ctx, 40);
    const s32 l = (s16)level;
    call<charge_spark_spawn>(ctx, l, point);
    const gte_matrix place(ctx, charge_scratch_matrix);
    // The translation written next also serves as the sound position below, passed by address, so
    // the scratch matrix has to keep its contents until the feedback call.
    call<matrix_from_direction>(ctx, place, normal);
    for (u32 i = 0; i < 3; ++i) place.set_t(i, point.v(i));
    call<charge_burst_spawn>(ctx, l, place);
    call<charge_impact_feedback>(ctx, l, long_vector(ctx, place.t_address(0)));
}

GUEST_FUNCTION(0x8007af60, charge_spark_spawn, (s32 level, short_vector point) -> void) {
    charge(ctx, 40);
    patch_impact(ctx, charge_spark_mesh, charge_spark_anim, (s16)level, 3968, 128, 21, 5);
    const u32 m = impact_mesh(ctx, charge_spark_mesh, spark_depth_bias);
    if (m == 0) return;
    const gte_matrix local(ctx, mesh_instance(ctx, m).local_matrix());
    // Each axis takes its own draw modulo 65, less 32, so the offset lies between -32 and 32; a
    // draw of 100 leaves 35 and moves the spark by 3.
    for (u32 i = 0; i < 3; ++i)
        local.set_t(i, point.v(i) + (s32)(random_next(ctx) % (2 * spark_jitter + 1)) - spark_jitter);
}

GUEST_FUNCTION(0x8007b114, charge_burst_spawn, (s32 level, gte_matrix placement) -> void) {
    charge(ctx, 40);
    patch_impact(ctx, charge_burst_mesh, charge_burst_anim, (s16)level, 3856, 240, 184, 56);
    const u32 m = impact_mesh(ctx, charge_burst_mesh, burst_depth_bias);
    if (m == 0) return;
    const gte_matrix world(ctx, mesh_instance(ctx, m).placement());
    // Four words carry the first eight 16-bit elements of the rotation, two to a word; the ninth
    // is copied on its own.
    for (u32 i = 0; i < 4; ++i) world.set_rotation_word(i, placement.rotation_word(i));
    world.set_m(8, placement.m(8));
    for (u32 i = 0; i < 3; ++i) world.set_t(i, placement.t(i));
}

GUEST_FUNCTION(0x8007b230, charge_impact_feedback, (s32 level, long_vector position) -> void) {
    charge(ctx, 30);
    const s32 l = (s16)level;
    call<sound_play>(ctx, l <= 3 ? charge_small_impact_sound : charge_large_impact_sound, 0u, position.at, 0u, 0);
    // Levels up to 3 get the small sound and nothing more. Levels 4 to 7 shake with amplitude 8, 8
    // to 14 with 16, and only a full 15 reaches 24, each with its own rumble.
    if (l <= 3) return;
    const s32 amplitude = l < 8 ? 8 : l == 15 ? 24 : 16;
    const u32 rumble = l < 8 ? 3 : l == 15 ? 7 : 4;
    call<camera_shake_start>(ctx, 1u, amplitude, 16);
    call<rumble_start>(ctx, rumble, 0u);
}
