// `inset_map`: the line map of one area set (archive entry type 12) drawn in
// the HUD inset view: polylines of map vertices by region, and region boxes
// that map world positions into map coordinates. Words +16 .. +32 are offsets
// in the file and addresses once loaded.
#pragma once
#include "game/records/guest_record.h"

struct inset_map : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u16, part_count, 8);
    GUEST_FIELD(u32, parts, 16);        // inset_map_part array
    GUEST_FIELD(u32, vertices, 20);     // s16 x, s16 z each
    GUEST_FIELD(u32, indices, 24);      // u16 vertex numbers
    GUEST_FIELD(u32, regions, 28);      // inset_map_region array
    GUEST_FIELD(u32, area_table, 32);   // inset_map_area by current area
    GUEST_ARRAY(u32, pointers, 16, 5);  // the five above: offsets in the file, made addresses on load
    using guest_record::guest_record;
};

// One polyline.
struct inset_map_part : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, count, 0);
    GUEST_FIELD(u16, first, 2);   // in the index list
    GUEST_FIELD(u16, region, 4);
    GUEST_FIELD(u16, mode, 6);    // 1: the second colour
    using guest_record::guest_record;
};

// A box of world space and how positions inside it land on the map.
struct inset_map_region : guest_record {
    static constexpr u32 record_size = 80;
    GUEST_ARRAY(s16, to_box, 0, 9);          // world-to-box rotation
    GUEST_ARRAY(u32, to_box_words, 0, 5);    // the same, as loaded into the coprocessor
    GUEST_FIELD(u16, region, 18);
    GUEST_ARRAY(s32, to_box_move, 20, 3);
    GUEST_ARRAY(s16, half_extent, 32, 3);
    GUEST_ARRAY(s16, to_map, 40, 9);         // box-to-map rotation
    GUEST_ARRAY(u32, to_map_words, 40, 5);
    GUEST_ARRAY(s32, to_map_move, 60, 3);
    GUEST_ARRAY(s16, scale, 72, 3);
    using guest_record::guest_record;
};

// A map vertex: world x and z.
struct inset_map_vertex : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s16, x, 0);
    GUEST_FIELD(s16, z, 2);
    using guest_record::guest_record;
};

// Per area: the run of region boxes to search.
struct inset_map_area : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u16, count, 0);
    GUEST_FIELD(u16, first, 2);
    using guest_record::guest_record;
};
