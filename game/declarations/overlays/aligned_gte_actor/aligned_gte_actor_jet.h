// `aligned_gte_actor_jet`: one jet of the attitude-jet craft: a slab mesh
// standing on a face of the model and reaching out along its normal by the
// jet's length, a flat inner mesh just in front of the face, and a particle
// group at the point where the jet's axis meets the level.
#pragma once
#include "game/records/guest_record.h"

struct aligned_gte_actor_jet : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, slab, 0);       // mesh_instance: 4 face vertices, then 4 end vertices; or 0
    GUEST_FIELD(u32, inner, 4);      // mesh_instance: 4 vertices 20 units in front of the face; or 0
    GUEST_FIELD(u32, particles, 8);  // particle_group at the axis' hit point, or 0
    GUEST_FIELD(s32, length, 12);    // model units beyond the face (its low halfword is used)
    using guest_record::guest_record;
};

// The particle group's flags bit while the axis meets nothing.
constexpr u32 jet_particles_unplaced = 0x200000;
