// Native 3-D batches: one render view's native picture of a frame. The game's
// native drawing replacements (through native_draw_ops, runtime/core/native_draw.h)
// turn its drawing of the level, meshes, models, sky, shadows and decals into
// parts (one transform each) and triangles, tagged with the ordering table the
// game meant them for.
// When the GPU's display-list walk reaches slot 1 of that table the batch is
// drawn there through the native triangle queue, so the 3-D picture lands
// where the game's own 3-D primitives would have, under its 2-D layers.
// Batches are also captured with the frame and drawn again later: between two
// frames (part transforms interpolated by key) and through other views.
#pragma once
#include <vector>

#include "runtime/core/native_draw.h"
#include "runtime/graphics/gpu_capture.h"
#include "runtime/graphics/native_head_pose.h"
#include "runtime/graphics/native_queue.h"

struct native_part {
    u64 key;            // 0 never interpolated; else the same game thing from frame to frame
    native_xform xform;
    u32 first;          // first triangle
    u32 count;          // triangle count
    s32 kind;           // 0 world part, 1 view-centred (turned with the camera, not moved; own depth pass first)
    float pull;         // fraction of the way towards the eye, 0 none
    float scale;        // view-centred parts: factor on view x and y
    u32 has_parent;
    native_xform parent;  // for interpolation only
};
static_assert(sizeof(native_part) == 128);

struct native_batch {
    u8 valid;
    u8 drawn;            // drawn in a real pass
    s32 view_kind;       // 0 the current level view, 1 any other view
    s32 start_frame;
    float head[4];       // head rotation quaternion x, y, z, w
    u32 sequence;
    u32 ot_start, ot_end;  // physical addresses of the ordering table
    native_camera camera;
    std::vector<native_triangle> triangles;
    std::vector<native_part> parts;
};

// What the native renderer needs of the host: whether the classic view is on,
// the paced time of the current frame, the eye-view service's display time
// and the host clock (seconds). Connected by the machine's wiring from the
// shell's record; null links count as off / 0.
struct native3d_link_table {
    bool (*classic_view_active)();
    double (*paced_time)();
    double (*display_time)();
    double (*seconds_now)();
};
extern native3d_link_table native3d_links;

// Level 3-D on, the hardware renderer ready and the classic view off.
bool native_render_active();

// --- Recording ---
// The batch of a render view for this frame: the one already begun for the
// same table while it is not drawn, else the view kind's other slot, begun
// afresh with the view's camera and the pending head rotation.
native_batch* native_batch_begin(const native_view_source& view);
native_part& native_part_begin(native_batch& batch, u64 key, const native_xform& xform, s32 kind, float pull);
native_part& native_part_begin(native_batch& batch, const native_part_source& source);
void native_part_end(native_batch& batch);
// Triangles (p0, p1, p2) and (p1, p3, p2).
void native_quad_add(native_batch& batch, const native_triangle_vertex* p, const native_draw_state& state);
// All live batches forgotten and the depth stamps reset (native drawing switched off).
void native_batches_invalidate();

// --- Drawing and capture ---
bool native_batch_at(u32 address);
bool native_batch_is_primary(u32 address);
void native_batch_draw(u32 address, bool no_side_effects, bool in_between, s32 offset_x, s32 offset_y,
                       s32 clip_x1, s32 clip_y1, s32 clip_x2, s32 clip_y2);
bool native_batch_capture(u32 address);
bool native_batch_replay_anchored(u32 address, s32 offset_x, s32 offset_y, s32 clip_x1, s32 clip_y1,
                                  s32 clip_x2, s32 clip_y2);
void native_batch_replay_view(double t, const replay_view& view, s32 clip_x1, s32 clip_y1, s32 clip_x2,
                              s32 clip_y2);
// After a state is loaded: every live and captured batch and the previous frames forgotten.
void native_batches_reset();
// 21 values of the newest captured level batch: projection, centre x, y, scale
// x, y, head quaternion, rotation (nine), position. False without one.
bool captured_camera_get(float out[21]);
// View-space triangles (72 bytes each: three x, y, z, u, v, colour) drawn after every replayed batch.
void eye_overlay_triangles_set(const float* triangles, int count, const native_draw_state& state);
// The replay clock of captured set s (0 level view, 1 other views): the
// display time minus a delay that follows the jitter between captures
// (native_replay_clock.h).
double replay_clock(int set);

// --- Interpolation (native_interpolate.cpp) ---
native_xform matrix_lerp_rigid(const native_xform& a, const native_xform& b, float t);
native_xform part_xform_lerp(const native_part& a, const native_part& b, float t);

// Machine reset: everything empty (batches, head pose, replay clock; the
// machine's wiring connects the GPU's links and the native drawing operations).
void native3d_reset();
// Points every operation of native_draw_ops at this renderer.
void native_draw_connect();

// Live batches and captured sets, for tests.
native_batch& native_live_batch(int slot);
native_batch& native_captured_batch(int set, int which);  // 0 previous, 1 newest, 2 oldest
void native_capture_times(int set, double& newest, double& previous, double& oldest);
