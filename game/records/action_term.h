// `action_term`: the head of one term of an action test program (a byte
// string): the opcode byte (1..11 through the term table) and the argument
// byte; the operands the term reads follow, then one operator byte.
// `action_term_range`: the min and max operand bytes of the frame terms.
#pragma once
#include "game/records/guest_record.h"

struct action_term : guest_record {
    static constexpr u32 record_size = 2;
    GUEST_FIELD(u8, opcode, 0);
    GUEST_FIELD(u8, argument, 1);
    using guest_record::guest_record;
};

struct action_term_range : guest_record {
    static constexpr u32 record_size = 2;
    GUEST_FIELD(u8, min, 0);
    GUEST_FIELD(u8, max, 1);  // the frame terms take 0 as no bound
    using guest_record::guest_record;
};
