// The game's disc and sound library: routines the kernel services call. They
// have no native body yet and are reached by guest address; each line becomes
// the function's declaration when its body is written here.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x800ab3e8, cd_file_search, 2);         // a0 cd_file_record, a1 path -> non-zero when found
GUEST_IMPORT(0x800aff24, cd_position_to_sector, 1);  // a0 4-byte position -> sector
GUEST_IMPORT(0x800affa4, cd_sector_to_position, 2);  // a0 sector, a1 position to fill
GUEST_IMPORT(0x800ac008, cd_command_wait, 3);        // a0 command, a1 parameters, a2 result -> 1 ok
GUEST_IMPORT(0x800af9d4, cd_read_start, 3);          // a0 sectors, a1 destination, a2 mode -> non-zero ok
GUEST_IMPORT(0x800afb70, cd_read_sync, 2);           // a0 0 wait / 1 poll, a1 status byte -> left, 0, -1
GUEST_IMPORT(0x800b3a48, step_script_run, 1);        // a0 step script record

constexpr u32 cd_command_set_position = 2;
constexpr u32 cd_read_mode_data = 0x80;  // 2048-byte sectors
GUEST_IMPORT(0x800a8d9c, cd_init, 0);
