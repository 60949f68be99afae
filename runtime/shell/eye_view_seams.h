// What the eye-view services use of the frame capture (runtime/graphics/
// gpu_capture.h) and the native 3-D renderer (native_batch.h), gathered in
// one table so tests can put stand-ins in it. Its defaults are the real
// functions, taken by the compiler from their owners' headers: a changed
// signature does not build. eye_view_reset restores them.
#pragma once
#include "runtime/core/types.h"
#include "runtime/shell/eye_view.h"

struct display_record;

// Triangles drawn into the next eye replay (null, 0 ends them): the laser and
// other overlays, untextured and added.
void eye_overlay_added_set(const eye_vertex* vertices, int triangles);

struct eye_view_link_table {
    bool (*capture_matches_display)(const display_record& display, double max_age);
    bool (*capture_info)(s32& x, s32& y, s32& w, s32& h, s32& offset_x, s32& offset_y);
    void (*replay_captured_frame)(int mode, const replay_view* view);
    void (*draw_captured_fills)(s32 x, s32 y, s32 w, s32 h);
    bool (*native_render_active)();
    // 21 values: the fields of captured_camera in order.
    bool (*captured_camera_get)(float out[21]);
    void (*head_rotation_set)(float x, float y, float z, float w);
    void (*eye_overlay_triangles_set)(const eye_vertex* vertices, int triangles);
};
extern eye_view_link_table eye_view_links;

// The real connections (what eye_view_reset puts back).
extern const eye_view_link_table eye_view_links_default;
