// The path mover group controller's private block (object +188): its zones,
// its movers and their groups of consecutive movers on one path.
#pragma once
#include "game/records/guest_record.h"

// A group of movers: a run of the mover list on one path.
struct mover_group : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, first, 0);     // index of its first mover
    GUEST_FIELD(u16, end, 2);       // index after its last mover
    GUEST_FIELD(u16, occupied, 4);  // bit i: a mover was inside zone i at the last test
    GUEST_FIELD(u16, held, 6);      // mode-0 zones it holds this frame
    GUEST_FIELD(u16, wait, 8);      // frames left at a mode-1 stop
    GUEST_FIELD(u32, path, 12);     // type-2 item
    using guest_record::guest_record;
};

struct mover_controller_record : guest_record {
    static constexpr u32 max_zones = 16, max_movers = 16, max_groups = 16;
    static constexpr u32 record_size = 144 + mover_group::record_size * max_groups;
    GUEST_FIELD(u16, zone_count, 0);
    GUEST_FIELD(u16, group_count, 2);
    GUEST_FIELD(u16, mover_count, 4);
    GUEST_FIELD(u16, claims, 6);   // bit i: zone i is held, kept from frame to frame
    GUEST_FIELD(u16, halted, 8);   // bit g: group g is halted
    GUEST_FIELD(u16, spare, 10);   // cleared at creation
    GUEST_FIELD(u32, state, 12);   // bit 0: the mover list holds live objects
    GUEST_ARRAY(u32, zones, 16, max_zones);
    GUEST_ARRAY(u32, movers, 80, max_movers);  // entity records, live objects after the first update (0: not found yet)
    using guest_record::guest_record;
    static constexpr u32 live_movers = 0x1;
    mover_group group(u32 g) const { return mover_group(*ctx, at + 144 + mover_group::record_size * g); }
};

