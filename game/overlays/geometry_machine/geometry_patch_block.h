// The extra block of a geometry machine's patch mesh (mesh +76): the material
// the texture routine applies, one geometry_patch_record per primitive, then
// the mesh's colour table (one word per vertex).
#pragma once
#include "game/overlays/geometry_machine/geometry_patch_record.h"

struct geometry_patch_block : guest_record {
    static constexpr u32 record_size = 4;  // the header before the records
    static constexpr u32 records_at = 4;
    GUEST_FIELD(u16, zero, 0);
    GUEST_FIELD(u16, material, 2);  // world material index in use
    using guest_record::guest_record;
    geometry_patch_record record(u32 k) const {
        return geometry_patch_record(*ctx, at + records_at + geometry_patch_record::record_size * k);
    }
    u32 colour_table(u32 polygons) const { return at + records_at + geometry_patch_record::record_size * polygons; }
};
