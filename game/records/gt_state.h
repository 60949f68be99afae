// `gt_state`: the front end's state record in its image data.
#pragma once
#include "game/records/gt_text_box.h"
#include "game/records/guest_record.h"

// Front-end states (+0), the index of the loop's and the frame draw's switches.
namespace gt_states {
constexpr u32 text_set = 0, opening = 1, title = 2, main_list = 3, new_game = 4, menu_wait = 5,
              options_list = 6, sound_options = 7, screen_position = 8, vibration = 9, count = 10;
}

struct gt_state : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u32, state, 0);             // gt_states::
    GUEST_FIELD(u32, choice, 4);            // value of the current list's highlighted row
    GUEST_FIELD(s32, background, 8);        // archive entry of the background picture, -1 none
    GUEST_FIELD(u16, shown_effects_level, 16);  // game_options levels as the options page last showed them
    GUEST_FIELD(u32, shown_music_level, 20);
    GUEST_FIELD(u32, shown_voice_level, 24);
    GUEST_SUBRECORD(gt_text_box, text_box, 28);
    GUEST_FIELD(u32, list, 60);             // the current gt_list
    using guest_record::guest_record;
};
