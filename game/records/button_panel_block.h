// `button_panel_block` and `hold_button_block`: the private blocks of level
// 4b's button panel (a mesh with four pressable faces) and hold button.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/interact_point.h"

struct button_panel_block : guest_record {
    static constexpr u32 record_size = 200;
    GUEST_FIELD(u32, mesh, 0);  // mesh_instance, 0 none
    interact_point point(u32 k) const { return interact_point(*ctx, at + 4 + interact_point::record_size * k); }
    GUEST_FIELD(s8, selected, 196);  // 0..3, -1 none
    using guest_record::guest_record;
};

struct hold_button_block : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_FIELD(u32, mesh, 0);  // mesh_instance, 0 none
    GUEST_SUBRECORD(interact_point, point, 4);
    GUEST_FIELD(s32, shown, 52);  // the hold value last painted
    using guest_record::guest_record;
};
