// The game's per-frame draw lists, their nodes and the kinds of node the
// kernel makes (lights and model nodes). A draw list is a record of the
// game's data registered once at start-up; every drawable record begins with
// a draw_node header and hangs in the chain of its list.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"

// Five guest functions that tell a node how to make, draw and destroy its
// items in views. 0 means none, except for the item constructor, which
// view_item_create calls without a test.
struct draw_handlers : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, item_create, 0);   // a0 node, a1 view, a2 item flags -> item or 0
    GUEST_FIELD(u32, item_destroy, 4);  // a0 item
    GUEST_FIELD(u32, node_release, 8);  // a0 node
    GUEST_FIELD(u32, per_frame, 12);    // a0 node
    GUEST_FIELD(u32, item_draw, 16);    // a0 item, a1 view
    using guest_record::guest_record;
};

struct draw_list : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u32, run_next, 0);    // next list in run order, or the chain head
    GUEST_FIELD(u32, run_prev, 4);
    GUEST_FIELD(u32, first_node, 8);  // node chain sentinel: first node
    GUEST_FIELD(u32, last_node, 12);  // and last node
    GUEST_FIELD(u32, id, 16);
    GUEST_FIELD(u32, node_count, 20);
    GUEST_FIELD(s16, run_priority, 28);
    GUEST_FIELD(s16, layer_priority, 30);
    GUEST_FIELD(u32, layer_pre, 32);   // a0 layer, a1 view
    GUEST_FIELD(u32, layer_post, 36);  // a0 layer, a1 view
    GUEST_FIELD(u32, pre_run, 40);     // a0 list
    GUEST_FIELD(u32, post_run, 44);    // a0 list
    GUEST_SUBRECORD(draw_handlers, handlers, 48);
    using guest_record::guest_record;
    // The node chain's sentinel: its +0 and +4 are first_node and last_node.
    u32 node_sentinel() const { return at + 8; }
};

// Head of the run chain: +0 the first list to run, +4 the last.
struct draw_list_chain : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, run_next, 0);
    GUEST_FIELD(u32, run_prev, 4);
    using guest_record::guest_record;
};

// The header of every node.
struct draw_node : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, next, 0);  // or the list's sentinel
    GUEST_FIELD(u32, prev, 4);
    GUEST_FIELD(u32, list_id, 8);
    GUEST_FIELD(u32, flags, 12);
    GUEST_FIELD(u32, item_count, 16);
    GUEST_FIELD(u32, user, 20);
    GUEST_FIELD(u32, handlers, 24);  // address of the node's draw_handlers
    static constexpr u32 flag_hidden = 0x1;
    using guest_record::guest_record;
    draw_handlers handler_block() const { return draw_handlers(*ctx, handlers()); }
};

// A class of bounding volume: the model and mesh renderers call its function by class id.
struct draw_class : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, id, 0);
    GUEST_FIELD(u32, function, 4);
    // a0 face, a1 transform, a2 end, a3 start, hit point, normal or 0, mode -> bits 0-1 hit
    GUEST_FIELD(u32, segment_test, 8);
    using guest_record::guest_record;
};

// A light: a node of list 0. Kind 0 is directional; any other kind counts as
// a non-directional light in the views it is attached to.
struct light_node : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_SUBRECORD(draw_node, node, 0);
    GUEST_FIELD(u32, kind, 28);
    GUEST_ARRAY(s16, colour, 32, 3);
    GUEST_ARRAY(s16, direction, 40, 3);  // normalised to length 4096
    GUEST_FIELD(u32, near_squared, 48);  // the light's range, given later by the object code
    GUEST_FIELD(u32, far_squared, 52);
    GUEST_FIELD(s32, cone_cosine, 60);
    static constexpr u32 flag_changed = 0x2;  // in the node flags: copy into the views again
    using guest_record::guest_record;
};

// A model node of list 1. Its model, scale and colour are read through the
// three pointers at +84, which point at its own fields when it is made.
struct model_node : guest_record {
    static constexpr u32 record_size = 112;
    GUEST_SUBRECORD(draw_node, node, 0);
    GUEST_FIELD(u32, model, 28);
    GUEST_FIELD(s32, scale, 32);
    GUEST_FIELD(u32, colour, 36);
    GUEST_SUBRECORD(gte_matrix, transform, 40);
    GUEST_FIELD(u32, centre_xy, 72);
    GUEST_FIELD(u16, centre_z, 76);
    GUEST_FIELD(u32, depth_bias, 80);
    GUEST_FIELD(u32, model_source, 84);
    GUEST_FIELD(u32, scale_source, 88);
    GUEST_FIELD(u32, colour_source, 92);
    GUEST_FIELD(u32, extra_word, 96);
    GUEST_ARRAY(u16, extra_halves, 100, 5);  // 0, 1, 1, 0, 0 when made
    // As sprite_item_draw reads the node (a sprite node): +28 the texture slot
    // (negative: nothing drawn), +80 the depth bias or fixed table index.
    GUEST_FIELD(s32, texture_slot, 28);
    GUEST_ARRAY(s16, centre, 72, 3);
    GUEST_FIELD(s32, sort_bias, 80);
    static constexpr u32 face_screen = 0x2;   // node flags (+12)
    static constexpr u32 point_sprite = 0x4;
    static constexpr u32 plane_xz = 0x8;
    static constexpr u32 plane_yz = 0x10;
    static constexpr u32 fixed_index = 0x20;
    using guest_record::guest_record;
};
// The same 112-byte node under the name its sprite drawing gives it.
using sprite_node = model_node;
namespace sprite_item_flags {  // view_item flags (+12) of a sprite node's item
constexpr u32 inserted = 0x4;
constexpr u32 two_sided = 0x8;
constexpr u32 semi_transparent = 0x10;
constexpr u32 unlit = 0x20;
constexpr u32 no_depth_cue = 0x40;
}  // namespace sprite_item_flags

// The 48-byte item of a model node in one view.
struct model_node_item : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_FIELD(u32, state, 28);  // 0 when made; the head is a view_item's
    using guest_record::guest_record;
};
