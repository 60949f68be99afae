// Eye-view services: the quaternion and view maths as tables, the stored
// poses, the controller override and look input with a fake clock, the laser,
// and what the services do without a capture or without the hardware renderer.
#include "runtime/shell/eye_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "runtime/core/game_hook_links.h"
#include "runtime/core/gte.h"
#include "runtime/devices/io_devices.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/shell/eye_view_seams.h"
#include "runtime/shell/hw_start.h"
#include "runtime/shell/input.h"
#include "runtime/shell/clock.h"
#include "runtime/shell/toast.h"
#include "runtime/shell/window.h"
#include "tests/runtime/shell/shell_fixture.h"

namespace {

double clock_time = 0;
double clock_now() { return clock_time; }

constexpr float half_turn_root = 0.70710678f;  // sin and cos of 45 degrees

tracked_pose pose_at(float x, float y, float z, quat q = {0, 0, 0, 1}) {
    return {{q.x, q.y, q.z, q.w}, {x, y, z}};
}

void expect_vec(vec3 got, vec3 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5) << what;
}

captured_camera plain_camera() {
    captured_camera c {};
    c.projection_distance = 256;
    c.centre_x = 160;
    c.centre_y = 120;
    c.scale_x = c.scale_y = 1;
    c.head[3] = 1;
    c.rotation[0] = c.rotation[4] = c.rotation[8] = 1;
    return c;
}

}  // namespace

TEST(eye_view, quaternion_rotation_agrees_with_its_matrix) {
    struct case_ {
        quat q;
        vec3 v, want;
    };
    const case_ cases[] = {
        {{0, 0, 0, 1}, {1, 2, 3}, {1, 2, 3}},
        {{0, half_turn_root, 0, half_turn_root}, {1, 0, 0}, {0, 0, -1}},  // a quarter turn about y
        {{half_turn_root, 0, 0, half_turn_root}, {0, 1, 0}, {0, 0, 1}},   // about x
        {{0, 0, 1, 0}, {1, 1, 0}, {-1, -1, 0}},                           // half a turn about z
    };
    for (const case_& c : cases) {
        expect_vec(quat_rotate(c.q, c.v), c.want, "rotate");
        float m[9];
        quat_to_matrix(c.q, m);
        expect_vec({m[0] * c.v.x + m[1] * c.v.y + m[2] * c.v.z, m[3] * c.v.x + m[4] * c.v.y + m[5] * c.v.z,
                    m[6] * c.v.x + m[7] * c.v.y + m[8] * c.v.z},
                   c.want, "matrix");
        // q q* is the identity; rotating back undoes the rotation.
        quat one = quat_multiply(c.q, quat_conjugate(c.q));
        EXPECT_NEAR(one.w, 1, 1e-6);
        expect_vec(quat_rotate(quat_conjugate(c.q), c.want), c.v, "back");
    }
    // Two quarter turns make a half turn.
    const quat quarter{0, half_turn_root, 0, half_turn_root};
    expect_vec(quat_rotate(quat_multiply(quarter, quarter), {1, 0, 0}), {-1, 0, 0}, "product");
}

