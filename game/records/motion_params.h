// `motion_params`: the constant motion parameters of a class (class +72), one
// record per variant when the entity asks for it. The layout depends on the
// motion type; these are the fields object creation copies.
#pragma once
#include "game/records/guest_record.h"

struct motion_params : guest_record {
    static constexpr u32 record_size = 36;  // the largest (type 3)
    GUEST_FIELD(u32, word_0, 0);            // type 1: angular velocity x and y
    GUEST_FIELD(s16, flags, 0);             // type 4: bit 0 spin blocks
    GUEST_FIELD(u16, half_4, 4);            // type 1: angular velocity z
    GUEST_FIELD(u16, half_6, 6);            // types 2, 5: turn rate
    GUEST_FIELD(u32, word_8, 8);            // type 4: spin rates x and y
    GUEST_FIELD(u16, half_8, 8);            // type 1
    GUEST_FIELD(u16, half_12, 12);          // type 4: spin rate z
    GUEST_FIELD(u16, half_14, 14);          // type 3: turn rate
    GUEST_FIELD(u16, half_24, 24);          // type 2
    using guest_record::guest_record;
};
