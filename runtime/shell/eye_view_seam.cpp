/*
 * Hands a mod's calls to the eye-view services and tells the host whether a mod presents.
 * eye_view_api_fill enters the functions in the API table; those that pass records are small
 * wrappers copying between the API's structs and the services' own. The copies are bytewise, so a
 * field moved in one struct must move in the other: the size checks do not notice a swap.
 */
#include "runtime/shell/eye_view_seam.h"

#include <cstring>

#include "runtime/shell/eye_view.h"

// The mod API's records and the services' own have one layout.
static_assert(sizeof(qel_tracked_pose) == sizeof(tracked_pose));
static_assert(sizeof(qel_eye_record) == sizeof(eye_record));
static_assert(sizeof(qel_eye_views_result) == sizeof(eye_views_result));

namespace {

// The result points at held, which must outlive the service call. Null stays null, since the
// setters read it as a request to clear.
const tracked_pose* pose_in(const qel_tracked_pose* pose, tracked_pose& held) {
    if (!pose) return nullptr;
    std::memcpy(&held, pose, sizeof held);
    return &held;
}

void* api_renderer() { return eye_renderer(); }
void api_set_present_callback(qel_present_fn fn) { set_present_callback(fn); }
double api_now() { return eye_now(); }

int api_render_eye_views(const qel_eye_record* eyes, float units_per_metre, int width, int height,
                         qel_eye_views_result* out) {
    eye_views_result result {};
    int drawn = 0;
    if (eyes) {
        eye_record both[2];
        std::memcpy(both, eyes, sizeof both);
        // The service gives up on a null out, so it gets a local result: a mod passing none still
        // has its pictures drawn.
        drawn = render_eye_views(both, units_per_metre, width, height, &result);
    }
    // Copied whether or not the eyes were drawn, so after a failure the mod reads zeros or what
    // was ready, not old data.
    if (out) std::memcpy(out, &result, sizeof *out);
    return drawn;
}

void api_set_head_pose(const qel_tracked_pose* pose) {
    tracked_pose held;
    set_head_pose(pose_in(pose, held));
}

int api_get_head_pose(qel_tracked_pose* out) {
    tracked_pose held;
    if (!get_head_pose(&held)) return 0;
    if (out) std::memcpy(out, &held, sizeof *out);
    return 1;
}

void api_set_pad_override(u32 buttons, int lx, int ly, int rx, int ry) {
    // The upper 16 bits are dropped: 0x12345 arrives as 0x2345.
    set_pad_override((u16)buttons, lx, ly, rx, ry);
}

int api_pose_to_view(const qel_tracked_pose* pose, float* position, float* rotation) {
    tracked_pose held;
    if (!position || !rotation) return 0;
    return pose_to_view(pose_in(pose, held), position, rotation);
}

void api_set_laser(int on, const qel_tracked_pose* pose, float length, u32 colour) {
    tracked_pose held;
    set_laser(on, pose_in(pose, held), length, colour);
}

void api_set_eye_pose(int index, const qel_tracked_pose* pose) {
    tracked_pose held;
    set_eye_pose(index, pose_in(pose, held));
}

int api_get_eye_pose(int index, qel_tracked_pose* out) {
    tracked_pose held;
    if (!get_eye_pose(index, &held)) return 0;
    if (out) std::memcpy(out, &held, sizeof *out);
    return 1;
}

}  // namespace

// h and v stay untouched on false. With a callback installed they can still be 0, until eyes are
// first rendered.
bool eye_view_tangents(float* h, float* v) {
    if (!present_callback_installed()) return false;
    *h = widest_tangent_horizontal();
    *v = widest_tangent_vertical();
    return true;
}

void eye_view_api_fill(qel_mod_api& api) {
    api.renderer = api_renderer;
    api.set_present_callback = api_set_present_callback;
    api.now = api_now;
    api.render_eye_views = api_render_eye_views;
    api.set_head_pose = api_set_head_pose;
    api.get_head_pose = api_get_head_pose;
    api.set_model_rotation = set_model_rotation;
    api.set_pad_override = api_set_pad_override;
    api.add_look = add_look;
    api.pose_to_view = api_pose_to_view;
    api.set_view = set_view;
    api.set_laser = api_set_laser;
    api.set_eye_pose = api_set_eye_pose;
    api.get_eye_pose = api_get_eye_pose;
    api.set_render_time = set_render_time;
}

bool eye_view_presenting() { return present_callback_installed(); }
