// The game's CD-ROM library: the command engine over the drive's registers
// and interrupt (strictly serial commands with retries, waits with their
// time-outs), the drive start-up, the background sector reader and the ISO
// 9660 file search with its path-table and directory caches.
#pragma once
#include "game/records/cd_file_record.h"
#include "game/records/cd_mix_levels.h"
#include "game/records/cd_path_record.h"
#include "game/records/cd_position.h"
#include "game/records/cd_read_request.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

// Command engine.
// Event mask: 0 no interrupt, 1 acknowledge only, |2 sync state changed, |4 ready state changed.
GUEST_DECLARE(0x800b41fc, cd_irq_service, () -> u32);
GUEST_DECLARE(0x800b5654, cd_irq_handler, () -> void);  // callback of interrupt line 2
// result: 8-byte buffer or 0; no_wait: return without waiting for the acknowledge.
// -> 0 written, -1 error or time-out, -2 parameters missing
GUEST_DECLARE(0x800b4ca8, cd_command_write, (u32 command, u32 parameters, u32 result, u32 no_wait) -> s32);
GUEST_DECLARE(0x800b4760, cd_sync_state_wait, (u32 poll, u32 result) -> s32);   // -> 2, 5, 0 (polling), -1
GUEST_DECLARE(0x800b49e0, cd_ready_state_wait, (u32 poll, u32 result) -> s32);  // -> 4, 1, 5, 0 (polling), -1
GUEST_DECLARE(0x800ab3a8, cd_sync, (u32 poll, u32 result) -> s32);
GUEST_DECLARE(0x800b8360, cd_ready_sync, (u32 poll, u32 result) -> s32);
GUEST_DECLARE(0x800b513c, cd_pending_clear, () -> void);
GUEST_DECLARE(0x800b8400, cd_state_reset, () -> void);
GUEST_DECLARE(0x800abd98, cd_command_issue, (u32 command, u32 parameters, u32 result) -> u32);  // -> 1 ok, 0 failed
GUEST_DECLARE(0x800abed4, cd_command_send, (u32 command, u32 parameters) -> u32);  // -> 1 written, 0 failed
GUEST_DECLARE(0x800ac008, cd_command_wait, (u32 command, u32 parameters, u32 result) -> u32);  // -> 1 completed
GUEST_DECLARE(0x800ab3c8, cd_complete_callback_set, (u32 callback) -> u32);  // -> previous
GUEST_DECLARE(0x800ac158, cd_ready_callback_set, (u32 callback) -> u32);     // -> previous
GUEST_DECLARE(0x800ab358, cd_dma_callback_set, (u32 callback) -> u32);       // -> previous DMA channel 3 callback
GUEST_DECLARE(0x800b83e0, cd_status_get, () -> u32);
GUEST_DECLARE(0x800b83f0, cd_last_position_get, () -> cd_position);
GUEST_DECLARE(0x800b8420, cd_mode_get, () -> u32);

// Drive start-up, readiness and CD audio mixing.
GUEST_DECLARE(0x800a8d9c, cd_init, () -> u32);         // -> 1 ready, 0 the drive did not reset
GUEST_DECLARE(0x800a8e2c, cd_drive_start, () -> u32);  // -> 1 ok
GUEST_DECLARE(0x800b5300, cd_drive_reset, () -> s32);  // -> 0 ok, -1 failed
GUEST_DECLARE(0x800b5210, cd_volume_init, () -> u32);
GUEST_DECLARE(0x800ab218, cd_check_ready, (u32 mode) -> u32);  // mode 1 once, else wait -> 2 ready, 16 lid open, 5 not ready
GUEST_DECLARE(0x800ac1b8, cd_set_mix_volume, (cd_mix_levels levels) -> u32);  // -> 1
GUEST_DECLARE(0x800b50b4, cd_mix_volume_write, (cd_mix_levels levels) -> u32);
// The default callbacks: they ignore their arguments and deliver a drive event.
GUEST_DECLARE(0x800a8e68, cd_complete_event_forward, (u32, u32) -> void);
GUEST_DECLARE(0x800a8e90, cd_ready_event_forward, (u32, u32) -> void);
GUEST_DECLARE(0x800a8eb8, cd_read_end_event_forward, (u32, u32) -> void);

