// `blade_dart`: the dart the hero's blade throws, with the disc shown at the
// throw and the lightning discharge the dart ends in (104 bytes, inside the
// blade_block from +84).
#pragma once
#include "game/records/discharge_set.h"
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"

namespace blade_dart_bits {
constexpr u16 flying = 0x1;    // the dart flies
constexpr u16 at_limit = 0x2;  // the flight reached its limit (kept until the next throw)
}  // namespace blade_dart_bits

struct blade_dart : guest_record {
    static constexpr u32 record_size = 104;
    // Rotation: the flight orientation (its third column, m(2), m(5), m(8), is
    // the flight direction); translation: the launch point.
    GUEST_SUBRECORD(gte_matrix, matrix, 0);
    GUEST_FIELD(u16, limit, 32);                   // 32767 at launch, then the distance to the wall ahead
    GUEST_FIELD(u16, flown, 34);                   // distance flown
    GUEST_FIELD(u16, frames, 36);                  // flight frames
    GUEST_FIELD(u16, flags, 38);                   // blade_dart_bits::
    GUEST_FIELD(u32, mesh, 40);                    // mesh_instance; its instance matrix places the dart
    GUEST_FIELD(u32, disc_mesh, 44);               // mesh_instance shown at the throw
    GUEST_SUBRECORD(discharge_set, discharge, 48); // its bolt mesh word is +56
    GUEST_SUBRECORD(short_vector, previous, 68);   // the position before this frame's move
    GUEST_SUBRECORD(short_vector, start, 76);      // the launch point; once a wall is found, launch to wall
    GUEST_SUBRECORD(short_vector, path_end, 84);   // the launch point + 8448 along the flight
    GUEST_SUBRECORD(long_vector, aim, 92);         // the picked target's aim point, then the path vector
    using guest_record::guest_record;
};
