// `segment_chain_entry`: 32 bytes of level data describing one flexible strip
// of the segmented body: its two ends, its number of segments and its
// constants. The level keeps an array of them (`level_entry` +64), ended by an
// entry whose segment count is -1; message 0 of the body takes one too.
#pragma once
#include "game/records/guest_record.h"

struct segment_chain_entry : guest_record {
    static constexpr u32 record_size = 32;
    static constexpr s16 list_end = -1;  // segments of the entry that ends the level's list
    GUEST_ARRAY(s16, first_end, 0, 3);   // x, y, z
    GUEST_ARRAY(s16, second_end, 8, 3);
    GUEST_FIELD(s16, segments, 16);      // n: points 0 to n move
    GUEST_FIELD(u16, flags, 18);         // copied to the chain: segment_chain_bits::
    GUEST_FIELD(u16, id, 20);            // matched by message 1
    GUEST_FIELD(u16, stiffness, 22);     // spring constant of every link
    GUEST_FIELD(u16, slack, 24);         // 4096 = the straight spacing; more sags
    GUEST_FIELD(s16, half_width, 26);    // of the drawn band, in world units
    GUEST_FIELD(u32, material, 28);      // index into the world material table
    using guest_record::guest_record;
};
