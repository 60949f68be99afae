// `audio_options` (28 bytes at 0x800f1568, inside the game options; the game
// flow names the address `audio_options`): the audio settings and status bits
// every part of the game that plays sound reads; and the public bits of the
// stream player's state word.
#pragma once
#include "game/records/guest_record.h"

// Audio status bits (+0).
namespace audio_status {
constexpr u32 frozen = 0x01;      // instances pause unless they play on; sequences hold
constexpr u32 held = 0x02;        // game state 2 or 3 with the paused or inventory flags
constexpr u32 mono = 0x04;
constexpr u32 all_paused = 0x08;
constexpr u32 no_vibration = 0x10;
constexpr u32 silenced = 0x20;    // music, clips and sequences refused; effects at 70 %
}  // namespace audio_status

struct audio_options_record : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, status, 0);
    GUEST_FIELD(u16, effects_volume, 4);          // used by the sound engine, default 9216
    GUEST_FIELD(u16, effects_volume_applied, 6);  // last applied; changed to force a refresh
    GUEST_FIELD(u16, effects_setting, 8);         // default 9216
    GUEST_FIELD(s32, voice_level, 12);            // 0..127, default 80
    GUEST_FIELD(s32, music_level, 16);            // as applied, default 90
    GUEST_FIELD(s32, music_setting, 20);          // default 90
    GUEST_FIELD(u32, cd_stereo, 24);              // bit 0: stereo mixing of the CD input
    using guest_record::guest_record;
    static constexpr u16 default_effects_volume = 9216;
};

// Bits of the stream player's state word (`stream_state`).
namespace stream_bits {
constexpr u32 voice_clip = 0x20;        // effects ducked to 60 %
constexpr u32 music_track = 0x40;
constexpr u32 drive_reading = 0x10000;  // answer of the last status query: the drive was reading
constexpr u32 query_pending = 0x20000;  // a status query has been posted
constexpr u32 answer_ready = 0x40000;   // the answer of a status query is ready
}  // namespace stream_bits