TEST(eye_view, eye_views_are_built_from_the_eye_pose_tangents_and_captured_camera) {
    fresh_shell s;
    const captured_camera c = plain_camera();
    struct case_ {
        float eye_x, left, right, up, down, projection;
        bool ok;
        float tx, scale_x, centre_x, scale_y, centre_y, focal;
    };
    const case_ cases[] = {
        {-0.032f, -1, 1, 1, -1, 256, true, -0.032f * 183, 160, 160, 120, 120, 256},
        {0.032f, -0.5f, 1.5f, 1, -1, 256, true, 0.032f * 183, 160, 80, 120, 120, 256},
        {0, -0.02f, 0.02f, 1, -1, 256, false, 0, 0, 0, 0, 0, 0},  // tangents span less than 0.05
        {0, -1, 1, 0.02f, 0, 256, false, 0, 0, 0, 0, 0, 0},
        {0, -1, 1, 1, -1, 1, false, 0, 0, 0, 0, 0, 0},  // focal length not above 1
    };
    for (const case_& k : cases) {
        captured_camera cam = c;
        cam.projection_distance = k.projection;
        eye_record eye {pose_at(k.eye_x, 0, 0), k.left, k.right, k.up, k.down};
        replay_view v {};
        ASSERT_EQ(eye_replay_view(eye, 183, 0, 0, 320, 240, 8, 4, cam, v), k.ok) << k.eye_x << " " << k.left;
        if (!k.ok) continue;
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(v.rotation[i], i % 4 == 0 ? 1 : 0, 1e-6);
        EXPECT_NEAR(v.translation[0], k.tx, 1e-4);
        EXPECT_FLOAT_EQ(v.scale_x, k.scale_x);
        EXPECT_FLOAT_EQ(v.centre_x, k.centre_x);
        EXPECT_FLOAT_EQ(v.scale_y, k.scale_y);
        EXPECT_FLOAT_EQ(v.centre_y, k.centre_y);
        EXPECT_FLOAT_EQ(v.input_centre_x, 168);
        EXPECT_FLOAT_EQ(v.input_centre_y, 124);
        EXPECT_FLOAT_EQ(v.focal_x, k.focal);
        EXPECT_FLOAT_EQ(v.focal_y, k.focal);
    }

    // A head turned a quarter to the left: an eye looking straight ahead in
    // tracking space looks a quarter to the right of the captured head.
    captured_camera turned = c;
    turned.head[1] = half_turn_root;
    turned.head[3] = half_turn_root;
    eye_record eye {pose_at(0, 0, 0), -1, 1, 1, -1};
    replay_view v {};
    ASSERT_TRUE(eye_replay_view(eye, 183, 0, 0, 320, 240, 0, 0, turned, v));
    const float want[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(v.rotation[i], want[i], 1e-6) << i;
    // The view scale of the mods divides the projection distance.
    gte_view_scale = 2;
    ASSERT_TRUE(eye_replay_view(eye, 183, 0, 0, 320, 240, 0, 0, c, v));
    EXPECT_FLOAT_EQ(v.focal_y, 128);
    gte_view_scale = 1;
}

TEST(eye_view, a_pose_in_game_space) {
    fresh_shell s;
    captured_camera c = plain_camera();
    c.scale_x = 2;
    c.position[0] = 1000;
    c.position[2] = -50;
    float position[3], rotation[9];
    // One metre up and one forward: y down and z forward in the game, the
    // first view axis over the horizontal scale.
    pose_in_view(pose_at(0.5f, 1, -1), c, 100, position, rotation);
    EXPECT_FLOAT_EQ(position[0], 1000 + 50 / 2.0f);
    EXPECT_FLOAT_EQ(position[1], -100);
    EXPECT_FLOAT_EQ(position[2], -50 + 100);
    const float want[9] = {0.5f, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(rotation[i], want[i], 1e-6) << i;
    // Without a captured camera there is no answer.
    EXPECT_EQ(pose_to_view(nullptr, position, rotation), 0);
    tracked_pose p = pose_at(0, 0, 0);
    EXPECT_EQ(pose_to_view(&p, position, rotation), 0);
}

TEST(eye_view, laser_faces_the_eye_and_is_not_drawn_behind_it) {
    fresh_shell s;
    eye_vertex v[6];
    const tracked_pose eye = pose_at(0, 0, 0);
    EXPECT_EQ(laser_build(eye, 183, v), 0) << "off";
    // From 20 cm below the eye, one metre straight ahead.
    tracked_pose from = pose_at(0, -0.2f, 0);
    set_laser(1, &from, 1, 0x0000ff00);
    ASSERT_EQ(laser_build(eye, 183, v), 2);
    const float half = 0.004f * 183;
    const float want[6][3] = {{half, 36.6f, 0},    {-half, 36.6f, 0},  {half, 36.6f, 183},
                              {-half, 36.6f, 0},   {-half, 36.6f, 183}, {half, 36.6f, 183}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(v[i].x, want[i][0], 1e-4) << i;
        EXPECT_NEAR(v[i].y, want[i][1], 1e-4) << i;
        EXPECT_NEAR(v[i].z, want[i][2], 1e-3) << i;
        EXPECT_EQ(v[i].colour, 0x0000ff00u);
    }
    // Both ends less than 4 units in front of the eye: nothing.
    tracked_pose behind = pose_at(0, -0.2f, 0.5f, {0, 1, 0, 0});
    set_laser(1, &behind, 0.3f, 0xff);
    EXPECT_EQ(laser_build(eye, 183, v), 0);
    // Aimed straight out of the eye: no side to draw.
    tracked_pose centre = pose_at(0, 0, 0);
    set_laser(1, &centre, 1, 0xff);
    EXPECT_EQ(laser_build(eye, 183, v), 0);
    set_laser(1, nullptr, 1, 0xff);
    EXPECT_EQ(laser_build(from, 183, v), 0);
}

TEST(eye_view, controller_override_lasts_0_2_s_and_never_weakens_a_stick) {
    fresh_shell s;
    pacing_set_clock(clock_now, nullptr);
    struct case_ {
        double age;
        u8 physical_left_y;
        u16 want_buttons;
        u8 want_left_y;
    };
    const case_ cases[] = {
        {0.3, 128, 0x0001, 128},         // too old: nothing
        {0.1, 128, 0x0001 | 0x10 | 0x4000, 28},  // left y -100 presses up and pushes the stick
        {0.1, 0, 0x0001 | 0x10 | 0x4000, 0},     // a stick pushed further keeps its own value
    };
    for (const case_& c : cases) {
        clock_time = 50;
        set_pad_override(0x4000, 0, -100, 0, 0);
        clock_time = 50 + c.age;
        u16 buttons = 0x0001;
        u8 sticks[4] = {128, 128, 128, c.physical_left_y};
        pad_override_apply(buttons, sticks);
        EXPECT_EQ(buttons, c.want_buttons) << c.age;
        EXPECT_EQ(sticks[3], c.want_left_y) << c.age;
        EXPECT_EQ(sticks[0], 128);
    }
    // Never set: nothing.
    eye_view_reset();
    u16 buttons = 0;
    u8 sticks[4] = {128, 128, 128, 128};
    pad_override_apply(buttons, sticks);
    EXPECT_EQ(buttons, 0);
    // The other directions and a clamped right stick.
    clock_time = 60;
    set_pad_override(0, 120, 95, 300, INT32_MIN);
    pad_override_apply(buttons, sticks);
    EXPECT_EQ(buttons, 0x40 | 0x20);
    EXPECT_EQ(sticks[0], 255);
    EXPECT_EQ(sticks[1], 0);
    EXPECT_EQ(sticks[2], 248);
}

TEST(eye_view, look_input_carries_its_fraction) {
    fresh_shell s;
    settings.mouse_sens = 1;
    // Half a step each: 0, then 1.
    EXPECT_EQ(add_look(0.275f, 0), 0);
    EXPECT_EQ(mouse_look_input.dx, 0);
    EXPECT_EQ(add_look(0.275f, 0), 1);
    EXPECT_EQ(mouse_look_input.dx, 1);
    // Independent of a tiny sensitivity setting (taken as 1).
    settings.mouse_sens = 0.001f;
    EXPECT_EQ(add_look(1.1f, -1.1f), 2);
    EXPECT_EQ(mouse_look_input.dy, -2);
    // Numbers from a mod that are no numbers turn nothing.
    EXPECT_EQ(add_look(NAN, INFINITY), 0);
    EXPECT_EQ(mouse_look_input.dy, -2);
}

TEST(eye_view, stored_poses_view_override_and_present_callback) {
    fresh_shell s;
    tracked_pose p = pose_at(1, 2, 3), out {};
    EXPECT_EQ(get_head_pose(&out), 0);
    set_head_pose(&p);
    EXPECT_EQ(get_head_pose(&out), 1);
    EXPECT_EQ(out.position[2], 3);
    set_head_pose(nullptr);
    EXPECT_EQ(get_head_pose(&out), 0);

    set_eye_pose(1, &p);
    set_eye_pose(2, &p);  // no such eye: nothing
    EXPECT_EQ(get_eye_pose(0, &out), 0);
    EXPECT_EQ(get_eye_pose(1, nullptr), 1);
    EXPECT_EQ(get_eye_pose(2, &out), 0);

    const float position[3] = {1, 2, 3}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    set_view(1, position, rotation);
    EXPECT_TRUE(view_override().on);
    EXPECT_EQ(view_override().position[1], 2.0);
    set_view(1, position, nullptr);
    EXPECT_FALSE(view_override().on);

    // Removing the callback ends the render time; Tab refuses the classic
    // view while one is installed.
    static int calls = 0;
    set_present_callback([](double) { ++calls; });
    set_render_time(5);
    EXPECT_TRUE(present_callback_run(1));
    EXPECT_EQ(calls, 1);
    SDL_Event tab {};
    tab.type = SDL_KEYDOWN;
    tab.key.keysym.scancode = SDL_SCANCODE_TAB;
    window_handle_event(tab);
    EXPECT_EQ(last_toast(), "Tab (classic view) is off while VR is on");
    EXPECT_FALSE(classic_view_active());
    set_present_callback(nullptr);
    EXPECT_EQ(render_time(), 0);
    EXPECT_FALSE(present_callback_run(1));
    EXPECT_FLOAT_EQ(units_per_metre_current(), 183);
}

TEST(eye_view, services_need_the_hardware_renderer_and_a_capture) {
    eye_record eyes[2] {};
    for (eye_record& e : eyes) {
        e.pose.orientation[3] = 1;
        e.tangent_left = e.tangent_down = -1;
        e.tangent_right = e.tangent_up = 1;
    }
    eye_views_result out;
    {
        fresh_shell s;  // software renderer: nothing at all
        std::memset(&out, 0xee, sizeof out);
        EXPECT_EQ(render_eye_views(eyes, 183, 800, 800, &out), 0);
        EXPECT_EQ(out.cinema, nullptr);
        EXPECT_EQ(out.flat_width, 0);
        EXPECT_EQ(widest_tangent_horizontal(), 0);
        EXPECT_EQ(eye_renderer(), nullptr);
        EXPECT_FALSE(smooth_present_possible());
    }
    fresh_shell s;
    ASSERT_TRUE(headless_gl_open() && hw_init(headless_gl_proc, false, headless_gl_context(), 1));
    gpu_set_backend(&hw_backend);
    gpu_gp1_write(0x03000000);  // display on
    // Without a matching capture only the flat picture is drawn; the widest
    // tangents are raised and never lowered.
    eyes[1].tangent_left = -1.5f;
    EXPECT_EQ(render_eye_views(eyes, 150, 800, 800, &out), 0);
    EXPECT_NE(out.cinema, nullptr);
    EXPECT_EQ(out.flat_width, 1280);
    EXPECT_EQ(out.flat_height, 720);
    EXPECT_EQ(out.left_eye, nullptr);
    EXPECT_EQ(out.eyes_valid, 0);
    EXPECT_FLOAT_EQ(widest_tangent_horizontal(), 1.5f);
    eyes[1].tangent_left = -1;
    render_eye_views(eyes, 150, 800, 800, &out);
    EXPECT_FLOAT_EQ(widest_tangent_horizontal(), 1.5f);
    EXPECT_FLOAT_EQ(units_per_metre_current(), 150);
    EXPECT_EQ(render_eye_views(eyes, 150, 0, 800, &out), 0);
    EXPECT_EQ(out.cinema, nullptr);
    EXPECT_NE(eye_renderer(), nullptr);
    gpu_set_backend(nullptr);
    hw_shutdown();
}

namespace {

// Stand-ins for the frame capture and the native renderer.
struct capture_stand_in {
    static inline std::vector<int> replays, overlays;
    static inline int fills = 0;
    static inline bool matches = true;
    static inline double step = 0;  // seconds each interpolated picture takes
    static void install() {
        replays.clear();
        overlays.clear();
        fills = 0;
        matches = true;
        step = 0;
        eye_view_links.native_render_active = [] { return true; };
        eye_view_links.capture_matches_display = [](const display_record&, double) { return matches; };
        eye_view_links.capture_info = [](s32& x, s32& y, s32& w, s32& h, s32& ox, s32& oy) {
            x = y = ox = oy = 0;
            w = 320;
            h = 240;
            return true;
        };
        eye_view_links.captured_camera_get = [](float out[21]) {
            captured_camera c = plain_camera();
            std::memcpy(out, &c, sizeof c);
            return true;
        };
        eye_view_links.replay_captured_frame = [](int mode, const replay_view*) {
            replays.push_back(mode);
            if (mode == 3) clock_time += step;
        };
        eye_view_links.draw_captured_fills = [](s32, s32, s32, s32) { ++fills; };
        eye_view_links.eye_overlay_triangles_set = [](const eye_vertex*, int n) { overlays.push_back(n); };
    }
};

struct hw_shell : fresh_shell {
    hw_shell() {
        ready = headless_gl_open() && hw_init(headless_gl_proc, false, headless_gl_context(), 1);
        if (ready) gpu_set_backend(&hw_backend);
        gpu_gp1_write(0x03000000);  // display on
        pacing_set_clock(clock_now, nullptr);
        capture_stand_in::install();
    }
    ~hw_shell() {
        gpu_set_backend(nullptr);
        hw_shutdown();
    }
    bool ready = false;
};

}  // namespace

TEST(eye_view, eye_pictures_hud_and_flat_picture_of_a_capture) {
    hw_shell s;
    ASSERT_TRUE(s.ready);
    eye_record eyes[2] {};
    for (int e = 0; e < 2; ++e) {
        eyes[e].pose = pose_at(e ? 0.032f : -0.032f, 0, 0);
        eyes[e].tangent_left = eyes[e].tangent_down = -1;
        eyes[e].tangent_right = eyes[e].tangent_up = 1;
    }
    tracked_pose hand = pose_at(0, -0.2f, 0);
    set_laser(1, &hand, 1, 0xff);
    eye_views_result out;
    EXPECT_FALSE(eye_view_capture_enabled());
    ASSERT_EQ(render_eye_views(eyes, 183, 400, 300, &out), 1);
    EXPECT_TRUE(eye_view_capture_enabled());
    EXPECT_EQ(out.eyes_valid, 1);
    EXPECT_EQ(out.eye_width, 400);
    EXPECT_EQ(out.eye_height, 300);
    EXPECT_NE(out.left_eye, nullptr);
    EXPECT_NE(out.right_eye, out.left_eye);
    EXPECT_NE(out.hud_on_black, nullptr);
    EXPECT_NE(out.hud_on_white, nullptr);
    EXPECT_EQ(out.hud_width, 960);
    EXPECT_EQ(out.hud_height, 720);
    EXPECT_NE(out.cinema, nullptr);
    // Each eye through its view with the laser over it, then the HUD twice.
    EXPECT_EQ(capture_stand_in::replays, (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(capture_stand_in::overlays, (std::vector<int>{2, 0, 2, 0}));
    EXPECT_EQ(capture_stand_in::fills, 2);

    // An eye whose tangents span less than 0.05: only the flat picture.
    eyes[1].tangent_right = -0.98f;
    EXPECT_EQ(render_eye_views(eyes, 183, 400, 300, &out), 0);
    EXPECT_NE(out.cinema, nullptr);
    EXPECT_EQ(out.right_eye, nullptr);
    EXPECT_EQ(out.eyes_valid, 0);

    // The test pictures of a headless shot run: all five with a capture, the
    // flat one alone without.
    vr_test = 1;
    vr_test_dump(s.folder.c_str(), 7);
    for (const char* name : {"eyeL", "eyeR", "hudB", "hudW", "cinema"})
        EXPECT_TRUE(std::filesystem::exists(s.folder / (std::string(name) + "000007.bmp"))) << name;
    capture_stand_in::matches = false;
    vr_test_dump(s.folder.c_str(), 8);
    EXPECT_FALSE(std::filesystem::exists(s.folder / "eyeL000008.bmp"));
    EXPECT_TRUE(std::filesystem::exists(s.folder / "cinema000008.bmp"));
    vr_test = 0;
}

TEST(eye_view, smooth_presentation_draws_pictures_until_the_deadline) {
    hw_shell s;
    ASSERT_TRUE(s.ready);
    const display_record display = display_snapshot();
    struct case_ {
        double step;
        size_t pictures;
    };
    // A picture per 1/240 s fills a frame of 1/60 s with four; a clock that
    // does not move stops at 64.
    const case_ cases[] = {{1.0 / 240, 4}, {0, 64}};
    for (const case_& c : cases) {
        capture_stand_in::replays.clear();
        capture_stand_in::step = c.step;
        clock_time = 20;
        ASSERT_TRUE(smooth_present_instead(display));
        EXPECT_TRUE(present_in_between_frames(20 + 4.0 / 240 - 1e-9));
        EXPECT_EQ(capture_stand_in::replays, std::vector<int>(c.pictures, 3)) << c.step;
    }
    // Nothing left by the frame end: the pacing waits as usual.
    EXPECT_FALSE(present_in_between_frames(100));
    // No recent capture, interpolation off or a mod presenting: the frame
    // end presents itself.
    capture_stand_in::matches = false;
    EXPECT_FALSE(smooth_present_instead(display));
    capture_stand_in::matches = true;
    settings.interp = 0;
    EXPECT_FALSE(smooth_present_instead(display));
    settings.interp = 1;
    set_present_callback([](double) {});
    EXPECT_FALSE(smooth_present_possible());
    EXPECT_TRUE(eye_view_capture_enabled());
    // Removing the callback ends the capture; vr_test keeps it on.
    set_present_callback(nullptr);
    EXPECT_TRUE(smooth_present_possible());
    EXPECT_FALSE(eye_view_capture_enabled());
    vr_test = 2;
    EXPECT_TRUE(eye_view_capture_enabled());
    vr_test = 0;
}
