// Effect bursts: the caller's `burst_spec` (game data, read only), the
// `burst_state` kept in the extra bytes of the burst's main mesh, and the
// `trail_anchors` kept in the extra bytes of its ribbon trail.
#pragma once
#include "game/records/explosion_descriptor.h"
#include "game/records/guest_record.h"
#include "game/records/short_vector.h"

// Burst flags, in the main mesh's instance flags (+12) beside the ordinary ones.
namespace burst_bits {
constexpr u32 ribbon_trail = 0x80000000;    // a ribbon trail mesh, else a particle group
constexpr u32 placed_sound = 0x40000000;    // the start sound plays at the burst
constexpr u32 fixed_target = 0x10000000;    // the target is the point in the state
constexpr u32 first_update = 0x8000000;
constexpr u32 no_collisions = 0x4000000;    // neither impact prediction nor object tests
constexpr u32 release_at_end = 0x2000000;   // else the main mesh is only hidden at the end
constexpr u32 long_trail = 0x40000;         // in the explosion descriptor's flags
}  // namespace burst_bits

constexpr s32 burst_no_source = 0x7ffffffd;  // burst_state::source_id: every object can be hit

struct burst_spec : guest_record {
    static constexpr u32 record_size = 36;
    GUEST_SUBRECORD(explosion_descriptor, explosion, 0);  // where the burst ends
    GUEST_FIELD(u32, explosion_flags, 8);
    GUEST_FIELD(u32, flags, 16);        // ORed into the main mesh's flags (burst_bits::)
    GUEST_FIELD(s32, lifetime, 20);     // frames; negative endless
    GUEST_FIELD(u16, speed, 24);        // world units per frame; also the arrival distance
    GUEST_FIELD(u16, turn_rate, 26);    // largest turn per frame about each axis; 0 straight
    GUEST_FIELD(s16, scale, 28);        // of the main and tail meshes; the tail's distance behind
    GUEST_FIELD(u32, start_sound, 32);  // sound id or sound_definition; 0 none
    using guest_record::guest_record;
};

struct burst_state : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u16, speed, 0);
    GUEST_FIELD(u16, turn_rate, 2);
    GUEST_FIELD(s32, impact_frames, 4);   // frames to the predicted impact; -1 none; 0 ends
    GUEST_FIELD(s16, ring_z, 8);          // minus the scale: where rings are placed
    GUEST_FIELD(s16, ring_phase, 10);     // 0..5; negative: no rings
    GUEST_ARRAY(s16, velocity, 12, 3);
    GUEST_FIELD(u32, spec, 20);           // burst_spec
    GUEST_FIELD(u32, trail, 24);          // trail mesh_instance or particle_group, 0 none
    GUEST_FIELD(u32, target, 28);         // three s16: target_point or an object's aim point
    GUEST_ARRAY(s16, target_point, 32, 3);
    GUEST_FIELD(u32, tail, 40);           // tail mesh_instance, 0 none
    GUEST_FIELD(u32, end_message, 44);
    GUEST_FIELD(u32, end_argument, 48);
    GUEST_FIELD(s16, end_receiver, 52);   // object id; 0 or less: no message
    GUEST_FIELD(u16, velocity_speed, 54); // the speed the velocity was computed for
    GUEST_FIELD(u32, start_sound, 56);    // still to play; 0 once played
    GUEST_FIELD(s32, source_id, 60);      // entity id never hit, or burst_no_source
    using guest_record::guest_record;
};

// The two edge points of the main mesh in the burst's own frame.
struct trail_anchors : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_SUBRECORD(short_vector, anchor_a, 0);
    GUEST_SUBRECORD(short_vector, anchor_b, 8);
    using guest_record::guest_record;
};
