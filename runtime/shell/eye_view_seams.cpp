#include "runtime/shell/eye_view_seams.h"

#include "runtime/graphics/gpu_capture.h"
#include "runtime/graphics/native_batch.h"

// The laser and other overlay triangles go to the native batches untextured
// and added (blend mode 1); a vertex is six words, as the batches read them.
static_assert(sizeof(eye_vertex) == 6 * sizeof(float));
void eye_overlay_added_set(const eye_vertex* vertices, int triangles) {
    native_draw_state state {};
    state.semi_transparent = 1;
    state.semi_mode = 1;
    eye_overlay_triangles_set(reinterpret_cast<const float*>(vertices), triangles, state);
}

const eye_view_link_table eye_view_links_default = {
    gpu_capture_matches_display, gpu_capture_info, gpu_replay_captured_frame, gpu_draw_captured_fills,
    native_render_active,        captured_camera_get, head_rotation_set,     eye_overlay_added_set,
};
eye_view_link_table eye_view_links = eye_view_links_default;
