// Per-area groups of the level tables: `level_group` (zones and paths: a
// count and an item array) and `link_group` (the type-2 curve links, each
// an `area_link`).
#pragma once
#include "game/records/guest_record.h"

// A per-area level table chunk (zones, paths, curve links): its groups from +8.
struct level_group_table : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, groups, 8);  // one level_group (or link_group) per area
    using guest_record::guest_record;
};

struct level_group : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, count, 0);
    GUEST_FIELD(u32, items, 4);
    using guest_record::guest_record;
};

struct link_group : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u16, item_count, 0);
    GUEST_FIELD(u16, entry_count, 2);
    GUEST_FIELD(u32, items, 8);      // 12-byte items
    GUEST_FIELD(u32, entries, 12);   // 8-byte entries, +4 four vertex indices
    GUEST_FIELD(u32, vertices, 16);
    using guest_record::guest_record;
};
constexpr u32 link_item_size = 12;
constexpr u32 area_link_size = 8;
struct link_item : guest_record {
    static constexpr u32 record_size = link_item_size;
    GUEST_FIELD(u16, count, 6);      // curve paths: the u16 entry indices at data
    GUEST_FIELD(u32, data, 8);       // an offset in the file until the file is loaded
    using guest_record::guest_record;
};
// `area_link`: an entry of a link group (the one `area_link_entry` returns):
// +4 the address of the u16 indices of the group's vertices that are the
// four control points of one cubic Bezier curve.
struct area_link : guest_record {
    static constexpr u32 record_size = area_link_size;
    GUEST_FIELD(u8, point_count, 3); // point groups: the entries of the index list at +4
    GUEST_FIELD(u32, vertices, 4);   // control-point (vertex) indices
    using guest_record::guest_record;
};
