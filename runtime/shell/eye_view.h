// Presentation extras and eye-view services: smooth presentation (the last
// captured frame redrawn with interpolated motion at every monitor refresh)
// and the services a mod (a head-mounted display driver, say) uses to take
// over presentation: eye pictures of the captured frame, the HUD and the flat
// picture apart, tracked poses in game space, camera, view and controller
// overrides and a laser beam. The records cross the mod API: their layouts
// are fixed.
#pragma once
#include "runtime/graphics/replay_view.h"
#include <cstddef>

#include "runtime/core/types.h"

struct display_record;

// Tracking space: y up, the viewer looking along -z; metres.
struct tracked_pose {
    float orientation[4];  // quaternion x, y, z, w
    float position[3];
};
static_assert(sizeof(tracked_pose) == 28);

struct eye_record {
    tracked_pose pose;
    float tangent_left, tangent_right, tangent_up, tangent_down;  // left and down negative for a centred view
};
static_assert(sizeof(eye_record) == 44);

// Textures are the renderer's (OpenGL texture names) and stay valid until
// their target is next resized.
struct eye_views_result {
    void* left_eye;
    void* right_eye;
    void* hud_on_black;
    void* hud_on_white;
    void* cinema;  // the flat picture
    s32 eyes_valid;
    s32 eye_width, eye_height;
    s32 hud_width, hud_height;
    s32 flat_width, flat_height;
    u8 reserved[4];
};
static_assert(sizeof(eye_views_result) == 72 && offsetof(eye_views_result, eyes_valid) == 40);

// The camera of the newest captured native batch.
struct captured_camera {
    float projection_distance;
    float centre_x, centre_y;
    float scale_x, scale_y;      // horizontal and vertical scales
    float head[4];               // head quaternion
    float rotation[9];           // row-major, world to view
    float position[3];
};
static_assert(sizeof(captured_camera) == 84);

static_assert(sizeof(replay_view) == 80);

// A vertex of the triangles drawn over an eye picture (the laser): game units
// in view space, untextured, 0x00BBGGRR colour.
struct eye_vertex {
    float x, y, z;
    float u, v;
    u32 colour;
};

// The frame capture runs while this is true: with `vr_test`, and once the eye
// views, the smooth presentation or the test pictures asked for it (until a
// mod removes its present callback).
bool eye_view_capture_enabled();

// --- Settings ---
extern s32 smooth_present;  // default 1
extern s32 vr_test;         // default 0: eye pictures of headless shot runs

// --- Quaternions (x, y, z, w; Hamilton product) ---
struct quat {
    float x, y, z, w;
};
struct vec3 {
    float x, y, z;
};
quat quat_conjugate(quat q);
quat quat_multiply(quat a, quat b);
vec3 quat_rotate(quat q, vec3 v);
// Row-major rotation matrix.
void quat_to_matrix(quat q, float m[9]);

// --- Mod API services (members 0x98 .. 0x108) ---
void* eye_renderer();
void set_present_callback(void (*callback)(double deadline));
double eye_now();
int render_eye_views(const eye_record eyes[2], float units_per_metre, int width, int height, eye_views_result* out);
void set_head_pose(const tracked_pose* pose);
int get_head_pose(tracked_pose* out);
void set_model_rotation(float x, float y, float z, float w);
void set_pad_override(u16 buttons, s32 left_x, s32 left_y, s32 right_x, s32 right_y);
float add_look(float dx, float dy);
int pose_to_view(const tracked_pose* pose, float position[3], float rotation[9]);
void set_view(int on, const float position[3], const float rotation[9]);
void set_laser(int on, const tracked_pose* pose, float length, u32 colour);
void set_eye_pose(int eye, const tracked_pose* pose);
int get_eye_pose(int eye, tracked_pose* out);
void set_render_time(double seconds);

// --- Host side ---
bool present_callback_installed();
// Runs the present callback with the frame deadline (the pacing calls it
// twice in place of its own wait); false when none is installed.
bool present_callback_run(double deadline);
bool smooth_present_possible();
// Asked by the frame end before it presents: true when the in-between
// pictures will present this frame instead.
bool smooth_present_instead(const display_record& display);
// Asked by the pacing: presents interpolated pictures of the display the
// frame end left to it until the deadline. False when nothing was left, or
// when it cannot (it then presents that display plainly and the pacing waits
// as usual).
bool present_in_between_frames(double deadline);
// Overrides from a mod on the console pad (button word active-high; sticks
// left x, left y, right x, right y).
void pad_override_apply(u16& buttons, u8 sticks[4]);
// Eye pictures of a headless shot run (with `vr_test`).
void vr_test_dump(const char* folder, int frame);

// Builds the eye view of `eye` for the captured camera; false when the
// tangents span less than 0.05 or a focal length is not above 1.
bool eye_replay_view(const eye_record& eye, float units_per_metre, float x, float y, float w, float h, float ox,
                     float oy, const captured_camera& camera, replay_view& out);
// A tracked pose in game space for the captured camera (pose_to_view's maths).
void pose_in_view(const tracked_pose& pose, const captured_camera& camera, float units_per_metre, float position[3],
                  float rotation[9]);
// The laser's triangles as seen from `eye_pose`: 0 or 2 (six vertices).
int laser_build(const tracked_pose& eye_pose, float units_per_metre, eye_vertex out[6]);

// What readers of these services see.
struct view_override_state {
    bool on;
    double position[3];
    double rotation[9];
};
const view_override_state& view_override();
float widest_tangent_horizontal();
float widest_tangent_vertical();
float units_per_metre_current();
double render_time();

void eye_view_reset();
