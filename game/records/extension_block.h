// `extension_block` (object +184, component 0x8000): the object's extensions,
// sized and set up by the mesh and effect code.
#pragma once
#include "game/records/guest_record.h"

struct extension_block : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, kinds_present, 4);  // bit n: extension kind n has data
    GUEST_FIELD(u32, active, 8);  // non-zero: the passes run the extension steps
    GUEST_FIELD(u8, kind_bits, 8);  // bit 4 with class extension bit 4: immune to contact attacks
    using guest_record::guest_record;
};

// The data of extension kind 1: a point attached to one model part.
struct extension_anchor : guest_record {
    static constexpr u32 record_size = 10;
    GUEST_FIELD(u16, part, 2);
    GUEST_ARRAY(u16, offset, 4, 3);  // x, y, z
    using guest_record::guest_record;
};
