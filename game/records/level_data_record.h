// `level_data`: the index record of the level file, whose fields point at the
// file's chunks; the entity table and the curve groups as read outside the
// level data code.
#pragma once
#include "game/records/guest_record.h"

struct level_data_record : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u32, entity_table, 8);   // entity_table
    GUEST_FIELD(u32, zone_table, 20);
    GUEST_FIELD(u32, curve_block, 32);   // curve_block
    using guest_record::guest_record;
};

struct entity_table : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, count, 8);
    GUEST_FIELD(u32, records, 12);       // entity_record array
    using guest_record::guest_record;
};

struct curve_block : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, groups, 8);         // curve_group array, one per area
    using guest_record::guest_record;
};

struct curve_group : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u16, item_count, 0);
    GUEST_FIELD(u32, items, 8);          // curve_item array
    GUEST_FIELD(u32, vertices, 16);      // 8-byte vertices: s16 x, y, z
    using guest_record::guest_record;
};

struct curve_item : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u16, id, 4);
    GUEST_FIELD(u16, total, 6);          // segments
    GUEST_FIELD(u32, links, 8);          // u16 link ids, one per segment
    using guest_record::guest_record;
};

// An area link entry: +4 the address of four u16 control-point indices.
struct area_link : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, control_points, 4);
    using guest_record::guest_record;
};
