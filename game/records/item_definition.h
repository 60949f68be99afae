// The inventory's items: `item_definition` (36 bytes, the executable's table
// by item number) and `item_state` (4 bytes a item, kept with the player).
#pragma once
#include "game/records/guest_record.h"

struct item_definition : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u16, voice_clip, 10);    // the voice clip of the item's message cue
    GUEST_FIELD(u32, weapon, 24);        // index into the weapon table
    GUEST_FIELD(u32, message_value, 28); // address of a u16 shown with the item's message
    using guest_record::guest_record;
};

struct item_state : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s8, count, 0);       // -1 not owned
    GUEST_FIELD(u8, flags, 1);
    GUEST_FIELD(u16, stamp, 2);
    using guest_record::guest_record;
};
