// `mesh_view_item`: the 32-byte item of a mesh instance in a render view. The
// head (+0 to +27) is a view_item's, written by the view services.
#pragma once
#include "game/records/guest_record.h"

struct mesh_view_item : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, next, 0);
    GUEST_FIELD(u32, prev, 4);
    GUEST_FIELD(u32, instance, 8);   // the owning mesh_instance
    GUEST_FIELD(u32, argument, 12);  // bit 0x2: not drawn
    GUEST_FIELD(u32, view, 28);      // the render view
    static constexpr u32 argument_hidden = 0x2;
    using guest_record::guest_record;
};
