// `zone`: a trigger zone of the level file (the type-4 level table items).
#pragma once
#include "game/records/guest_record.h"

struct zone : guest_record {
    static constexpr u32 record_size = 60;
    GUEST_FIELD(u32, ref_word, 0);      // level_ref of the next item
    GUEST_ARRAY(s16, rotation, 4, 9);
    GUEST_ARRAY(s32, centre, 24, 3);
    GUEST_FIELD(u16, id, 36);           // bits 0-10 item, 11-15 area
    GUEST_ARRAY(u16, half_extent, 38, 3);
    GUEST_FIELD(s32, radius_sq, 44);
    GUEST_FIELD(u16, flags, 48);
    GUEST_FIELD(u16, kind, 50);
    GUEST_FIELD(u8, settings_index, 52);
    using guest_record::guest_record;
};
