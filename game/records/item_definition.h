// The inventory's items: `item_definition` (36 bytes, the executable's table
// by item number) and `item_state` (4 bytes a item, kept with the player).
#pragma once
#include "game/records/guest_record.h"

namespace item_bits {
constexpr u32 keeps_empty = 0x1;         // an emptied item stays owned at 0
constexpr u32 survives_level = 0x8;
constexpr u32 no_maximum = 0x40;         // clamped to 4096, not to its maximum
constexpr u32 weapon = 0x200;            // no pick-up stamp; survives the level end
constexpr u32 paired = 0x80000;          // queried together with the next item
constexpr u32 never_owned = 0x100000;
constexpr u32 holder_placeable = 0x20000000;  // may be put into an item holder
}  // namespace item_bits

struct item_definition : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u32, flags, 0);          // item_bits::
    GUEST_FIELD(u16, name, 4);           // name text id, the pick-up message's argument
    GUEST_FIELD(u16, pickup, 6);
    GUEST_FIELD(u16, voice_clip, 10);    // the voice clip of the item's message cue
    GUEST_FIELD(u8, initial_count, 20);  // 0xff: not owned
    GUEST_FIELD(s16, maximum, 22);
    GUEST_FIELD(u32, weapon, 24);        // the use argument; the weapon number of a weapon item
    GUEST_FIELD(u32, message_value, 28); // address of a u16 shown with the item's message
    GUEST_FIELD(u32, use_handler, 32);   // code address, 0 none
    // Read by the inventory screen.
    GUEST_FIELD(s16, model, 8);          // model resource index of the item's 3-D model
    GUEST_FIELD(s16, model_scale, 10);   // 4096 = 1.0 (the voice clip on voice entries)
    GUEST_ARRAY(s16, model_values, 12, 3);
    GUEST_FIELD(u16, text, 28);          // description text id (not weapons)
    GUEST_FIELD(u32, weapon_texts, 28);  // a weapon's text record
    using guest_record::guest_record;
    u32 use_argument() const { return weapon(); }
};

struct item_state : guest_record {
    static constexpr u32 record_size = 4;
    static constexpr u8 status_marks = 0x03, carry_over = 0x04;
    GUEST_FIELD(s8, count, 0);       // -1 not owned
    GUEST_FIELD(u8, flags, 1);       // bits 4-7: the pick-up stamp's low bits
    GUEST_FIELD(u16, stamp, 2);      // the pick-up stamp's high bits; a weapon's tally
    using guest_record::guest_record;
};
