// Records that level scripts hand to the cutscene object services: a point
// for an object to turn toward, and a script to start on an object named by
// id or by actor slot.
#pragma once
#include "game/records/guest_record.h"

struct face_point_request : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_ARRAY(s32, point, 0, 3);  // x, y, z
    GUEST_FIELD(s32, object_id, 12);
    using guest_record::guest_record;
};

struct script_call_request : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, by_id, 0);     // non-zero: +4 is an object id; 0: an actor slot
    GUEST_FIELD(u32, target, 4);    // object id or actor slot number
    GUEST_FIELD(u32, script, 8);    // as actor_script_call takes it
    using guest_record::guest_record;
};
