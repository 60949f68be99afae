// `jet_emitter_block`: the private block (object +188) of level 4c's jet
// emitter: its state and saved state, the object its ray last hit, its two
// particle groups, its mesh and its two loop sounds.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

// State word (+0).
namespace jet_emitter_bits {
constexpr u32 active = 0x1;
constexpr u32 cast_request = 0x4;
constexpr u32 home_request = 0x8;
constexpr u32 emitting = 0x10;
}  // namespace jet_emitter_bits

struct jet_emitter_block : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, state, 0);        // jet_emitter_bits::
    GUEST_FIELD(u32, saved_state, 4);  // what message 1 stored, message 0 restores
    GUEST_FIELD(s32, target_id, 8);    // entity id of the last hit, 0 none yet
    GUEST_FIELD(u32, mid_group, 12);   // particle_group at the jet's midpoint
    GUEST_FIELD(u32, spot_group, 16);  // particle_group moved along the jet
    GUEST_FIELD(u32, mesh, 20);        // mesh_instance
    GUEST_HELD_SOUNDS(loop_sound, 24, 2);  // handles, -1 none
    using guest_record::guest_record;
};
