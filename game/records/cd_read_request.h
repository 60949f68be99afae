// The one running background read of the disc library.
#pragma once
#include "game/records/guest_record.h"

struct cd_read_request : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_FIELD(s32, requested, 0);        // sectors asked for
    GUEST_FIELD(u32, buffer, 4);           // where the first sector goes
    GUEST_FIELD(u32, current, 8);          // where the next sector goes
    GUEST_FIELD(u32, mode, 12);            // drive mode (whole sectors bit set); low byte sent
    GUEST_FIELD(s32, sector_words, 16);    // 512, 585 or 582
    GUEST_FIELD(s32, remaining, 20);       // 0 done, negative: restart due
    GUEST_FIELD(s32, last_sector_time, 24);  // vertical-blank count at the last sector
    GUEST_FIELD(s32, start_time, 28);      // vertical-blank count at the start
    GUEST_FIELD(s32, expected_sector, 32);
    GUEST_FIELD(u32, pause_pending, 36);
    GUEST_FIELD(u32, saved_complete, 40);
    GUEST_FIELD(u32, saved_ready, 44);
    GUEST_FIELD(u32, saved_dma, 48);
    GUEST_FIELD(u32, last_result, 52);
    using guest_record::guest_record;
};
