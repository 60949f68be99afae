// `world_material`: a texture slot record (one per slot of the texture slot
// table): where the slot's picture lies in VRAM, as the GPU's texture words.
// Eight u16 slots: slot 3 (+6) is the palette id, slot 5 (+10) the texture
// page word, the others texture coordinates (u low byte, v high byte). The
// world mesh names slots per polygon corner; decals, shadows and the sky take
// the four corners from slots 2, 4, 6 and 7.
#pragma once
#include "game/records/guest_record.h"

struct world_material : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u16, flags, 0);          // bit 0 semi-transparent
    GUEST_ARRAY(u16, slot, 0, 8);
    GUEST_FIELD(u16, clut, 6);           // slot 3
    GUEST_FIELD(u16, page, 10);          // slot 5
    GUEST_FIELD(u32, corner0_clut, 4);   // u, v of corner 0, then the palette id
    GUEST_FIELD(u32, corner1_page, 8);   // u, v of corner 1, then the texture page word
    GUEST_FIELD(u16, corner2_uv, 12);
    GUEST_FIELD(u16, corner3_uv, 14);
    GUEST_FIELD(u8, width, 2);           // in texels, as sprites size themselves
    GUEST_FIELD(u8, height, 3);
    GUEST_FIELD(u8, page_x, 4);          // the picture's corner inside its page, texels
    GUEST_FIELD(u8, page_y, 5);
    GUEST_FIELD(u8, corner2_v, 13);      // the bottom edge's v
    GUEST_FIELD(u8, corner3_v, 15);
    using guest_record::guest_record;
    static constexpr u32 corner_slot[4] = {2, 4, 6, 7};
    u16 corner_uv(u32 k) const { return slot(corner_slot[k & 3]); }
};
