// `value_animator`: a block of the animator list that moves colour values of
// the world polygons near its target point while it runs.
#pragma once
#include "game/records/guest_record.h"

namespace value_animator_bits {
constexpr u16 running = 0x1;
}
struct value_animator : guest_record {
    static constexpr u32 record_size = 64;  // the entries follow
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, target, 4);
    GUEST_FIELD(u16, flags, 24);  // value_animator_bits::, from the template's first halfword
    using guest_record::guest_record;
};
