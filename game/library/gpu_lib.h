// The game's GPU library: its state, the public operations (reset, sync,
// fills, uploads, ordering tables), drawing and display environments with
// the GP0 environment commands and primitive setters, and the low-level side:
// the 64-entry operation queue behind DMA channel 2 with its time-out, the
// hardware reset and the register-level routines. The public operations call
// the low-level ones through the routine table named by the state record.
//
// Matrices and maths have headers of their own, included at the end so that
// callers of the library include this one. The game display and texture sets
// are the game's own services (game/kernel) built on this library.
#pragma once
#include "game/records/gpu_library_state.h"
#include "game/records/gpu_packet.h"
#include "game/records/screen_point.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

// Public operations.
// Full modes (0, 3, 5) reset and give the GPU type; other modes cancel what is queued.
GUEST_DECLARE(0x8009e2c4, gpu_reset, (u32 mode) -> u32);
GUEST_DECLARE(0x8009e438, gpu_set_debug_level, (u8 level) -> u8);  // -> the previous level
GUEST_DECLARE(0x8009e494, gpu_set_display_enable, (u32 flag) -> void);  // 0 off
// Mode 0 waits until idle (0, or -1 at the time-out); others give the operations still queued.
GUEST_DECLARE(0x8009e52c, gpu_sync, (u32 mode) -> s32);
GUEST_DECLARE(0x8009e594, gpu_check_rect, (u32 name, vram_rect rect) -> void);
GUEST_DECLARE(0x8009e6b0, vram_fill_rect, (vram_rect rect, u32 red, u32 green, u32 blue) -> s32);  // low byte of each
GUEST_DECLARE(0x8009e740, vram_upload, (vram_rect rect, u32 source) -> s32);       // 16-bit pixels
GUEST_DECLARE(0x8009e7a0, ot_clear_reverse, (u32 table, s32 count) -> u32);        // -> table
GUEST_DECLARE(0x8009e84c, gpu_draw_ot, (u32 chain) -> s32);                         // the first packet of a chain

// Environments.
GUEST_DECLARE(0x800b00b4, draw_env_set_defaults, (draw_env env, s32 x, s32 y, s32 w, s32 h) -> draw_env);
GUEST_DECLARE(0x800b0174, display_env_set_defaults, (display_env env, s32 x, s32 y, s32 w, s32 h) -> display_env);
GUEST_DECLARE(0x8009e8bc, draw_env_apply, (draw_env env) -> draw_env);
GUEST_DECLARE(0x8009e97c, display_env_apply, (display_env env) -> display_env);
GUEST_DECLARE(0x8009f12c, draw_env_build_packet, (gpu_packet packet, draw_env env) -> u32);  // -> command words
GUEST_DECLARE(0x8009f39c, gpu_cmd_draw_mode, (u32 draw_on_display, u32 dither, u32 texture_page) -> u32);  // E1h
GUEST_DECLARE(0x8009f3bc, gpu_cmd_draw_area_start, (s32 x, s32 y) -> u32);  // E3h
GUEST_DECLARE(0x8009f454, gpu_cmd_draw_area_end, (s32 x, s32 y) -> u32);    // E4h
GUEST_DECLARE(0x8009f4ec, gpu_cmd_draw_offset, (u32 x, u32 y) -> u32);      // E5h
GUEST_DECLARE(0x8009f508, gpu_cmd_texture_window, (vram_rect window) -> u32);  // E2h, or 0 for no rectangle
GUEST_DECLARE(0x8009ee74, prim_set_draw_area, (gpu_packet prim, vram_rect area) -> void);
GUEST_DECLARE(0x8009eef4, prim_set_draw_offset, (gpu_packet prim, screen_point point) -> void);
GUEST_DECLARE(0x800af294, prim_set_mask_mode, (gpu_packet prim, u32 flag) -> void);
GUEST_DECLARE(0x800af2c4, prim_set_vram_copy, (gpu_packet prim, vram_rect source, u32 x, u32 y) -> void);

// Operation queue and low-level routines.
// -> operations left queued; 0 when run at once; -1 at the time-out.
GUEST_DECLARE(0x8009fe64, gpu_queue_call, (u32 routine, u32 param, s32 size, u32 extra) -> s32);
GUEST_DECLARE(0x8009fe40, gpu_queue_call_direct, (u32 routine, u32 param, u32 extra) -> s32);
GUEST_DECLARE(0x800a0114, gpu_queue_advance, () -> u32);  // 1 while DMA 2 is busy, else queued
GUEST_DECLARE(0x800a04b0, gpu_hw_sync, (u32 mode) -> s32);
GUEST_DECLARE(0x800a0374, gpu_hw_reset, (u32 mode) -> u32);  // type (mode & 7 = 0) or 0
GUEST_DECLARE(0x800a0764, gpu_hw_detect_type, (u32 mode) -> u32);  // 0, 1 or 2
GUEST_DECLARE(0x8009f680, gpu_hw_fill, (vram_rect rect, u32 colour) -> s32);  // 0
GUEST_DECLARE(0x8009f8b0, gpu_hw_upload, (vram_rect rect, u32 source) -> s32);  // 0 or -1
GUEST_DECLARE(0x8009faec, gpu_hw_download, (vram_rect rect, u32 destination) -> s32);  // 0 or -1
GUEST_DECLARE(0x8009f5a0, gpu_hw_ot_clear, (u32 table, s32 count) -> s32);  // count or -1
GUEST_DECLARE(0x8009fdc8, gpu_hw_draw_chain, (u32 chain) -> void);  // the first packet
GUEST_DECLARE(0x8009fd6c, gpu_hw_gp1_write, (u32 command) -> void);
GUEST_DECLARE(0x8009fd88, gpu_hw_send_words, (u32 source, s32 count) -> s32);  // 0
GUEST_DECLARE(0x8009f588, gpu_hw_status_read, () -> u32);  // GPUSTAT
GUEST_DECLARE(0x8009fe10, gpu_hw_info_read, (u32 index) -> u32);  // GPUREAD & 0xffffff
GUEST_DECLARE(0x800a05ec, gpu_timeout_start, () -> void);
GUEST_DECLARE(0x800a0620, gpu_timeout_check, () -> s32);  // 0, or -1 once expired
GUEST_DECLARE(0x800a082c, gpu_byte_fill, (u32 destination, u8 value, s32 count) -> void);

