// The item holder's private block (object +188): its interaction point, whose
// address is the block's, then its mesh and the marker of the required item;
// and the entity words of the holder and the item socket, which keep the
// held item while no object exists.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/interact_point.h"

struct item_holder_block : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_SUBRECORD(interact_point, point, 0);
    GUEST_FIELD(u32, mesh, 48);    // mesh_instance, 0 once released
    GUEST_FIELD(u32, marker, 52);  // mesh_instance showing the required item, 0 once released
    using guest_record::guest_record;
};

struct held_item_entity : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u32, flags, 40);     // entity_bits::; the lock bit while no object is live
    GUEST_FIELD(s16, held, 52);      // item id, -1 empty
    GUEST_FIELD(s16, required, 54);  // -1 none
    using guest_record::guest_record;
};

// The record of the main executable that every holder's creation sets up once.
struct holder_shared_record : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u32, state, 0);     // 2 once set up
    GUEST_FIELD(s32, handle, 12);   // -1
    GUEST_ARRAY(s16, zeroed, 24, 4);
    GUEST_ARRAY(s16, threes, 56, 4);
    using guest_record::guest_record;
};

