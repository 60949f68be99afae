// `drift_block`: the user block of a drifting mesh instance (mesh instance
// +76): a per-frame step and, for its last frame, where and how to leave a puff.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/short_vector.h"

struct drift_block : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_ARRAY(s16, step, 0, 3);                 // added to the translation x, y, z every frame
    GUEST_SUBRECORD(short_vector, puff_direction, 8);
    GUEST_ARRAY(s16, puff_point, 16, 3);          // where the puff is placed
    GUEST_FIELD(u32, puff_at_end, 24);            // non-zero: leave a puff when the time runs out
    using guest_record::guest_record;
};
