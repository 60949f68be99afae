// `charge_shot`: the charge gun's charged shot (88 bytes); it begins with the
// shot_record that the shot tracer reads and writes.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/shot_record.h"
#include "game/records/short_vector.h"

namespace charge_shot_bits {
constexpr u32 active = 0x1;     // charging or in flight
constexpr u32 wall_ahead = 0x4;
constexpr u32 full = 0x8;       // the charge grows no more
}  // namespace charge_shot_bits

namespace charge_phase {
constexpr s16 charging = 0, release = 1, flying = 2;
}

struct charge_shot : guest_record {
    static constexpr u32 record_size = 88;
    GUEST_SUBRECORD(shot_record, shot, 0);
    GUEST_SUBRECORD(short_vector, position, 0);   // also the trail's emitter point
    GUEST_SUBRECORD(short_vector, previous, 8);
    GUEST_SUBRECORD(short_vector, struck_point, 16);
    GUEST_FIELD(s32, range_squared, 24);
    GUEST_FIELD(u32, owner, 28);
    GUEST_FIELD(u32, struck, 32);
    GUEST_FIELD(u32, mesh, 36);                   // mesh_instance
    GUEST_FIELD(u32, trail, 40);                  // particle_group
    GUEST_FIELD(u32, skipped, 44);                // the object the traces pass by
    GUEST_SUBRECORD(short_vector, velocity, 48);
    GUEST_SUBRECORD(short_vector, end, 56);       // the wall ahead or the end of the range
    GUEST_SUBRECORD(short_vector, normal, 64);    // of the wall ahead
    GUEST_FIELD(u32, flags, 72);                  // charge_shot_bits::
    GUEST_FIELD(s32, stretch_left, 76);
    GUEST_FIELD(s16, flight_left, 80);
    GUEST_FIELD(s16, ticks, 82);
    GUEST_FIELD(s16, phase, 84);                  // charge_phase::
    GUEST_FIELD(s16, level, 86);                  // 1 to 15
    using guest_record::guest_record;
};
