// Level 5a's item receptacle: its state, item and radius in its entity record
// (so they outlive the object) and its mesh in its private block.
#pragma once
#include "game/records/guest_record.h"

namespace item_receptacle_state {
constexpr s32 idle = 0, armed = 1, done = 2;
}

struct item_receptacle_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(s32, state, 52);   // item_receptacle_state::
    GUEST_FIELD(s32, item, 56);    // the item it takes one unit of
    GUEST_FIELD(s32, radius, 64);  // how near the player must come
    using guest_record::guest_record;
};

struct item_receptacle_block : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, mesh, 0);  // mesh_instance, 0 none
    using guest_record::guest_record;
};
