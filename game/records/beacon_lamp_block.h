// `beacon_lamp_block`: the private block (object +188) of level 2c's beacon
// lamp: its mesh, its light, its colour and the state of its pulse.
#pragma once
#include "game/records/guest_record.h"

struct beacon_lamp_block : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, mesh, 0);            // mesh_instance
    GUEST_FIELD(u32, light, 4);           // point_light (the draw node), 0 none
    GUEST_ARRAY(u8, colour, 8, 3);        // red, green, blue
    GUEST_FIELD(u16, timer, 12);          // pulse frames left, 0 dark
    GUEST_FIELD(u32, sound_started, 16);  // 1 once this half period's sound sequence started
    GUEST_FIELD(u32, half, 20);           // 0 rising, 1 falling
    using guest_record::guest_record;
};
