// A render view: a screen rectangle with its projection, camera, fog and
// lights, followed by its two ordering tables (one per display buffer).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/vram_rect.h"

struct render_view : guest_record {
    static constexpr u32 record_size = 444;
    GUEST_FIELD(u32, prev, 0);              // view list, towards lower priority
    GUEST_FIELD(u32, next, 4);              // view list, towards higher priority
    GUEST_FIELD(u32, flags, 8);             // bit 0 off-screen: not drawn
    GUEST_FIELD(u32, slot, 12);
    GUEST_SUBRECORD(vram_rect, rect, 16);
    GUEST_FIELD(u16, ot_count, 108);
    GUEST_FIELD(u16, ot_log2, 110);
    GUEST_FIELD(u32, ot0, 116);
    GUEST_FIELD(u32, ot1, 120);
    GUEST_FIELD(u32, ot_entry, 124);        // ordering table the frame's primitives link into
    GUEST_FIELD(u32, camera_matrix, 128);   // gte_matrix of the view camera
    GUEST_ARRAY(s16, back_colour, 216, 3);  // background colour red, green, blue
    GUEST_ARRAY(s16, light_red, 256, 3);
    GUEST_ARRAY(s16, light_green, 262, 3);
    GUEST_ARRAY(s16, light_blue, 268, 3);
    using guest_record::guest_record;

    static constexpr u32 off_screen = 1;
    static constexpr u32 rebuild_packets = 1;  // bit of packets_flags
    // Per display buffer i (0 or 1): drawing area in VRAM, drawing offset,
    // the drawing-area and drawing-offset primitives (tag and two words
    // each) and the word whose bit 0 asks the flip to rebuild them.
    vram_rect area(u32 i) const { return vram_rect(*ctx, at + 24 + 8 * i); }
    u32 offset_address(u32 i) const { return at + 40 + 4 * i; }
    u32 area_packet_address(u32 i) const { return at + 48 + 28 * i; }
    u32 offset_packet_address(u32 i) const { return at + 60 + 28 * i; }
    u32 packets_flags(u32 i) const { return load<u32>(72 + 28 * i); }
    void set_packets_flags(u32 i, u32 v) const { store<u32>(72 + 28 * i, v); }
    u32 ot(u32 i) const { return i == 0 ? ot0() : ot1(); }
};

// The head of the circular view list; it is its own end marker.
struct render_view_list_head : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, prev, 0);              // last view
    GUEST_FIELD(u32, next, 4);              // first view
    using guest_record::guest_record;
};
