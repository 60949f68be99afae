// `object_event`: a deferred event posted to an object and handled in its
// next update (40-byte records of the event pool).
#pragma once
#include "game/records/guest_record.h"

namespace event_type {
constexpr u32 kill = 2, remove = 3;  // remove: delete
}

struct object_event : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u16, type, 0);
    GUEST_FIELD(u32, source, 4);
    using guest_record::guest_record;
};
