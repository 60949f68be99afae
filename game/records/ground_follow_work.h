// `ground_follow_work`: the scratch record of the ground step, rewritten by
// every call (one at 0x800f9f54).
#pragma once
#include "game/records/guest_record.h"

struct ground_follow_work : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_FIELD(u32, mode, 0);            // 0x100 for an object with a character controller
    GUEST_FIELD(u32, test_ground_first, 4);  // 1: try the ground record's polygon first
    GUEST_FIELD(s32, bottom, 8);          // lower end of the span (larger y)
    GUEST_FIELD(s32, top, 12);            // upper end of the span (smaller y)
    GUEST_ARRAY(s16, target, 16, 3);      // the new position
    GUEST_FIELD(u32, slope, 24);          // 12-bit angle of the chosen contact, 512 = 45 degrees
    GUEST_FIELD(u32, chosen, 28);         // collision_result, 0 none
    GUEST_FIELD(u16, level_surface, 32);  // height of the last level surface met
    GUEST_ARRAY(s16, probe, 36, 3);       // the probe point: slides and snaps move it
    GUEST_FIELD(s16, probe_y, 38);
    using guest_record::guest_record;
    u32 probe_point_address() const { return at + 36; }
};
