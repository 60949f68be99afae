// `entity_record`: 68 bytes placing one thing of a level. The level data's
// entity table, the spawn template, heap copies and object-owned copies all
// have this form.
#pragma once
#include "game/records/guest_record.h"

// Flags +40.
namespace entity_bits {
constexpr u32 spawned = 0x1;          // an object exists for it
constexpr u32 spawn_at_start = 0x2;
constexpr u32 floor_snapped = 0x8;
constexpr u32 activated = 0x10;
constexpr u32 defaults_merged = 0x100;
constexpr u32 keep_heap_copy = 0x200;
constexpr u32 variant_motion_params = 0x1000;
constexpr u32 created = 0x8000;
constexpr u32 object_owned = 0x3fcf;  // bits the entity keeps on write-back
}  // namespace entity_bits

struct entity_record : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u32, word_0, 0);
    GUEST_FIELD(u32, cell_prev, 4);     // previous record of its map cell's list, 0 first
    GUEST_FIELD(u32, cell_next, 8);     // next record, 0 last
    GUEST_FIELD(s32, id, 12);           // bits 11+ area, 0..10 item; negative: template spawn
    GUEST_FIELD(s32, group_id, 16);     // 0 none; == id leads; else the leader's id
    GUEST_FIELD(u8, variant, 20);
    GUEST_ARRAY(u8, angle, 21, 3);      // x, y, z in 256 steps a turn
    GUEST_ARRAY(s16, home, 24, 3);      // home position x, y, z
    // The same eight bytes as two words: a record not placed before takes
    // its flags words there (entities_place).
    GUEST_ARRAY(u32, home_words, 24, 2);
    GUEST_ARRAY(s16, position, 32, 3);  // current position x, y, z
    GUEST_FIELD(u32, position_xy, 32);  // x and y as one word, as save_data_apply writes them
    GUEST_FIELD(u16, heading, 38);      // 12-bit, valid with flags_b bit 0x80
    GUEST_FIELD(u32, flags, 40);        // entity_bits::
    GUEST_FIELD(u32, flags_b, 44);      // the object's flags B at creation
    GUEST_FIELD(u8, group, 48);         // index into entity_groups
    GUEST_FIELD(u8, script, 49);        // index into the level's pointer table, 0 none
    GUEST_FIELD(u16, type, 50);         // index into the class table
    GUEST_FIELD(u32, state_a, 52);      // class state words
    GUEST_FIELD(u16, state_a_low, 52);  // the low half of the first, where a class keeps a kind there
    GUEST_ARRAY(u8, state_byte, 52, 4); // the same word byte by byte (the dials' values)
    GUEST_FIELD(u32, state_b, 56);
    GUEST_FIELD(u32, state_c, 60);
    GUEST_FIELD(u8, option, 64);        // class option byte (the lever: its point's owner flag)
    using guest_record::guest_record;
};
