// The entity group spawner of level 3a: a spawner object holds one level
// entity and releases it in front of itself. Its lid opens and closes
// through 30 degrees over 30 frames with a sound, it can toggle two of its
// collision primitives, and level code asks whether enough members of the
// held entity's group are about. The level data names the routines; each
// works on the current object. (The copies of levels 3d, 3g and 5a stay the
// images' code.)
#pragma once
#include "game/declarations/overlays/image_layout.h"

GUEST_OVERLAY_DECLARE(tovak3a, 0x6390, spawner_lid_open_step, () -> u32);
GUEST_OVERLAY_DECLARE(tovak3a, 0x6470, spawner_lid_close_step, () -> u32);
GUEST_OVERLAY_DECLARE(tovak3a, 0x6548, spawner_primitive_toggle, (u32 which) -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x65a8, spawner_release, () -> u32);
GUEST_OVERLAY_DECLARE(tovak3a, 0x6768, spawner_group_ready, (u32 id, u32 required) -> u32);

#define QEL_GROUP_SPAWNER_ROWS                                                                    \
    spawner_lid_open_step::offset, spawner_lid_close_step::offset, spawner_primitive_toggle::offset, \
        spawner_release::offset, spawner_group_ready::offset

namespace group_spawner {
constexpr s16 lid_frames = 30;
constexpr s32 lid_half_turn = 2048;
constexpr s32 lid_open_angle = 341;     // about 30 degrees
constexpr u32 lid_sound = 215;
constexpr u32 release_offset = 0x41c;   // three s16 in the spawner's frame (level data)
constexpr u16 first_prim_toggle = 0x8, second_prim_toggle = 0x108;
constexpr u16 body_changed = 0x8000;
constexpr u32 entity_placed = 0x8;      // entity flags +40
constexpr u32 object_marked = 0x4000000;
constexpr u32 lookup_dying_too = 4;
constexpr u32 counts_apart = 0x2;       // entity word +52: members counted apart join the count
// The lid's angle for a counter value: (341 x (4096 - cos (c x 2048 / 30))) >> 13.
}  // namespace group_spawner
static_assert(image_fits<s16>(tovak3a_image, group_spawner::release_offset, 3));
