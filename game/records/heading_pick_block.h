// The part of a level-1 class's private block that the heading change picker
// keeps: bit 0 of the halfword at +292 is set once the object has been given
// its airborne turn, and cleared on ground.
#pragma once
#include "game/records/guest_record.h"

namespace heading_pick_bits {
constexpr u16 airborne_turn_given = 0x1;
}

struct heading_pick_block : guest_record {
    static constexpr u32 record_size = 294;
    GUEST_FIELD(u16, flags, 292);  // heading_pick_bits::
    using guest_record::guest_record;
};
