// The head of a loaded model (tag "ST03"; archive type 3). On the disc its
// address fields hold offsets from the start of the file; the load-time fix-up
// turns them into addresses and sets flag_fixed_up.
#pragma once
#include "game/records/guest_record.h"

struct model_header : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, tag, 0);     // model_header::tag_st03
    GUEST_FIELD(u16, flags, 4);
    GUEST_FIELD(u16, part_count, 6);
    GUEST_FIELD(u32, parts, 8);   // part_count model_part records
    GUEST_FIELD(u32, bound, 12);  // the model's bounding volume or 0
    static constexpr u32 tag_st03 = 0x33305453;  // "ST03"
    static constexpr u16 flag_unlit = 0x40;
    static constexpr u16 flag_fixed_up = 0x1;
    static constexpr u16 flag_own_skeleton = 0x4;  // the bones come from a skeleton file
    using guest_record::guest_record;
};
