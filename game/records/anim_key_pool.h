// `anim_key_pool`: the keys a bone_animation's rows index: 8-byte keys (a
// quaternion) and 16-byte keys (a quaternion, then a translation or scale).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/quaternion.h"

struct anim_key_pool : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, rotation_keys, 8);     // anim_key8 records
    GUEST_FIELD(u32, transform_keys, 12);   // anim_key16 records
    using guest_record::guest_record;
};

struct anim_key16 : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_SUBRECORD(quaternion, rotation, 0);
    GUEST_ARRAY(s16, translation, 8, 3);
    using guest_record::guest_record;
};
