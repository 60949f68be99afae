// `sky_block`: the "SKYD" archive block (entry type 11): a dome of vertex rows
// by 32 columns (column c at yaw c x 128). +8 and +12 are stored relative to
// the block and made absolute when the entry is loaded.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 sky_block_tag = 0x44594b53;  // "SKYD"
constexpr u32 sky_columns = 32;

// One dome vertex: a point relative to the dome centre and a 15-bit colour
// (red in the low five bits).
struct sky_vertex : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s16, x, 0);
    GUEST_FIELD(s16, y, 2);
    GUEST_FIELD(s16, z, 4);
    GUEST_FIELD(u16, colour, 6);
    GUEST_FIELD(u32, xy, 0);  // the first two as the coprocessor's VXY word
    using guest_record::guest_record;
};

struct sky_block : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, tag, 0);
    GUEST_FIELD(s16, rows, 4);      // 2..64
    GUEST_FIELD(s16, columns, 6);   // always 32
    GUEST_FIELD(u32, row_pitch, 8); // s16 elevation per row, ascending from 0 (horizon) to 1024
    GUEST_FIELD(u32, grid, 12);     // sky_vertex rows of 32
    using guest_record::guest_record;
    s16 pitch_of(u32 row) const { return (s16)guest_read16(*ctx, row_pitch() + 2 * row); }
    sky_vertex vertex(u32 row, u32 column) const {
        return sky_vertex(*ctx, grid() + (row * sky_columns + (column & (sky_columns - 1))) * sky_vertex::record_size);
    }
};
