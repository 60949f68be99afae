// `effect_launcher_actor`: the words of the effect launcher's actor record
// (object +180) that the class and its actor script share.
#pragma once
#include "game/records/guest_record.h"

struct effect_launcher_actor : guest_record {
    static constexpr u32 record_size = 156;
    GUEST_FIELD(s32, launch_request, 104);  // 1: launch (set by other code, cleared by the launch)
    GUEST_FIELD(s32, state, 108);           // the script's: 0 off, 2 on
    GUEST_FIELD(s32, command, 152);         // the class's: 1, 2 or 4
    using guest_record::guest_record;
};
