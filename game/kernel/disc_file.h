// Whole files read straight from the disc (the code modules), with the guard
// word, the read-failure policy and the drive-busy flag of the archive loader.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800ac1d8, disc_file_find, 2);        // a0 name, a1 disc_file record
GUEST_DECLARE(0x800ac2b8, disc_file_load, 2);        // a0 record, a1 destination
GUEST_DECLARE(0x800ac358, disc_file_read_start, 2);  // a0 record, a1 destination
GUEST_DECLARE(0x800ac3d0, disc_file_poll, 2);        // a0 record, a1 destination -> sectors left, 0, -1

constexpr u32 disc_file_path = 0x8010556c;                     // path buffer
GUEST_GLOBAL_ARRAY(u8, disc_file_path_prefix, 0x800f051c, 2);  // one character and its terminator
constexpr u32 disc_file_path_suffix = 0x800f0520;
