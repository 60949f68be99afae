// `world_material`: a texture slot record (one per slot of the texture slot
// table): where the slot's picture lies in VRAM, as the GPU's texture words.
#pragma once
#include "game/records/guest_record.h"

struct world_material : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, flags, 0);          // bit 0 semi-transparent
    GUEST_FIELD(u32, corner0_clut, 4);   // u, v of corner 0, then the palette id
    GUEST_FIELD(u32, corner1_page, 8);   // u, v of corner 1, then the texture page word
    GUEST_FIELD(u16, corner2_uv, 12);
    GUEST_FIELD(u16, corner3_uv, 14);
    using guest_record::guest_record;
};
