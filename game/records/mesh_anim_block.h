// `mesh_anim_block`: the 52-byte animation state inside a mesh instance's
// block (instance +80), copied from its mesh_anim_descriptor at creation and
// then owned by the instance's update function.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/short_vector.h"

namespace mesh_anim_bits {
constexpr u32 scale_first = 0x10;    // the current scale starts at the scale channel's first value
constexpr u32 scale_second = 0x60;   // either bit: at its second value (wins over 0x10)
constexpr u32 fog_channel = 0x700;   // any bit: the fog channel is in use
}  // namespace mesh_anim_bits

struct mesh_anim_block : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_FIELD(u32, flags, 0);
    GUEST_ARRAY(s16, spin_angle, 4, 3);
    GUEST_FIELD(u32, spin_xy, 12);         // spin speeds about x and y
    GUEST_ARRAY(s16, spin_speed, 12, 3);   // +12, +14, +16
    GUEST_FIELD(u32, frame_sequence, 20);
    GUEST_FIELD(s16, colour_step, 24);
    GUEST_FIELD(s16, colour_first, 26);
    GUEST_FIELD(s16, colour_second, 28);
    GUEST_FIELD(s16, fog_step, 30);
    GUEST_FIELD(s16, fog_first, 32);
    GUEST_FIELD(s16, fog_second, 34);
    GUEST_FIELD(s16, scale_step, 36);
    GUEST_FIELD(s16, scale_first, 38);
    GUEST_FIELD(s16, scale_second, 40);
    GUEST_FIELD(s16, sequence_length, 42);
    GUEST_FIELD(s16, sequence_position, 44);
    GUEST_FIELD(s16, scale, 46);           // 4096 = 1.0
    GUEST_FIELD(s16, progress, 48);
    GUEST_SUBRECORD(short_vector, spin_angles, 4);  // the three angles as one vector
    using guest_record::guest_record;
};
