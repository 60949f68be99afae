// The charge gun model's header: the muzzle point in model space.
#pragma once
#include "game/records/guest_record.h"

struct charge_gun_model : guest_record {
    static constexpr u32 record_size = 2112;
    GUEST_FIELD(u32, muzzle_xy, 2104);
    GUEST_FIELD(u16, muzzle_z, 2108);
    using guest_record::guest_record;
};
