// The level's ambient particle field: its settings (`ambient_particles_desc`,
// level data) and the field record (`ambient_particle_field`, a heap block)
// with its random points in a cube of 2048 units and a pair of small values
// per point.
#pragma once
#include "game/records/guest_record.h"

struct ambient_particles_desc : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(s32, count, 0);     // requested points; cut to a multiple of 3
    GUEST_FIELD(u32, setting, 4);   // copied to the field +4
    GUEST_FIELD(u16, setting_b, 8); // copied to the field +8
    using guest_record::guest_record;
};

struct ambient_particle_field : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u16, state, 0);     // 0 at creation
    GUEST_FIELD(u32, setting, 4);
    GUEST_FIELD(u16, setting_b, 8);
    GUEST_FIELD(u32, count, 12);    // points
    GUEST_FIELD(u32, count_b, 16);  // the same at creation
    GUEST_FIELD(u32, points, 20);   // ambient_point array
    GUEST_FIELD(u32, values, 24);   // ambient_value array
    GUEST_FIELD(s32, last, 28);     // -1 at creation
    using guest_record::guest_record;
};

struct ambient_point : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, v, 0, 3);  // x, y, z in 0..2047
    using guest_record::guest_record;
};

struct ambient_value : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, first, 0);   // 16..31
    GUEST_FIELD(u32, second, 4);  // 64..127
    using guest_record::guest_record;
};
