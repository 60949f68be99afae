// The binding table: one pointer to an `input_action` (the action table's
// records) per controller slot: slot 0 the action button, 5 the aim lock, 6
// the camera (d-pad lock, also the cheat modifier), 7 the scope, 8 pause, 9
// inventory, 10 confirm and cutscene skip, 11 back, 12 and 13 zoom out and in.
#pragma once
#include "game/records/guest_record.h"

struct binding_table : guest_record {
    static constexpr u32 record_size = 56;
    GUEST_ARRAY(u32, action, 0, 14);
    using guest_record::guest_record;
};
