// `anim_command`: one command of an animation command stream: opcode, length
// in words, then operands.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 anim_op_end = 0;        // ends the stream
constexpr u32 anim_op_block_end = 29; // closes a while-block

struct anim_command : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(s8, opcode, 0);
    GUEST_FIELD(s8, length, 1);        // in 4-byte words
    GUEST_FIELD(s8, b2, 2);
    GUEST_FIELD(s8, b3, 3);
    GUEST_FIELD(s8, b4, 4);
    GUEST_FIELD(u8, u2, 2);
    GUEST_FIELD(u8, u3, 3);
    GUEST_FIELD(s16, h2, 2);
    GUEST_FIELD(u16, uh2, 2);
    GUEST_FIELD(u32, w4, 4);
    GUEST_FIELD(u32, w8, 8);
    GUEST_FIELD(u32, w12, 12);
    GUEST_FIELD(u32, w16, 16);
    using guest_record::guest_record;
    u8 op() const { return (u8)opcode(); }
};
