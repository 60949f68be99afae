// `weapon_damage_row`: one damage column (8 bytes) of a weapon's damage table
// (weapon_definition +12).
#pragma once
#include "game/records/guest_record.h"

struct weapon_damage_row : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, amount, 2);
    GUEST_FIELD(u8, damage_class, 4);
    GUEST_FIELD(u16, knock_back, 6);  // knock-back strength, 0 none
    using guest_record::guest_record;
};
