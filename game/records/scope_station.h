// The private block of a scope station object, as far as cutscenes reset it.
#pragma once
#include "game/records/guest_record.h"

namespace scope_station_bits {
constexpr u32 idle = 0x1;
constexpr u32 active = 0x2;
constexpr u32 in_use = 0x8;
}

struct scope_station : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, state, 8);
    using guest_record::guest_record;
};
