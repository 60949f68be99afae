// `value_animator`: a light on the world mesh's vertex colours, made from a
// `value_animator_template` (the caller's) and holding one
// `value_animator_entry` per lit vertex.
#pragma once
#include "game/records/guest_record.h"

// Flags (template +0, block +24).
namespace value_animator_bits {
constexpr u16 active = 0x1;
constexpr u16 follow = 0x2;       // gather again every update; vertex count from the count table
constexpr u16 flicker = 0x4;
constexpr u16 wobble = 0x8;
constexpr u16 fading = 0x10;      // lifetime, light scaled by the fraction left
constexpr u16 lifetime = 0x20;    // lifetime without scaling
constexpr u16 zone_light = 0x40;  // the vertices of a trigger zone
constexpr u16 gather = 0x80;      // gather once on the next update
constexpr u16 finished = 0x100;   // restored, unlinked and freed by the next update
}  // namespace value_animator_bits

struct value_animator_template : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u16, flags, 0);
    GUEST_FIELD(s16, radius, 2);         // or the zone id; the count-table key
    GUEST_FIELD(u16, flicker_range, 4);
    GUEST_FIELD(s16, seeded, 6);         // non-zero: gathering steps the random seed per vertex
    GUEST_FIELD(s16, amplitude, 8);
    GUEST_FIELD(u16, phase_step, 10);
    GUEST_ARRAY(u8, colour, 12, 3);      // red, green, blue 0..255
    GUEST_FIELD(u16, lifetime, 16);
    GUEST_FIELD(u16, vertex_limit, 18);
    using guest_record::guest_record;
};

struct value_animator : guest_record {
    static constexpr u32 record_size = 64;  // the entries follow
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, centre, 4);           // three s32
    GUEST_ARRAY(s32, own_centre, 8, 3);
    GUEST_SUBRECORD(value_animator_template, settings, 24);
    GUEST_FIELD(u16, flags, 24);
    GUEST_FIELD(s16, radius, 26);
    GUEST_FIELD(u16, flicker_range, 28);
    GUEST_FIELD(s16, seeded, 30);
    GUEST_FIELD(s16, amplitude, 32);
    GUEST_FIELD(u16, phase_step, 34);
    GUEST_ARRAY(u8, colour, 36, 3);
    GUEST_FIELD(u32, colour_word, 36);     // the three colour bytes as one word (0x00BBGGRR)
    GUEST_FIELD(u16, lifetime, 40);
    GUEST_FIELD(u32, entries, 44);         // address of +64
    GUEST_FIELD(u32, capacity, 48);        // k
    GUEST_FIELD(u32, used, 52);
    GUEST_FIELD(u16, brightness, 56);
    GUEST_FIELD(u16, phase, 58);
    GUEST_FIELD(u16, frames_left, 60);
    using guest_record::guest_record;
};

struct value_animator_entry : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, colour_at, 0);      // the vertex's colour halfword
    GUEST_FIELD(u16, saved, 4);          // 0: nothing to write back
    GUEST_ARRAY(u8, base, 6, 3);         // red, green, blue 0..31
    GUEST_ARRAY(u8, weight, 9, 3);
    using guest_record::guest_record;
};

// One row of the count table (game data): keys below `threshold` take `count` vertices.
struct value_animator_count_row : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s16, threshold, 0);
    GUEST_FIELD(s16, count, 2);
    using guest_record::guest_record;
};

// An item of a vertex gathering: a world-mesh vertex and its squared distance.
struct gathered_vertex : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, vertex, 0);
    GUEST_FIELD(s32, distance_sq, 4);
    using guest_record::guest_record;
};
