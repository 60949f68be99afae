// `weapon_inventory`: the player's weapon record (924 bytes, saved whole
// with the game).
#pragma once
#include "game/records/guest_record.h"

constexpr u32 inventory_item_count = 222;  // item states from +36 to the end of the record

struct weapon_inventory_record : guest_record {
    static constexpr u32 record_size = 924;
    GUEST_FIELD(s32, health, 4);
    GUEST_FIELD(s32, current_weapon, 8);     // 0..5, 6 none
    GUEST_FIELD(u16, asset_bank, 12);
    GUEST_FIELD(u16, pending_weapon, 14);    // the weapon to take out next, 6 none
    GUEST_FIELD(s32, armour, 16);            // also the player-state effect counter
    GUEST_FIELD(s16, ammo_24, 24);           // ammunition counters by kind (ammo_counter_ptr)
    GUEST_FIELD(s16, loaded_rounds, 26);     // loaded rounds of ammunition kind 1
    GUEST_FIELD(s16, ammo_28, 28);
    GUEST_FIELD(s16, ammo_30, 30);
    GUEST_FIELD(s16, ammo_32, 32);
    GUEST_FIELD(s16, ammo_34, 34);
    GUEST_ARRAY(s8, item_count, 36, inventory_item_count * 4);  // item n at index 4n; -1 gone
    GUEST_ARRAY(u16, item_value, 38, inventory_item_count * 2 - 1);  // item n at index 2n
    using guest_record::guest_record;
    s8 count_of(u32 item) const { return item_count(4 * item); }
    void set_count_of(u32 item, s8 v) const { set_item_count(4 * item, v); }
    u16 value_of(u32 item) const { return item_value(2 * item); }
};
