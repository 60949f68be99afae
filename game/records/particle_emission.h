// The emission fields of a particle group's parameter record (group +48) as
// emitter placement writes them; the rest of the record belongs to the
// group's particle type.
#pragma once
#include "game/records/guest_record.h"

struct particle_emission : guest_record {
    static constexpr u32 record_size = 22;
    GUEST_FIELD(u32, start_xy, 8);       // a copy of the emission's x, y (spray streams)
    GUEST_FIELD(s16, start_z, 12);
    GUEST_ARRAY(s16, emission, 16, 3);   // the emission vector
    GUEST_FIELD(u32, emission_xy, 16);   // its x and y as one word
    using guest_record::guest_record;
};
