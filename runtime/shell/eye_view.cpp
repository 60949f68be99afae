/*
 * Redraws the last captured frame from other viewpoints, for a mod that takes over presentation or
 * for pictures between two frames. Poses, overrides and the pending display wait in one state
 * object: setters copy into it, drawing and host functions read it later. render_eye_views fills
 * offscreen targets 2 to 6, and smooth presentation uses 7. The latter takes two steps,
 * smooth_present_instead storing a display at the frame end and present_in_between_frames using it
 * up. Capturing runs on request, so a first request may find nothing to redraw.
 */
#include "runtime/shell/eye_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/core/game_hook_links.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/graphics/quaternion_matrix.h"
#include "runtime/graphics/renderer.h"
#include "runtime/shell/crash_report.h"
#include "runtime/shell/eye_view_seams.h"
#include "runtime/shell/input.h"
#include "runtime/shell/clock.h"
#include "runtime/shell/settings.h"

s32 smooth_present = 1;
s32 vr_test = 0;

namespace {

struct laser_state {
    bool on;
    tracked_pose pose;
    float length;
    u32 colour;
};

struct pad_override_state {
    u16 buttons;
    s32 left_x, left_y, right_x, right_y;
    double time;  // -1 = never set
};

// Everything starts off: no callback, poses, laser or overrides, render
// time 0, 183 units per metre.
struct eye_view_state {
    void (*present_callback)(double) = nullptr;
    s32 present_mod = -1;  // the mod that set it
    bool head_set = false;
    tracked_pose head {};
    bool eye_set[2] = {false, false};
    tracked_pose eye[2] {};
    pad_override_state pad {0, 0, 0, 0, 0, -1};
    view_override_state view {};
    laser_state laser {false, {}, 20, 0};
    float units_per_metre = 183;
    double render_time = 0;
    float widest_h = 0, widest_v = 0;
    float look_carry_x = 0, look_carry_y = 0;
    // Smooth presentation: the display the frame end left to it, and the
    // pictures-a-second report.
    bool capture_requested = false;
    // True only after a successful smooth_present_instead, until the next call of it or of
    // present_in_between_frames; display holds nothing current otherwise.
    bool display_pending = false;
    display_record display {};
    u32 pictures = 0;
    double last_report = 0;
    bool reported_once = false;
};

eye_view_state state;

quat quat_of(const float q[4]) { return {q[0], q[1], q[2], q[3]}; }
vec3 vec_of(const float p[3]) { return {p[0], p[1], p[2]}; }
vec3 add(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 sub(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 mul(vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Tracking metres to game units: y down, z forward.
vec3 to_game(vec3 v, float u) { return {v.x * u, -v.y * u, -v.z * u}; }

// captured_camera_get fills plain floats that are copied over the struct whole, so the order of
// its fields must match that function's.
static_assert(sizeof(captured_camera) == 21 * sizeof(float));
bool camera_get(captured_camera& c) {
    float values[21];
    if (!eye_view_links.captured_camera_get(values)) return false;
    std::memcpy(&c, values, sizeof c);
    return true;
}

bool hardware_ready() { return gpu_backend == &hw_backend && renderer_ready(); }

void select_target(int t) {
    if (gpu_backend->select_target) gpu_backend->select_target(t);
}

void* texture_of(int t) { return reinterpret_cast<void*>(uintptr_t(offscreen_target_texture(t))); }

// The rotation and position of a tracked pose relative to the captured head.
void pose_in_head(const tracked_pose& pose, const captured_camera& c, float u, float m[9], vec3& p) {
    // The conjugate is the inverse only for a unit quaternion. The capture has a head orientation
    // but no head position, so p is turned but still measured from the tracking origin.
    const quat head_inverse = quat_conjugate(quat_of(c.head));
    quat_to_matrix(quat_multiply(head_inverse, quat_of(pose.orientation)), m);
    p = quat_rotate(head_inverse, vec_of(pose.position));
    p = to_game(p, u);
}

}  // namespace

quat quat_conjugate(quat q) { return {-q.x, -q.y, -q.z, q.w}; }

quat quat_multiply(quat a, quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// v + w t + u x t with t = 2 (u x v): the short form of q v q*, which holds only for a unit
// quaternion.
vec3 quat_rotate(quat q, vec3 v) {
    const vec3 u{q.x, q.y, q.z};
    const vec3 t = mul(cross(u, v), 2);
    return add(add(v, mul(t, q.w)), cross(u, t));
}

void quat_to_matrix(quat q, float m[9]) {
    const float v[4] = {q.x, q.y, q.z, q.w};
    quaternion_matrix(v, m);
}

// --- Mod API services ---

void* eye_renderer() { return hardware_ready() ? hw_context_get() : nullptr; }

// Keeps the number of the mod now marked, for present_callback_run to mark again. Removing the
// callback also ends the capture request; poses and overrides stay.
void set_present_callback(void (*callback)(double)) {
    state.present_callback = callback;
    state.present_mod = crash_report_mod_mark().mod;
    if (!callback) {
        state.capture_requested = false;
        state.render_time = 0;
    }
}

double eye_now() { return seconds_now(); }

// out is already partly written when this returns false, so a caller must drop it then.
bool eye_replay_view(const eye_record& eye, float u, float x, float y, float w, float h, float ox, float oy,
                     const captured_camera& c, replay_view& out) {
    float m[9];
    vec3 p;
    pose_in_head(eye.pose, c, u, m, p);
    // T M^T T with T = diag(1, -1, -1).
    const float r[9] = {m[0], -m[3], -m[6], -m[1], m[4], m[7], -m[2], m[5], m[8]};
    std::memcpy(out.rotation, r, sizeof r);
    out.translation[0] = p.x;
    out.translation[1] = p.y;
    out.translation[2] = p.z;
    const float span_x = eye.tangent_right - eye.tangent_left, span_y = eye.tangent_up - eye.tangent_down;
    // Negated comparisons refuse a NaN span as well as a narrow one, before the divisions below.
    if (!(span_x >= 0.05f) || !(span_y >= 0.05f)) return false;
    // The left tangent lands on the left edge x, the right one on x + w. With x 0, w 320 and
    // tangents -1.5 to 0.5 the span is 2, the scale 160 and the centre 240.
    out.scale_x = w / span_x;
    out.centre_x = x - eye.tangent_left * out.scale_x;
    out.scale_y = h / span_y;
    out.centre_y = y + eye.tangent_up * out.scale_y;
    out.input_centre_x = ox + c.centre_x;
    out.input_centre_y = oy + c.centre_y;
    const float view_scale = gte_view_scale > 0 ? gte_view_scale : 1.0f;
    const float k = c.projection_distance / view_scale;
    out.focal_x = k * c.scale_x * gte_horizontal_scale;
    out.focal_y = k * c.scale_y;
    return out.focal_x > 1 && out.focal_y > 1;
}

int laser_build(const tracked_pose& eye_pose, float u, eye_vertex out[6]) {
    const laser_state& l = state.laser;
    if (!l.on) return 0;
    const vec3 d = quat_rotate(quat_of(l.pose.orientation), {0, 0, -1});
    const quat r = quat_conjugate(quat_of(eye_pose.orientation));
    const vec3 from = vec_of(l.pose.position), eye = vec_of(eye_pose.position);
    const vec3 start = to_game(quat_rotate(r, sub(from, eye)), u);
    const vec3 end = to_game(quat_rotate(r, sub(add(from, mul(d, l.length)), eye)), u);
    // Depth grows forwards: the beam is dropped when both ends lie nearer than 4 units or behind,
    // not when just one does.
    if (start.z < 4 && end.z < 4) return 0;
    // Across the beam and across the line of sight to its middle: the quad
    // faces the eye.
    vec3 s = cross(sub(end, start), mul(add(start, end), 0.5f));
    const float length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    // A beam pointing straight at the eye, or without length, has no direction across it to widen
    // along.
    if (!(length >= 0.0001f)) return 0;
    // s becomes half the width, 4 mm: 0.732 units at 183 units per metre.
    s = mul(s, 0.004f * u / length);
    const vec3 corners[6] = {sub(start, s), add(start, s), sub(end, s), add(start, s), add(end, s), sub(end, s)};
    for (int i = 0; i < 6; ++i) out[i] = {corners[i].x, corners[i].y, corners[i].z, 0, 0, l.colour};
    return 2;
}

// Returns 1 only when both eyes were drawn. out fills up step by step, so after a 0 the flat
// picture, or even one eye, may be set; eyes_valid tells whether the eyes can be used.
int render_eye_views(const eye_record eyes[2], float u, int width, int height, eye_views_result* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!hardware_ready() || !eyes || width <= 0 || height <= 0) return 0;
    // Comes before the capture checks, as capturing may be off until it is asked for.
    state.capture_requested = true;
    for (int e = 0; e < 2; ++e) {
        state.widest_h = std::max({state.widest_h, std::fabs(eyes[e].tangent_left), std::fabs(eyes[e].tangent_right)});
        state.widest_v = std::max({state.widest_v, std::fabs(eyes[e].tangent_up), std::fabs(eyes[e].tangent_down)});
    }
    state.units_per_metre = u;

    // The flat picture: 1280 wide, or 720 high for shapes wider than 16:9.
    const display_record display = display_snapshot();
    const double a = display_aspect();
    int fw = 1280, fh = int(std::lround(1280 / a));
    if (a > 16.0 / 9.0) {
        fw = int(std::lround(720 * a));
        fh = 720;
    }
    if (!display.display_disabled && offscreen_target_ensure(6, fw, fh)) {
        offscreen_target_draw_display(6, display);
        out->cinema = texture_of(6);
        out->flat_width = fw;
        out->flat_height = fh;
    }

    s32 x = 0, y = 0, w = 0, h = 0, ox = 0, oy = 0;
    captured_camera camera {};
    // From here on the capture is redrawn. A mod may use an older one (0.5) than the smooth
    // presentation does (0.15).
    if (!eye_view_links.native_render_active() || !eye_view_links.capture_matches_display(display, 0.5) ||
        !eye_view_links.capture_info(x, y, w, h, ox, oy) || !camera_get(camera))
        return 0;

    const float black[4] = {0, 0, 0, 1};
    for (int e = 0; e < 2; ++e) {
        replay_view view {};
        if (!eye_replay_view(eyes[e], u, float(x), float(y), float(w), float(h), float(ox), float(oy), camera, view))
            return 0;
        if (!offscreen_target_ensure(2 + e, width, height)) return 0;
        offscreen_target_begin(2 + e, float(x), float(y), float(w), float(h), black);
        select_target(2 + e);
        eye_vertex laser[6];
        const int triangles = laser_build(eyes[e].pose, u, laser);
        // The vertices are local to this pass and placed for this eye, so the overlay is taken
        // back right after the replay.
        eye_view_links.eye_overlay_triangles_set(triangles ? laser : nullptr, triangles);
        eye_view_links.replay_captured_frame(1, &view);
        eye_view_links.draw_captured_fills(x, y, w, h);
        eye_view_links.eye_overlay_triangles_set(nullptr, 0);
        select_target(0);
        (e == 0 ? out->left_eye : out->right_eye) = texture_of(2 + e);
    }

    // The HUD over black and over white: together they give its colour and
    // its coverage.
    if (offscreen_target_ensure(4, 3 * w, 3 * h) && offscreen_target_ensure(5, 3 * w, 3 * h)) {
        // Blending colour 0.5 at half coverage gives 0.25 over black and 0.75 over white; coverage
        // is then 1 - (0.75 - 0.25) = 0.5 and colour 0.25 / 0.5 = 0.5.
        const float clear_black[4] = {0, 0, 0, 0}, clear_white[4] = {1, 1, 1, 0};
        offscreen_target_begin(4, float(x), float(y), float(w), float(h), clear_black);
        select_target(4);
        eye_view_links.replay_captured_frame(2, nullptr);
        offscreen_target_begin(5, float(x), float(y), float(w), float(h), clear_white);
        select_target(5);
        eye_view_links.replay_captured_frame(2, nullptr);
        select_target(0);
        out->hud_on_black = texture_of(4);
        out->hud_on_white = texture_of(5);
        out->hud_width = 3 * w;
        out->hud_height = 3 * h;
    }
    // Without targets 4 and 5 the HUD fields stay zero and the call still succeeds.
    out->eye_width = width;
    out->eye_height = height;
    out->eyes_valid = 1;
    return 1;
}

void set_head_pose(const tracked_pose* pose) {
    state.head_set = pose != nullptr;
    if (pose) state.head = *pose;
}

int get_head_pose(tracked_pose* out) {
    if (!state.head_set) return 0;
    if (out) *out = state.head;
    return 1;
}

void set_model_rotation(float x, float y, float z, float w) {
    eye_view_links.head_rotation_set(x, y, z, w);
}

// The time stamp makes the override run out after 0.2 seconds, so a mod holding a button has to
// repeat the call.
void set_pad_override(u16 buttons, s32 left_x, s32 left_y, s32 right_x, s32 right_y) {
    state.pad = {buttons, left_x, left_y, right_x, right_y, seconds_now()};
}

// Turns by whole mouse steps and carries the fraction. At mouse_sens 1 a step is 0.55: dx 1 gives
// 1.818, so 1 step and 0.818 kept; the next dx 1 gives 2.636, so 2 steps. Returns the horizontal
// steps taken.
float add_look(float dx, float dy) {
    const float c = (settings.mouse_sens > 0.01f ? settings.mouse_sens : 1.0f) * 0.55f;
    // A mod's numbers are outside input: what is not a number turns nothing,
    // and one call turns at most a million steps.
    auto steps = [](float v) { return std::isfinite(v) ? std::clamp(v, -1e6f, 1e6f) : 0.0f; };
    const float ax = steps(dx / c + state.look_carry_x), ay = steps(dy / c + state.look_carry_y);
    const float ix = std::trunc(ax), iy = std::trunc(ay);
    // Refused and clamped values are whole numbers here, so neither a NaN nor an excess is carried
    // on.
    state.look_carry_x = ax - ix;
    state.look_carry_y = ay - iy;
    mouse_look_input.dx += s32(ix);
    mouse_look_input.dy += s32(iy);
    return ix;
}

int pose_to_view(const tracked_pose* pose, float position[3], float rotation[9]) {
    captured_camera c {};
    if (!pose || !camera_get(c)) return 0;
    pose_in_view(*pose, c, state.units_per_metre, position, rotation);
    return 1;
}

// Brings the pose into the captured head's space, then V takes it from the camera into the world,
// where the camera position is added. Either output may be null.
void pose_in_view(const tracked_pose& pose, const captured_camera& c, float u, float position[3], float rotation[9]) {
    float m[9];
    vec3 p;
    pose_in_head(pose, c, u, m, p);
    // V: the camera rotation transposed, its first column over the horizontal
    // scale and its second over the vertical one.
    float v[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v[3 * i + j] = c.rotation[3 * j + i];
    for (int i = 0; i < 3; ++i) {
        v[3 * i + 0] /= c.scale_x;
        v[3 * i + 1] /= c.scale_y;
    }
    const float pv[3] = {p.x, p.y, p.z};
    static const float t[3] = {1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        if (position) position[i] = v[3 * i] * pv[0] + v[3 * i + 1] * pv[1] + v[3 * i + 2] * pv[2] + c.position[i];
        for (int j = 0; j < 3; ++j) {
            float sum = 0;
            // V T M T: t flips y and z on both sides of M. A pose turned like the captured head
            // makes M the identity and leaves V.
            for (int k = 0; k < 3; ++k) sum += v[3 * i + k] * t[k] * m[3 * k + j] * t[j];
            if (rotation) rotation[3 * i + j] = sum;
        }
    }
}

// A null array switches the view off like on = 0. The old numbers stay in place, so readers must
// test the flag first.
void set_view(int on, const float position[3], const float rotation[9]) {
    if (!on || !position || !rotation) {
        state.view.on = false;
        aim_view.view_on = 0;
        return;
    }
    state.view.on = true;
    for (int i = 0; i < 3; ++i) state.view.position[i] = position[i];
    for (int i = 0; i < 9; ++i) state.view.rotation[i] = rotation[i];
    // The aimed shots follow the same view.
    aim_view.view_on = 1;
    for (int i = 0; i < 3; ++i) aim_view.view_position[i] = position[i];
    for (int i = 0; i < 9; ++i) aim_view.view_rotation[i] = rotation[i];
}

void set_laser(int on, const tracked_pose* pose, float length, u32 colour) {
    if (!on || !pose) {
        state.laser.on = false;
        return;
    }
    state.laser = {true, *pose, length, colour};
}

void set_eye_pose(int eye, const tracked_pose* pose) {
    if (eye != 0 && eye != 1) return;
    state.eye_set[eye] = pose != nullptr;
    if (pose) state.eye[eye] = *pose;
}

int get_eye_pose(int eye, tracked_pose* out) {
    if ((eye != 0 && eye != 1) || !state.eye_set[eye]) return 0;
    if (out) *out = state.eye[eye];
    return 1;
}

void set_render_time(double seconds) { state.render_time = seconds; }

// --- Host side ---

bool present_callback_installed() { return state.present_callback != nullptr; }

bool present_callback_run(double deadline) {
    if (!state.present_callback) return false;
    mod_call_scope in_mod({state.present_mod, mod_entry::present_callback, 0});
    state.present_callback(deadline);
    return true;
}

bool smooth_present_possible() {
    return smooth_present != 0 && hardware_ready() && !state.present_callback && settings.interp != 0 &&
           !settings.headless && eye_view_links.native_render_active();
}

// Drops a display left from the frame before, then asks for capturing ahead of the match test:
// until a capture exists, frames are presented the usual way.
bool smooth_present_instead(const display_record& display) {
    state.display_pending = false;
    if (!smooth_present_possible()) return false;
    state.capture_requested = true;
    if (!eye_view_links.capture_matches_display(display, 0.15)) return false;
    state.display_pending = true;
    state.display = display;
    return true;
}

bool present_in_between_frames(double deadline) {
    if (!state.display_pending) return false;
    state.display_pending = false;
    const display_record& display = state.display;
    s32 x = 0, y = 0, w = 0, h = 0, ox = 0, oy = 0;
    const int s = renderer_scale_get();
    // Settings, callback or capture may have changed since the frame end, so all is asked again.
    if (!smooth_present_possible() || !eye_view_links.capture_matches_display(display, 0.15) ||
        !eye_view_links.capture_info(x, y, w, h, ox, oy) || !offscreen_target_ensure(7, s * w, s * h)) {
        // The frame end left this frame's picture to us: show it plainly.
        gpu_backend->present(display);
        return false;
    }
    const float black[4] = {0, 0, 0, 1};
    // Shows at least one picture even past the deadline; the limit of 64 ends the loop if
    // presenting does not wait.
    for (int n = 0; n < 64; ++n) {
        offscreen_target_begin(7, float(x), float(y), float(w), float(h), black);
        select_target(7);
        eye_view_links.replay_captured_frame(3, nullptr);  // interpolated to the time now
        select_target(0);
        offscreen_target_present(7, display);  // waits for the vertical blank
        ++state.pictures;
        const double now = seconds_now();
        // The first time only opens a new count, since last_report starts at 0. Later, 605
        // pictures in 11 seconds log 55.0.
        if (now - state.last_report > 10) {
            if (state.reported_once)
                log_printf("smooth present: %.1f pictures a second\n", state.pictures / (now - state.last_report));
            state.reported_once = true;
            state.last_report = now;
            state.pictures = 0;
        }
        if (now >= deadline) break;
    }
    return true;
}

// Adds buttons to the real pad's but releases none, and on each stick axis the larger deflection
// from 128 wins; a tie keeps the pad's.
void pad_override_apply(u16& buttons, u8 sticks[4]) {
    const pad_override_state& o = state.pad;
    if (o.time < 0 || seconds_now() - o.time > 0.2) return;
    buttons |= o.buttons;
    // The shell's stick bytes are right x, right y, left x, left y.
    const s64 wanted[4] = {o.right_x, o.right_y, o.left_x, o.left_y};
    // A byte of 200 is 72 off centre: an override of 100 makes it 228, one of 50 leaves it. An
    // override of 128 is held at 255.
    for (int i = 0; i < 4; ++i)
        if (std::abs(s64(sticks[i]) - 128) < std::abs(wanted[i]))
            sticks[i] = u8(std::clamp<s64>(128 + wanted[i], 0, 255));
    // Past 90 the left stick's override also sets a button bit per direction; exactly 90 sets
    // none.
    if (o.left_y < -90) buttons |= 0x10;
    if (o.left_y > 90) buttons |= 0x40;
    if (o.left_x > 90) buttons |= 0x20;
    if (o.left_x < -90) buttons |= 0x80;
}

// Goes through the mod's own path with two eyes 64 mm apart, each seeing 45 degrees to each side.
// The left eye of frame 12 becomes eyeL000012.bmp.
void vr_test_dump(const char* folder, int frame) {
    if (!vr_test) return;
    state.capture_requested = true;
    eye_record eyes[2] {};
    for (int e = 0; e < 2; ++e) {
        eyes[e].pose.orientation[3] = 1;
        eyes[e].pose.position[0] = e == 0 ? -0.032f : 0.032f;
        eyes[e].tangent_left = -1;
        eyes[e].tangent_right = 1;
        eyes[e].tangent_up = 1;
        eyes[e].tangent_down = -1;
    }
    eye_views_result result;
    const bool eyes_drawn = render_eye_views(eyes, 183, 800, 800, &result) == 1;
    static const char* const names[5] = {"eyeL", "eyeR", "hudB", "hudW", "cinema"};
    for (int t = 2; t <= 6; ++t) {
        // The flat picture needs no capture, so target 6 is written without the eyes too.
        if (t < 6 && !eyes_drawn) continue;
        char path[512];
        std::snprintf(path, sizeof path, "%s/%s%06d.bmp", folder, names[t - 2], frame);
        offscreen_target_write_bmp(t, path);
    }
}

bool eye_view_capture_enabled() { return vr_test != 0 || state.capture_requested; }

const view_override_state& view_override() { return state.view; }
float widest_tangent_horizontal() { return state.widest_h; }
float widest_tangent_vertical() { return state.widest_v; }
float units_per_metre_current() { return state.units_per_metre; }
double render_time() { return state.render_time; }

// Replaces the whole state, so a new field needs only its default. smooth_present and vr_test keep
// their values.
void eye_view_reset() {
    state = eye_view_state{};
    eye_view_links = eye_view_links_default;
}
