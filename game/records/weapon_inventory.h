// `weapon_inventory`: the player's weapon record (924 bytes, saved whole
// with the game).
#pragma once
#include "game/records/guest_record.h"


struct weapon_inventory_record : guest_record {
    static constexpr u32 record_size = 924;
    GUEST_FIELD(s32, health, 4);
    GUEST_FIELD(s32, current_weapon, 8);
    GUEST_FIELD(u16, asset_bank, 12);
    GUEST_FIELD(u16, pending_weapon, 14);
    GUEST_FIELD(s32, armour, 16);
    using guest_record::guest_record;
};
