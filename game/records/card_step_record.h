// The record of one level of the card manager's step stack (16 bytes): the
// step function keeps its state number in the first word.
#pragma once
#include "game/records/guest_record.h"

struct card_step_record : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(s32, step, 0);
    GUEST_ARRAY(u32, words, 0, 4);
    using guest_record::guest_record;
};
