// `extension_block` (object +184, component 0x8000): the object's extensions:
// a 48-byte header, a table with the address of each present kind's data and
// the data areas themselves, all in the object's heap block.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 extension_kind_count = 3;  // kinds 0, 1, 2; the mask bit of kind k is 1 << k

struct extension_block : guest_record {
    static constexpr u32 record_size = 48;  // the data table follows
    GUEST_FIELD(u32, owner, 0);          // the game_object
    GUEST_FIELD(u32, kinds_present, 4);  // bit n: extension kind n has data
    GUEST_FIELD(u32, active, 8);         // the enabled kinds; non-zero: the passes run the extension steps
    GUEST_FIELD(u8, kind_bits, 8);       // bit 4 with class extension bit 4: immune to contact attacks
    GUEST_ARRAY(s8, kind_index, 12, extension_kind_count);  // row of kind k in the data table, -1 absent
    GUEST_FIELD(u32, data_table, 44);    // block + 48
    using guest_record::guest_record;
};

// The data of extension kind 1 (the part particles): a point attached to one
// model part and the particle group placed there.
struct extension_anchor : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, part, 2);
    GUEST_ARRAY(u16, offset, 4, 3);  // x, y, z in the part's node frame
    GUEST_FIELD(u32, group, 12);     // particle_group, 0 none
    using guest_record::guest_record;
};
