// `mesh_instance`: a mesh placed in a render view (level code, effects and
// markers). The instance owns its vertex and primitive buffers.
#pragma once
#include "game/records/guest_record.h"

// Flags (+12).
namespace mesh_instance_bits {
constexpr u32 hidden = 0x1;
constexpr u32 screen_space = 0x2;           // translation x, y are screen positions
constexpr u32 screen_facing = 0x4;          // flat toward the screen at its projected origin
constexpr u32 fixed_slot = 0x8;             // whole instance at ordering-table slot +68
constexpr u32 origin_slot = 0x10;           // whole instance at its origin's depth; not beyond the far distance
constexpr u32 perspective_size = 0x20;      // with screen_facing: size follows distance
constexpr u32 vertex_colours = 0x40;        // colour indices from the vertices' fourth value
constexpr u32 back_face_culling = 0x80;
constexpr u32 start_delay = 0x100;          // +64 counts the delay; neither updated nor drawn
constexpr u32 attached = 0x200;             // a node of draw list 3 with a view item
constexpr u32 own_local_matrix = 0x400;
constexpr u32 shared_primitives = 0x800;
constexpr u32 shared_vertices = 0x1000;
constexpr u32 screen_vertices = 0x20000;    // vertices are screen positions; fixed slot +68
constexpr u32 converted_asset = 0x2000;     // this instance ran the conversion of its mesh asset
constexpr u32 hide_at_end = 0x40000;        // the countdown's end hides instead of releasing
constexpr u32 low_slot_allowed = 0x80000;
constexpr u32 block_projection = 0x100000;  // vertices projected block by block only
constexpr u32 player_fog_off = 0x200000;    // fog counts 0 while the player's state has 0x8000000
constexpr u32 ticks_in_hold = 0x400000;     // keeps ticking while the game-flow hold word is set
constexpr u32 darkening = 0x800000;         // a grey subtractive copy before every non-line primitive
constexpr u32 darkening_unfogged = 0x1000000;
constexpr u32 whole_instance_slot = fixed_slot | origin_slot | screen_vertices;
}

struct mesh_instance : guest_record {
    static constexpr u32 record_size = 92;
    GUEST_FIELD(u32, flags, 12);            // mesh_instance_bits::
    GUEST_FIELD(u32, local_matrix, 20);     // gte_matrix
    GUEST_FIELD(u32, view_item, 28);
    GUEST_FIELD(u32, placement, 32);        // gte_matrix in the world, or 0
    GUEST_FIELD(u16, vertex_capacity, 36);
    GUEST_FIELD(u16, primitive_capacity, 38);
    GUEST_FIELD(u16, vertex_count, 40);     // vertices filled so far
    GUEST_FIELD(u16, primitive_count, 42);  // primitives filled so far
    GUEST_FIELD(u32, vertices, 44);         // mesh_vertex array
    GUEST_FIELD(u32, primitives, 48);       // mesh_primitive array
    GUEST_FIELD(u32, colour_table, 52);     // u32 0x00BBGGRR per entry
    GUEST_FIELD(u32, pre_draw, 56);         // hook record the renderer asks first, or 0
    GUEST_FIELD(s16, depth_bias, 68);       // added to the ordering-table depth; negative is nearer
    GUEST_FIELD(s16, fade, 70);             // toward the view's far colour, 4096 = fully faded
    GUEST_FIELD(s16, scale, 70);            // the same word as effect meshes that grow or shrink use it
    GUEST_FIELD(s16, colour_offset, 72);    // added to the colour-table index
    GUEST_FIELD(s16, fog_amount, 70);       // the fade's word by its renderer's name
    GUEST_FIELD(s16, colour_frame, 72);     // the colour offset's word by its renderer's name
    GUEST_FIELD(u8, draw_mode, 74);         // 3 full transform; 0, 1, 2 billboard about that axis
    GUEST_FIELD(u32, extra_area, 76);       // the extra bytes after the buffers (an effect's parameter record), or 0
    // The draw-list node head (+0 to +27) and the life cycle. +20 is the
    // instance matrix (`local_matrix` is its older name) and +32 the local
    // matrix applied after it (`placement`).
    GUEST_FIELD(u32, node_next, 0);
    GUEST_FIELD(u32, node_prev, 4);
    GUEST_FIELD(u32, list_id, 8);
    GUEST_FIELD(u32, item_count, 16);
    GUEST_FIELD(u32, instance_matrix, 20);
    GUEST_FIELD(u32, handlers, 24);
    GUEST_FIELD(s32, duration, 60);          // frames, or -2 when endless
    GUEST_FIELD(s32, countdown, 64);         // frames left (or of the start delay); -1 never ends
    GUEST_FIELD(u16, slot, 68);              // +68 read as the fixed ordering-table slot
    GUEST_FIELD(u8, darkening_level, 75);
    GUEST_FIELD(s32, fog_step, 76);          // mesh_instance_fog_pulse keeps its step here
    GUEST_FIELD(u32, anim_block, 80);        // mesh_anim_block or 0
    GUEST_FIELD(u32, update, 84);            // update function (guest address) or 0
    GUEST_FIELD(u32, chain_next, 88);        // released together with this one; 0 ends the chain
    static constexpr u32 areas_offset = 92;  // the areas that create lays out start here
    using guest_record::guest_record;
};

// One vertex of a mesh: x, y, z and a colour index or phase.
struct mesh_vertex : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, v, 0, 3);
    GUEST_FIELD(u16, colour_index, 6);
    GUEST_ARRAY(u16, halfword, 0, 4);  // the whole vertex as the game copies it
    GUEST_FIELD(u32, xy_word, 0);      // x | y << 16, as the coprocessor takes it
    GUEST_FIELD(u32, z_word, 4);       // z with the colour index above it
    using guest_record::guest_record;
};

// One primitive of a mesh.
namespace mesh_primitive_bits {
constexpr u8 four_corners = 0x4;    // kind (+0): the face has a fourth vertex
constexpr u8 blending_mask = 0x60;  // texture page byte (+7)
}

struct mesh_primitive : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u8, kind, 0);
    GUEST_FIELD(u8, prim_flags, 1);
    GUEST_FIELD(u16, colour_lookup, 2);
    GUEST_FIELD(u8, command, 6);       // GPU command code; bit 0x2 semi-transparent
    GUEST_FIELD(u8, page_byte, 7);
    GUEST_ARRAY(u16, vertex_index, 8, 4);
    GUEST_ARRAY(u16, colour_key, 16, 4);
    GUEST_ARRAY(u16, texture_pair, 24, 4);
    GUEST_FIELD(u16, vertex_base, 24);  // with bit 0x20 of +1: the vertex base from here on
    GUEST_FIELD(u32, texture_word_a, 24);
    GUEST_FIELD(u32, texture_word_b, 28);
    GUEST_FIELD(s16, screen_shift, 2);     // frame-buffer kinds: sideways shift in pixels
    GUEST_FIELD(u8, packet_size, 4);       // bytes (attach)
    GUEST_FIELD(u8, packet_words, 5);      // words after the tag (attach)
    GUEST_ARRAY(s16, colour_index, 16, 4);
    GUEST_ARRAY(u8, uv, 24, 8);            // u, v of vertices 0 to 3
    GUEST_FIELD(u16, vertex_end, 26);      // with bit 0x20 of +1: the end of the vertex block
    GUEST_ARRAY(u32, word, 0, 8);          // the whole primitive as eight words
    using guest_record::guest_record;
};
