// `armed_char_shot_query`: the segment cast the armed character's
// projectiles share (one record in the image's data), filled by the cast.
#pragma once
#include "game/records/guest_record.h"

namespace armed_shot_hits {
constexpr s32 none = 0, level = 2;  // any other kind: an object
}

struct armed_char_shot_query : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u32, hit_object, 0);
    GUEST_ARRAY(s16, start, 4, 3);
    GUEST_ARRAY(s16, end, 12, 3);       // replaced by the hit point
    GUEST_FIELD(u32, end_xy, 12);
    GUEST_FIELD(u16, end_z, 16);
    GUEST_FIELD(s32, surface, 40);
    GUEST_FIELD(s32, hit_kind, 52);     // armed_shot_hits::
    GUEST_FIELD(s32, prim_index, 60);
    using guest_record::guest_record;
};
