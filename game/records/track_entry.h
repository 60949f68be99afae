// `track_entry`: one track of a track set (24 bytes): the bones it drives and
// its frame and key tables.
#pragma once
#include "game/records/guest_record.h"

struct track_entry : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u16, first_bone, 8);
    GUEST_FIELD(u16, bone_count, 10);
    GUEST_FIELD(u16, key_count, 12);
    GUEST_FIELD(u16, frame_count, 14);
    GUEST_FIELD(u32, frames, 16);      // u32 per frame: key index << 12 | blend
    GUEST_FIELD(u32, key_ids, 20);     // u16 per key
    using guest_record::guest_record;
};
