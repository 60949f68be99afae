// Whole files read straight from the disc (the code modules), with the guard
// word, the read-failure policy and the drive-busy flag of the archive loader.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800ac1d8, disc_file_find);        // a0 name, a1 12-byte record
GUEST_DECLARE(0x800ac2b8, disc_file_load);        // a0 record, a1 destination
GUEST_DECLARE(0x800ac358, disc_file_read_start);  // a0 record, a1 destination
GUEST_DECLARE(0x800ac3d0, disc_file_poll);        // a0 record, a1 destination -> sectors left, 0, -1

constexpr u32 disc_file_path = 0x8010556c;
constexpr u32 disc_file_path_prefix = 0x800f051c;  // one character and its terminator
constexpr u32 disc_file_path_suffix = 0x800f0520;
