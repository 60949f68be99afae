// `area5_charge_block`: the private block of a throwable charge of area 5,
// one word of bits.
#pragma once
#include "game/records/guest_record.h"

namespace area5_charge_bits {
constexpr u32 in_flight = 0x1;  // thrown and airborne
constexpr u32 claimed = 0x2;    // a character has claimed it
}

struct area5_charge_block : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, state, 0);  // area5_charge_bits::
    using guest_record::guest_record;
};