// Sector reads.
GUEST_DECLARE(0x800af9d4, cd_read_start, (s32 sectors, u32 destination, u32 mode) -> s32);  // -> 1 started
// -> sectors still to come, 0 done, -1 failed
GUEST_DECLARE(0x800afb70, cd_read_sync, (u32 poll, u32 result) -> s32);
GUEST_DECLARE(0x800af7ec, cd_read_restart, (u32 again) -> s32);  // -> sectors to come or -1
GUEST_DECLARE(0x800af4a8, cd_read_ready_handler, (u32 state, u32 result) -> void);
GUEST_DECLARE(0x800af474, cd_read_pause_done, (u32, u32) -> void);
GUEST_DECLARE(0x800ab388, cd_get_sector, (u32 destination, u32 words) -> u32);  // -> 1
GUEST_DECLARE(0x800b5e50, cd_sector_dma, (u32 destination, u32 words) -> u32);
GUEST_DECLARE(0x800b83a0, cd_get_sector_chopped, (u32 destination, u32 words) -> u32);
GUEST_DECLARE(0x800b9348, cd_sector_dma_chopped, (u32 destination, u32 words) -> u32);
GUEST_DECLARE(0x800b83c0, cd_dma_sync, (u32 poll) -> s32);
GUEST_DECLARE(0x800b54e0, cd_dma_wait, (u32 poll) -> s32);  // -> 0 done, 1 busy, -1 time-out
GUEST_DECLARE(0x800aff24, cd_position_to_sector, (cd_position position) -> s32);
GUEST_DECLARE(0x800affa4, cd_sector_to_position, (s32 sector, cd_position position) -> cd_position);

// File search.
// path: NUL-terminated, starting with a backslash -> directory cache entry or 0
GUEST_DECLARE(0x800ab3e8, cd_file_search, (cd_file_record found, u32 path) -> u32);
GUEST_DECLARE(0x800ab6e0, cd_volume_read, () -> u32);  // -> 1 path cache filled
GUEST_DECLARE(0x800ab9a4, cd_directory_find, (u32 parent, u32 name) -> s32);  // -> number or -1
GUEST_DECLARE(0x800aba48, cd_directory_load, (u32 directory) -> u32);  // -> 1 cached
GUEST_DECLARE(0x800ab6c0, cd_file_name_match, (u32 cached, u32 wanted) -> u32);  // -> 1 match
GUEST_DECLARE(0x800abce4, cd_sectors_read, (s32 count, u32 sector, u32 buffer) -> u32);  // -> 1 read


constexpr u32 cd_command_set_position = 2;
constexpr u32 cd_read_mode_data = 0x80;  // 2048-byte sectors

// Drive commands the library itself issues.
enum : u32 {
    cd_cmd_status = 0x01,
    cd_cmd_read = 0x06,
    cd_cmd_pause = 0x09,
    cd_cmd_init = 0x0a,
    cd_cmd_unmute = 0x0c,
    cd_cmd_set_mode = 0x0e,
    cd_cmd_track_count = 0x13,
};
// Bits of the drive status byte.
constexpr u32 cd_status_error_mask = 0x1d;
constexpr u32 cd_status_motor = 0x02;
constexpr u32 cd_status_lid_open = 0x10;
constexpr u32 cd_status_busy = 0xe0;  // reading, seeking or playing
// Sync (command) and ready (data) states.
enum : u32 { cd_state_none = 0, cd_state_ready = 1, cd_state_complete = 2, cd_state_acknowledged = 3,
             cd_state_data_end = 4, cd_state_error = 5 };

// Register words of the executable.
GUEST_GLOBAL(u32, cd_index_register_word, 0x800ef17c);   // 0x1f801800
GUEST_GLOBAL(u32, cd_register3_word, 0x800ef180);        // 0x1f801803
GUEST_GLOBAL(u32, cd_memory_control_word, 0x800ef184);
GUEST_GLOBAL(u32, cd_register1_word, 0x800ef188);        // 0x1f801801
GUEST_GLOBAL(u32, cd_register2_word, 0x800ef18c);        // 0x1f801802
GUEST_GLOBAL(u32, cd_sound_registers_word, 0x800ef190);  // 0x1f801c00

