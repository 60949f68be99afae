// `escort_route_entry`: one 8-byte entry of an escort's route table (level
// data read by the escort's actor script). Entry 0 holds the point the
// escort heads for; the marks of the later entries say how far the route
// is open (0 open, -1 its end).
#pragma once
#include "game/records/guest_record.h"

struct escort_route_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, target, 0);
    GUEST_FIELD(u16, target_extra, 4);
    GUEST_FIELD(s16, mark, 6);
    using guest_record::guest_record;
};
