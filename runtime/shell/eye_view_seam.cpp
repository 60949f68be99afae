#include "runtime/shell/eye_view_seam.h"

#include <cmath>
#include <cstring>

#include "runtime/core/game_hook_links.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"

namespace {

struct eye_view_state {
    qel_present_fn present = nullptr;
    double render_time = 0;
    bool head_set = false;
    qel_tracked_pose head{};
    bool eye_set[2] = {false, false};
    qel_tracked_pose eyes[2]{};
    float model_rotation[4] = {0, 0, 0, 1};
    u32 pad_buttons = 0;
    int pad_sticks[4] = {0, 0, 0, 0};
    double pad_time = -1;
    float look_carry_x = 0, look_carry_y = 0;
    bool laser_on = false;
    qel_tracked_pose laser{};
    float laser_length = 20;
    u32 laser_colour = 0;
    float widest_h = 0, widest_v = 0;
};
eye_view_state eye;

void* api_renderer() { return hw_context_get(); }

void api_set_present_callback(qel_present_fn fn) {
    eye.present = fn;
    if (!fn) eye.render_time = 0;
}

double api_now() { return seconds_now(); }

int api_render_eye_views(const qel_eye_record*, float, int, int, qel_eye_views_result* out) {
    if (out) std::memset(out, 0, sizeof *out);
    return 0;
}

void api_set_head_pose(const qel_tracked_pose* pose) {
    eye.head_set = pose != nullptr;
    if (pose) eye.head = *pose;
}

int api_get_head_pose(qel_tracked_pose* out) {
    if (!eye.head_set) return 0;
    if (out) *out = eye.head;
    return 1;
}

void api_set_model_rotation(float x, float y, float z, float w) {
    eye.model_rotation[0] = x;
    eye.model_rotation[1] = y;
    eye.model_rotation[2] = z;
    eye.model_rotation[3] = w;
}

void api_set_pad_override(u32 buttons, int lx, int ly, int rx, int ry) {
    eye.pad_buttons = buttons;
    eye.pad_sticks[0] = lx;
    eye.pad_sticks[1] = ly;
    eye.pad_sticks[2] = rx;
    eye.pad_sticks[3] = ry;
    eye.pad_time = seconds_now();
}

// Look input in counter steps independent of the user's mouse sensitivity.
float api_add_look(float dx, float dy) {
    float c = (settings.mouse_sens > 0.01f ? settings.mouse_sens : 1.0f) * 0.55f;
    float ax = dx / c + eye.look_carry_x, ay = dy / c + eye.look_carry_y;
    float ix = std::trunc(ax), iy = std::trunc(ay);
    eye.look_carry_x = ax - ix;
    eye.look_carry_y = ay - iy;
    mouse_look_input.dx += (s32)ix;
    mouse_look_input.dy += (s32)iy;
    return ix;
}

int api_pose_to_view(const qel_tracked_pose*, float*, float*) { return 0; }

void api_set_view(int on, const float position[3], const float rotation[9]) {
    if (!on || !position || !rotation) {
        aim_view.view_on = 0;
        return;
    }
    aim_view.view_on = 1;
    for (int i = 0; i < 3; ++i) aim_view.view_position[i] = position[i];
    for (int i = 0; i < 9; ++i) aim_view.view_rotation[i] = rotation[i];
}

void api_set_laser(int on, const qel_tracked_pose* pose, float length, u32 colour) {
    eye.laser_on = on && pose;
    if (!eye.laser_on) return;
    eye.laser = *pose;
    eye.laser_length = length;
    eye.laser_colour = colour;
}

// Eye numbers are compared unsigned: a negative one is no eye.
void api_set_eye_pose(int index, const qel_tracked_pose* pose) {
    if ((unsigned)index > 1) return;
    eye.eye_set[index] = pose != nullptr;
    if (pose) eye.eyes[index] = *pose;
}

int api_get_eye_pose(int index, qel_tracked_pose* out) {
    if ((unsigned)index > 1 || !eye.eye_set[index]) return 0;
    if (out) *out = eye.eyes[index];
    return 1;
}

void api_set_render_time(double seconds) { eye.render_time = seconds; }

bool eye_tangents(float* h, float* v) {
    if (!eye.present) return false;
    *h = eye.widest_h;
    *v = eye.widest_v;
    return true;
}

}  // namespace

void eye_view_api_fill(qel_mod_api& api) {
    api.renderer = api_renderer;
    api.set_present_callback = api_set_present_callback;
    api.now = api_now;
    api.render_eye_views = api_render_eye_views;
    api.set_head_pose = api_set_head_pose;
    api.get_head_pose = api_get_head_pose;
    api.set_model_rotation = api_set_model_rotation;
    api.set_pad_override = api_set_pad_override;
    api.add_look = api_add_look;
    api.pose_to_view = api_pose_to_view;
    api.set_view = api_set_view;
    api.set_laser = api_set_laser;
    api.set_eye_pose = api_set_eye_pose;
    api.get_eye_pose = api_get_eye_pose;
    api.set_render_time = api_set_render_time;
    hook_links.eye_view_tangents = eye_tangents;
}

bool eye_view_presenting() { return eye.present != nullptr; }

void eye_view_reset() { eye = {}; }
