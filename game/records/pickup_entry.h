// `pickup_entry`: one of the 70 kinds of collectable things (20 bytes, table
// in the executable's data).
#pragma once
#include "game/records/guest_record.h"

namespace pickup_bits {
constexpr u32 weapon = 0x1;
constexpr u32 ammunition = 0x2;
constexpr u32 to_ammo = 0x4;     // with ammunition: the ammunition counter
constexpr u32 to_loaded = 0x8;   // with ammunition: the loaded-ammunition counter
constexpr u32 health = 0x10;
constexpr u32 hud_notice = 0x20;
}  // namespace pickup_bits

struct pickup_entry : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(s32, what, 0);       // ammunition kind, or item id (negative: none)
    GUEST_FIELD(s16, amount, 4);     // 0 for ammunition: the weapon's default
    GUEST_FIELD(s16, name_text, 6);  // not positive: pickup_name_texts
    GUEST_FIELD(u32, sound, 8);      // sound id or definition, 0 the default
    GUEST_FIELD(u32, flags, 12);     // pickup_bits::
    GUEST_FIELD(s32, weapon, 16);    // weapon given, or whose defaults bound the ammunition
    using guest_record::guest_record;
};

// What an ammunition pickup reads of its weapon's entry in the weapon table
// (weapon_definition, 52 bytes): the amounts added when the pickup names none.
struct weapon_pickup_defaults : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_FIELD(u16, ammo, 36);
    GUEST_FIELD(u16, loaded, 48);
    using guest_record::guest_record;
};
