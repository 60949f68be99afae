// What the game's native drawing replacements hand the native 3-D renderer:
// plain values only (a camera, parts with their transforms and keys,
// triangles in part or world space with their texture state), through one
// operation table. The game side reads its own records and decides what to
// draw; the renderer (runtime/graphics) keeps the batches, draws them at the
// ordering-table slot and captures and replays them. The table starts empty
// (every pointer null: nothing is native) and the renderer's reset connects it.
#pragma once
#include <cstddef>

#include "runtime/core/types.h"

// Texture and blending of one triangle (48 bytes, the layout the native
// batches store).
struct native_draw_state {
    u32 textured;
    u32 raw_texture;
    u32 semi_transparent;  // queued for the sorted transparent pass
    u32 semi_mode;         // 0..3, the console's blend equations
    u32 colour_depth;      // 0 4-bit palette, 1 8-bit, 2 15-bit
    u32 page_x, page_y;
    u32 clut_x, clut_y;
    u8 window_mask_x, window_mask_y, window_offset_x, window_offset_y;
    u32 dither;
    u32 set_mask;
};
static_assert(sizeof(native_draw_state) == 48);
static_assert(offsetof(native_draw_state, window_mask_x) == 36);

struct native_triangle_vertex {
    float x, y, z;   // in the part's space, or world space when part is -1
    float u, v;      // texels of the page
    u32 colour;      // 0x00BBGGRR
    s32 part;        // index into the batch's parts, -1 world space (never interpolated)
};

struct native_triangle {
    native_triangle_vertex v[3];
    native_draw_state state;
};
static_assert(sizeof(native_triangle) == 132);

// A rigid transform: 3 x 3 row by row and a translation (part space to world).
struct native_xform {
    float m[9];
    float t[3];
};
constexpr native_xform native_identity_xform = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};

// The camera of a render view: world to view is rotation x (p - position).
struct native_camera {
    float rotation[9];
    float position[3];   // world
    float projection;
    float centre_x, centre_y;
    float scale_x, scale_y;  // screen scale; values outside 0.2..5 are taken as 1
};

// A render view as the renderer needs it: its camera and the ordering table
// being built (the batch is drawn when the display walk reaches it).
struct native_view_source {
    native_camera camera;
    u32 ot_start;   // guest address of the table
    u32 ot_count;   // its entries
    s32 kind;       // 0 the current level view, 1 any other view
};

// One part of a batch: its triangles move with `xform`.
struct native_part_source {
    u64 key = 0;        // 0 never interpolated; else the same thing from frame to frame
    native_xform xform = native_identity_xform;
    s32 kind = 0;       // 0 world part, 1 view-centred (turned with the camera, not moved; own depth pass first)
    float pull = 0;     // fraction of the way towards the eye, 0 none
    float scale = 1;    // view-centred parts: factor on view x and y
    bool has_parent = false;
    native_xform parent = native_identity_xform;  // for interpolation only
};

// Where a batch stood, to go back to it when a recording is abandoned.
struct native_batch_mark {
    u32 triangles, parts;
};

struct native_batch;  // the renderer's; the game side only hands it back

struct native_draw_operations {
    // Level 3-D on, the hardware renderer ready and the classic view off.
    bool (*active)() = nullptr;
    // The "n3_parts" bits: 1 mesh instances, 2 models, 3 sky, 4 decals and shadows.
    s32 (*parts)() = nullptr;
    // The frame whose primitives are logged, -1 none.
    s32 (*debug_frame)() = nullptr;
    // The batch of a view for this frame (the one already begun for the same
    // table, else a new one); null when none can be had.
    native_batch* (*batch_begin)(const native_view_source& view) = nullptr;
    const native_camera& (*batch_camera)(const native_batch& batch) = nullptr;
    // Begins a part and answers its index (the triangles' `part`).
    s32 (*part_begin)(native_batch& batch, const native_part_source& part) = nullptr;
    void (*part_end)(native_batch& batch) = nullptr;
    void (*triangle_add)(native_batch& batch, const native_triangle& triangle) = nullptr;
    // Triangles (p0, p1, p2) and (p1, p3, p2).
    void (*quad_add)(native_batch& batch, const native_triangle_vertex* corners, const native_draw_state& state) = nullptr;
    native_batch_mark (*mark)(const native_batch& batch) = nullptr;
    // Back to the mark: later parts and triangles forgotten.
    void (*rollback)(native_batch& batch, native_batch_mark mark) = nullptr;
    // All live batches forgotten (native drawing switched off).
    void (*invalidate)() = nullptr;
};
extern native_draw_operations native_draw_ops;