GUEST_GLOBAL(gpu_library_state, gpu_lib, 0x800e3d30);
constexpr u32 gpu_routine_table_address = 0x800e3cf0;  // where routine_table points (executable data)

// Register words of the executable: each holds a console register's address.
GUEST_GLOBAL(u32, gpu_gp0_register_word, 0x800e3e3c);   // GP0 out, GPUREAD in
GUEST_GLOBAL(u32, gpu_gp1_register_word, 0x800e3e40);   // GP1 out, GPUSTAT in
GUEST_GLOBAL(u32, gpu_dma2_base_register_word, 0x800e3e44);
GUEST_GLOBAL(u32, gpu_dma2_block_register_word, 0x800e3e48);
GUEST_GLOBAL(u32, gpu_dma2_control_register_word, 0x800e3e4c);
GUEST_GLOBAL(u32, gpu_dma6_base_register_word, 0x800e3e50);
GUEST_GLOBAL(u32, gpu_dma6_block_register_word, 0x800e3e54);
GUEST_GLOBAL(u32, gpu_dma6_control_register_word, 0x800e3e58);
GUEST_GLOBAL(u32, gpu_dma_control_register_word, 0x800e3e5c);

// The queue: 64 entries, at most 63 in use; indices and the time-out.
GUEST_GLOBAL(u32, gpu_queue_write, 0x800e3e60);
GUEST_GLOBAL(u32, gpu_queue_read, 0x800e3e64);
GUEST_GLOBAL(u32, gpu_queue_call_saved_mask, 0x800e3e68);
GUEST_GLOBAL(u32, gpu_queue_advance_saved_mask, 0x800e3e6c);
GUEST_GLOBAL(u32, gpu_reset_saved_mask, 0x800e3e70);      // also the time-out's
GUEST_GLOBAL(s32, gpu_timeout_deadline, 0x800e3e74);      // a vertical-blank count
GUEST_GLOBAL(s32, gpu_timeout_polls, 0x800e3e78);
GUEST_GLOBAL_ARRAY(gpu_queue_entry, gpu_queue, 0x801015f4, 64);
constexpr u32 gpu_queue_size = 64;
constexpr s32 gpu_timeout_vblanks = 240, gpu_timeout_poll_limit = 0xf0000;

// The fill routine's packets: the fill itself, then the drawing area restored.
GUEST_GLOBAL_ARRAY(u32, gpu_fill_packet, 0x801015a4, 9);
GUEST_GLOBAL_ARRAY(u32, gpu_fill_restore_packet, 0x801015cc, 4);

// Every table cleared by ot_clear_reverse ends in this packet (executable data).
GUEST_GLOBAL(u32, gpu_closing_packet_tag, 0x800e3df8);
constexpr u32 gpu_closing_packet_link = 0x040e3de4;  // 4 words, then the packet at 0x800e3de4

// VRAM width and height by GPU type: halfwords 4 bytes apart (executable data).
GUEST_GLOBAL_ARRAY(u16, vram_width_table, 0x800e3eb8, 6);
GUEST_GLOBAL_ARRAY(u16, vram_height_table, 0x800e3ec4, 6);
// Display timing: clock ticks per pixel by width code, and the full
// horizontal range (left, right) by video mode x 5 + width code.
GUEST_GLOBAL_ARRAY(u8, display_ticks_per_pixel, 0x800e3e34, 5);
GUEST_GLOBAL_ARRAY(u16, display_horizontal_range, 0x800e3e0c, 20);

// Messages of the executable.
constexpr u32 msg_gpu_reset = 0x800bf120;
constexpr u32 msg_gpu_cancel = 0x800bf140;
constexpr u32 msg_gpu_debug_level = 0x800bf154;
constexpr u32 msg_gpu_display_enable = 0x800bf1b0;
constexpr u32 msg_gpu_sync = 0x800bf1c4;
constexpr u32 msg_gpu_bad_rect = 0x800bf1d8;
constexpr u32 msg_gpu_rect = 0x800bf1e4;
constexpr u32 msg_gpu_rect_name = 0x800bf1f8;
constexpr u32 msg_gpu_name_fill = 0x800bf1fc;
constexpr u32 msg_gpu_name_upload = 0x800bf214;
constexpr u32 msg_gpu_ot_clear = 0x800bf250;
constexpr u32 msg_gpu_draw_ot = 0x800bf268;
constexpr u32 msg_gpu_draw_env = 0x800bf27c;
constexpr u32 msg_gpu_display_env = 0x800bf2b0;
constexpr u32 msg_gpu_timeout = 0x800bf2c8;

#include "game/library/geometry.h"
#include "game/library/maths.h"
