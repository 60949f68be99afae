// `camera_mode_entry` (44 bytes, game heap): one saved mode on a camera's
// mode stack.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/mode_block.h"

struct camera_mode_entry : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_FIELD(u32, next, 0);                // the entry below, 0 at the bottom
    GUEST_SUBRECORD(mode_block, mode, 4);
    GUEST_ARRAY(s16, fixed_look_at, 28, 3);
    GUEST_ARRAY(s16, fixed_eye, 36, 3);
    using guest_record::guest_record;
    u32 mode_address() const { return at + 4; }
};
