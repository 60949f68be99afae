// `held_weapon_sway`: the head of the held weapon's private block as the
// scope pose reads it: the weapon's sway offsets, turned with the camera and
// added while the weapon is aimed, so that it turns as if it stood there.
#pragma once
#include "game/records/guest_record.h"

struct held_weapon_sway : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s16, x, 0);
    GUEST_FIELD(s16, y, 2);
    using guest_record::guest_record;
};
