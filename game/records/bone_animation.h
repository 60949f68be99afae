// `bone_animation`: the animation a run of model bones is bound to (the
// binder's bone_group is its +8/+10 view): key positions per frame and, per
// covered bone, a row of n key indices into the anim_key_pool.
#pragma once
#include "game/records/guest_record.h"

struct bone_animation : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u16, shift, 0);        // precision of the frame interpolation, 0..12
    GUEST_FIELD(u32, key_pool, 4);     // anim_key_pool
    GUEST_FIELD(u16, first_bone, 8);
    GUEST_FIELD(u16, bone_count, 10);
    GUEST_FIELD(u16, keys_per_bone, 12);  // n: length of a key row
    GUEST_FIELD(u16, frame_count, 14);    // F
    GUEST_FIELD(u32, frames, 16);         // F s32 key positions (20.12)
    GUEST_FIELD(u32, key_rows, 20);       // one row of n u16 per bone; bit 15 ignored
    using guest_record::guest_record;
};
