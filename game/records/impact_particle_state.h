// `impact_particle_state`: the data block (particle group +44) of an impact
// particle group, as far as the relay beam writes it.
#pragma once
#include "game/records/guest_record.h"

struct impact_particle_state : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_FIELD(s32, floor_height, 36);  // y x 16
    using guest_record::guest_record;
};
