// `camera_state`: a camera controller (the fields read outside the camera code).
#pragma once
#include "game/records/guest_record.h"

// A camera controller's fields read outside the camera code.
struct camera_state : guest_record {
    static constexpr u32 record_size = 452;
    GUEST_ARRAY(s16, look_at, 148, 3);      // the placed look-at point
    GUEST_ARRAY(s16, eye, 156, 3);          // the placed eye point
    GUEST_ARRAY(s16, eye_source, 164, 3);   // the eye source point
    GUEST_ARRAY(s16, look_source, 180, 3);  // the look-at source point
    using guest_record::guest_record;
    u32 orientation_address() const { return at + 448; }
};
