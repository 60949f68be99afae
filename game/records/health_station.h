// The extra overlay's health station: stock and rate in its entity record
// (the stock outlives the object) and its mesh in its private block.
#pragma once
#include "game/records/guest_record.h"

struct health_station_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(s32, stock, 52);       // 0 empty; limited when its sign is the rate's
    GUEST_FIELD(s16, rate, 56);        // a frame: above 0 heals, else drains
    GUEST_FIELD(s32, rate_word, 56);   // negative: a draining station's look
    using guest_record::guest_record;
};

struct health_station_block : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, mesh, 0);  // mesh_instance, 0 none
    using guest_record::guest_record;
};
