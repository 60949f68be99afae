// `carriage_slot`: one carriage of level 4b's traffic, as the traffic
// controller keeps it in the image's data. A shuttle counts with the whole
// word +8; a route carriage keeps its trip's route in byte +8 and counts with
// the halfword +10.
#pragma once
#include "game/records/guest_record.h"

struct carriage_slot : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, object, 0);
    GUEST_FIELD(s32, state, 4);            // shuttle 0..4, route carriage 0..5
    GUEST_FIELD(s32, countdown, 8);        // shuttle
    GUEST_FIELD(u8, route, 8);             // route carriage: the route of this trip
    GUEST_FIELD(s16, route_countdown, 10); // route carriage
    GUEST_FIELD(u32, frame_stamp, 12);     // game frame when the carriage appeared
    using guest_record::guest_record;
};
