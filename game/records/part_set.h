// `part_set` (object +140): the object's animated parts and its animation
// list; `anim_part` is one 120-byte part record.
#pragma once
#include "game/records/guest_record.h"

namespace anim_part_bits {
constexpr u32 ending = 0x10000, playing = 0x80000;
}

struct part_set : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u16, flags, 0);
    GUEST_FIELD(u32, anim_list, 8);   // {id, pointer} pairs ended by id -1
    GUEST_FIELD(u16, part_count, 12);
    GUEST_FIELD(u32, parts, 16);      // anim_part records
    using guest_record::guest_record;
};

struct anim_part : guest_record {
    static constexpr u32 record_size = 120;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(u16, anim_id, 10);
    using guest_record::guest_record;
};

// The head of an animation that the animation list points to.
struct anim_header : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u8, priority, 3);
    using guest_record::guest_record;
};
