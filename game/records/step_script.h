// A timed step script: a list of step codes, the current step and a countdown.
#pragma once
#include "game/records/guest_record.h"

struct step_script : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, steps, 12);      // step codes, one word each; 0 = no script
    GUEST_FIELD(s16, current, 16);
    GUEST_FIELD(u16, countdown, 18);  // calls until the next steps run
    GUEST_FIELD(u16, reload, 20);
    using guest_record::guest_record;
};
