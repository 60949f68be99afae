// `message_cue`: one queued spoken message (a 12-byte heap block), linked in
// a circular list whose sentinel, `message_cue_list`, has the same links and
// keeps the show state and the frame counter in place of flags and item.
#pragma once
#include "game/records/guest_record.h"

// Cue flags (+8).
namespace cue_bits {
constexpr u16 show_only = 0x1;    // the item is neither tested nor given at show time
constexpr u16 give_always = 0x2;  // no test whether the player holds the item already
constexpr u16 only_alone = 0x4;   // pushed only into an empty queue
constexpr u16 quiet = 0x8;        // no message element; the first phase ends at once
}  // namespace cue_bits

// Show state (sentinel +8).
namespace cue_show {
constexpr u16 first_phase = 0x1;  // the head cue's message element is up
constexpr u16 showing = 0x2;      // the head cue has been shown
}  // namespace cue_show

struct message_cue : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, next, 0);   // next cue, or the sentinel
    GUEST_FIELD(u32, prev, 4);
    GUEST_FIELD(u16, flags, 8);  // cue_bits::
    GUEST_FIELD(u16, item, 10);  // index into the item definitions
    // The sentinel's own fields.
    GUEST_FIELD(u16, show_state, 8);      // cue_show::
    GUEST_FIELD(u16, frame_counter, 10);  // counted frames, wrapping
    using guest_record::guest_record;
};
