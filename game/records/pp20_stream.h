// The PowerPacker "PP20" stream: a header with the magic and the four offset
// widths, the packed bit stream, and a trailer in its last four bytes.
#pragma once
#include "game/records/guest_record.h"

struct pp20_header : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(u8, magic, 0, 4);   // "PP20"
    GUEST_ARRAY(u8, widths, 4, 4);  // offset width in bits for each of the four match kinds
    using guest_record::guest_record;
};

// The last four bytes of the packed data.
struct pp20_trailer : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_ARRAY(u8, unpacked_size, 0, 3);  // big-endian 24-bit size of the output
    GUEST_FIELD(u8, skip_bits, 3);         // bits of the first stream word to throw away
    using guest_record::guest_record;
    u32 size() const { return (u32)unpacked_size(0) << 16 | (u32)unpacked_size(1) << 8 | unpacked_size(2); }
};
