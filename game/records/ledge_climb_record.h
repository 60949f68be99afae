// `ledge_climb_record`: the path of a ledge climb, written by the ledge test
// and followed while the climb runs: three points in a frame that is the
// world for a map ledge or the platform's own frame for an object ledge.
#pragma once
#include "game/records/guest_record.h"

struct ledge_climb_record : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(s32, rise_time, 0);        // animation time at which the rise to the hanging point starts
    GUEST_ARRAY(s16, ledge_point, 4, 3);   // where the climb ends, on the ledge
    GUEST_ARRAY(s16, hang_point, 12, 3);   // 150 units below the ledge height
    GUEST_ARRAY(s16, start_point, 20, 3);  // where the character stood
    GUEST_FIELD(u32, frame, 28);           // gte_matrix the points are given in
    GUEST_FIELD(u32, platform, 32);        // object whose floor is the ledge, 0 a map ledge
    using guest_record::guest_record;
};
