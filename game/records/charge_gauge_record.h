// `charge_gauge_record`: the private block (object +188) of level 4a's charge
// gauge: its mesh, four interaction points on faces 0-3, the value the bar
// shows and the hum that follows it.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

struct charge_gauge_record : guest_record {
    static constexpr u32 record_size = 212;
    static constexpr u32 point_count = 4;
    GUEST_FIELD(u32, mesh, 0);       // mesh_instance chain
    GUEST_FIELD(s32, value, 196);    // 0..4096: 3600 when made enabled, else 0
    GUEST_FIELD(s32, level, 200);    // 15 when made enabled, else 0; not read by the gauge
    GUEST_HELD_SOUND(hum, 204);      // sound handle, -1 none
    GUEST_FIELD(s32, driving, 208);  // the hum's value; 0: the hum follows `value`
    using guest_record::guest_record;
    // Point i (0..3) at +4 + 48 i.
    interact_point point(u32 i) const { return interact_point(*ctx, at + 4 + interact_point::record_size * (i & 3)); }
};
