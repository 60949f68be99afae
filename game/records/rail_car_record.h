// `rail_car_record`: the private block (object +188, 148 bytes) of level
// 4a's rail car: its mesh, its running sound and its two interaction points.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/interact_point.h"

struct rail_car_record : guest_record {
    static constexpr u32 record_size = 148;
    GUEST_FIELD(u32, mesh, 0);                           // mesh_instance chain, 0 none
    GUEST_FIELD(s32, sound, 40);                         // running sound handle, -1 none
    GUEST_SUBRECORD(interact_point, forward_point, 52);
    GUEST_SUBRECORD(interact_point, back_point, 100);
    using guest_record::guest_record;
};
