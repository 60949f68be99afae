// `stream_source`: the record the message machine's source object answers
// for one stream (as far as the machine uses it).
#pragma once
#include "game/records/guest_record.h"

namespace stream_source_bits {
constexpr u16 machine_on = 0x4;
}

struct stream_source : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, points, 4);       // array of 8-byte short_vector path points
    GUEST_FIELD(s16, point_index, 12); // the stream's point; its direction comes from the one before
    GUEST_FIELD(u16, flags, 14);       // stream_source_bits::
    using guest_record::guest_record;
};
