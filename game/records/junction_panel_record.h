// `junction_panel_record`: the private block of level 4a's junction panel:
// its mesh, its four buttons and its buzz sound.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

struct junction_panel_record : guest_record {
    static constexpr u32 record_size = 200;
    static constexpr u32 button_count = 4;
    GUEST_FIELD(u32, mesh, 0);  // mesh_instance, 0 none
    GUEST_HELD_SOUND(buzz, 196);  // sound handle, -1 none
    using guest_record::guest_record;
    // Button i (0..3): an interaction point at +4 + 48 i.
    interact_point button(u32 i) const { return interact_point(*ctx, at + 4 + interact_point::record_size * i); }
};
