// `ranged_attacker_private`: the ranged attacker's private block (object
// +188): the angles of its turning part and gun parts, its four effect meshes
// and the light on the impact mesh.
#pragma once
#include "game/records/guest_record.h"

struct ranged_attacker_private : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(s16, yaw, 0);        // turning part (bone 0), relative to the object's rotation
    GUEST_FIELD(s16, pitch, 2);      // gun parts (bones 10 and 13)
    GUEST_FIELD(u32, beam, 4);       // mesh_instance, 0 none
    GUEST_FIELD(u32, impact, 8);     // mesh_instance, 0 none
    GUEST_FIELD(u32, tracer, 12);    // mesh_instance, 0 none
    GUEST_FIELD(u32, trail, 16);     // mesh_instance, 0 none
    GUEST_FIELD(u32, light, 20);     // point_light (its draw node), 0 none
    GUEST_ARRAY(u32, mesh, 4, 4);    // the four meshes in that order (hidden, shown, released so)
    using guest_record::guest_record;
};

// The private block of the level-2a class that shares the ranged attacker's
// visibility step: its two mesh instances.
struct paired_mesh_private : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, first_mesh, 16);   // mesh_instance, 0 none
    GUEST_FIELD(u32, second_mesh, 20);  // mesh_instance, 0 none
    using guest_record::guest_record;
};
