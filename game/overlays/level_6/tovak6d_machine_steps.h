// Level 6d's hovering machine, its per-frame steps and hits: the motion
// state machine, the pose step (its second per-frame handler), the event
// handler with the search for the part a shot entered and the part damage,
// and the arc fields that shield it (creation, update, event, release) with
// the ribbon primitive tables of their meshes.
#pragma once
#include "game/overlays/level_6/tovak6d_machine.h"
#include "game/records/object_event.h"

GUEST_OVERLAY_DECLARE(tovak6d, 0x52c0, hover_machine_pose_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x6794, hover_machine_event_handler, (object_event e) -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x853c, hover_machine_hit_part_find, (object_event e) -> s32);  // -1 none
GUEST_OVERLAY_DECLARE(tovak6d, 0x8b84, hover_machine_part_damage, (s32 part, s32 damage) -> void);

#define QEL_TOVAK6D_STEPS_ROWS                                                                                   \
    hover_machine_pose_update::offset, hover_machine_event_handler::offset, hover_machine_hit_part_find::offset, \
        hover_machine_part_damage::offset

namespace tovak6d_data {
constexpr u32 part_explosion = 0x124f0;
constexpr u32 pose_point = 0x9b94;  // s16 x, y, z in the model's data block: a point in bone 11's space
constexpr u32 turned_matrix = 12;   // the shape matrix that follows the bone-11 point
}  // namespace tovak6d_data
static_assert(image_fits<u32>(tovak6d_image, tovak6d_data::part_explosion));

// The motion state machine and the arc fields with their ribbon tables.
GUEST_OVERLAY_DECLARE(tovak6d, 0x6890, hover_machine_motion, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x8920, ribbon_prims_build_4x6, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x8d24, arc_field_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x8ef4, arc_field_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x9588, arc_field_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x9610, ribbon_prims_build_3x4, () -> void);
GUEST_OVERLAY_DECLARE(tovak6d, 0x96e0, arc_field_event, (object_event e) -> void);

#define QEL_TOVAK6D_MOTION_ROWS                                                                               \
    hover_machine_motion::offset, ribbon_prims_build_4x6::offset, arc_field_create::offset,                   \
        arc_field_update::offset, arc_field_release::offset, ribbon_prims_build_3x4::offset,                  \
        arc_field_event::offset

// Motion flags (+82) the motion step reads and writes.
namespace hover_motion {
constexpr u16 follow_player = 0x2, face_point = 0x4, floor_found = 0x10, on_floor = 0x20, drive = 0x80,
              drive_fast = 0x100, spin = 0x200, approach_point = 0x400, arrived = 0x800;
}
namespace hover_a {
constexpr u32 pitch_aim = 0x1;  // with motion flag aim_pitch: face the point with pitch
}

namespace tovak6d_data {
constexpr u32 motion_jump_table = 0x104, motion_states = 9;
constexpr u32 lift_sound = 0xe78c;
constexpr u32 arc_body_asset = 0x12610, arc_strands_asset = 0x1264c;
constexpr u32 ribbon_table_3x4 = 0x149b8, ribbon_table_4x6 = 0x13648;
constexpr u32 ribbon_records_3x4 = 36, ribbon_records_4x6 = 72;
constexpr u32 arena_entry_size = 16, arena_centre = 4, landing_arena_point = 7;
}  // namespace tovak6d_data
static_assert(image_fits<u32>(tovak6d_image, tovak6d_data::motion_jump_table, tovak6d_data::motion_states) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::arc_strands_asset) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::ribbon_table_3x4, 8 * tovak6d_data::ribbon_records_3x4) &&
              image_fits<u32>(tovak6d_image, tovak6d_data::ribbon_table_4x6, 8 * tovak6d_data::ribbon_records_4x6));

// Arena point i (s32 x, y, z; image data).
inline long_vector tovak6d_arena_point(guest_context& ctx, u32 i) {
    return long_vector(ctx, tovak6d_image.address(tovak6d_data::arena_points + tovak6d_data::arena_entry_size * i));
}
