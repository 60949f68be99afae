// The inventory screen's state record and the per-entry item model record.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"

namespace inventory_bits {
// Single-bit u16 masks, so they can be combined in the record's 16-bit `flags` at +26.
constexpr u16 scrolled_up = 0x1, scrolled_down = 0x2, refresh = 0x20, locked = 0x80, pan = 0x100;
}
namespace list_flags {
constexpr u32 settled = 0x4, before = 0x8, after = 0x10;
}

struct inventory_screen_record : guest_record {
    static constexpr u32 record_size = 108;
    // A marker inside the s16 range; a real value equal to it would be taken for unset.
    static constexpr s16 layout_unset = 27326;  // the list lays itself out afresh
    GUEST_FIELD(s16, highlight_y, 0);
    GUEST_FIELD(s16, highlight_y_target, 2);
    GUEST_FIELD(s16, top_y, 4);
    GUEST_FIELD(s16, top_y_target, 6);
    GUEST_FIELD(s16, scroll, 8);
    GUEST_FIELD(s16, scroll_target, 10);
    GUEST_FIELD(s16, page, 12);
    // The selections can't be indexed as one array from here: a fourth would fall at +20, while
    // `selection_texts` is at +38.
    GUEST_FIELD(s16, selection_weapons, 14);
    GUEST_FIELD(s16, selection_items, 16);
    GUEST_FIELD(s16, selection_voice, 18);
    GUEST_FIELD(s16, list_first, 22);
    GUEST_FIELD(s16, list_last, 24);
    GUEST_FIELD(u16, flags, 26);  // inventory_bits::
    GUEST_FIELD(s16, settle, 32);
    // Zero is not empty here, so clearing the record isn't enough: -1 has to be stored.
    GUEST_FIELD(s16, pending_part, 34);  // item id, -1 none
    GUEST_FIELD(s16, message_frames, 36);
    GUEST_FIELD(s16, selection_texts, 38);
    GUEST_ARRAY(s16, box, 44, 4);         // x, y, width, height
    // Same element order as `box`, so index i of both is the same quantity.
    GUEST_ARRAY(s16, box_target, 52, 4);
    GUEST_FIELD(s16, zoom, 64);
    GUEST_FIELD(u32, base_node, 68);
    GUEST_ARRAY(u32, page_node, 72, 5);
    GUEST_FIELD(u32, highlight_node, 92);
    GUEST_FIELD(u32, message_text, 96);
    // One element fewer than `page_node`: index 4 would lie at +108, just past the record.
    GUEST_ARRAY(s16, page_count, 100, 4);
    using guest_record::guest_record;
};

struct inventory_model : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_FIELD(u32, instance, 0);
    GUEST_FIELD(u32, view_item, 4);
    GUEST_SUBRECORD(gte_matrix, matrix, 8);
    // Ends at +46; the two bytes after it keep the size a multiple of four, so the words of
    // consecutive records stay aligned.
    GUEST_ARRAY(s16, angle, 40, 3);
    using guest_record::guest_record;
};