// Engine state.
GUEST_GLOBAL(u32, cd_complete_callback, 0x800eeeb8);
GUEST_GLOBAL(u32, cd_ready_callback, 0x800eeebc);
GUEST_GLOBAL(s32, cd_debug_level, 0x800eeec0);
GUEST_GLOBAL(u32, cd_drive_status, 0x800eeec4);
GUEST_GLOBAL(u32, cd_drive_second_byte, 0x800eeec8);
GUEST_GLOBAL(u32, cd_lid_open_count, 0x800eeecc);
GUEST_GLOBAL(cd_position, cd_last_position, 0x800eeed0);
GUEST_GLOBAL(u8, cd_drive_mode, 0x800eeed4);
GUEST_GLOBAL(u8, cd_last_command, 0x800eeed5);
GUEST_GLOBAL(u8, cd_sync_state, 0x800ef194);
GUEST_GLOBAL(u8, cd_ready_state, 0x800ef195);
GUEST_GLOBAL(u8, cd_data_end_state, 0x800ef196);
GUEST_GLOBAL_ARRAY(u8, cd_sync_result, 0x80105790, 8);
GUEST_GLOBAL_ARRAY(u8, cd_ready_result, 0x80105798, 8);
GUEST_GLOBAL_ARRAY(u8, cd_data_end_result, 0x801057a0, 8);
GUEST_GLOBAL(s32, cd_wait_deadline, 0x801057a8);
GUEST_GLOBAL(s32, cd_wait_passes, 0x801057ac);
GUEST_GLOBAL(u32, cd_wait_name, 0x801057b0);

// Per-command tables of the executable, indexed by the command byte.
constexpr u32 cd_command_table_size = 32;
GUEST_GLOBAL_ARRAY(u32, cd_command_names, 0x800eeedc, 32);
GUEST_GLOBAL_ARRAY(u32, cd_state_names, 0x800eef5c, 8);
GUEST_GLOBAL_ARRAY(u32, cd_command_has_completion, 0x800eef7c, 32);
GUEST_GLOBAL_ARRAY(u32, cd_command_clears_ready, 0x800eeffc, 32);
GUEST_GLOBAL_ARRAY(u32, cd_command_status_ack, 0x800ef07c, 32);
GUEST_GLOBAL_ARRAY(u32, cd_command_parameter_count, 0x800ef0fc, 32);
GUEST_GLOBAL_ARRAY(u32, cd_command_takes_position, 0x800ee0e8, 32);

// Time-outs of every wait: vertical blanks and polling passes.
constexpr s32 cd_wait_vblanks = 960;
constexpr s32 cd_wait_pass_limit = 0x3c0000;

// Texts of the executable.
constexpr u32 msg_cd_timeout = 0x800bfdf8;
constexpr u32 fmt_cd_timeout = 0x800bfe08;
constexpr u32 msg_cd_error_irq = 0x800bfe24;
constexpr u32 fmt_cd_error_irq = 0x800bfe30;
constexpr u32 msg_cd_unknown_cause = 0x800bfe4c;
constexpr u32 fmt_cd_unknown_cause = 0x800bfe60;
constexpr u32 cd_name_sync_wait = 0x800bfe80;
constexpr u32 cd_name_ready_wait = 0x800bfe88;
constexpr u32 fmt_cd_command_trace = 0x800bfe94;
constexpr u32 fmt_cd_no_parameters = 0x800bfe9c;
constexpr u32 cd_name_ack_wait = 0x800bfeac;
constexpr u32 msg_cd_reset = 0x800bfeec;
constexpr u32 fmt_cd_reset = 0x800bfef8;
constexpr u32 cd_name_dma_wait = 0x800bff04;
constexpr u32 cd_reset_text = 0x800ef198;
constexpr u32 msg_cd_init_failed = 0x800bf4fc;

