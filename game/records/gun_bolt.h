// `gun_bolt`: one bolt of the charge gun (56 bytes); it begins with the
// shot_record that the shot tracer reads and writes.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/shot_record.h"
#include "game/records/short_vector.h"

namespace gun_bolt_bits {
constexpr u32 flying = 0x1;
constexpr u32 struck_object = 0x2;
constexpr u32 wall_ahead = 0x4;
}  // namespace gun_bolt_bits

struct gun_bolt : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_SUBRECORD(shot_record, shot, 0);
    GUEST_SUBRECORD(short_vector, position, 0);
    GUEST_SUBRECORD(short_vector, previous, 8);
    GUEST_SUBRECORD(short_vector, impact, 16);   // the wall ahead, the range end or where an object was struck
    GUEST_FIELD(s32, range_squared, 24);
    GUEST_FIELD(u32, owner, 28);
    GUEST_FIELD(u32, struck, 32);
    GUEST_FIELD(u32, mesh, 36);                  // mesh_instance
    GUEST_SUBRECORD(short_vector, velocity, 40);
    GUEST_FIELD(u32, flags, 48);                 // gun_bolt_bits::
    GUEST_FIELD(s32, frames_left, 52);
    using guest_record::guest_record;
};
