// One entry of the geometry machine's variant table (image data), picked by
// the entity's variant byte: the materials the patch sweeps through.
#pragma once
#include "game/records/guest_record.h"

struct geometry_variant_entry : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, material_count, 2);
    GUEST_FIELD(u16, duration, 4);   // default sweep frames
    GUEST_FIELD(u32, materials, 8);  // u16 world material indices
    using guest_record::guest_record;
    u16 material(u32 k) const { return guest_read16(*ctx, materials() + 2 * k); }
};
