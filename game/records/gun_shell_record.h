// `gun_shell_record` (68 bytes): one tracked shell of the gun machine, two of
// them in its private block. The launch fills its flight (velocity, end
// point, frames); the shell update flies it, turns it into a 32-frame blast
// and frees it again.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/short_vector.h"

namespace gun_shell_phase {
constexpr u32 flight = 0, blast = 1;
}

struct gun_shell_record : guest_record {
    static constexpr u32 record_size = 68;
    static constexpr u32 flight_meshes = 3, blast_meshes = 2;
    GUEST_FIELD(u32, active, 0);             // 0 free
    GUEST_FIELD(u32, phase, 4);              // gun_shell_phase::
    GUEST_FIELD(s32, frames_left, 8);        // of the phase, counted down while above 0
    GUEST_ARRAY(s32, velocity, 12, 3);       // per frame; the low halves are added
    GUEST_FIELD(u32, word_24, 24);           // not read by the flight
    GUEST_SUBRECORD(short_vector, end_point, 28);  // the aim point, then the clipped end (x, y, z only)
    GUEST_SUBRECORD(short_vector, blast_angles, 36);  // x, y, z; y turns while the blast grows
    GUEST_ARRAY(u32, flight_mesh, 44, 3);    // mesh_instance of the flying shell, 0 none
    GUEST_ARRAY(u32, blast_mesh, 56, 2);     // mesh_instance of the blast, 0 none
    GUEST_FIELD(u32, light, 64);             // point_light, 0 none
    using guest_record::guest_record;
};
