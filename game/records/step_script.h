// A timed step script: a list of step codes, the current step and a countdown.
// The codes select command routines through the executable's step table; the
// kernel's commands write words to three targets, wait and loop.
#pragma once
#include "game/records/guest_record.h"

struct step_script : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, target_a, 0);
    GUEST_FIELD(u32, target_b, 4);
    GUEST_FIELD(u32, target_c, 8);
    GUEST_FIELD(u32, steps, 12);      // step codes, one word each; 0 = no script
    GUEST_FIELD(s16, current, 16);
    GUEST_FIELD(u16, countdown, 18);  // calls until the next steps run
    GUEST_FIELD(u16, reload, 20);     // countdown after every step
    GUEST_FIELD(u16, loop_start, 22);
    GUEST_FIELD(s16, loop_count, 24);  // negative: for ever
    using guest_record::guest_record;
    // The operand of the current step: the word after its code.
    u32 operand() const { return guest_read32(*ctx, steps() + 4 * (u32)(current() + 1)); }
};

// A draw node that runs a step script once per frame (step_script_node_run):
// the node's head, then the script.
struct step_script_node : guest_record {
    static constexpr u32 record_size = 84 + step_script::record_size;
    GUEST_SUBRECORD(step_script, script, 84);
    using guest_record::guest_record;
};
