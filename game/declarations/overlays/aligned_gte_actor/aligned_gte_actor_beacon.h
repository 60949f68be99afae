// `aligned_gte_actor_beacon`: one blinking beacon of the attitude-jet craft:
// a small lamp mesh that follows a model vertex every frame and, once a
// period, a light, a larger flash mesh and a value animator switched on for
// a few frames.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/handle_slot.h"
#include "game/records/short_vector.h"

struct aligned_gte_actor_beacon : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_SUBRECORD(gte_matrix, placement, 0);   // identity rotation; translation = the beacon's position
    GUEST_FIELD(u32, flash, 32);                 // mesh_instance shown during the blink, or 0
    GUEST_FIELD(u32, lamp, 36);                  // mesh_instance shown always, or 0
    GUEST_FIELD(u32, light, 40);                 // point light (draw node), 0 once freed
    GUEST_SUBRECORD(handle_slot, light_slot, 40);
    GUEST_FIELD(u32, animator, 44);              // value_animator, or 0
    GUEST_FIELD(u32, position, 48);              // address of +20, where the blink writes the position
    GUEST_SUBRECORD(short_vector, anchor, 52);   // the model vertex followed (bone 0's frame)
    GUEST_FIELD(s32, counter, 60);               // 0 .. period - 1
    GUEST_FIELD(s32, period, 64);                // frames, 25..34
    using guest_record::guest_record;
};
