// `shot_record`: one shot's segment (36 bytes, kept by its caller; a
// projectile begins with one): the end and start points, the hit point, the
// squared range of the sphere sweep and the object the segment struck.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/short_vector.h"

namespace shot_flags {
constexpr u32 no_world = 0x1;       // objects only
constexpr u32 wall_effects = 0x4;   // a wall hit also gets impact particles and its surface sound
constexpr u32 shorten = 0x8;        // each hit moves the end point to it
constexpr u32 no_direct_hit = 0x10; // the struck object takes no weapon hit (the sweep still runs)
constexpr u32 wide_kinds = 0x20;    // bodies marked 0x400 are tested too
}  // namespace shot_flags

struct shot_record : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_SUBRECORD(short_vector, end, 0);    // with shot_flags::shorten, the nearest hit
    GUEST_SUBRECORD(short_vector, start, 8);
    GUEST_SUBRECORD(short_vector, hit, 16);   // written on every hit, else left as it was
    GUEST_FIELD(u32, range_squared, 24);      // read by the sphere sweep only
    GUEST_FIELD(u32, owner, 28);              // the shooter, where the owner keeps it here
    GUEST_FIELD(u32, struck, 32);             // game_object of the object test, 0 none
    using guest_record::guest_record;
};
