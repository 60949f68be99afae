// One taken-over world polygon of a geometry machine's patch (12 bytes, one
// per primitive in the patch mesh's extra block): the polygon and its corners'
// texture coordinates relative to the material's base, scaled to the
// material in use at creation.
#pragma once
#include "game/records/guest_record.h"

struct geometry_patch_record : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, polygon, 0);     // map_polygon
    GUEST_ARRAY(u8, uv, 4, 8);        // u, v of corners 0..3
    using guest_record::guest_record;
};
