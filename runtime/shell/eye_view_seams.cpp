#include "runtime/shell/eye_view_seams.h"

#include "runtime/graphics/native_batch.h"

// Weak: the frame capture's and the native renderer's own definitions take
// their place when linked in.
__attribute__((weak)) bool gpu_capture_matches_display(const display_record&, double) { return false; }
__attribute__((weak)) bool gpu_capture_info(s32&, s32&, s32&, s32&, s32&, s32&) { return false; }
__attribute__((weak)) void gpu_replay_captured_frame(int, const replay_view*) {}
__attribute__((weak)) void gpu_draw_captured_fills(s32, s32, s32, s32) {}
__attribute__((weak)) bool native_render_active() { return false; }
__attribute__((weak)) bool captured_camera_get(float*) { return false; }
__attribute__((weak)) void head_rotation_set(float, float, float, float) {}

// The laser and other overlay triangles go to the native batches untextured
// and added (blend mode 1); a vertex is six words, as the batches read them.
static_assert(sizeof(eye_vertex) == 6 * sizeof(float));
void eye_overlay_triangles_set(const eye_vertex* vertices, int triangles) {
    native_draw_state state {};
    state.semi_transparent = 1;
    state.semi_mode = 1;
    eye_overlay_triangles_set(reinterpret_cast<const float*>(vertices), triangles, state);
}
