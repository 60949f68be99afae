// `weapon_definition`: one 52-byte entry of the weapon table (executable data).
#pragma once
#include "game/records/guest_record.h"

struct weapon_definition : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_FIELD(s16, item, 6);               // inventory item of the weapon, also its ammunition kind
    GUEST_FIELD(u32, action_table, 16);      // the weapon's action entries
    GUEST_FIELD(u16, ammo_given, 32);
    GUEST_FIELD(u16, rounds_given, 44);
    using guest_record::guest_record;
};
