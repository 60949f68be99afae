// `segmented_body_block`: the segmented body's private block (object +188).
#pragma once
#include "game/records/guest_record.h"

struct segmented_body_block : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, first_chain, 0);  // segment_chain, 0 none
    using guest_record::guest_record;
};
