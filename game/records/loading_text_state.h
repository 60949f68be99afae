// The level loading screen's text: the typing state (one record), and the
// separator bar under the heading as the text drawer builds it (a draw-mode
// packet followed by a flat rectangle, merged into one packet once written).
#pragma once
#include "game/records/gpu_packet.h"
#include "game/records/guest_record.h"

// text_flags (+22).
namespace loading_text_bits {
constexpr u16 character_mode = 0x01;  // one character per step, a click on each
constexpr u16 fade = 0x02;            // older text fades out during each wait
constexpr u16 confirm = 0x04;         // the player confirms the end
constexpr u16 scrolled = 0x10;        // the text has scrolled since the page began
constexpr u16 word_mode = 0x20;       // one word per step, a click on each space
}  // namespace loading_text_bits

struct loading_text_state : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, page_start, 0);
    GUEST_FIELD(u32, top_line, 4);     // first line drawn in the box
    GUEST_FIELD(u32, fresh_start, 8);  // text typed in the latest step starts here
    GUEST_FIELD(u32, type_pos, 12);
    GUEST_FIELD(u16, wait_length, 16); // loading frames of the wait after the latest step
    GUEST_FIELD(u16, step_wait, 18);   // the wait after each ordinary step
    GUEST_FIELD(u16, wait_left, 20);
    GUEST_FIELD(u16, text_flags, 22);  // loading_text_bits::
    GUEST_FIELD(u32, frame_count, 24); // loading frames drawn
    GUEST_FIELD(u16, heading, 28);     // variant 0..3
    using guest_record::guest_record;
};

struct loading_bar_packet : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(gpu_mode_packet, mode, 0);
    GUEST_FIELD(u32, rect_tag, 8);
    GUEST_FIELD(u32, colour, 12);  // command in the top byte
    GUEST_FIELD(u8, command, 15);
    GUEST_FIELD(s16, x, 16);
    GUEST_FIELD(s16, y, 18);
    GUEST_FIELD(s16, width, 20);
    GUEST_FIELD(s16, height, 22);
    using guest_record::guest_record;
    u32 rect() const { return at + 8; }
};
