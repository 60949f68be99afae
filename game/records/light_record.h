// A light of the lighting code: the fields its distance and cone falloff
// constants occupy (the rest of the record belongs to the lighting code).
#pragma once
#include "game/records/guest_record.h"

struct light_record : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_FIELD(u32, anchor, 20);            // the transform the light is attached to
    GUEST_FIELD(s32, kind, 28);              // 2 = cone light
    GUEST_ARRAY(s16, direction, 40, 3);      // cone axis, length 4096
    GUEST_FIELD(s32, near_squared, 48);
    GUEST_FIELD(s32, far_squared, 52);
    GUEST_FIELD(s32, distance_falloff, 56);  // 16777216 / (far² - near²)
    GUEST_FIELD(s32, cone_cosine, 60);       // cosine of half the cone angle
    GUEST_FIELD(s32, cone_falloff, 64);      // 16777216 / (4096 - cosine)
    using guest_record::guest_record;
    static constexpr s32 cone = 2;
};
