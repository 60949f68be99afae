// Routines of the game's graphics, disc and controller-port libraries and of
// its game flow that the kernel services call. Their bodies belong to those
// libraries: the kernel reaches them by guest address (call_address), which
// takes the native entry wrapper where one is written and runs the disc's own
// code in the interpreter where none is.
#pragma once
#include "runtime/core/types.h"

namespace gpu_lib {
constexpr u32 gpu_reset = 0x8009e2c4;                 // a0 mode (0 = full reset)
constexpr u32 gpu_sync = 0x8009e52c;                  // a0 mode (0 = wait until idle)
constexpr u32 gpu_set_display_enable = 0x8009e494;    // a0 1 on, 0 off
constexpr u32 vram_fill_rect = 0x8009e6b0;            // a0 rect {x,y,w,h s16}, a1-a3 r, g, b
constexpr u32 vram_upload = 0x8009e740;               // a0 rect, a1 16-bit pixels
constexpr u32 ot_clear_reverse = 0x8009e7a0;          // a0 table, a1 entry count
constexpr u32 draw_env_apply = 0x8009e8bc;            // a0 environment
constexpr u32 display_env_apply = 0x8009e97c;         // a0 environment
constexpr u32 draw_env_set_defaults = 0x800b00b4;     // a0 env, a1 x, a2 y, a3 w, stack h
constexpr u32 display_env_set_defaults = 0x800b0174;  // a0 env, a1 x, a2 y, a3 w, stack h
constexpr u32 display_flip = 0x800a0b80;
constexpr u32 gte_set_fog_range = 0x800af364;         // a0 start, a1 end, a2 projection distance
constexpr u32 matrix_multiply_to = 0x800a53a8;        // a0 a, a1 b, a2 c -> c
constexpr u32 vector_normalize_short = 0x800a1f40;    // a0 source, a1 destination
constexpr u32 fixed_sqrt = 0x800a1e8c;                // a0 value -> root
}  // namespace gpu_lib

namespace cd_lib {
constexpr u32 cd_file_search = 0x800ab3e8;         // a0 24-byte record, a1 path -> non-zero when found
constexpr u32 cd_position_to_sector = 0x800aff24;  // a0 4-byte position -> sector
constexpr u32 cd_sector_to_position = 0x800affa4;  // a0 sector, a1 position to fill
constexpr u32 cd_command_wait = 0x800ac008;        // a0 command, a1 parameters, a2 result -> 1 ok
constexpr u32 cd_read_start = 0x800af9d4;          // a0 sectors, a1 destination, a2 mode -> non-zero ok
constexpr u32 cd_read_sync = 0x800afb70;           // a0 0 wait / 1 poll, a1 status byte -> left, 0, -1
constexpr u32 step_script_run = 0x800b3a48;        // a0 step script record
constexpr u32 command_set_position = 2;
constexpr u32 read_mode_data = 0x80;               // 2048-byte sectors
}  // namespace cd_lib

namespace pad_lib {
constexpr u32 words_clear = 0x800b0ee8;              // a0 address, a1 count
constexpr u32 vblank_interrupt = 0x800b0e50;         // handler of interrupt line 0
constexpr u32 vblank_callback_install = 0x800b0ebc;  // a0 slot, a1 routine -> previous
constexpr u32 card_pad_option_get = 0x800b8fc8;
constexpr u32 fw_card_init = 0x800b8fd8;             // B(4Ah) a0 pad-support flag
constexpr u32 fw_card_start = 0x800b9208;            // B(4Bh)
constexpr u32 firmware_low_routine_install = 0x800b91c8;
constexpr u32 firmware_exception_hook_patch = 0x800b90c4;
constexpr u32 firmware_pad_routine_patch = 0x800b9158;
constexpr u32 firmware_pad_routine_nop = 0x800b8fe8;
constexpr u32 fw_file_write = 0x800b67d0;            // B(35h) a0 file, a1 buffer, a2 length
}  // namespace pad_lib

namespace game_flow {
constexpr u32 game_main = 0x8004b1f8;
}  // namespace game_flow
