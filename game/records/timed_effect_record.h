// The timed effect object's private block.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct timed_effect : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, group_a, 0);     // particle group, 0 none
    GUEST_FIELD(u32, group_b, 4);
    GUEST_FIELD(u32, animator, 8);    // value animator block
    GUEST_FIELD(u16, timer, 12);      // frames left
    GUEST_FIELD(u32, light, 16);      // point light node
    GUEST_FIELD(u32, group_c, 20);    // variant 2's third group
    GUEST_HELD_SOUND(sound, 24);      // handle, -1 none
    using guest_record::guest_record;
};
