// The PowerPacker "PP20" unpacker: decodes backwards from the end of the
// packed data, in place when the output overlaps it.
#pragma once
#include "game/kernel/game_globals.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800afc74, pp20_unpack);     // a0 packed data, a1 output, a2 packed length -> 1, or 0 for a bad magic
GUEST_DECLARE(0x800afe34, pp20_read_bits);  // a0 bit count -> the next bits, first bit most significant

// Bit-stream state (one stream at a time).
constexpr u32 pp20_stream_pointer = gp_word(3304);
constexpr u32 pp20_bits_left = gp_word(3308);
constexpr u32 pp20_bit_buffer = gp_word(3312);
static_assert(pp20_stream_pointer == 0x800f08f8 && pp20_bit_buffer == 0x800f0900);

// 256-byte bit-reversal table built by archive_open.
constexpr u32 bit_reversal_table = 0x801010b8;
