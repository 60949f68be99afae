// `texture_coord_set`: one of the world mesh's 8-byte texture-coordinate
// records: the u, v byte pairs of the four corners, scaled into the texture
// slot they name when the level data is loaded.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/uv_pair.h"

struct texture_coord_set : guest_record {
    static constexpr u32 record_size = 8;
    static constexpr u32 corner_count = 4;
    using guest_record::guest_record;
    uv_pair corner(u32 c) const { return table_entry<uv_pair>(*ctx, at, c); }
};
