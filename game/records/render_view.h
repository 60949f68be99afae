// A render view: a screen rectangle with its projection, camera, fog, light
// and background colours and two ordering tables (one per display buffer),
// followed in the same heap block by the tables themselves. Views form one
// list ascending by priority along `next`; each view owns six layers, one per
// draw list, and each layer a list of view items.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/view_item.h"
#include "game/records/vram_rect.h"

// A layer of a view: the items that one draw list's nodes made in this view.
struct view_layer : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, next, 0);        // next layer in drawing order (or the view's layer sentinel)
    GUEST_FIELD(u32, prev, 4);
    GUEST_FIELD(u32, first_item, 8);  // item list sentinel: first item
    GUEST_FIELD(u32, last_item, 12);  // and last item
    GUEST_FIELD(s16, priority, 16);   // the draw list's layer priority
    GUEST_FIELD(u32, list_id, 20);
    using guest_record::guest_record;
    // The item list's sentinel: its +0 and +4 are first_item and last_item.
    u32 item_sentinel() const { return at + 8; }
};

struct render_view : guest_record {
    static constexpr u32 record_size = 444;  // the two ordering tables follow
    static constexpr u32 layer_count = 6;
    GUEST_FIELD(u32, prev, 0);   // towards lower priority
    GUEST_FIELD(u32, next, 4);   // towards higher priority
    GUEST_FIELD(u32, flags, 8);
    GUEST_FIELD(u32, slot, 12);
    GUEST_SUBRECORD(vram_rect, rect, 16);  // as given to view_set_rect
    GUEST_FIELD(s16, centre_x, 104);
    GUEST_FIELD(s16, centre_y, 106);
    GUEST_FIELD(u16, ot_count, 108);
    GUEST_FIELD(u16, ot_log2, 110);
    GUEST_FIELD(u16, depth_shift, 112);
    GUEST_FIELD(u16, depth_range, 114);
    GUEST_FIELD(u32, ot0, 116);
    GUEST_FIELD(u32, ot1, 120);
    GUEST_FIELD(u32, ot_entry, 124);       // the table of the buffer being built: renderers link here
    GUEST_FIELD(u32, camera_matrix, 128);  // a gte_matrix-shaped record, or 0
    GUEST_ARRAY(s16, scale, 132, 9);   // screen scale, 3 x 3 row by row
    GUEST_ARRAY(u32, scale_words, 132, 4);  // the same bytes as the constructor writes them
    GUEST_SUBRECORD(gte_matrix, rotation, 164);
    GUEST_FIELD(u16, projection, 196);
    GUEST_FIELD(s16, priority, 198);
    GUEST_ARRAY(s16, far_colour, 200, 3);
    GUEST_FIELD(u32, far_colour_rg, 200);
    GUEST_FIELD(s32, fog_near, 208);
    GUEST_FIELD(s32, fog_far, 212);
    GUEST_ARRAY(s16, back_colour, 216, 3);
    GUEST_ARRAY(s16, light_matrix, 224, 9);   // row i: direction of light slot i
    GUEST_ARRAY(u32, light_used, 244, 3);
    GUEST_ARRAY(s16, light_red, 256, 3);  // the light colours: entry i of each row is light slot i
    GUEST_ARRAY(s16, light_green, 262, 3);
    GUEST_ARRAY(s16, light_blue, 268, 3);
    GUEST_ARRAY(u32, light_colour_words, 256, 5);  // as loaded into the coprocessor
    GUEST_ARRAY(u32, spare_words, 276, 3);
    GUEST_FIELD(u32, light_count, 288);  // non-directional lights attached
    GUEST_FIELD(u32, first_layer, 292);  // layer list sentinel: first layer in drawing order
    GUEST_FIELD(u32, last_layer, 296);

    static constexpr u32 off_screen = 0x1;  // flags: entirely outside the display, not drawn
    static constexpr u32 unscaled = 0x2;    // flags: screen scale 1:1 (set by view_set_rect, never cleared)
    static constexpr u32 rebuild_packets = 1;  // bit of packets_flags
    static constexpr u32 layer_sentinel_offset = 292;
    static constexpr u32 layers_offset = 300;

    using guest_record::guest_record;
    u32 layer_sentinel() const { return at + layer_sentinel_offset; }
    view_layer layer(u32 i) const { return view_layer(*ctx, at + layers_offset + view_layer::record_size * i); }
    u32 tables() const { return at + record_size; }
    u32 ot(u32 i) const { return i == 0 ? ot0() : ot1(); }

    // Per display buffer i (0 or 1): drawing area in VRAM, drawing offset,
    // the drawing-area and drawing-offset primitives (tag and two words
    // each) and the word whose bit 0 asks the flip to rebuild them.
    vram_rect area(u32 i) const { return vram_rect(*ctx, at + 24 + 8 * i); }
    u32 offset_address(u32 i) const { return at + 40 + 4 * i; }
    s16 offset_x(u32 i) const { return load<s16>(40 + 4 * i); }
    s16 offset_y(u32 i) const { return load<s16>(42 + 4 * i); }
    void set_offset(u32 i, s16 x, s16 y) const {
        store<s16>(40 + 4 * i, x);
        store<s16>(42 + 4 * i, y);
    }
    u32 area_packet_address(u32 i) const { return at + 48 + 28 * i; }
    u32 offset_packet_address(u32 i) const { return at + 60 + 28 * i; }
    u32 packets_flags(u32 i) const { return load<u32>(72 + 28 * i); }
    void set_packets_flags(u32 i, u32 v) const { store<u32>(72 + 28 * i, v); }
};

// The head of the circular view list; it is its own end marker.
struct render_view_list_head : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, prev, 0);  // last view (highest priority)
    GUEST_FIELD(u32, next, 4);  // first view
    using guest_record::guest_record;
};

// `prim_tag`: the first word of every GPU packet and ordering-table entry:
// the low 24 bits link to the next packet (0xffffff ends the chain), the top
// byte counts the command words after the tag. Linking a packet into an entry
// puts it at the head of the entry's chain, so it is drawn before the packets
// linked there earlier.
constexpr u32 prim_tag_end = 0xffffff;
inline void prim_tag_link(guest_context& ctx, u32 entry, u32 packet, u32 words) {
    guest_write32(ctx, packet, guest_read32(ctx, entry) | words << 24);
    guest_write32(ctx, entry, packet & 0xffffff);
}
