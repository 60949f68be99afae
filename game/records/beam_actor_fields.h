// `beam_actor_fields`: the words of a homing beam's actor record (object
// +180) that the beam reads: its ends' one-shot and target points, the two
// objects told of a contact, and its state bits.
#pragma once
#include "game/records/guest_record.h"

namespace beam_bits {
constexpr u32 touching = 0x10000;
constexpr u32 a_arrived = 0x20000;
constexpr u32 b_arrived = 0x40000;
constexpr u32 touched = 0x80000;  // never cleared
}  // namespace beam_bits

struct beam_actor_fields : guest_record {
    static constexpr u32 record_size = 156;
    static constexpr s32 no_object = 0x7ffffffd;
    GUEST_FIELD(u32, b_once, 96);      // short_vector, 0 none; consumed
    GUEST_FIELD(u32, a_once, 100);
    GUEST_FIELD(u32, b_target, 104);   // short_vector, 0 none; kept
    GUEST_FIELD(u32, a_target, 108);
    GUEST_FIELD(s32, message_3_to, 136);  // object id, no_object none
    GUEST_FIELD(s32, message_0_to, 140);  // object id, negative none
    GUEST_FIELD(u32, state, 152);      // beam_bits::
    using guest_record::guest_record;
};
