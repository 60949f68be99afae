// `depth_cue_tables` (at 0x800f9e00): the world renderer's two tables indexed
// by screen depth >> 6: the fog factor that blends a vertex colour toward the
// far colour (u16, 4096 = only far colour) and the palette step 0..15 (bytes)
// that picks a darker variant of a texture palette. Each has n + 64 entries.
#pragma once
#include "game/records/guest_record.h"

struct depth_cue_tables : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, block, 0);          // heap block, 0 when none
    GUEST_FIELD(u32, fog_factors, 4);    // u16 array
    GUEST_FIELD(u32, palette_steps, 8);  // u8 array
    GUEST_FIELD(u16, entries, 12);       // n: the view's depth range / 64
    using guest_record::guest_record;
    // The last entry (n + 63) serves every deeper index.
    u32 index_of(s64 depth) const {
        if (depth <= 0) return 0;
        const s64 i = depth >> 6, last = (s64)entries() + 63;
        return (u32)(i < last ? i : last);
    }
};
