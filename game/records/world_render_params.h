// `world_render_params` (3100 bytes at 0x800f91e4): the world renderer's state
// for a level session: its per-cell table, the live render settings and the
// values blended toward them, the visible cell list and the marked cells.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/visible_cell_entry.h"
#include "game/records/world_frustum.h"
#include "game/records/world_render_settings.h"

// The blended values (current at +56, per-frame increment at +96), by index;
// index 5 is not used.
namespace render_value {
constexpr u32 projection = 0, far_distance = 1, red = 2, green = 3, blue = 4, fog_near = 6, fog_far = 7,
              depth_cue_start = 8, depth_cue_end = 9, count = 10;
}
constexpr u32 visible_cells_max = 150;
constexpr u32 visible_cell_size = 12;
// Render flags (+4) the world renderer reads.
namespace world_render_flag {
constexpr u16 palette_depth_cue = 0x1;  // the mesh takes a darker palette by depth
constexpr u16 drop_above_view = 0x2;    // cell lists start at the first polygon reaching the view
constexpr u16 mark_below_view = 0x4;    // cells whose last polygon reaches below the view are tested
}

struct world_render_params_record : guest_record {
    static constexpr u32 record_size = 3100;
    GUEST_FIELD(u32, cell_table, 0);        // heap block, one word per area count and per grid cell
    GUEST_FIELD(u16, world_flags, 4);       // taken up from the settings; read by the mesh renderer
    GUEST_FIELD(u32, area_word, 8);         // the area entry's word +8
    GUEST_FIELD(u16, drawn_capacity, 8);    // of the drawn-polygon list
    GUEST_FIELD(u8, subdivide_shift, 10);   // doubled screen area from 1 << this: 2 x 2 pieces
    GUEST_FIELD(u8, fine_subdivide_shift, 11);  // from 1 << this: 4 x 4 pieces
    GUEST_FIELD(u32, settings_zone, 12);    // render settings zone: 0xffffffff none chosen yet, 0 none
    GUEST_ARRAY(s32, reference, 16, 3);     // reference point of the previous frame
    GUEST_SUBRECORD(world_render_settings, live, 32);
    GUEST_ARRAY(s32, current, 56, 10);      // 16.16, render_value::
    GUEST_FIELD(s16, projection_distance, 58);  // integer part of the current projection
    GUEST_FIELD(s32, far_value, 60);            // current far distance, 16.16
    GUEST_FIELD(s16, fog_far_distance, 86);     // integer part of the current fog far distance
    GUEST_ARRAY(s32, increment, 96, 10);    // per frame
    GUEST_FIELD(u32, cell_table_copy, 136);
    GUEST_FIELD(u32, drawn_list, 136);      // the drawn-polygon list: the per-cell table's start
    GUEST_FIELD(s32, deepest_ot_entry, 140);
    GUEST_FIELD(s32, visible_count, 144);
    GUEST_SUBRECORD(world_frustum_record, frustum, 404);  // written by the world view set-up
    GUEST_FIELD(u32, grid_cell_words, 2236);  // second part of the per-cell table
    GUEST_ARRAY(u32, marked_cell, 2240, 215); // grid_cell addresses ended by 0
    using guest_record::guest_record;
    u32 visible_cells_address() const { return at + 436; }
    visible_cell_entry visible_cell(u32 i) const {
        return visible_cell_entry(*ctx, visible_cells_address() + visible_cell_entry::record_size * i);
    }
    // marked_cell is the visible grid cell list: 150 addresses and the 0 word.
    static constexpr u32 visible_grid_cells_offset = 2240;
};
