// The PowerPacker "PP20" unpacker: decodes backwards from the end of the
// packed data, in place when the output overlaps it.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/pp20_stream.h"
#include "runtime/core/guest_function.h"

// 1, or 0 for a bad magic.
GUEST_DECLARE(0x800afc74, pp20_unpack, (pp20_header packed, u32 output, u32 length) -> u32);
// The next bits of the stream, the first most significant.
GUEST_DECLARE(0x800afe34, pp20_read_bits, (u32 count) -> u32);

// Bit-stream state (one stream at a time).
GUEST_GP_GLOBAL(u32, pp20_stream_pointer, 3304, 0x800f08f8);
GUEST_GP_GLOBAL(u32, pp20_bits_left, 3308, 0x800f08fc);
GUEST_GP_GLOBAL(u32, pp20_bit_buffer, 3312, 0x800f0900);

// 256-byte bit-reversal table built by archive_open.
GUEST_GLOBAL_ARRAY(u8, bit_reversal_table, 0x801010b8, 256);
