// The lamp's records: its private block (object +188) with the collision body
// it builds for itself, and the lamp parameters that follow the common part of
// its entity record.
#pragma once
#include "game/records/collision_body.h"
#include "game/records/guest_record.h"

namespace lamp_bits {
constexpr u16 dark_phase = 0x1;  // flicker flags: the light is out for this phase
constexpr u16 skip_glow = 0x2;   // flicker flags: the next glow draw is left out
constexpr u16 no_body = 0x2;     // options: no collision body, no overlap push, no light
constexpr u32 lit = 0x20;        // object flags A, entity flags +40
constexpr u32 polygon_lit = 0x400;
}  // namespace lamp_bits

// The shape record of the body's one primitive.
struct lamp_shape : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, kind, 0);       // 1
    GUEST_FIELD(s16, shape, 4);      // 2
    GUEST_ARRAY(s16, offset, 6, 3);  // 0
    GUEST_FIELD(u32, size, 12);      // 40000
    GUEST_ARRAY(s16, spare, 16, 3);  // 0
    GUEST_FIELD(u32, tail, 24);      // 0
    using guest_record::guest_record;
};

struct lamp_block : guest_record {
    static constexpr u32 record_size = 244;
    GUEST_FIELD(u32, light, 0);             // value_animator, 0 none
    GUEST_FIELD(u16, flicker_flags, 4);     // lamp_bits::dark_phase, skip_glow
    GUEST_FIELD(u16, flicker_countdown, 6); // steps left before the next toggle
    GUEST_SUBRECORD(collision_body, body, 8);
    GUEST_SUBRECORD(collision_prim, prim, 84);
    GUEST_SUBRECORD(lamp_shape, shape, 208);
    GUEST_FIELD(u32, polygon_count, 236);   // fixture polygons gathered
    GUEST_FIELD(u32, polygons, 240);        // heap list of map_polygon addresses, 0 none
    using guest_record::guest_record;
};

// What the lamp reads of its entity record beyond the common part.
struct lamp_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u8, ref_type, 2);         // low five bits: the level reference's type
    GUEST_FIELD(u32, flags, 40);          // lamp_bits::lit when there is no live object
    GUEST_FIELD(u16, health, 52);
    GUEST_FIELD(s16, break_threshold, 54);  // broken at or below
    GUEST_FIELD(s16, light_distance, 56);   // along the lamp's local z
    GUEST_FIELD(s16, reach, 58);            // the light's reach and the glow's size
    GUEST_ARRAY(u8, colour, 60, 3);         // red, green, blue
    GUEST_FIELD(u32, colour_word, 60);      // as the glow's packet takes it
    GUEST_FIELD(u16, options, 64);          // lamp_bits::no_body
    using guest_record::guest_record;
};
