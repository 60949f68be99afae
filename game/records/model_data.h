// A model's data as the collision code reads it: the header with its groups,
// each group's meshes, each mesh's faces, and the lists of extra spheres.
#pragma once
#include "game/records/guest_record.h"

struct model_header : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u16, group_count, 6);
    GUEST_FIELD(u32, groups, 8);       // model_group array
    using guest_record::guest_record;
};

struct model_group : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u16, mesh_count, 4);
    GUEST_FIELD(u8, bone, 6);          // the bone that carries the group
    GUEST_FIELD(u32, meshes, 16);      // model_mesh array
    using guest_record::guest_record;
};

struct model_mesh : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u16, face_count, 10);
    GUEST_FIELD(u32, vertices, 12);
    GUEST_FIELD(u32, faces, 24);       // model_face array
    using guest_record::guest_record;
};

constexpr u32 face_collision = 0x2;  // model_face flags: a collision face

struct model_face : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, face_class, 0);
    GUEST_FIELD(u16, flags, 4);
    GUEST_ARRAY(u16, size, 6, 3);
    GUEST_FIELD(u32, radius_squared, 12);
    GUEST_ARRAY(s16, centre, 16, 3);
    GUEST_FIELD(u32, extra_rotation, 24);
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
