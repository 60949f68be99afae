// The memory-card manager: background card checks, directory loads and file
// reads and writes in 128-byte units, one step per vertical blank from a
// four-level stack of step functions, and the synchronous file services
// (list, create, format, delete) the menus call.
#pragma once
#include "game/records/card_dir_entry.h"
#include "game/records/card_manager_state.h"
#include "game/records/card_step_record.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

// Manager.
GUEST_DECLARE(0x800ac4c8, card_manager_init, () -> void);
GUEST_DECLARE(0x800ac538, card_manager_shutdown, () -> void);
GUEST_DECLARE(0x800ac578, card_check_start, (s32 port) -> u32);     // -> 1 started, 0 busy
GUEST_DECLARE(0x800ac8fc, card_load_dir_start, (s32 port) -> u32);  // -> 1 started, 0 busy
// Offset and length in bytes, whole 128-byte sectors. -> 1 started, 0 refused.
GUEST_DECLARE(0x800ad0d8, card_file_read_start, (s32 port, u32 name, u32 buffer, s32 offset, s32 length) -> u32);
GUEST_DECLARE(0x800ad2f8, card_file_write_start, (s32 port, u32 name, u32 buffer, s32 offset, s32 length) -> u32);
// Mode 0 waits, others poll; either output address may be 0.
// -> 1 finished (outputs written), 0 still running, -1 nothing to report.
GUEST_DECLARE(0x800ad788, card_op_sync, (u32 mode, u32 operation_out, u32 result_out) -> s32);
GUEST_DECLARE(0x800ad774, card_callback_set, (u32 callback) -> u32);  // -> previous
GUEST_DECLARE(0x800ac46c, card_callback_suspend, () -> u32);          // -> previous
GUEST_DECLARE(0x800ac494, card_callback_resume, () -> u32);           // -> the value replaced
GUEST_DECLARE(0x800ac4bc, card_state_address, () -> card_manager_state);
GUEST_DECLARE(0x800ada14, card_event_result, (u32 index) -> s32);     // event index -> result code
GUEST_DECLARE(0x800adb14, card_path_prefix, (s32 port, u32 buffer) -> void);  // six bytes
GUEST_DECLARE(0x800ada68, card_vblank_step, () -> void);
GUEST_DECLARE(0x800b5fc0, card_step_reset, () -> void);
GUEST_DECLARE(0x800b5fd0, card_step_push, (u32 function) -> void);
GUEST_DECLARE(0x800b604c, card_step_run, () -> void);
GUEST_DECLARE(0x800b60b8, card_step_idle, () -> u32);  // -> 1 when the stack is empty

// Step functions: -> 0 call again, 1 finished.
GUEST_DECLARE(0x800ac5e0, card_check_step, (card_step_record record) -> u32);
GUEST_DECLARE(0x800ac964, card_load_dir_step, (card_step_record record) -> u32);
GUEST_DECLARE(0x800ad1f0, card_read_open_step, (card_step_record record) -> u32);
GUEST_DECLARE(0x800ad410, card_write_open_step, (card_step_record record) -> u32);
GUEST_DECLARE(0x800accc4, card_read_data_step, (card_step_record record) -> u32);
GUEST_DECLARE(0x800acf2c, card_write_data_step, (card_step_record record) -> u32);

// File services: -1 busy, else a result code. The list takes card_dir_entry
// records from the first index on, at most maximum of them.
GUEST_DECLARE(0x800ad518, card_file_list,
              (s32 port, u32 pattern, u32 entries, u32 count_out, s32 first, s32 maximum) -> s32);
GUEST_DECLARE(0x800ad8a4, card_file_create, (s32 port, u32 name, s32 blocks) -> s32);
GUEST_DECLARE(0x800ad9a0, card_format, (u32 port) -> s32);
GUEST_DECLARE(0x800adc30, card_file_delete, (s32 port, u32 name) -> s32);

GUEST_GLOBAL(card_manager_state, card_manager, 0x8010569c);
GUEST_GLOBAL(s32, card_check_retries, 0x8010566c);
GUEST_GLOBAL(s32, card_check_event, 0x80105670);
GUEST_GLOBAL(s32, card_dir_errors, 0x80105678);
GUEST_GLOBAL(s32, card_dir_event, 0x80105680);
GUEST_GLOBAL(s32, card_dir_new_card, 0x80105684);
GUEST_GLOBAL(s32, card_last_operation, 0x8010568c);
GUEST_GLOBAL(s32, card_last_result, 0x80105690);
GUEST_GLOBAL(u32, card_check_frames, 0x800ee168);
GUEST_GLOBAL(s32, card_check_report_new, 0x800ee16c);
GUEST_GLOBAL(s32, card_read_retries, 0x800ee170);
GUEST_GLOBAL(s32, card_write_retries, 0x800ee174);

// The step stack.
GUEST_GLOBAL(s32, card_step_depth, 0x800ef1e0);
GUEST_GLOBAL_ARRAY(u32, card_step_functions, 0x80105804, 4);
GUEST_GLOBAL_ARRAY(card_step_record, card_step_records, 0x801057c4, 4);
constexpr s32 card_step_levels = 4;

// Program data: the load step's jump table and messages.
GUEST_GLOBAL_ARRAY(u32, card_load_dir_table, 0x800bf73c, 51);
constexpr u32 card_path_template = 0x800bf8d0;
constexpr u32 card_delete_path_template = 0x800bf8dc;
constexpr u32 msg_card_busy = 0x800bf70c;
constexpr u32 msg_card_check_bad_step = 0x800bf734;
constexpr u32 msg_card_file_open = 0x800bf808;
constexpr u32 msg_card_length = 0x800bf854;
constexpr u32 msg_card_offset = 0x800bf880;
constexpr u32 msg_card_file_busy = 0x800bf8b0;
constexpr u32 msg_card_delete_busy = 0x800bf8e4;
constexpr u32 msg_card_stack_full = 0x800bff54;
constexpr u32 card_file_mode_async = 0x8001;
constexpr u32 card_prefix_size = 6;
