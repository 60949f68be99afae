// A GPU packet as the primitive setters fill it: a tag whose high byte is the
// number of command words, then the command words.
#pragma once
#include "game/records/guest_record.h"

struct gpu_packet : guest_record {
    static constexpr u32 record_size = 40;  // the largest: a drawing environment's nine words
    GUEST_FIELD(u32, tag, 0);               // link to the next packet in the low 24 bits
    GUEST_FIELD(u8, length, 3);             // command words that follow
    GUEST_ARRAY(u32, command, 4, 9);
    using guest_record::guest_record;
};
