// The memory card below the manager: the eight card events with their flag
// words, the firmware's card and file calls, and the directory routines that
// format a card and create files with raw 128-byte sector writes.
#pragma once
#include "game/records/card_block_entry.h"
#include "game/records/firmware_device_entry.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

// Card events.
GUEST_DECLARE(0x800b6170, card_events_open, () -> void);
GUEST_DECLARE(0x800b634c, card_events_close, () -> void);
GUEST_DECLARE(0x800b6400, card_events_clear, () -> void);
GUEST_DECLARE(0x800b66b8, card_event_pending_a, () -> u32);  // -> flag bits of group A
GUEST_DECLARE(0x800b66f4, card_event_pending_b, () -> u32);  // -> flag bits of group B
GUEST_DECLARE(0x800b6508, card_event_wait_a, () -> u32);     // -> event index of group A
GUEST_DECLARE(0x800b65e0, card_event_wait_b, () -> u32);     // -> event index of group B
GUEST_DECLARE(0x800b6740, card_new_card_ack, (u32 port) -> void);
// Event handlers the firmware calls: each sets its flag word and gives 0.
GUEST_DECLARE(0x800b60d0, card_event_io_end_a, () -> s32);
GUEST_DECLARE(0x800b60e4, card_event_error_a, () -> s32);
GUEST_DECLARE(0x800b60f8, card_event_timeout_a, () -> s32);
GUEST_DECLARE(0x800b610c, card_event_new_card_a, () -> s32);
GUEST_DECLARE(0x800b6120, card_event_io_end_b, () -> s32);
GUEST_DECLARE(0x800b6134, card_event_error_b, () -> s32);
GUEST_DECLARE(0x800b6148, card_event_timeout_b, () -> s32);
GUEST_DECLARE(0x800b615c, card_event_new_card_b, () -> s32);

// Firmware card and file calls.
GUEST_DECLARE(0x800b6730, fw_card_info, (u32 port) -> void);  // A(ABh); the answer comes as group-A events
GUEST_DECLARE(0x800b6780, fw_card_load, (u32 port) -> void);  // A(ACh); the answer comes as group-A events
GUEST_DECLARE(0x800b6790, fw_file_open, (u32 path, u32 mode) -> s32);  // B(32h) -> handle, or negative
GUEST_DECLARE(0x800b67b0, fw_file_seek, (s32 handle, s32 offset, u32 origin) -> s32);  // B(33h) -> position
// B(34h) -> 0 once an asynchronous transfer is accepted; the end comes as group-A events.
GUEST_DECLARE(0x800b67c0, fw_file_read, (s32 handle, u32 buffer, s32 length) -> s32);
GUEST_DECLARE(0x800b67a0, fw_file_close, (s32 handle) -> void);  // B(36h)

// Directory routines.
GUEST_DECLARE(0x800b6a90, card_directory_format, (u32 port) -> u32);  // -> 0 or the failing event index
// -> 0 created, -1 too few free blocks, -2 no card header, -3 the name exists, else the failing event index.
GUEST_DECLARE(0x800b6e60, card_directory_create, (u32 port, u32 name, s32 blocks) -> s32);
// The path: device name, port digits, colon, name pattern; the entry buffer holds 40 bytes.
GUEST_DECLARE(0x800b67e0, card_first_file, (u32 path, u32 entry) -> u32);  // -> entry or 0
// Takes what the firmware passes a device's first-file routine and hands it on unchanged.
GUEST_DECLARE(0x800b697c, card_first_file_hook, (u32 request, u32 second, u32 third) -> u32);
GUEST_DECLARE(0x800b9298, str_copy_n, (u32 destination, u32 source, s32 n) -> u32);  // -> destination, or 0

// Events: group A class 0xf4000001, group B class 0xf0000011; in each group
// I/O end, error, time-out and new card.
constexpr u32 card_event_class_a = 0xf4000001, card_event_class_b = 0xf0000011;
constexpr u32 card_event_specs[4] = {0x0004, 0x8000, 0x0100, 0x2000};
constexpr u32 card_event_mode_call = 0x1000;
GUEST_GLOBAL_ARRAY(s32, card_event_handles, 0x80105814, 8);
GUEST_GLOBAL_ARRAY(s32, card_event_flags, 0x80105834, 8);
constexpr u32 card_event_handler_stride = 20;

namespace card_event {
constexpr u32 io_end = 0, error = 1, timeout = 2, new_card = 4;
}

// Directory routine data.
constexpr u32 card_sector_size = 128;
constexpr u32 card_directory_entries = 15;
GUEST_GLOBAL_ARRAY(card_block_entry, card_directory_copy, 0x80105884, 15);
GUEST_GLOBAL_ARRAY(u32, card_broken_sectors, 0x80105a64, 20);
GUEST_GLOBAL_ARRAY(u8, card_usage_marks, 0x80105ab4, 15);
GUEST_GLOBAL_ARRAY(u8, card_frame, 0x80105ac4, 128);
GUEST_GLOBAL(u32, card_saved_device_routine, 0x80105854);
GUEST_GLOBAL_ARRAY(u8, card_device_name, 0x8010585c, 40);
GUEST_GLOBAL(u32, firmware_device_table, 0x80000150);     // firmware data: firmware_device_entry records
GUEST_GLOBAL(u32, firmware_device_table_size, 0x80000154);  // in bytes
constexpr u32 msg_card_file_exists = 0x800bff74;
