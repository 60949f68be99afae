// `level_effects_descriptor`: what an area of a level adds to the frame (in
// the level's code module, pointer at area_entry +64), and `level_effects_state`.
#pragma once
#include "game/records/guest_record.h"

// level_feature_bits.
namespace level_feature {
constexpr u32 ambient_particles = 0x1, nothing_built_in = 0x2, value_animators = 0x4, controller_list = 0x8;
}

struct level_effects_descriptor : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, features, 0);           // ORed into level_feature_bits
    GUEST_FIELD(u32, ambient_params, 4);     // for ambient_particles_create with bit 0
    GUEST_FIELD(u32, init_routine, 12);      // guest address, 0 none
    GUEST_FIELD(u32, shutdown_handler, 16);  // guest address, 0 none
    GUEST_FIELD(u32, draw_handler, 20);      // guest address, 0 none
    using guest_record::guest_record;
};

struct level_effects_state : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, descriptor, 0);  // of the current area, 0 none
    GUEST_FIELD(u32, animators, 12);  // head of the value-animator list
    using guest_record::guest_record;
};
