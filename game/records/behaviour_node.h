// `behaviour_node`: one entry of an object's behaviour stack (object +132).
#pragma once
#include "game/records/guest_record.h"

struct behaviour_node : guest_record {
    static constexpr u32 record_size = 32;  // the node's data follows
    GUEST_FIELD(u32, next, 0);            // node below, -1 at the bottom of the stack
    GUEST_FIELD(u32, update_handler, 4);  // run by the update pass, 0 none
    GUEST_FIELD(u32, draw_handler, 8);    // run by the draw-time pass, 0 none
    GUEST_FIELD(u32, exit_handler, 12);   // run when the node is popped, 0 none
    GUEST_FIELD(s32, timer, 16);          // frames until it is popped, -1 none
    GUEST_FIELD(u32, data_size, 20);      // read from templates only
    GUEST_FIELD(u32, data, 24);           // node + 32 with data, else 0
    GUEST_FIELD(u16, tag, 28);
    using guest_record::guest_record;
};
