// The ejected-case particle type: one element per case, the group's counter
// pair and the template's parameters.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/short_vector.h"

struct case_particle : guest_record {
    static constexpr u32 record_size = 76;
    GUEST_ARRAY(s16, corner_a, 0, 3);    // the four corners, turned and scaled once
    GUEST_ARRAY(s16, corner_b, 8, 3);
    GUEST_ARRAY(s16, corner_c, 16, 3);
    GUEST_ARRAY(s16, corner_d, 24, 3);
    GUEST_ARRAY(s32, position, 32, 3);   // 16.16 world units
    GUEST_ARRAY(s32, velocity, 44, 3);   // 16.16 per frame
    GUEST_ARRAY(s32, in_view, 56, 3);    // the position in view space
    GUEST_FIELD(u16, frames_left, 68);   // 0 = not shown
    using guest_record::guest_record;
    short_vector corner(u32 i) const { return short_vector(*ctx, at + 8 * i); }  // 0..3
};

struct case_particle_state : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u16, count, 0);
    GUEST_FIELD(s16, cursor, 2);  // the next element to emit into
    using guest_record::guest_record;
};

struct case_particle_params : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s16, gravity, 0);
    GUEST_FIELD(s16, scale, 2);         // 4096 = 1.0
    GUEST_FIELD(u32, group_flags, 4);   // ORed into the group's flags
    using guest_record::guest_record;
};

// One case on screen: a draw-mode word merged with a flat four-corner
// polygon into one packet of seven words.
struct case_packet : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(u8, length, 3);
    GUEST_FIELD(u32, draw_mode, 4);
    GUEST_FIELD(u32, polygon_tag, 8);
    GUEST_FIELD(u8, polygon_length, 11);
    GUEST_FIELD(u32, colour, 12);
    GUEST_FIELD(u8, code, 15);
    GUEST_ARRAY(u32, xy, 16, 4);
    using guest_record::guest_record;
};

namespace case_particle_bits {
constexpr u32 emit = 0x10000;  // group flags: one case this frame
}
