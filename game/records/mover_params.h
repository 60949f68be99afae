// `mover_params`: a class's constant record for the actor mover (pointer at
// actor +32): squared distances with hysteresis and an animation per
// behaviour.
#pragma once
#include "game/records/guest_record.h"

// Animation slots (+16).
namespace mover_slot {
constexpr u32 hold = 0, follow = 1, follow_fast = 2, back_off = 3, hold_left = 4, hold_right = 5;
}

struct mover_params : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, back_off, 0);        // nearer than this: back away
    GUEST_FIELD(u32, keep_backing, 4);    // backing off continues while nearer than this
    GUEST_FIELD(u32, keep_following, 8);  // following continues while farther than this
    GUEST_FIELD(u32, follow, 12);         // farther than this: follow
    GUEST_ARRAY(s16, anim, 16, 6);        // animation id by mover_slot::, negative no change
    using guest_record::guest_record;
};
