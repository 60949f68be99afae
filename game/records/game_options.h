// `game_options`: the player's options; its first 40 bytes are saved with the
// game. +4 holds the sound code's `audio_options`.
#pragma once
#include "game/records/guest_record.h"

// Option flags (+0).
namespace option_bits {
constexpr u32 vibration_off = 0x1;
constexpr u32 mono = 0x4;
constexpr u32 no_stick_directions = 0x8;
}  // namespace option_bits

struct game_options_record : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(u32, audio_flags, 4);     // audio_options +0
    GUEST_FIELD(u16, effects_level_a, 8); // a pair kept equal, 0..0x3fff
    GUEST_FIELD(u16, effects_level_b, 12);
    GUEST_FIELD(s32, music_level, 16);    // 0..127
    GUEST_FIELD(s32, voice_level_a, 20);  // a pair kept equal, 0..127
    GUEST_FIELD(s32, voice_level_b, 24);
    GUEST_FIELD(u32, stereo_word, 28);    // bit 0 stereo
    GUEST_FIELD(s16, screen_x, 32);       // screen offset of the picture
    GUEST_FIELD(s16, screen_y, 34);
    GUEST_FIELD(s16, depth_cue_offset, 36);  // -3072..5120
    using guest_record::guest_record;
};
