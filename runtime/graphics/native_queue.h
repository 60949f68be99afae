// The native triangle queue: the hardware renderer's entry for geometry that
// does not come through the console GPU. The native 3-D renderer hands it
// triangles in view space with their real depth; the queue projects them with
// the current native view, draws the opaque ones grouped by texture and the
// semi-transparent ones far to near, all against the reversed depth buffer of
// the current render target (cleared by every begin).
#pragma once
#include "runtime/core/native_draw.h"
#include "runtime/core/types.h"

// How view space maps onto the target: a point (x, y, w) lands at
// (offset x + centre x + k H x / w, offset y + centre y + H y / w).
struct native_view {
    float projection;             // H
    float centre_x, centre_y;
    s32 offset_x, offset_y;
    s32 clip_x1, clip_y1, clip_x2, clip_y2;  // drawing area, inclusive
    float horizontal;             // k; 0 is taken as 1
    float near_plane;             // nothing nearer is drawn
    float far_plane;              // above 0: nothing farther is drawn
};

// x, y in view space (y down), w the distance along the view axis, u and v in
// texels of the page, colour 0x00BBGGRR (the top byte is ignored).
struct native_vertex {
    float x, y, w, u, v;
    u32 colour;
};

// native_draw_state (texture and blending of one triangle) is in runtime/core/native_draw.h.

// Settings of the native renderer (mirrors of "level3d", "n3_parts" and
// "n3_selftest"; "n3_depth_ps1" is the hardware renderer's own option).
struct native3d_options_record {
    s32 level3d = 1;      // draw the level, meshes and models natively
    s32 parts = 31;       // bit 1 mesh instances, 2 models, 3 sky, 4 decals and shadows
    s32 selftest = 0;     // 1 textured, 2 untextured self-test quads over 3-D frames
};
extern native3d_options_record native3d_options;

// Opens the queue for the current render target and clears its depth buffer.
// Nothing happens while the hardware renderer is not ready.
void native_frame_begin(const native_view& view);
// Queues one triangle while the queue is open.
void native_triangle_queue(const native_vertex* vertices, const native_draw_state& state);
// Draws everything queued and closes the queue.
void native_frame_end();
bool native_queue_open();
