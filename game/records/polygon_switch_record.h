// The polygon flag switch: its private block and its entity's words.
#pragma once
#include "game/records/guest_record.h"

struct polygon_switch : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, set_mask, 0);     // ORed into the polygon flags
    GUEST_FIELD(u32, clear_mask, 4);   // removed from them
    GUEST_FIELD(u32, toggle_mask, 8);  // XORed into them
    using guest_record::guest_record;
};

struct polygon_switch_entity : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u32, polygon_filter, 52);  // every bit must be in a polygon's flags
    GUEST_FIELD(u32, initial_set, 56);
    GUEST_FIELD(u32, initial_clear, 60);
    using guest_record::guest_record;
};
