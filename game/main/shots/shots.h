// World renderer and shot mechanics.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/world_render_params.h"
#include "game/main/world/world.h"  // the world renderer's routines
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x80069fc4, floor_under_point_find, (u32 object, u32 point) -> u32);  // object or 0, s32 point or 0 -> floor record or 0
GUEST_IMPORT(0x8006a940, object_world_probe, (u32 object, u32 correction, u32 result) -> u32);  // s16 correction out, result word out -> 1 move by it
GUEST_IMPORT(0x8006b018, contact_pairs_process, (u32 object, u32 push) -> void);  // push: s16 vector
GUEST_IMPORT(0x8006a108, object_ground_follow, (u32 object, u32 position, u32 start, u32 velocity) -> u32);  // s32 position in/out, s16 start -> contact bits

// Contact bits of object_ground_follow.
namespace ground_contact {
constexpr u32 resolved = 0x1, standing = 0x2, none = 0x4, footing_left = 0x8, spared = 0x10,
              footing_left_b = 0x20, hazard = 0x40, lethal = 0x80;
}

// The world mesh renderer, driven each frame by the world render driver.
GUEST_IMPORT(0x8006be14, status_flags_init, () -> void);
GUEST_IMPORT(0x8006be74, status_flags2_clear, () -> void);  // the second status word becomes 0

// Curves used by cutscene channels.
GUEST_IMPORT(0x80069874, anim_part_matrix, (u32 skeleton, u32 part, u32 extra, u32 destination) -> void);  // extra rotation or 0, destination matrix
GUEST_IMPORT(0x80069754, ease_curve_step, (u32 mode, s32 distance, s32 steps, s32 step) -> s32);  // -> this step's change, 16.16
GUEST_IMPORT(0x80069ca8, point_between_xz, (u32 start, u32 point, u32 end) -> u32);  // 1 when point has reached or passed end seen from start
GUEST_IMPORT(0x80069d04, bezier_tangent, (s32 p0, s32 p1, s32 p2, s32 p3, s32 t) -> s32);  // slope at t (0..4096)
GUEST_IMPORT(0x80069db4, catmull_rom_tangent, (s32 p0, s32 p1, s32 p2, s32 p3, s32 t) -> s32);  // slope at t (0..4096)
GUEST_IMPORT(0x80069e34, angle_from_xy, (s32 x, s32 y) -> s32);  // 12-bit angle
GUEST_IMPORT(0x8006c674, weapon_mode_cancel, () -> void);  // the player's weapon leaves its special mode
GUEST_GLOBAL(world_render_params_record, world_render_params, 0x800f91e4);

GUEST_IMPORT(0x8006be24, status_flags_clear_all, (u32) -> void);  // callers pass 0
