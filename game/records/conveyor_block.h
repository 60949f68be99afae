// `conveyor_block`: the private block of level 4b's conveyor.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/long_vector.h"
#include "game/records/texture_scroll_record.h"

struct conveyor_block : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_SUBRECORD(texture_scroll, scroll, 0);
    GUEST_FIELD(u32, zone, 16);          // the zone it pushes in, 0 none
    GUEST_FIELD(s32, centre_sound, 20);  // running loop at the zone's centre, -1 none
    GUEST_FIELD(s32, end_sound, 24);     // running loop at the end point, -1 none
    GUEST_FIELD(s32, third_sound, 28);   // only ever stopped
    GUEST_SUBRECORD(long_vector, end_point, 32);
    u32 sound_address(u32 slot) const { return at + 20 + 4 * slot; }  // 0 centre, 1 end, 2 third
    using guest_record::guest_record;
};
