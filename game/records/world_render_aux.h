// `world_render_aux` (24 bytes at 0x800f9f34): fixed view values the world
// renderer's area set-up writes for later readers.
#pragma once
#include "game/records/guest_record.h"

struct world_render_aux : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, view, 0);         // the world render view
    GUEST_FIELD(u32, data, 4);         // an address in the game's data
    GUEST_ARRAY(s16, value, 8, 4);     // 256, 170, 160, 70
    GUEST_FIELD(u32, one, 16);
    GUEST_FIELD(u32, scale, 20);
    using guest_record::guest_record;
};
