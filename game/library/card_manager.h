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
GUEST_DECLARE(0x800ac4c8, card_manager_init, 0);
GUEST_DECLARE(0x800ac538, card_manager_shutdown, 0);
GUEST_DECLARE(0x800ac578, card_check_start, 1);        // a0 port -> 1 started, 0 busy
GUEST_DECLARE(0x800ac8fc, card_load_dir_start, 1);     // a0 port -> 1 started, 0 busy
GUEST_DECLARE(0x800ad0d8, card_file_read_start, 5);    // a0 port, a1 name, a2 buffer, a3 offset, sp+16 length
GUEST_DECLARE(0x800ad2f8, card_file_write_start, 5);
GUEST_DECLARE(0x800ad788, card_op_sync, 3);            // a0 0 wait / poll, a1 operation out, a2 result out
GUEST_DECLARE(0x800ad774, card_callback_set, 1);       // a0 callback -> previous
GUEST_DECLARE(0x800ac46c, card_callback_suspend, 0);
GUEST_DECLARE(0x800ac494, card_callback_resume, 0);
GUEST_DECLARE(0x800ac4bc, card_state_address, 0);
GUEST_DECLARE(0x800ada14, card_event_result, 1);       // a0 event index -> result code
GUEST_DECLARE(0x800adb14, card_path_prefix, 2);        // a0 port, a1 buffer (six bytes)
GUEST_DECLARE(0x800ada68, card_vblank_step, 0);
GUEST_DECLARE(0x800b5fc0, card_step_reset, 0);
GUEST_DECLARE(0x800b5fd0, card_step_push, 1);          // a0 step function
GUEST_DECLARE(0x800b604c, card_step_run, 0);
GUEST_DECLARE(0x800b60b8, card_step_idle, 0);          // -> 1 when the stack is empty

// Step functions: a0 step record -> 0 call again, 1 finished.
GUEST_DECLARE(0x800ac5e0, card_check_step, 1);
GUEST_DECLARE(0x800ac964, card_load_dir_step, 1);
GUEST_DECLARE(0x800ad1f0, card_read_open_step, 1);
GUEST_DECLARE(0x800ad410, card_write_open_step, 1);
GUEST_DECLARE(0x800accc4, card_read_data_step, 1);
GUEST_DECLARE(0x800acf2c, card_write_data_step, 1);

// File services.
GUEST_DECLARE(0x800ad518, card_file_list, 6);          // a0 port, a1 pattern, a2 entries, a3 count out, sp+16 first, sp+20 maximum
GUEST_DECLARE(0x800ad8a4, card_file_create, 3);        // a0 port, a1 name, a2 blocks
GUEST_DECLARE(0x800ad9a0, card_format, 1);             // a0 port
GUEST_DECLARE(0x800adc30, card_file_delete, 2);        // a0 port, a1 name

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
