// The pause menu's page scripts (overlay scripts in the game's data) as far as
// the menu patches them each frame: the highlight box, the bars and the
// audio page's stereo markers. All are halfwords of screen coordinates.
#pragma once
#include "game/records/guest_record.h"

// A bar inside a page script: its right edge x at two places.
struct pause_bar : guest_record {
    static constexpr u32 record_size = 18;
    GUEST_FIELD(s16, right_a, 8);
    GUEST_FIELD(s16, right_b, 16);
    using guest_record::guest_record;
};

// The highlight box: its top row at two places, its bottom (13 lower) at two more.
struct pause_cursor_box : guest_record {
    static constexpr u32 record_size = 18;
    GUEST_FIELD(s16, top_a, 0);
    GUEST_FIELD(s16, bottom_a, 4);
    GUEST_FIELD(s16, top_b, 12);
    GUEST_FIELD(s16, bottom_b, 16);
    using guest_record::guest_record;
};

struct pause_main_script : guest_record {
    static constexpr u32 record_size = 192;
    GUEST_FIELD(s16, vibration_colour, 118);  // 42 with vibration available, else 45
    GUEST_SUBRECORD(pause_cursor_box, cursor, 174);
    using guest_record::guest_record;
};

// The quit, vibration and display pages.
struct pause_choice_script : guest_record {
    static constexpr u32 record_size = 144;
    GUEST_SUBRECORD(pause_cursor_box, cursor, 126);
    using guest_record::guest_record;
};

struct pause_audio_script : guest_record {
    static constexpr u32 record_size = 418;
    GUEST_SUBRECORD(pause_cursor_box, cursor, 186);
    GUEST_FIELD(s16, cursor_mark_y, 212);  // the box's top + 6
    GUEST_SUBRECORD(pause_bar, voice_bar, 240);
    GUEST_SUBRECORD(pause_bar, music_bar, 264);
    GUEST_SUBRECORD(pause_bar, effects_bar, 288);
    GUEST_FIELD(s16, marker_left_a, 400);   // 256 stereo, 320 mono
    GUEST_FIELD(s16, marker_right_a, 404);  // 320 stereo, 384 mono
    GUEST_FIELD(s16, marker_left_b, 412);
    GUEST_FIELD(s16, marker_right_b, 416);
    using guest_record::guest_record;
};

struct pause_depth_cue_script : guest_record {
    static constexpr u32 record_size = 102;
    GUEST_SUBRECORD(pause_bar, bar, 84);
    using guest_record::guest_record;
};
