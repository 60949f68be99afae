// The blade model's own data behind its model header (skeleton record +40):
// three points of its edge in the model frame.
#pragma once
#include "game/records/guest_record.h"

struct blade_model_data : guest_record {
    static constexpr u32 record_size = 744;
    GUEST_FIELD(u32, base_xy, 688);    // point A, the edge's base end
    GUEST_ARRAY(s16, base, 688, 3);
    GUEST_FIELD(u32, middle_xy, 696);  // point B
    GUEST_ARRAY(s16, middle, 696, 3);
    GUEST_FIELD(u32, tip_xy, 736);     // point C, the edge's tip end
    GUEST_ARRAY(s16, tip, 736, 3);
    using guest_record::guest_record;
};
