// Whole files read straight from the disc (the code modules), with the guard
// word, the read-failure policy and the drive-busy flag of the archive loader.
#pragma once
#include "game/records/disc_file_record.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800ac1d8, disc_file_find, (u32 name, disc_file file) -> void);
GUEST_DECLARE(0x800ac2b8, disc_file_load, (disc_file file, u32 destination) -> void);
GUEST_DECLARE(0x800ac358, disc_file_read_start, (disc_file file, u32 destination) -> void);
// Sectors still to come, 0 when the file has arrived, -1 when the read failed.
GUEST_DECLARE(0x800ac3d0, disc_file_poll, (disc_file file, u32 destination) -> s32);

constexpr u32 disc_file_path = 0x8010556c;                     // path buffer
GUEST_GLOBAL_ARRAY(u8, disc_file_path_prefix, 0x800f051c, 2);  // one character and its terminator
constexpr u32 disc_file_path_suffix = 0x800f0520;
