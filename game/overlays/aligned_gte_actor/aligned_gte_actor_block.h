// The attitude-jet actor's private block (object +188) and the beacon and jet
// records inside it.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"

// A blinking beacon: a lamp mesh that follows a model vertex, and a flash
// mesh, a light node and a value animator switched on for a few frames of
// each period.
struct aligned_gte_actor_beacon : guest_record {
    static constexpr u32 record_size = 68;
    GUEST_SUBRECORD(gte_matrix, placement, 0);  // rotation identity; translation: the beacon's position
    GUEST_ARRAY(s32, position, 20, 3);
    GUEST_FIELD(u32, flash, 32);                // mesh_instance, shown during the blink
    GUEST_FIELD(u32, lamp, 36);                 // mesh_instance, always shown
    GUEST_FIELD(u32, light, 40);                // light node (a draw-list node), 0 once freed
    GUEST_FIELD(u32, animator, 44);             // value_animator
    GUEST_FIELD(u32, position_target, 48);      // where the blink writes the position (+20)
    GUEST_ARRAY(s16, anchor, 52, 3);            // the model vertex followed, bone-0 frame
    GUEST_FIELD(u32, anchor_xy, 52);
    GUEST_FIELD(s32, counter, 60);              // 0 .. period - 1
    GUEST_FIELD(s32, period, 64);               // 25 .. 34 frames
    using guest_record::guest_record;
};

// A jet: a slab mesh out of a model face along its normal, an inner mesh in
// front of the face and a particle group where the jet's axis meets the level.
struct aligned_gte_actor_jet : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, slab, 0);       // mesh_instance: 4 vertices at the face, 4 at the jet's end
    GUEST_FIELD(u32, inner, 4);      // mesh_instance: 4 vertices 20 units in front of the face
    GUEST_FIELD(u32, particles, 8);  // particle_group
    GUEST_FIELD(s32, length, 12);    // model units (the low halfword is used)
    using guest_record::guest_record;
};

struct aligned_gte_actor_block : guest_record {
    static constexpr u32 record_size = 196;
    static constexpr u32 beacon_count = 2, jet_count = 3;
    GUEST_FIELD(s32, first_voice, 184);   // looping sound 177, -1 none
    GUEST_FIELD(s32, pitch, 188);         // engine pitch, 5632 .. 8192
    GUEST_FIELD(s32, second_voice, 192);  // looping sound 178, -1 none
    using guest_record::guest_record;
    aligned_gte_actor_beacon beacon(u32 i) const {
        return aligned_gte_actor_beacon(*ctx, at + aligned_gte_actor_beacon::record_size * i);
    }
    aligned_gte_actor_jet jet(u32 i) const {
        return aligned_gte_actor_jet(*ctx, at + 2 * aligned_gte_actor_beacon::record_size +
                                               aligned_gte_actor_jet::record_size * i);
    }
};
static_assert(2 * aligned_gte_actor_beacon::record_size + 3 * aligned_gte_actor_jet::record_size == 184);
