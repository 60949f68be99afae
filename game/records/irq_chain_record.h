// An element of a firmware interrupt chain: the firmware calls the verifier
// and, when it answers non-zero, the handler with that answer.
#pragma once
#include "game/records/guest_record.h"

struct irq_chain_record : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, handler, 4);
    GUEST_FIELD(u32, verifier, 8);
    GUEST_FIELD(u32, spare, 12);
    using guest_record::guest_record;
};
