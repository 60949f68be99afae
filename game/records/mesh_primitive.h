// `mesh_primitive`: the 32-byte primitive of a mesh instance (the record is
// declared with mesh_instance), its type and flag bits, and the packet
// layouts that attaching completes it with.
#pragma once
#include "game/records/mesh_instance.h"

// Type (+0).
namespace mesh_primitive_type {
constexpr u8 vertex_count_mask = 0x7;  // 2 line, 3 triangle or polyline of 3, 4 quad or polyline of 4
constexpr u8 shaded = 0x8;             // a colour per vertex
constexpr u8 line = 0x10;
constexpr u8 textured = 0x20;          // through texture_frames
constexpr u8 frame_buffer = 0x40;      // without 0x20: textured from the frame buffer
}  // namespace mesh_primitive_type

// Flags (+1).
namespace mesh_primitive_flag {
constexpr u8 semi_transparent = 0x1;
constexpr u8 depth_nearest = 0x2;
constexpr u8 depth_farthest = 0x4;
constexpr u8 final_coordinates = 0x8;  // no frame mapping at attach
constexpr u8 completed = 0x10;         // on primitive 0: the array has been completed
constexpr u8 block_header = 0x20;      // +24 and +26 are the first vertex and end of a vertex block
constexpr u8 skip = 0x40;              // the renderer skips the primitive
}  // namespace mesh_primitive_flag

constexpr u32 texture_frame_count = 2471;  // cells of texture_frames
