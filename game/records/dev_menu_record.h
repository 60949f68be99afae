// The developer menus: a definition and its item list in the game's data, and
// per open menu a process-list node with its panel (render view and text
// cursors) and its sliding cursor bar.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/text_cursor.h"
#include "game/records/vram_rect.h"

struct dev_menu_def : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u32, items, 0);             // dev_menu_item array, ended by a label of 0
    GUEST_SUBRECORD(vram_rect, layout, 4);  // x = -1 / y = -1 centre the panel
    GUEST_FIELD(u32, font, 12);             // debug_font
    GUEST_FIELD(u32, background, 16);       // 0: none
    GUEST_FIELD(u32, text_colour, 20);
    GUEST_FIELD(u32, bar_colour, 24);
    GUEST_FIELD(u32, on_open, 28);          // 0: none
    GUEST_FIELD(u32, on_close, 32);
    using guest_record::guest_record;
};

namespace dev_item_bits {
constexpr u32 cursor_start = 0x1;
constexpr u32 value_type = 0x7fe;
}  // namespace dev_item_bits

struct dev_menu_item : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, label, 0);
    GUEST_FIELD(u32, flags, 4);
    GUEST_FIELD(u32, handler, 8);    // called with the menu node
    GUEST_FIELD(u32, draw_hook, 12); // called with the node and the item before its line is drawn
    GUEST_FIELD(u32, value, 16);
    using guest_record::guest_record;
};

namespace dev_menu_bits {
constexpr u32 input_off = 0x1, child_open = 0x2, destroy = 0x4, settled = 0x8, whole_lines = 0x10;
}

struct dev_menu_node : guest_record {
    static constexpr u32 record_size = 48;  // a process_node header first
    GUEST_FIELD(u32, flags, 24);
    GUEST_FIELD(u16, item_count, 28);
    GUEST_FIELD(u8, repeat_delay, 30);
    GUEST_FIELD(u8, repeat_countdown, 31);
    GUEST_FIELD(u32, definition, 32);
    GUEST_FIELD(u32, panel, 36);
    GUEST_FIELD(u32, cursor, 40);
    GUEST_FIELD(u32, parent, 44);
    using guest_record::guest_record;
};

struct dev_menu_panel : guest_record {
    static constexpr u32 record_size = 72;  // then one text cursor per line
    GUEST_FIELD(u32, view, 0);
    GUEST_FIELD(u32, cursors, 4);           // the text cursors at +40
    GUEST_SUBRECORD(vram_rect, rect, 8);
    GUEST_FIELD(u32, background, 16);
    GUEST_FIELD(u32, text_colour, 20);
    GUEST_FIELD(s32, scroll, 24);
    GUEST_FIELD(s32, previous_scroll, 28);  // -1 before the first draw
    GUEST_FIELD(u16, first_item, 32);
    GUEST_FIELD(u16, lines, 34);
    GUEST_FIELD(u16, line_height, 36);
    static constexpr u32 cursors_offset = 40;
    using guest_record::guest_record;
    text_cursor cursor(u32 i) const { return text_cursor(*ctx, cursors() + text_cursor::record_size * i); }
};

struct dev_menu_cursor : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, panel, 0);
    GUEST_FIELD(u32, colour, 4);
    GUEST_FIELD(s32, bar, 8);    // pixels from the top of the item list
    GUEST_FIELD(s32, index, 12);
    using guest_record::guest_record;
};
