// The player's aura and pulse meshes keep their parameters in their mesh
// instance's extra area (+76).
#pragma once
#include "game/records/guest_record.h"

// The aura's size: width 50..250, height 220..300.
struct aura_parameters : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s16, width, 0);
    GUEST_FIELD(s16, height, 2);
    using guest_record::guest_record;
};

// The pulse's centre (where the player stood) and its strength.
struct pulse_parameters : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_ARRAY(s32, centre, 0, 3);
    GUEST_FIELD(s32, strength, 16);  // 60..600
    using guest_record::guest_record;
};
