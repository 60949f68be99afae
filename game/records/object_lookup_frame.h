// `object_lookup_frame`: a caller's frame holding the kind word that
// object_lookup answers into (1 an object, 0 an entity), after the 16-byte
// argument area of the callee.
#pragma once
#include "game/records/guest_record.h"

struct object_lookup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, kind, 16);
    using guest_record::guest_record;
};