// Start-up: the read-end callback and the read-mode flag (bit 0: sectors
// moved by the DMA completion routine of the executable).
GUEST_GLOBAL(u32, cd_read_end_callback, 0x800edfe0);
GUEST_GLOBAL(u32, cd_read_mode_flags, 0x800edfe4);
constexpr u32 cd_event_class = 0xf0000003;
constexpr u32 cd_event_complete = 0x20;
constexpr u32 cd_event_data_ready = 0x40;
constexpr s32 cd_drive_start_attempts = 5;
// Sound-chip registers the drive start-up sets (offsets from the block).
constexpr u32 cd_start_volume = 0x3fff;
constexpr u32 cd_start_control = 0xc001;

// Sector reads.
GUEST_GLOBAL(cd_read_request, cd_request, 0x800ee3a8);
constexpr u32 cd_read_dma_routine = 0x800af71c;  // executable code, DMA-callback mode only
GUEST_INTERPRETED(cd_read_dma_routine, cd_read_dma_routine, disc_code,
                  "the sector read's DMA-completion routine (the DMA-callback mode is never switched on)");
constexpr s32 cd_read_time_limit = 1200;         // vertical blanks for a whole read
constexpr s32 cd_read_stall_limit = 60;          // vertical blanks without a sector
constexpr s32 cd_pause_wait_limit = 121;
constexpr u32 msg_cd_wrong_sector = 0x800bf9bc;
constexpr u32 msg_cd_lid_open = 0x800bf9d4;
constexpr u32 msg_cd_read_restart = 0x800bf9ec;
// Register words of the transfer routines: the plain and the chopped set.
GUEST_GLOBAL_ARRAY(u32, cd_transfer_registers, 0x800ef1c0, 8);
GUEST_GLOBAL_ARRAY(u32, cd_chopped_transfer_registers, 0x800efbf0, 8);
enum : u32 { cd_xfer_index, cd_xfer_request, cd_xfer_memory_control, cd_xfer_delay_size, cd_xfer_dma_control,
             cd_xfer_channel_control, cd_xfer_base, cd_xfer_block_control };
GUEST_GLOBAL(u32, cd_dma_channel_control_word, 0x800ef1b0);

// File search caches and texts.
GUEST_GLOBAL_ARRAY(cd_file_record, cd_directory_cache, 0x8010316c, 64);
GUEST_GLOBAL_ARRAY(cd_path_record, cd_path_cache, 0x8010376c, 128);
constexpr u32 cd_sector_buffer = 0x80104d6c;
GUEST_GLOBAL(u32, cd_cached_directory, 0x800ee0d8);
GUEST_GLOBAL(u32, cd_path_cache_lid_count, 0x800ee0dc);
constexpr u32 cd_self_name = 0x800bf6c4;    // two bytes
constexpr u32 cd_parent_name = 0x800bf6c8;  // three bytes
constexpr u32 cd_standard_identifier = 0x800bf5d4;
constexpr u32 fmt_cd_path_too_deep = 0x800bf51c;
constexpr u32 fmt_cd_no_file_name = 0x800bf538;
constexpr u32 msg_cd_directory_failed = 0x800bf550;
constexpr u32 fmt_cd_searching = 0x800bf56c;
constexpr u32 fmt_cd_found = 0x800bf58c;
constexpr u32 fmt_cd_not_found = 0x800bf598;
constexpr u32 msg_cd_volume_failed = 0x800bf5a8;
constexpr u32 msg_cd_not_iso = 0x800bf5dc;
constexpr u32 fmt_cd_path_table_failed = 0x800bf60c;
constexpr u32 msg_cd_path_table = 0x800bf630;
constexpr u32 fmt_cd_path_entry = 0x800bf650;
constexpr u32 fmt_cd_path_count = 0x800bf664;
constexpr u32 msg_cd_directory_read_failed = 0x800bf688;
constexpr u32 msg_cd_directory = 0x800bf6a8;
constexpr u32 fmt_cd_directory_entry = 0x800bf6cc;
constexpr u32 fmt_cd_directory_count = 0x800bf6e8;
constexpr s32 cd_search_depth_limit = 8;
