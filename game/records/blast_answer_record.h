// The record an object of level 6a's blast sequence answers message 1 with
// (one per argument, 0 or 1); the sequence's end marks it in its flags.
#pragma once
#include "game/records/guest_record.h"

struct blast_answer_record : guest_record {
    static constexpr u32 record_size = 16;
    static constexpr u16 finished = 0x1000;  // flags
    GUEST_FIELD(u16, flags, 14);
    using guest_record::guest_record;
};
