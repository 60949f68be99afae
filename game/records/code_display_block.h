// `code_display_block`: the private block (object +188) of level 2b's code
// display: its mesh (faces 0, 1, 2 show the digits), the interaction points
// of its three wheel buttons and the three digits.
#pragma once
#include "game/records/interact_point.h"

struct code_display_block : guest_record {
    static constexpr u32 record_size = 156;
    static constexpr u32 wheels = 3;
    GUEST_FIELD(u32, mesh, 0);          // mesh_instance, 0 none
    GUEST_ARRAY(s16, digit, 148, 3);    // 0..9 after every turn
    using guest_record::guest_record;
    interact_point point(u32 k) const { return interact_point(*ctx, at + 4 + interact_point::record_size * k); }
};
