// What the eye-view services need of the frame capture and the native 3-D
// renderer. Their owners define these; until they are linked in, the weak
// defaults here answer "no capture" and "no native renderer", so every
// service falls back to the plain picture.
#pragma once
#include "runtime/core/types.h"
#include "runtime/shell/eye_view.h"

struct display_record;

// Frame capture.
bool gpu_capture_matches_display(const display_record& display, double max_age);
bool gpu_capture_info(s32& x, s32& y, s32& w, s32& h, s32& offset_x, s32& offset_y);
void gpu_replay_captured_frame(int mode, const replay_view* view);
void gpu_draw_captured_fills(s32 x, s32 y, s32 w, s32 h);
// Native 3-D.
bool native_render_active();
// 21 values: the fields of captured_camera in order.
bool captured_camera_get(float out[21]);
void head_rotation_set(float x, float y, float z, float w);
// Triangles drawn into the next eye replay (null, 0 ends them).
void eye_overlay_triangles_set(const eye_vertex* vertices, int triangles);

// The services call the functions above through this table (tests put
// stand-ins in it; eye_view_reset restores these defaults).
struct eye_view_link_table {
    bool (*capture_matches_display)(const display_record& display, double max_age);
    bool (*capture_info)(s32& x, s32& y, s32& w, s32& h, s32& offset_x, s32& offset_y);
    void (*replay_captured_frame)(int mode, const replay_view* view);
    void (*draw_captured_fills)(s32 x, s32 y, s32 w, s32 h);
    bool (*native_render_active)();
    bool (*captured_camera_get)(float out[21]);
    void (*head_rotation_set)(float x, float y, float z, float w);
    void (*eye_overlay_triangles_set)(const eye_vertex* vertices, int triangles);
};
extern eye_view_link_table eye_view_links;
