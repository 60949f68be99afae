// Level 6d's hovering machine (class `hover_machine`): its record in the
// image data, its creation, collision-shape set-up and release, the small
// services the image's data points at (flag tests and changes, motion-state
// switch, a target near an arena point), the matrix turn toward a point, and
// the four homing projectiles (entity type 174) it brings in and launches.
// The motion, pose and hit steps are in tovak6d_machine_steps.h; the
// per-frame driver, the weapons step and the action step in tovak6d_fight.h.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/gte_matrix.h"
#include "game/records/homing_projectile_block.h"
#include "game/records/hover_machine_record.h"
#include "game/records/long_vector.h"

GUEST_OVERLAY_DECLARE(tovak6d, 0x3f18, hover_machine_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x4538, hover_machine_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x848c, hover_machine_shapes_init, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x86e0, hover_machine_flags_b_test_entry, (u32 index) -> u32);
GUEST_OVERLAY_DECLARE(tovak6d, 0x870c, hover_machine_flags_b_test_bit, (u32 bit) -> u32);
GUEST_OVERLAY_DECLARE(tovak6d, 0x8728, hover_machine_flags_b_change, (u32 clear, u32 set) -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x8748, hover_machine_flags_a_test_bit, (u32 bit) -> u32);
GUEST_OVERLAY_DECLARE(tovak6d, 0x8764, hover_machine_flags_a_change, (u32 clear, u32 set) -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x8780, hover_machine_motion_flags_test, (u32 mask) -> u32);
GUEST_OVERLAY_DECLARE(tovak6d, 0x8798, hover_machine_motion_state_set, (s16 state, u32 clear, u32 set) -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x87e4, hover_machine_target_from_arena, (s32 index) -> void);  // -1, -2: nearest point
GUEST_OVERLAY_DECLARE(tovak6d, 0x8a40, matrix_turn_toward_point, (gte_matrix m, long_vector point) -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x9750, homing_projectile_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x98f8, homing_projectile_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0xaafc, homing_projectile_release, () -> void);

#define QEL_TOVAK6D_MACHINE_ROWS                                                                                  \
    hover_machine_create::offset, hover_machine_release::offset, hover_machine_shapes_init::offset,              \
        hover_machine_flags_b_test_entry::offset, hover_machine_flags_b_test_bit::offset,                         \
        hover_machine_flags_b_change::offset, hover_machine_flags_a_test_bit::offset,                             \
        hover_machine_flags_a_change::offset, hover_machine_motion_flags_test::offset,                            \
        hover_machine_motion_state_set::offset, hover_machine_target_from_arena::offset,                          \
        matrix_turn_toward_point::offset, homing_projectile_create::offset, homing_projectile_update::offset,     \
        homing_projectile_release::offset

namespace tovak6d_data {
constexpr u32 machine_record = 0x1102c;
constexpr u32 seed_phases = 0xd3bc, seed_phase_count = 92;  // 8-byte entries, u16 +6 the phase
constexpr u32 shape_records = 0x11320;  // 12 x 28 bytes
constexpr u32 shape_poses = 0x11470;    // 12 x 8 bytes
constexpr u32 part_table = 0x114d0;     // 12 x 8 bytes
constexpr u32 arena_points = 0x11530;   // 8 x 16 bytes
constexpr u32 flags_b_masks = 0x115b0;
constexpr u32 max_hit_points = 0x12188;
constexpr u32 mesh_assets[3] = {0x1223c, 0x122b8, 0x122f4};
constexpr u32 free_group_template = 0x1233c, bone_group_template = 0x124c0, salvo_group_template = 0x12558;
constexpr u32 item_descriptors[3] = {0x123a0, 0x12440, 0x123b4};
constexpr u32 shape_matrices = 0x163b4;  // 13 x 32 bytes; 12: the bone-11 point
constexpr u32 shapes = 0x16554;          // 12 x 124 bytes
constexpr u32 shape_count = 12;
constexpr u32 launch_sound = 0xe674, impact_sound = 0xe690;
constexpr u32 projectile_refill = 0x1269c;  // u16
constexpr u32 projectile_colour_keys = 0x12714;
}  // namespace tovak6d_data
static_assert(image_fits<u32>(tovak6d_image, tovak6d_data::machine_record, hover_machine_record::record_size / 4) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::seed_phases, 2 * tovak6d_data::seed_phase_count) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::shape_records, 7 * tovak6d_data::shape_count) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::part_table, 2 * tovak6d_data::shape_count) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::arena_points, 4 * 8) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::flags_b_masks) &&
              image_fits<s16>(tovak6d_image, tovak6d_data::max_hit_points) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::salvo_group_template) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::shape_matrices, 8 * 13) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::shapes, 31 * tovak6d_data::shape_count) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::impact_sound) &&
              image_fits<u16>(tovak6d_image, tovak6d_data::projectile_refill) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::projectile_colour_keys));

IMAGE_VARIABLE(s16, tovak6d_machine_max_hit_points, tovak6d_image, tovak6d_data::max_hit_points);
IMAGE_VARIABLE(u16, tovak6d_projectile_refill, tovak6d_image, tovak6d_data::projectile_refill);  // hit points

// The machine's record, through the image's base.
inline hover_machine_record hover_machine(guest_context& ctx) {
    return hover_machine_record(ctx, tovak6d_image.address(tovak6d_data::machine_record));
}
