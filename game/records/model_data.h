// A model's data as the collision code reads it: the header with its parts,
// each part's meshes, each mesh's faces (its bounding volumes), and the lists
// of extra spheres.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/model_header.h"
#include "game/records/model_mesh.h"
#include "game/records/model_part.h"

constexpr u32 face_collision = 0x2;  // model_face flags: a collision face

struct model_face : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, face_class, 0);
    GUEST_FIELD(u16, flags, 4);
    GUEST_ARRAY(u16, size, 6, 3);
    GUEST_FIELD(u32, radius_squared, 12);
    GUEST_ARRAY(s16, centre, 16, 3);
    GUEST_FIELD(u32, centre_xy, 16);      // x and y in one word, as a list sphere's centre is copied in
    GUEST_FIELD(u32, extra_rotation, 24);
    GUEST_FIELD(u32, centre_z_word, 20);  // z with the halfword above it, as loaded into VZ0
    static constexpr u16 flag_screen_test = 0x1;  // a mesh's first face: its screen bounds
    using guest_record::guest_record;
};

constexpr u16 sphere_list_end = 0xffff;

struct sphere_list_entry : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, vertex, 0);       // sphere_list_end ends the list
    GUEST_FIELD(u16, flags, 2);
    GUEST_FIELD(u32, radius_squared, 4);
    using guest_record::guest_record;
};
