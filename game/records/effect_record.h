// `effect_record`: an effect of level data that code starts with
// effect_record_start after filling its points and target (a shot from a
// start point to a target entity or an end point, or a burst naming its
// owner's own entity).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/short_vector.h"

struct effect_record : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(s32, owner_id, 8);          // the starting entity's id, where the effect ends it
    GUEST_SUBRECORD(short_vector, start, 12);
    GUEST_FIELD(s32, target_id, 20);        // the target entity's id
    GUEST_SUBRECORD(short_vector, end, 24); // without a target
    using guest_record::guest_record;
};
