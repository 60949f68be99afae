// `object_event`: one deferred event (40 bytes) from the object manager's pool
// of 50, linked into its target's pending list (object +76) and handled in the
// target's next update.
#pragma once
#include "game/records/guest_record.h"

namespace event_type {
constexpr u32 hit = 1, kill = 2, remove = 3, damage = 4, contact = 5;
}

struct object_event : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u16, type, 0);
    GUEST_FIELD(u16, info, 2);       // hit: the damage message's info word
    GUEST_FIELD(u32, source, 4);     // the acting object
    GUEST_FIELD(u32, value, 8);      // hit: class << 16 | damage word; damage: amount | class << 12
    GUEST_FIELD(u16, value_low, 8);  // hit: the damage word
    GUEST_FIELD(s16, value_high, 10);  // hit: the damage class in its low byte
    GUEST_FIELD(u32, first_xy, 12);       // first short vector x, y; hit: the message's impact point
    GUEST_FIELD(u16, first_z, 16);        // its z
    GUEST_FIELD(u32, first_z_word, 16);   // z with the two bytes after it, as the post copies them
    GUEST_FIELD(u32, hit_flags, 20);      // hit: the damage message's flags
    GUEST_FIELD(u32, second_xy, 24);      // second short vector x, y; hit: the message's origin point
    GUEST_FIELD(u16, second_z, 28);       // its z
    GUEST_FIELD(u8, knock_back, 32);      // hit with knock_back_valid: the knock-back argument
    GUEST_FIELD(u16, knock_back_strength, 34);
    GUEST_FIELD(u32, next, 36);      // next pending event of the target, 0 last
    using guest_record::guest_record;
};
