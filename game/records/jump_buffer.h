// Register buffer of the game's interrupt dispatcher (12 words): what
// jump_buffer_save stores and the firmware's interrupt hook resumes.
#pragma once
#include "game/records/guest_record.h"

struct jump_buffer : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_FIELD(u32, ra, 0);
    GUEST_FIELD(u32, sp, 4);
    GUEST_FIELD(u32, fp, 8);
    GUEST_ARRAY(u32, s, 12, 8);  // s0-s7
    GUEST_FIELD(u32, gp, 44);
    using guest_record::guest_record;
};
