// A variable holding the address of a record, handed over by its address so
// that the callee can clear it when it frees the record (draw_node_free,
// view_destroy, view_item_destroy).
#pragma once
#include "game/records/guest_record.h"

struct handle_slot : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, target, 0);
    using guest_record::guest_record;
};

// A caller's frame with one handle slot after its 16-byte argument area.
struct handle_slot_frame : guest_record {
    static constexpr u32 record_size = 16 + handle_slot::record_size;
    GUEST_SUBRECORD(handle_slot, slot, 16);
    using guest_record::guest_record;
};
