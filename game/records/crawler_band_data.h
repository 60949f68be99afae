// The extra block of a surface crawler's band mesh (mesh instance +76).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct crawler_band_data : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, flags_c, 0);      // address of the crawler's flags word C
    GUEST_FIELD(u32, band_counter, 4); // address of the crawler's s16 +112
    GUEST_FIELD(u32, skeleton, 8);
    GUEST_HELD_SOUND(sound, 12);       // -1 none
    using guest_record::guest_record;
};
