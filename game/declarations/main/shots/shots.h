// World renderer and shot mechanics.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/shot_record.h"
#include "game/records/short_vector.h"
#include "game/records/world_render_params.h"
#include "runtime/core/guest_function.h"

// Contact bits of object_ground_follow.
namespace ground_contact {
constexpr u32 resolved = 0x1, standing = 0x2, none = 0x4, footing_left = 0x8, spared = 0x10,
              footing_left_b = 0x20, hazard = 0x40, lethal = 0x80;
}

// The world mesh renderer, driven each frame by the world render driver.
GUEST_DECLARE(0x8006be14, status_flags_init, () -> void);
GUEST_DECLARE(0x8006be74, status_flags2_clear, () -> void);  // the second status word becomes 0

// The rotation of one animated part at its model's current time, composed up
// its parent parts, then with `extra` (0 for none) and the model's root
// matrix; only the destination's 3 x 3 is written.
GUEST_DECLARE(0x80069874, anim_part_matrix, (u32 skeleton, u32 part, u32 extra, u32 destination) -> void);
// Motion curves and planar geometry. ease_curve_step: mode 0 slow start, 1
// slow end, 2 both, 3 linear; -> the change from step to step + 1, 16.16.
GUEST_DECLARE(0x80069754, ease_curve_step, (u32 mode, s32 distance, s32 steps, s32 step) -> s32);
// -> the distance from point to the line through on_line along direction (any
// length); the foot point is stored at `foot` unless it is 0.
GUEST_DECLARE(0x80069aec, point_line_distance,
              (short_vector point, short_vector on_line, short_vector direction, u32 foot) -> u32);
// 1 when point has reached or passed end, seen from start on the x-z plane.
GUEST_DECLARE(0x80069ca8, point_passed_xz, (long_vector start, short_vector point, long_vector end) -> u32);
GUEST_DECLARE(0x80069d04, bezier_tangent, (s32 p0, s32 p1, s32 p2, s32 p3, s32 t) -> s32);  // slope at t (0..4096)
GUEST_DECLARE(0x80069db4, catmull_rom_tangent, (s32 p0, s32 p1, s32 p2, s32 p3, s32 t) -> s32);  // slope at t (0..4096)
// 12-bit angle of (x, y) from +y toward +x, -2048..2048; 0 for (0, 0).
GUEST_DECLARE(0x80069e34, angle_from_xy, (s32 x, s32 y) -> s32);
GUEST_DECLARE(0x8006c674, weapon_mode_cancel, () -> void);  // the player's weapon leaves its special mode
GUEST_GLOBAL(world_render_params_record, world_render_params, 0x800f91e4);

GUEST_DECLARE(0x8006be24, status_flags_clear_all, (u32 ignored) -> void);  // callers pass 0

// The status flag word: the held weapon's requests (status_bits::) and the
// blade's combo steps; the second word is only ever cleared.
namespace status_bits {
constexpr u32 primary = 0x1, secondary = 0x2, trail_fade = 0x4, combo_0 = 0x8, combo_1 = 0x10, combo_2 = 0x20;
constexpr u32 combo_any = combo_0 | combo_1 | combo_2;
}  // namespace status_bits
GUEST_GP_GLOBAL(u32, status_flag_word, 1672, 0x800f0298);
GUEST_GP_GLOBAL(u32, status_word_2, 1676, 0x800f029c);
GUEST_DECLARE(0x8006be30, status_flags_clear, (u32 mask) -> u32);  // -> the new word
GUEST_DECLARE(0x8006be48, status_flags_set, (u32 mask) -> u32);    // -> the new word
GUEST_DECLARE(0x8006be60, status_flags_test, (u32 mask) -> u32);   // 1 when any bit of mask is set

// Weapon hits: the weapon's damage row `column` applied to one object, hit at
// `point`; the source is current_object. Only the low 16 bits of weapon and
// column count.
GUEST_DECLARE(0x8006c42c, weapon_hit_apply, (game_object target, short_vector point, u32 weapon, u32 column) -> void);
GUEST_DECLARE(0x8006c5d8, weapon_damage_event_post,
              (game_object target, short_vector point, u32 weapon, u32 column) -> void);
