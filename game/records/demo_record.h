// `demo_record`: a demo's state and its recorded controller input, and the
// options a demo keeps aside while it plays.
#pragma once
#include "game/records/guest_record.h"

// Demo states (+4).
namespace demo_states {
constexpr u32 none = 0, requested_a = 1, playing_a = 2, requested_b = 3, playing_b = 4, ending = 5, ended = 6;
constexpr u32 case_count = 7;
}  // namespace demo_states

// One recorded frame: the controller record's held word (mapped, active
// high) and its four analog bytes.
struct demo_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, held, 0);
    GUEST_FIELD(u32, analog, 4);
    using guest_record::guest_record;
};

struct demo_record : guest_record {
    static constexpr u32 record_size = 12;  // the entries follow
    GUEST_FIELD(u32, state, 4);
    GUEST_FIELD(u16, index, 8);   // next entry to play
    GUEST_FIELD(u16, count, 10);
    using guest_record::guest_record;
    demo_entry entry(u32 i) const { return demo_entry(*ctx, at + record_size + demo_entry::record_size * i); }
};

// The user's options a demo replaces, kept while it plays (20 bytes).
struct demo_saved_options_record : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, flags, 0);        // game_options +0
    GUEST_FIELD(s32, music_level, 4);     // game_options +16
    GUEST_FIELD(s32, voice_level, 8);     // game_options +24 (restored into +20 as well)
    GUEST_FIELD(u16, effects_level, 12);  // game_options +12 (restored into +8 as well)
    GUEST_FIELD(u16, screen_x, 14);
    GUEST_FIELD(u16, screen_y, 16);
    using guest_record::guest_record;
};
