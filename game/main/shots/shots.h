// World renderer and shot mechanics.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/world_render_params.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x80069fc4, floor_under_point_find, 2);  // a0 object or 0, a1 s32 point or 0 -> floor record or 0
GUEST_IMPORT(0x8006a940, object_world_probe, 3);      // a0 object, a1 s16 correction out, a2 result word out -> 1 move by it
GUEST_IMPORT(0x8006b018, contact_pairs_process, 2);   // a0 object, a1 s16 push vector
GUEST_IMPORT(0x8006a108, object_ground_follow, 4);    // a0 object, a1 s32 position in/out, a2 s16 start, a3 velocity -> contact bits

// Contact bits of object_ground_follow.
namespace ground_contact {
constexpr u32 resolved = 0x1, standing = 0x2, none = 0x4, footing_left = 0x8, spared = 0x10,
              footing_left_b = 0x20, hazard = 0x40, lethal = 0x80;
}
GUEST_IMPORT(0x800675b8, depth_cue_tables_update, 0);  // from the fog range and the depth-cue offset
GUEST_IMPORT(0x800674c8, depth_cue_tables_alloc, 1);   // a0 the world render view
GUEST_IMPORT(0x80067590, depth_cue_tables_free, 0);

// The world mesh renderer, driven each frame by the world render driver.
GUEST_IMPORT(0x800660d8, world_view_setup, 0);           // frustum corners from projection and far distance
GUEST_IMPORT(0x80068448, view_cone_compute, 0);
GUEST_IMPORT(0x80068334, world_height_range_init, 0);    // lowest and highest vertex of the world mesh
GUEST_IMPORT(0x800684c0, world_visible_cells_build, 3);  // a0 view, a1 most, a2 list -> count; marks the cells
GUEST_IMPORT(0x8006769c, world_mesh_draw, 1);            // a0 world mesh
GUEST_IMPORT(0x8006be14, status_flags_init, 0);
GUEST_IMPORT(0x8006be74, status_flags2_clear, 0);     // the second status word becomes 0

// Curves used by cutscene channels.
GUEST_IMPORT(0x80069874, anim_part_matrix, 4);  // a0 skeleton, a1 part, a2 extra rotation, a3 destination matrix
GUEST_IMPORT(0x80069754, ease_curve_step, 4);  // a0 curve, a1 total change, a2 steps, a3 step -> this step's change
GUEST_IMPORT(0x80069ca8, point_between_xz, 3); // a0, a1, a2 points -> 1 when a0 lies between
GUEST_IMPORT(0x80069d04, bezier_tangent, 5);   // four s16 control values, t -> slope
GUEST_IMPORT(0x80069db4, catmull_rom_tangent, 5);  // four s16 control values, t (0..4096) -> slope
GUEST_IMPORT(0x80069e34, angle_from_xy, 2);    // a0 x, a1 y -> 12-bit angle
GUEST_IMPORT(0x8006c674, weapon_mode_cancel, 0);  // the player's weapon leaves its special mode
GUEST_GLOBAL(world_render_params_record, world_render_params, 0x800f91e4);

GUEST_IMPORT(0x8006be24, status_flags_clear_all, 1);  // a0 0
