// `action_entry`: one 32-byte entry of the player's action tables (game
// data); a table ends at the first entry whose mask is 0.
#pragma once
#include "game/records/guest_record.h"

namespace action_flag {
constexpr u16 bufferable = 1, pending = 2, latching = 4, latched = 8;
}

struct action_entry : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, mask, 0);         // the state bits the action sets; also its identity
    GUEST_FIELD(u16, flags, 4);        // action_flag::
    GUEST_FIELD(u16, action_id, 6);
    GUEST_FIELD(u32, required, 8);     // all needed (0 none); not tested for pending entries
    GUEST_FIELD(u32, excluding, 12);
    GUEST_FIELD(u32, test, 16);        // guest routine (entry, character record) -> non-zero asked for
    GUEST_FIELD(u32, parameter, 24);   // a button index, or a condition program
    GUEST_FIELD(u32, program_b, 28);   // second condition program, 0 none
    using guest_record::guest_record;
};
