// `shatter_piece_block`: the extra block of one tumbling piece of level 3e's
// shatter object.
#pragma once
#include "game/records/guest_record.h"

struct shatter_piece_block : guest_record {
    static constexpr u32 record_size = 10;
    GUEST_ARRAY(s16, velocity, 0, 3);  // world units a frame; y grows by 3 a frame
    GUEST_FIELD(u16, tumble, 8);       // entry of the tumble table, 0..31
    using guest_record::guest_record;
};
