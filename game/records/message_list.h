// `message_list`: the on-screen message log with its prompt line and the
// help-hint box (156 bytes, one instance); ten `message_entry` records,
// entry 0 the newest.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/hud_element.h"

struct message_entry : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(s16, text_id, 0);    // -1 free
    GUEST_FIELD(s16, timer, 2);      // frames left
    GUEST_FIELD(s16, parameter, 4);  // the number shown with the text
    GUEST_FIELD(u32, argument, 8);   // argument word of the text
    using guest_record::guest_record;
};

struct message_list_record : guest_record {
    static constexpr u32 record_size = 156;
    static constexpr u32 entry_count = 10;
    GUEST_SUBRECORD(hud_fade, fade, 0);
    GUEST_FIELD(s16, scroll_lines, 12);      // lines still to scroll in, 0..9
    GUEST_FIELD(s16, scroll_step, 14);       // frames into the current line's scroll, 0..7
    GUEST_FIELD(s16, hint_text_id, 16);      // the hint text last measured; -1 none
    GUEST_FIELD(s16, hint_height, 18);       // the hint box's height now
    GUEST_FIELD(s16, hint_target, 20);       // and the height it moves to
    GUEST_FIELD(s16, prompt_slot, 22);       // height of the prompt's slot, 0..8
    GUEST_FIELD(s16, prompt_pulse, 24);      // -20..20
    GUEST_FIELD(s16, prompt_request, 26);    // the prompt asked for this frame; -1 none
    GUEST_FIELD(s16, prompt_text_id, 28);    // the prompt shown; -1 none
    GUEST_FIELD(s16, prompt_parameter, 30);  // negative: pulses, shows the absolute value
    GUEST_FIELD(u32, prompt_argument, 32);
    using guest_record::guest_record;
    message_entry entry(u32 k) const { return table_entry<message_entry>(*ctx, at + 36, k); }
};
