// `interact_point`: a 48-byte spot the hero can use, embedded in its owner's
// data and linked into the interaction module's list.
#pragma once
#include "game/records/guest_record.h"

// Flags (+8).
namespace interact_bits {
constexpr u32 owner_flag = 0x1;
}

struct interact_point : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, previous, 4);
    GUEST_FIELD(u32, flags, 8);
    using guest_record::guest_record;
};
