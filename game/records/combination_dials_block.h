// `combination_dials_block`: the private block (object +188) of level 3b's
// combination dials: the mesh, the four dial points, the hum's handle.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/interact_point.h"

struct combination_dials_block : guest_record {
    static constexpr u32 record_size = 200;
    static constexpr u32 dials = 4;
    GUEST_FIELD(u32, mesh, 0);
    GUEST_HELD_SOUND(hum, 196);  // -1 none; the sound service's owner word
    using guest_record::guest_record;
    interact_point point(u32 k) const { return interact_point(*ctx, at + 4 + interact_point::record_size * k); }
};
