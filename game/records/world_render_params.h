// `world_render_params`: the world renderer's values that a cutscene may set.
#pragma once
#include "game/records/guest_record.h"

namespace world_render_bits {
constexpr u16 value_a = 0x2;
constexpr u16 value_b = 0x4;
}

struct world_render_params_record : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_FIELD(u16, override_flags, 32);
    GUEST_FIELD(u16, override_on, 34);
    GUEST_FIELD(u16, value_a, 40);
    GUEST_FIELD(u16, value_b, 42);
    using guest_record::guest_record;
};
