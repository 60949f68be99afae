// The private block of a geometry machine (object +188, allocated
// zero-filled with the object).
#pragma once
#include "game/records/guest_record.h"

struct geometry_machine_private : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, patch, 0);           // mesh_instance drawing the taken-over polygons
    GUEST_FIELD(u16, polygon_count, 4);   // 0..16
    GUEST_FIELD(u16, position, 6);        // 8.8: the high byte indexes the variant's material list
    GUEST_FIELD(u16, step, 8);            // added to the position each frame, 0 when no sweep runs
    GUEST_FIELD(u16, duration, 10);       // frames of the sweep
    GUEST_FIELD(u32, sparkle, 12);        // particle_group
    GUEST_FIELD(u32, label, 16);          // text mesh_instance, 0 none
    using guest_record::guest_record;
};
