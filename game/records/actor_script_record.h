#pragma once
#include "game/records/guest_record.h"

// `actor_script`: the header of an actor script (game data).
struct actor_script : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, behaviour, 0);
    GUEST_FIELD(u32, entry, 8);
    GUEST_FIELD(u32, frame_code, 12);
    using guest_record::guest_record;
};
