// `scaling_barrier_block`: the private block (object +188) of level 4c's
// scaling barrier: its mesh and particle group, its height level and rate,
// and its two sounds.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

constexpr s16 barrier_full_level = 4096;

struct scaling_barrier_block : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, mesh, 0);   // mesh_instance
    GUEST_FIELD(u32, group, 4);  // particle_group
    GUEST_FIELD(s16, level, 8);  // 0 gone .. 4096 full height
    GUEST_FIELD(s16, rate, 10);  // added to the level each frame while non-zero
    GUEST_HELD_SOUNDS(sound, 12, 2);  // handles, -1 none
    using guest_record::guest_record;
};

// An element of the barrier's particle group as the barrier steps it: +28
// advanced by +30 each frame the barrier is not at full height.
struct barrier_particle : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_FIELD(s16, phase, 28);
    GUEST_FIELD(s16, step, 30);
    using guest_record::guest_record;
};
