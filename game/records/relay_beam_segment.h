// `relay_beam_segment`: one straight piece of the relay beam, as its trace
// leaves it and its show routine draws it.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/long_vector.h"

struct relay_beam_segment : guest_record {
    static constexpr u32 record_size = 128;
    // flags: traced this frame (shown), ends at a redirector, ends with an impact.
    static constexpr u32 shown = 0x1, redirected = 0x2, impact = 0x4;
    GUEST_FIELD(u32, flags, 0);
    GUEST_SUBRECORD(long_vector, start, 4);
    GUEST_SUBRECORD(long_vector, end, 20);
    GUEST_SUBRECORD(long_vector, direction, 36);  // 4096 long
    GUEST_SUBRECORD(long_vector, normal, 52);     // at the end; the direction when it ends in the open
    GUEST_FIELD(u32, beam, 68);                   // mesh_instance stretched from start to end
    GUEST_FIELD(u32, start_effect, 72);           // mesh_instance
    GUEST_FIELD(u32, redirector_effect, 76);      // mesh_instance
    GUEST_FIELD(u32, end_effect, 80);             // mesh_instance
    GUEST_FIELD(u32, impact_a, 84);               // particle_group
    GUEST_FIELD(u32, impact_b, 88);               // particle_group
    GUEST_FIELD(u32, start_animator, 92);         // value_animator of the start effect
    GUEST_FIELD(u32, end_animator, 96);           // value_animator of the end effect
    GUEST_ARRAY(s16, wall_point, 100, 3);         // the last wall query's hit, or the far end
    GUEST_SUBRECORD(long_vector, wall_normal, 108);  // its normal, or the direction
    GUEST_HELD_SOUND(impact_sound, 124);          // -1 none
    using guest_record::guest_record;
};
