// `damage_message`: the description of one hit (28 bytes) that hitting code
// fills for object_post_hit, and that the default hit handling rebuilds from
// the event before the hit reaction.
#pragma once
#include "game/records/guest_record.h"

namespace damage_bits {
constexpr u32 knock_back_valid = 0x1;  // +25 and +26 hold the knock-back
constexpr u32 knock_back = 0x1;        // the target is pushed away from the attacker
constexpr u32 level_push = 0x2;        // ... along the ground only
constexpr u32 from_point = 0x8;        // the direction comes from the origin point (+4)
constexpr u32 finishing = 0x10;        // a finishing blow when the player is in that state
}

struct damage_message : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(u32, origin_xy, 4);    // origin point x, y
    GUEST_FIELD(u16, origin_z, 8);
    GUEST_ARRAY(s16, origin, 4, 3);
    GUEST_FIELD(u32, impact_xy, 12);   // second point x, y
    GUEST_FIELD(u16, impact_z, 16);
    GUEST_ARRAY(s16, impact, 12, 3);
    GUEST_FIELD(u16, info, 20);
    GUEST_FIELD(u16, damage, 22);      // bits 0..11 amount, 12..15 class
    GUEST_FIELD(u8, damage_class, 24); // 0: from the damage word
    GUEST_FIELD(u8, knock_back, 25);
    GUEST_FIELD(u16, knock_back_strength, 26);
    using guest_record::guest_record;
};
