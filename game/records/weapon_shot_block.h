// The part of a firing object's private block that the aimed shots read: the
// muzzle offset in the object's own frame and the end point the game's shot
// routine writes.
#pragma once
#include "game/records/guest_record.h"

struct weapon_shot_block : guest_record {
    static constexpr u32 record_size = 62;
    GUEST_ARRAY(s16, muzzle, 0, 3);
    GUEST_ARRAY(s16, shot_end, 56, 3);
    using guest_record::guest_record;
};
