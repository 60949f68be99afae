// The memory-card menu: a card state machine over the card manager's
// asynchronous operations (scan of both slots, title reads, load, write with
// read-back, create, format) and the pages it shows, with their input.
#pragma once
#include "game/records/card_dir_entry.h"
#include "game/records/guest_global.h"
#include "game/records/menu_record.h"
#include "game/records/save_list.h"
#include "runtime/core/guest_function.h"

// The card state machine.
GUEST_DECLARE(0x800599dc, menu_open, (u32 load) -> void);  // 1 load mode, 0 save mode
GUEST_DECLARE(0x80059a08, menu_init, (u32 load) -> void);  // also the restart
GUEST_DECLARE(0x80059bd0, menu_update, () -> void);  // once per frame while a menu is open
GUEST_DECLARE(0x8005aad8, menu_close, () -> void);
GUEST_DECLARE(0x8005aba4, menu_load_start, () -> void);
GUEST_DECLARE(0x8005add8, menu_buffers_free, () -> void);
GUEST_DECLARE(0x8005ae54, card_blocks_used, (s32 n, card_dir_entry first) -> u32);  // n directory entries from first -> blocks
GUEST_DECLARE(0x8005aea4, menu_card_done, (u32 op, u32 result) -> void);  // the finished operation and its result
GUEST_DECLARE(0x8005b120, card_ports_rescan, () -> void);
GUEST_DECLARE(0x8005b53c, menu_port_choose, (u32 port) -> void);  // the slot in bit 0
GUEST_DECLARE(0x8005b64c, menu_return_to_scan, () -> void);
GUEST_DECLARE(0x8005cec0, save_list_build, (u32 port) -> void);  // the slot in bit 0

// Pages.
GUEST_DECLARE(0x8005b738, text_draw_centered, (u32 colour_word, u32 id, u32 row) -> void);  // id: a text id
GUEST_DECLARE(0x8005b7fc, string_draw_centered, (u32 colour_word, u32 string, u32 row) -> void);
GUEST_DECLARE(0x8005b8ac, menu_page_draw, () -> void);
GUEST_DECLARE(0x8005c3fc, menu_page_input, (u32 load_mode) -> void);  // 1 load mode, 0 save mode

GUEST_GP_GLOBAL(s16, menu_port_cursor, 688, 0x800efec0);   // slot under the slot page's cursor
GUEST_GP_GLOBAL(s32, menu_input_delay, 692, 0x800efec4);   // frames without input, -1 none
GUEST_GP_GLOBAL(u16, menu_repeat_counter, 2980, 0x800f07b4);
GUEST_GP_GLOBAL(u32, menu_result_flags, 2984, 0x800f07b8);
GUEST_GLOBAL_ARRAY(save_list, save_lists, 0x800f158c, 2);  // per slot

namespace menu_result {
constexpr u32 load = 0x1, save = 0x2, format = 0x4;  // requested, cleared when done
constexpr u32 closed_without_load = 0x8, left = 0x10;
}

// Dispatch tables of the executable: handler addresses by state, scan step
// and page; an address that is none of the handlers is run as guest code.
GUEST_GLOBAL_ARRAY(u32, menu_state_table, 0x800be114, 12);
GUEST_GLOBAL_ARRAY(u32, menu_scan_table, 0x800be144, 14);
GUEST_GLOBAL_ARRAY(u32, menu_create_result_table, 0x800be17c, 8);
GUEST_GLOBAL_ARRAY(u32, menu_dir_result_table, 0x800be19c, 5);
GUEST_GLOBAL_ARRAY(u32, menu_page_draw_table, 0x800be1b4, 17);
GUEST_GLOBAL_ARRAY(u32, menu_page_input_table, 0x800be1fc, 17);
namespace menu_state_handler {
constexpr u32 addresses[12] = {0x8005aac4, 0x80059db0, 0x8005a034, 0x8005a068, 0x8005a084, 0x8005a0f0,
                               0x8005a3f0, 0x8005a66c, 0x8005a864, 0x8005a904, 0x8005aa18, 0x8005aaa4};
}
namespace menu_scan_handler {
constexpr u32 check_0 = 0x80059de0, after_check_0 = 0x80059df4, after_dir_0 = 0x80059e64, check_1 = 0x80059e8c,
              after_check_1 = 0x80059ea4, after_dir_1 = 0x80059f00, wait_frame = 0x8005a020, evaluate = 0x80059f48;
constexpr u32 scan_steps = 14;
}
namespace menu_page_handler {
constexpr u32 draw[17] = {0x8005b97c, 0x8005b98c, 0x8005bb6c, 0x8005be1c, 0x8005bf44, 0x8005c018,
                          0x8005c17c, 0x8005c18c, 0x8005c19c, 0x8005c1ac, 0x8005c1d8, 0x8005c2bc,
                          0x8005c2d8, 0x8005c2e8, 0x8005c2f8, 0x8005c338, 0x8005c370};
constexpr u32 input_none = 0x8005cdc0, input_slots = 0x8005c4d4, input_list = 0x8005c668,
              input_load_confirm = 0x8005c954, input_save_confirm = 0x8005ca20,
              input_overwrite_confirm = 0x8005cb88, input_load_back = 0x8005cd80, input_save_back = 0x8005cc9c,
              input_format_confirm = 0x8005ccac, input_back = 0x8005cd88;
constexpr u32 input[17] = {input_none,       input_slots,       input_list,    input_load_confirm,
                           input_save_confirm, input_overwrite_confirm, input_none, input_none,
                           input_load_back,  input_save_back,   input_format_confirm, input_none,
                           input_back,       input_back,        input_back,    input_load_back,
                           input_none};
}
constexpr u32 menu_page_count = 17;

// Data of the executable.
constexpr u32 menu_record_tag = 0x800be0cc, menu_image_tag = 0x800be0e8, menu_read_tag = 0x800be0dc;
constexpr u32 save_name_pattern = 0x800efee0;
constexpr u32 menu_image_bytes = 14720, menu_write_copy_offset = 8192;
constexpr u32 menu_text_buffer = 0x800f903c, menu_text_capacity = 64;
constexpr u32 menu_font = 0x800cc4bc;
constexpr u32 menu_block_place = 0x800d0b10;

namespace menu_limits {
constexpr s32 highest_file_number = 9999;  // the name holds four digits
constexpr u32 title_source_bytes = 64;     // the image's title field
}
