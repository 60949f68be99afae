// `anim_request`: what a class's request collector asks the per-frame
// animation choice to play.
#pragma once
#include "game/records/guest_record.h"

struct anim_request : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, anim_id, 0);
    GUEST_FIELD(s32, rate, 4);     // 0 = the record's default rate
    GUEST_FIELD(u32, restart, 12); // 1 = start again even when it plays
    GUEST_ARRAY(u32, word, 0, 4);  // the whole request, as anim_requests_from_slots copies one over another
    using guest_record::guest_record;
};
