// `prim_render_context`: the drawing state of the model and sprite drawers in
// the scratchpad (0x1f800000), shared by view_draw, the item drawers, the
// model walk and the primitive renderers.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"

struct prim_render_context : guest_record {
    static constexpr u32 record_size = 180;
    GUEST_SUBRECORD(gte_matrix, to_view, 0);    // object (later part) to view
    GUEST_ARRAY(s16, light_matrix, 32, 9);      // the item's light matrix, world space
    GUEST_ARRAY(u32, light_matrix_words, 32, 5);
    GUEST_ARRAY(s16, local_light, 52, 9);       // tinted light colours, then the part's light matrix
    GUEST_ARRAY(u32, local_light_words, 52, 5);
    GUEST_ARRAY(s32, gain_work, 72, 3);         // the renderers' copy of the colour gain
    GUEST_ARRAY(s16, background, 84, 3);        // the item's background colour
    GUEST_FIELD(u32, background_rg, 84);
    GUEST_FIELD(u32, background_b, 88);
    GUEST_FIELD(u32, bone_matrix, 92);          // world matrix of the current part's bone
    GUEST_FIELD(u32, view, 96);                 // the render view being drawn
    GUEST_FIELD(u16, view_depth_shift, 100);
    GUEST_FIELD(u16, view_ot_count, 102);
    GUEST_FIELD(u32, view_ot, 104);
    GUEST_FIELD(u32, packet_cursor, 108);
    GUEST_FIELD(u32, packet_end, 112);
    GUEST_FIELD(u32, normal_table, 116);        // 8-byte vectors of the current part
    GUEST_FIELD(u32, ot_base, 120);             // entry of depth 0
    GUEST_FIELD(u32, ot_low, 124);              // lowest entry accepted
    GUEST_FIELD(u32, ot_high, 128);             // first entry no longer accepted
    GUEST_FIELD(u32, depth_shift, 132);
    GUEST_ARRAY(s16, gain, 136, 4);             // red, green, blue (4096 = 1.0) and 0
    GUEST_FIELD(u32, gain_rg, 136);
    GUEST_ARRAY(u32, register_save, 144, 9);    // s0-s7 and fp of the primitive renderers
    using guest_record::guest_record;
};

// One projected vertex of `screen_vertex_table` (scratchpad 0x1f8000e0, 100 entries).
struct screen_vertex : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, xy, 0);         // x low, y high, s16 each
    GUEST_FIELD(u16, depth, 4);
    GUEST_FIELD(s16, depth_cue, 6);  // 0 = own colour .. 4096 = far colour
    GUEST_FIELD(u32, depth_word, 4); // as loaded into an SZ register
    using guest_record::guest_record;
};
