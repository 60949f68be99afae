// `weapon_entry`: 52 bytes a weapon in the executable's weapon table.
#pragma once
#include "game/records/guest_record.h"

struct weapon_entry : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_FIELD(u16, class_id, 4);       // class table index of the weapon's shot
    GUEST_FIELD(u16, full_ammunition, 34);
    GUEST_FIELD(u16, full_loaded, 46);
    using guest_record::guest_record;
};
