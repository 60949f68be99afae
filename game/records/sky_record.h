// `sky_record`: the current area's sky (one record, at a fixed address). The
// runtime's native sky renderer reads +0, +4, +6 (bit 1), +10, +12 and +16.
#pragma once
#include "game/records/guest_record.h"

namespace sky_bits {
constexpr u16 present = 0x1;  // an area sky is set up
constexpr u16 shown = 0x2;
}  // namespace sky_bits

struct sky_record : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(s16, centre_offset, 0);  // vertical offset of the dome centre from the eye
    GUEST_FIELD(s16, cone_angle, 2);     // half angle of the cone of rows and columns drawn (12-bit)
    GUEST_FIELD(u16, projection, 4);     // projection distance while the sky is drawn
    GUEST_FIELD(u16, flags, 6);          // sky_bits, the rest from the area's descriptor
    GUEST_FIELD(u16, block_entry, 8);    // archive entry of the "SKYD" block
    GUEST_FIELD(u16, layer_count, 10);
    GUEST_FIELD(u32, block, 12);         // the loaded sky_block, 0 none
    GUEST_FIELD(u32, layers, 16);        // sky_layer array
    using guest_record::guest_record;
};
