// `rotator_actor`: the words of the rotating machine's actor record (object
// +180) that the machine shares with its actor script and level code.
#pragma once
#include "game/records/guest_record.h"

namespace rotator_command {
constexpr u32 signal_0 = 0x10000, signal_1 = 0x20000;  // consumed by messages 0 and 1
}

struct rotator_actor : guest_record {
    static constexpr u32 record_size = 156;
    GUEST_FIELD(u32, target, 8);             // object part 1 follows, 0 none
    GUEST_FIELD(u32, word_96, 96);           // cleared at set-up
    GUEST_FIELD(u32, word_100, 100);         // cleared at set-up
    GUEST_FIELD(s32, extension_request, 104);
    GUEST_FIELD(s32, turn_rate, 108);        // part 1's angle units a frame
    GUEST_FIELD(u32, command, 152);          // rotator_command::
    using guest_record::guest_record;
};
