// A small "PP20" packer for tests: greedy matches, efficiency widths 9, 10,
// 11, 11. Its output decodes to the input with the standard backward reading
// of the format (32-bit big-endian words from the end, bits from the least
// significant end), independently of the game's bit reader.
#pragma once
#include <vector>

#include "runtime/core/types.h"

// `front_padding` bytes are put between the header and the bit stream (the
// decoder never reads them), e.g. to give the stream a required length.
std::vector<u8> pp20_pack(const std::vector<u8>& data, size_t front_padding = 0);
