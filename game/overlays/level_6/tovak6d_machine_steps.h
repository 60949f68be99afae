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
