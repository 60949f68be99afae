// The main executable's face builders: each fills a block of 32-byte face
// records over vertex numbers of a mesh (a fan or strip from `first` and
// `second`). They have no native body: the disc's code runs in the
// interpreter. The centred builder also takes the mesh's centre offsets in
// t3-t5, which its callers set before the call.
#pragma once
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x80089cf4, mesh_faces_build, (u32 faces, u32 one, u32 first, u32 second, u32 count, u32 flag) -> void, disc_code);
GUEST_IMPORT(0x80089df8, mesh_faces_build_centred,
             (u32 faces, u32 one, u32 first, u32 second, u32 count, u32 flag) -> void, disc_code);

// The blast rings' names of the same two builders: a band joins two rings of
// vertices, a fan joins an apex to a ring.
using ring_band_build = mesh_faces_build;
using ring_fan_build = mesh_faces_build_centred;
