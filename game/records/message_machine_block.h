// `message_machine_block`: the private block of the area-3 message machine,
// and `machine_element`, one particle stream of it.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"

struct message_machine_block : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, elements, 0);  // heap block of `count` machine_elements
    GUEST_FIELD(s16, count, 4);     // 3, 1 or 0; the release counts it down to -1
    using guest_record::guest_record;
};
