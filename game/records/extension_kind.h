// The object extension module: the kind table (game data), the module's state
// block and the per-object data of the model-pass kind.
#pragma once
#include "game/records/guest_record.h"

// One row of the kind table: guest functions (0 none) and two data sizes.
struct object_extension_kind : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(u32, global_init, 0);      // a0 = the kind's global data
    GUEST_FIELD(u32, global_frame, 4);     // a0 = the kind's global data
    GUEST_FIELD(u32, global_shutdown, 8);  // a0 = the kind's global data
    GUEST_FIELD(u32, enable, 12);          // a0 = extension block, a1 = the kind's data on the object
    GUEST_FIELD(u32, update, 16);          // the same arguments
    GUEST_FIELD(u32, draw, 20);
    GUEST_FIELD(u32, disable, 24);
    GUEST_FIELD(u32, global_size, 28);     // bytes of global data
    GUEST_FIELD(u32, object_size, 32);     // bytes of data on each object (a multiple of 4)
    using guest_record::guest_record;
};

// The module's heap block; the kinds' global data areas follow the header.
struct object_extensions_state : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u32, spare, 0);
    GUEST_FIELD(u32, active_kinds, 4);     // 7 once made
    GUEST_FIELD(u32, user_counts, 8);      // address of user_count(0)
    GUEST_FIELD(u32, global_table, 12);    // address of global_data(0)
    GUEST_ARRAY(u32, user_count, 16, 3);   // objects on which kind k is enabled
    GUEST_ARRAY(u32, global_data, 28, 3);  // address of kind k's global data
    using guest_record::guest_record;
    static constexpr u32 all_kinds = 7;
};

// The per-object data of the model-pass kind, read by its part routine.
struct model_pass_data : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, colour, 0);       // 0xa0a0a0 once enabled
    GUEST_FIELD(u32, spare, 4);
    GUEST_FIELD(s16, setting_a, 8);    // 16 once enabled
    GUEST_FIELD(s16, setting_b, 10);   // 0 once enabled
    using guest_record::guest_record;
};
