// `zone`: a 60-byte trigger zone of the level file, the type-4 level table
// items (boxes, spheres, cylinders).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/gte_matrix.h"

// Flags (+48).
namespace zone_bits {
constexpr u16 event = 0x40, warp = 0x80, unlisted = 0x200, path = 0x800, action = 0x2000;
constexpr u16 spawn = 0x8000;  // a spawn zone: its mask selects the zones whose entities live
}
constexpr u32 spawn_mask_excluded = 0x80000000;  // in spawn_mask: the zone adds nothing to the mask

constexpr u16 render_settings_zone = 0x8003;  // code (+50) of a zone that overrides the world render settings

// Effects of a path zone (+52) on the object inside it.
namespace path_effect {
constexpr u32 flags_c = 0xf;        // bits 0x1..0x8 give flags C bits 0x2..0x10
constexpr u32 global_colour = 0x10; // the model takes the global colour (and flags D 0x8)
constexpr u32 zone_colour = 0x20;   // the model takes the zone's colour
}

namespace warp_bits {
constexpr u8 armed = 0x1, zone_cutscene = 0x4, no_cutscene = 0x10;
}

struct zone : guest_record {
    static constexpr u32 record_size = 60;
    GUEST_FIELD(u32, level_ref, 0);   // level_ref of the next item
    GUEST_ARRAY(s16, rotation, 4, 9);
    GUEST_ARRAY(s32, centre, 24, 3);  // also the arrival point of a warp
    GUEST_SUBRECORD(gte_matrix, placement, 4);  // the rotation and the centre as one matrix
    GUEST_FIELD(u16, id, 36);         // bits 0-10 item, 11-15 area
    GUEST_ARRAY(s16, half_extent, 38, 3);
    GUEST_ARRAY(u16, extent, 38, 3);        // box: half extents; cylinder: radius, -, half height; sphere: radius
    GUEST_FIELD(u32, bounding_word, 44);     // bits 8-31: (bounding radius / 16) squared
    GUEST_FIELD(s32, radius_sq, 44);
    GUEST_FIELD(u16, flags, 48);
    GUEST_FIELD(s8, flags_byte, 48);  // negative: the link (+50) is one-way
    GUEST_FIELD(u16, code, 50);
    GUEST_ARRAY(s8, push, 52, 3);     // a warp's push vector
    GUEST_FIELD(u32, spawn_mask, 52); // a spawn zone's mask
    GUEST_FIELD(u32, path_effects, 52);  // a path zone's path_effect:: bits
    GUEST_FIELD(u8, destination_level, 52);  // an event zone of code 0x8000
    GUEST_FIELD(u16, stop_wait_ms, 52);      // a path mover controller's zone (flag 0x4000) of mode (+50) 1
    GUEST_FIELD(u8, render_settings, 52);    // a render settings zone (code 0x8003): its override record
    GUEST_FIELD(u8, warp_flags, 55);
    GUEST_ARRAY(u8, colour, 56, 3);   // red, green, blue of a path zone
    using guest_record::guest_record;
    // The rotation and the centre lie as a gte_matrix at +4.
    u32 matrix() const { return at + 4; }
};
