// `held_weapon_private`: the words of the held weapon object's private block
// that the player's weapon checks read.
#pragma once
#include "game/records/guest_record.h"

struct held_weapon_private : guest_record {
    static constexpr u32 record_size = 160;
    GUEST_FIELD(u32, launcher_flags, 8);  // bit 0x10: the launcher refuses to fire
    GUEST_FIELD(u32, ready_flags, 156);   // bit 1: ready to throw
    using guest_record::guest_record;
};
