// `effect_rig_block`: the private block of level 4c's message-driven effect
// rig: a flash mesh, a block of eight world points and a fed particle
// emitter, with a loop sound.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace effect_rig_bits {
constexpr u32 skip_countdown = 0x1;  // the next update does not count the flash down
constexpr u32 fed = 0x2;             // the emitter was fed since the last update
}

struct effect_rig_block : guest_record {
    static constexpr u32 record_size = 20;
    static constexpr u32 point_count = 8, point_size = 8;  // s16 x, y, z and a spare s16 each
    GUEST_FIELD(u32, points, 0);   // heap block of the eight points, 0 none
    GUEST_FIELD(u32, flash, 4);    // mesh_instance, 0 none
    GUEST_FIELD(u32, emitter, 8);  // particle_group, 0 none
    GUEST_FIELD(u32, flags, 12);   // effect_rig_bits::
    GUEST_HELD_SOUND(loop_sound, 16);  // -1 none
    using guest_record::guest_record;
};

// The emitter's parameter record as far as a feed writes it: the fed point in
// the rig's own axes, x 16.
struct effect_rig_emitter_params : guest_record {
    static constexpr u32 record_size = 14;
    GUEST_ARRAY(s16, offset, 8, 3);
    using guest_record::guest_record;
};
