// Test tools for the console's ADPCM formats: a small random encoder for sound
// RAM blocks and XA sound sectors, file writers in the layouts Debian's ffmpeg
// reads (VAG for `adpcm_psx`, raw CD sectors for the `psxstr` demuxer), and a
// runner that decodes such a file with ffmpeg into 16-bit samples.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/types.h"

struct test_rng {
    u32 state;
    explicit test_rng(u32 seed) : state(seed ? seed : 1) {}
    u32 next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    u32 below(u32 n) { return next() % n; }
};

// `count` random 16-byte sound RAM blocks (flags 0) with filters 0-4 and
// shifts 0-12. ffmpeg's `adpcm_psx` predicts with a truncating division and
// keeps unclamped history, where the chip rounds and clamps; the encoder picks
// only nibbles for which both rules give the same samples, so the two decoders
// must agree bit for bit.
std::vector<u8> encode_spu_blocks(int count, u32 seed);

// A VAG file (mono, 44100 Hz) around sound RAM blocks.
std::vector<u8> vag_file(const std::vector<u8>& blocks);

// One raw 2352-byte mode 2 form 2 XA sound sector with random sound groups
// (filters 0-3, shifts 0-12). coding: bit 0 stereo, bit 2 18900 Hz.
std::vector<u8> xa_sound_sector(u32 lba, u8 file, u8 channel, u8 coding, test_rng& rng);

// A raw mode 2 data sector (form 1, submode 0x08) whose user data is `fill`.
std::vector<u8> data_sector(u32 lba, u8 fill);

void write_bytes(const std::string& path, const std::vector<u8>& bytes);

// Decodes `path` with ffmpeg (format: "vag" or "psxstr") into interleaved
// 16-bit samples. False, with the reason in `error`, when ffmpeg is missing or fails.
bool ffmpeg_decode(const std::string& path, const char* format, std::vector<s16>& samples,
                   std::string& error);
