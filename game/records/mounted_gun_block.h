// `mounted_gun_block`: the mounted gun's private block (object +188), as far
// as its mesh routines use it.
#pragma once
#include "game/records/guest_record.h"

struct mounted_gun_block : guest_record {
    static constexpr u32 record_size = 40;  // the part these routines use
    GUEST_FIELD(u32, trail_strip, 36);  // mesh_instance of the trail strip (variant 1), 0 none
    using guest_record::guest_record;
};
