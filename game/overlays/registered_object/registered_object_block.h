// `registered_object_block`: the private block (object +188) of a variant 1
// registered object. Most of it is the record the main executable's
// registration service keeps (run in the interpreter); the class touches two
// words.
#pragma once
#include "game/records/guest_record.h"

struct registered_object_block : guest_record {
    static constexpr u32 record_size = 184;
    static constexpr u32 triggered = 0x2;  // flags: the service acts on its next step
    GUEST_FIELD(u32, flags, 4);            // the service's flags word
    GUEST_FIELD(s32, trigger, 180);        // 1 after message 3, until the next update
    using guest_record::guest_record;
};
