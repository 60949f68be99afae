// `wall_probe_event`: one entry of the wall probes' miss map (executable
// data): a probe miss bit number and the motion event bit it blocks; a miss
// bit of -1 ends the map.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 wall_probe_event_end = 0xffffffffu;

struct wall_probe_event : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, miss_bit, 0);
    GUEST_FIELD(u32, event_bit, 4);
    using guest_record::guest_record;
};
