// Level 3e's zone current: tied at creation to the first zone of its entity's
// level references that has flag 256, it pushes, while switched on, every
// object of motion type 2, 3 or 5 inside that zone along the zone's third
// row, and keeps a looping sound at the zone's centre. Messages 0 and 1
// switch it on and off, 2 asks whether it is on.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

namespace zone_current {
constexpr u32 sound = 0x12400;  // image data: the sound definition
constexpr u32 zone_type_mask = 16, zone_flag = 256;
constexpr s32 push_factor = 133;
constexpr u32 message_on = 0, message_off = 1, message_query = 2;
constexpr u32 object_walk_limit = 4096;  // a longer live list is broken
}  // namespace zone_current

GUEST_OVERLAY_DECLARE(tovak3e, 0x8700, zone_current_create_tovak3e, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x8748, zone_current_release_tovak3e, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x8798, zone_current_update_tovak3e, () -> void);
GUEST_OVERLAY_DECLARE(tovak3e, 0x8938, zone_current_message_tovak3e,
                      (entity_record entity, u32 object, u32 message) -> u32);

#define QEL_ZONE_CURRENT_ROWS                                                                         \
    zone_current_create_tovak3e::offset, zone_current_release_tovak3e::offset,                        \
        zone_current_update_tovak3e::offset, zone_current_message_tovak3e::offset
