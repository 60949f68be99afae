// The resource archive loader: entries of the executable's table are read
// into heap blocks, checked, unpacked in place and handed to the handler of
// their type. It also owns the read-failure policy shared by every disc read
// of the game: five retries, then the error picture and a halt.
#pragma once
#include "game/records/archive_entry.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

// The third argument is not read; the fourth is kept in archive_open_extra.
GUEST_DECLARE(0x8009cc84, archive_open, (u32 name, u32 entry_table, u32 unused, u32 extra) -> void);
GUEST_DECLARE(0x8009cdb0, archive_type_handler_set, (u32 type, u32 handler) -> void);
GUEST_DECLARE(0x8009cdd4, archive_load, (u32 index) -> void);  // returns when the entry is in memory
GUEST_DECLARE(0x8009cea0, archive_load_start, (u32 index) -> void);
GUEST_DECLARE(0x8009cf14, archive_entry_alloc, (u32 index) -> void);
GUEST_DECLARE(0x8009cfd0, archive_read_start, (u32 index) -> void);
// Sectors still to read, 0 when done and good, -1 when the read failed.
GUEST_DECLARE(0x8009d06c, archive_load_poll, (u32 index) -> s32);
// 0 or the first non-zero handler result.
GUEST_DECLARE(0x8009d110, archive_entry_process, (u32 index) -> u32);
GUEST_DECLARE(0x8009d2d0, archive_entry_release, (u32 index) -> void);
GUEST_DECLARE(0x8009d3a8, cd_busy_streaming, () -> void);
GUEST_DECLARE(0x8009d3b8, cd_busy_clear, () -> void);
GUEST_DECLARE(0x8009d3c4, archive_failures_reset, () -> void);
GUEST_DECLARE(0x8009d3d0, archive_read_failed, () -> void);  // the 6th failure does not return
// 0 when good or without a checksum, else the difference.
GUEST_DECLARE(0x8009d580, archive_entry_verify, (u32 index) -> u32);
GUEST_DECLARE(0x800a3e7c, archive_entry_address, (u32 index) -> u32);
GUEST_DECLARE(0x800a3ec0, archive_entry_size, (u32 index) -> u32);

GUEST_GLOBAL_ARRAY(archive_type_handler, archive_handlers, 0x801011b8, 16);
GUEST_GLOBAL(u32, archive_first_sector, 0x80101338);
GUEST_GLOBAL(u32, archive_open_extra, 0x8010133c);
GUEST_GLOBAL(u32, archive_table, 0x80101340);  // address of the archive_entry table
GUEST_GLOBAL_ARRAY(u8, archive_path_prefix, 0x800f04c4, 2);  // one character and its terminator
constexpr u32 archive_path = 0x80101238;                     // path buffer of the archive file
constexpr u32 archive_path_suffix = 0x800f04c8;
constexpr u32 archive_heap_tag = 0x800bf084;

// The error picture: a packed stream of the executable, the big-endian 24-bit
// unpacked size from its trailer, and the heap tag of its block.
constexpr u32 error_picture_stream = 0x800ee3e8;
constexpr u32 error_picture_packed_length = 1904;
GUEST_GLOBAL_ARRAY(u8, error_picture_size_bytes, 0x800eeb54, 3);
constexpr u32 error_picture_heap_tag = 0x800f04cc;

GUEST_GP_GLOBAL(u32, post_read_hook, 3228, 0x800f08ac);  // called with the entry index after a good read
GUEST_GP_GLOBAL(s32, read_state, 3232, 0x800f08b0);      // 0 running or good, 1 failed
GUEST_GP_GLOBAL(s32, drive_busy, 3236, 0x800f08b4);      // 0 free, 1 disc read, 2 audio streaming
GUEST_GP_GLOBAL(s32, read_failures, 3240, 0x800f08b8);
GUEST_GLOBAL(u8, drive_status_byte, 0x800f08bc);         // first of the 8 result bytes cd_read_sync fills

constexpr u32 read_guard_word = 0xdeadbeef;
constexpr s32 drive_busy_reading = 1;
constexpr s32 drive_busy_streaming = 2;
constexpr s32 read_failures_allowed = 5;
