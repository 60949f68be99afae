// The resource archive loader: entries of the executable's table are read
// into heap blocks, checked, unpacked in place and handed to the handler of
// their type. It also owns the read-failure policy shared by every disc read
// of the game: five retries, then the error picture and a halt.
#pragma once
#include "game/kernel/game_globals.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8009cc84, archive_open);             // a0 name, a1 entry table, a3 kept
GUEST_DECLARE(0x8009cdb0, archive_type_handler_set); // a0 type, a1 handler
GUEST_DECLARE(0x8009cdd4, archive_load);             // a0 entry index
GUEST_DECLARE(0x8009cea0, archive_load_start);       // a0 entry index
GUEST_DECLARE(0x8009cf14, archive_entry_alloc);      // a0 entry index
GUEST_DECLARE(0x8009cfd0, archive_read_start);       // a0 entry index
GUEST_DECLARE(0x8009d06c, archive_load_poll);        // a0 entry index -> sectors left, 0 done, -1 failed
GUEST_DECLARE(0x8009d110, archive_entry_process);    // a0 entry index -> 0 or a handler's result
GUEST_DECLARE(0x8009d2d0, archive_entry_release);    // a0 entry index
GUEST_DECLARE(0x8009d3a8, cd_busy_streaming);
GUEST_DECLARE(0x8009d3b8, cd_busy_clear);
GUEST_DECLARE(0x8009d3c4, archive_failures_reset);
GUEST_DECLARE(0x8009d3d0, archive_read_failed);
GUEST_DECLARE(0x8009d580, archive_entry_verify);     // a0 entry index -> 0 when good
GUEST_DECLARE(0x800a3e7c, archive_entry_address);    // a0 entry index
GUEST_DECLARE(0x800a3ec0, archive_entry_size);       // a0 entry index

constexpr u32 archive_handler_table = 0x801011b8;  // 16 x {set, handler}
constexpr u32 archive_type_count = 16;
constexpr u32 archive_first_sector = 0x80101338;
constexpr u32 archive_open_extra = 0x8010133c;
constexpr u32 archive_table_word = 0x80101340;
constexpr u32 archive_path = 0x80101238;
constexpr u32 archive_path_prefix = 0x800f04c4;  // one character and its terminator
constexpr u32 archive_path_suffix = 0x800f04c8;
constexpr u32 archive_heap_tag = 0x800bf084;
constexpr u32 error_picture_heap_tag = 0x800f04cc;
constexpr u32 error_picture_stream = 0x800ee3e8;
constexpr u32 error_picture_packed_length = 1904;
constexpr u32 error_picture_size_bytes = 0x800eeb54;  // big-endian 24 bits of the stream's trailer

constexpr u32 post_read_hook = gp_word(3228);
constexpr u32 read_state = gp_word(3232);        // 0 running or good, 1 failed
constexpr u32 drive_busy = gp_word(3236);        // 0 free, 1 disc read, 2 audio streaming
constexpr u32 read_failures = gp_word(3240);
constexpr u32 drive_status_byte = 0x800f08bc;
static_assert(post_read_hook == 0x800f08ac && read_state == 0x800f08b0 && drive_busy == 0x800f08b4 &&
              read_failures == 0x800f08b8);

constexpr u32 read_guard_word = 0xdeadbeef;
constexpr u32 drive_busy_reading = 1;
constexpr u32 drive_busy_streaming = 2;
constexpr s32 read_failures_allowed = 5;