GUEST_DECLARE(0x8006c3c4, aim_target_pick, () -> u32);  // the object the held weapon aims at, or 0
constexpr u32 tally_full = 4096;          // a weapon item's hit tally saturates here
constexpr s16 tally_full_text = 850, tally_full_parameter = 42;

// Shot tracing. weapon_word: weapon | damage column << 16; flags shot_flags::.
// -> 1 the nearest hit is an object, 2 a wall, 0 nothing.
GUEST_DECLARE(0x8006c7ac, shot_trace, (game_object shooter, shot_record shot, u32 weapon_word, u32 flags) -> u32);
GUEST_DECLARE(0x8006cbb4, shot_ray_cast, (game_object shooter, shot_record shot, u32 flags) -> u32);  // no effects
constexpr u32 shot_kinds = 0x548, shot_kinds_wide = 0x148;   // body kinds the object test takes
constexpr u32 shot_world_exclude = 0x4000400;
constexpr u32 shot_impact_particles = 0x800d8f44;           // particle template of a wall hit
constexpr u32 sweep_reachable = 0x40, sweep_skipped = 0x400;  // collision body kind bits

// The player's action countdown (frames since the held weapon last fired).
GUEST_DECLARE(0x8006e15c, player_action_timer_set, (u32 frames) -> void);  // low 16 bits
GUEST_DECLARE(0x8006e170, player_action_timer_clear, () -> void);

// The held weapon (current_object, the player's first child) placed in the hand
// or in front of the scope view; attachment: the record in its private block.
GUEST_DECLARE(0x8006be80, held_weapon_pose_update, (u32 attachment) -> void);
GUEST_DECLARE(0x8006c724, weapon_index_for_object, (u32 object) -> u32);  // object or 0 -> 0..5, 6 none
constexpr u32 weapon_index_none = 6;

// The shared effect shapes: the instance gets the shape's buffers, built by
// the first instance of the run (which also gets the counts).
GUEST_DECLARE(0x8006cd80, mesh_instance_use_polar_shape, (mesh_instance instance) -> void);  // the ribbon
GUEST_DECLARE(0x8006d000, mesh_instance_use_hex_shape, (mesh_instance instance) -> void);    // the disc
// out's rotation: z axis along the unit direction; its translation is kept.
GUEST_DECLARE(0x8006d594, matrix_from_direction, (gte_matrix out, short_vector direction) -> void);
constexpr u32 ribbon_vertices = 0x800f9fe0, ribbon_primitives = 0x800faa48;  // 51 vertices, 32 primitives
constexpr u32 disc_vertices = 0x800fa178, disc_primitives = 0x800fa348;      // 37 vertices, 36 primitives
GUEST_GP_GLOBAL(u32, ribbon_built, 1688, 0x800f02a8);
GUEST_GP_GLOBAL(u32, disc_built, 1692, 0x800f02ac);

// Tracers and muzzle flashes: instances kept in slots (a word holding the
// instance or 0; a creation that failed leaves 0, which every use passes by).
GUEST_DECLARE(0x8006b32c, tracer_create, (u32 slot, s16 y_scale) -> void);
GUEST_DECLARE(0x8006b3fc, tracer_place, (u32 instance, short_vector start, short_vector end) -> void);
GUEST_DECLARE(0x8006b638, mesh_instance_hide, (u32 instance) -> void);
GUEST_DECLARE(0x8006b3c0, mesh_slot_release, (u32 slot) -> void);
GUEST_DECLARE(0x8006bd08, muzzle_flash_create, (u32 first_slot, u32 second_slot) -> void);
// muzzle: the rotation taken; point: the position; base: size, 4096 = 1.0.
GUEST_DECLARE(0x8006b64c, muzzle_flash_show,
              (u32 first, u32 second, gte_matrix muzzle, long_vector point, s16 base) -> void);
GUEST_DECLARE(0x8006bce4, mesh_instance_pair_hide, (u32 first, u32 second) -> void);
GUEST_DECLARE(0x8006bdb4, mesh_slot_pair_release, (u32 first_slot, u32 second_slot) -> void);
