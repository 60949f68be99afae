// `weapon_definition`: one entry (52 bytes) of the executable's weapon table,
// by weapon number 0..5, and 6 for no weapon.
#pragma once
#include "game/records/guest_record.h"

struct weapon_definition : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_FIELD(u16, hit_tally, 2);        // added to the weapon item's hit tally per hit
    GUEST_FIELD(u16, held_type, 4);        // entity type of the object held in the hands
    GUEST_FIELD(s16, item, 6);             // inventory item of the weapon, also its ammunition kind
    GUEST_FIELD(u32, animations, 8);       // the player's {id, anim_record} list with it, ended by id -1
    GUEST_FIELD(u32, damage_rows, 12);
    GUEST_FIELD(u32, action_table, 16);    // the weapon's player action table
    GUEST_FIELD(u32, mode_cancel, 20);
    GUEST_FIELD(u32, range_squared, 28);   // auto-aim range, squared
    GUEST_FIELD(u16, ammo_given, 32);       // given with the weapon
    GUEST_FIELD(u16, full_ammunition, 34);
    GUEST_FIELD(u16, rounds_given, 44);
    GUEST_FIELD(u16, full_loaded, 46);
    using guest_record::guest_record;
};
