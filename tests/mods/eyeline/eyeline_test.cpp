// The eye-view plug-in against a stand-in host: its start-up, its settings,
// the eye view evaluation and the camera look hook. The plug-in's code is
// linked into the tests as well as built into eyeline.so, so that its state
// can be looked at; the library itself is loaded with dlopen where what
// matters is the library (its exports, its start-up through the export).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/camera_state.h"
#include "game/records/character_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_camera.h"
#include "tests/mods/eyeline/eye_scene.h"
#include "tests/mods/eyeline/fake_host.h"
#include "tests/support/fresh_machine.h"

using namespace eye_scene_test;

namespace fs = std::filesystem;

namespace {

// eyeline.so in a file of its own, so that every load is a fresh instance.
struct loaded_plug_in {
    fs::path file;
    void* handle = nullptr;
    qel_mod_init_fn init = nullptr;
    loaded_plug_in() {
        char pattern[] = "/tmp/eyeline_XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        file = std::string(pattern) + ".so";
        fs::copy_file(eyeline_plugin_path(), file, fs::copy_options::overwrite_existing);
        fs::remove(pattern);
        handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) init = reinterpret_cast<qel_mod_init_fn>(dlsym(handle, "qel_mod_init"));
    }
    ~loaded_plug_in() {
        if (handle) dlclose(handle);
        std::error_code ignored;
        fs::remove(file, ignored);
    }
};

std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
    return out;
}

}  // namespace

// --- the library ---

// One export, and nothing it needs from the program: what it does not take
// from the C library it gets through the record.
TEST(eyeline_library, exports_only_its_start_and_needs_nothing_of_the_program) {
    const std::string path = eyeline_plugin_path();
    std::string exported = command_output("nm -D --defined-only " + path + " | awk '{print $3}'");
#ifdef QEL_SANITIZE
    // The checking build's coverage counters bring the bounds of their sections.
    std::string without_coverage;
    std::istringstream names(exported);
    for (std::string name; std::getline(names, name);)
        if (name.find("___sancov_") == std::string::npos) without_coverage += name + "\n";
    exported = without_coverage;
#endif
    EXPECT_EQ(exported, "qel_mod_init\n");
#ifndef QEL_SANITIZE
    // (The checking build's library leaves the sanitizer runtime and its
    // interceptors to the program, so this holds only for the plain build.)
    std::string undefined = command_output("nm -D --undefined-only " + path);
    std::istringstream lines(undefined);
    for (std::string line; std::getline(lines, line);) {
        bool system = line.find("@GLIBC_") != std::string::npos || line.find(" w ") != std::string::npos;
        EXPECT_TRUE(system) << line;
    }
#endif
}

// Through its export: the settings in their order with labels, ranges and
// defaults (no stored keys), the twelve hooks in their order, the reset after
// a state load, and a first evaluation.
TEST(eyeline_library, starts_through_its_export_with_its_settings_and_twelve_hooks) {
    eye_scene s;
    loaded_plug_in plug_in;
    ASSERT_NE(plug_in.init, nullptr) << dlerror();
    EXPECT_EQ(plug_in.init(&s.host.api), 1);

    EXPECT_EQ(s.host.mod_name, "Eyeline");
    EXPECT_EQ(s.host.mod_description, "Play from the hero's eyes with the normal controls. No scope overlay, no scope sound.");
    EXPECT_EQ(s.host.enabled_at_registration, 1);
    struct row {
        const char *kind, *key, *label;
        float minimum, maximum, value;
    };
    const row expected[] = {
        {"float", "fov", "Field of view (1 = original)", 0.7f, 2.0f, 1.25f},
        {"float", "eye_up", "Eye height", 150, 450, 300},
        {"float", "crouch_drop", "Eye drop when crouching", 0, 200, 95},
        {"float", "eye_fwd", "Eye forward / back", -150, 150, 0},
        {"bool", "direct_look", "Direct mouse look (no camera easing)", 0, 0, 1},
        {"bool", "strafe", "Keep looking where you aim while moving (strafe)", 0, 0, 1},
        {"bool", "cs_move", "CS-style movement (backpedal and strafe relative to the view)", 0, 0, 1},
        {"float", "scope_walk", "Walking speed while aiming (0 = keys turn the aim; running is 41)", 0, 41, 12},
        {"bool", "scope_fov", "Same field of view in the scope (R2)", 0, 0, 1},
        {"bool", "laser_beam", "Laser sight beam (the dot stays)", 0, 0, 0},
        {"bool", "face_view", "Hero faces where you look (shots go to the crosshair)", 0, 0, 1},
        {"bool", "hide_body", "Hide the hero's body", 0, 0, 1},
        {"bool", "clean_scope", "Scope view (R2) without scan lines, tint and hum", 0, 0, 1},
    };
    ASSERT_EQ(s.host.settings.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const fake_setting& got = s.host.settings[i];
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(got.kind, expected[i].kind);
        EXPECT_EQ(got.key, expected[i].key);
        EXPECT_EQ(got.label, expected[i].label);
        EXPECT_FLOAT_EQ(got.minimum, expected[i].minimum);
        EXPECT_FLOAT_EQ(got.maximum, expected[i].maximum);
        EXPECT_FLOAT_EQ(got.value_at_registration, expected[i].value);
    }

    const u32 hooks[] = {0x8005f380, 0x80035d90, 0x80053da0, 0x80018320, 0x80065494, 0x80073394,
                         0x8001dea0, 0x8002c048, 0x8003836c, 0x8002bb90, 0x80022154, 0x8006540c};
    ASSERT_EQ(s.host.hooks.size(), std::size(hooks));
    for (size_t i = 0; i < std::size(hooks); ++i) EXPECT_EQ(s.host.hooks[i].first, hooks[i]) << i;
    EXPECT_EQ(s.host.state_loaded.size(), 1u);

    // The hooks not yet given work of their own run the game's body once.
    for (size_t i = 0; i < std::size(hooks); ++i) {
        if (hooks[i] == EU_CAMERA_CONTROL) continue;
        EXPECT_EQ(s.host.run_hook(hooks[i], 0), 1) << std::hex << hooks[i];
    }
    s.host.clear_said();
    EXPECT_EQ(s.camera_frame(), 1);
    EXPECT_NE(std::find(s.host.said.begin(), s.host.said.end(), "view_scale 1.25"), s.host.said.end());
    EXPECT_TRUE(s.body_hidden());
}

// --- start-up ---

// What each version of the record gives: nothing below 2; the state-load
// reset from 3; the head pose from 4 when offered; mapped addresses from 7
// when map_address is offered, the European ones otherwise.
TEST(eyeline_start, each_member_only_from_the_version_that_offers_it) {
    struct version_case {
        int version;
        bool map_offered, head_offered;
        int init;
        size_t state_loaded;
        bool mapped, head_asked;
    };
    const version_case cases[] = {
        {1, true, true, 0, 0, false, false},  {2, true, true, 1, 0, false, false}, {3, true, true, 1, 1, false, false},
        {4, true, true, 1, 1, false, true},   {5, true, true, 1, 1, false, true},  {7, true, true, 1, 1, true, true},
        {7, false, true, 1, 1, false, true}, {7, true, false, 1, 1, true, false},
    };
    for (const version_case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + (c.map_offered ? "" : " without map_address") +
                     (c.head_offered ? "" : " without get_head_pose"));
        eye_scene s;
        s.host.api.version = c.version;
        if (!c.map_offered) s.host.api.map_address = nullptr;
        if (!c.head_offered) s.host.api.get_head_pose = nullptr;
        s.host.head_set = true;
        s.host.head.orientation[3] = 1;
        if (!c.mapped) {
            player_object.set(guest_cpu, 0);
            guest_write32(guest_cpu, player_object_europe, player_at);
        }
        EXPECT_EQ(s.start(), c.init);
        if (c.version < 2) {
            EXPECT_TRUE(s.host.mod_name.empty());
            EXPECT_TRUE(s.host.settings.empty());
            EXPECT_TRUE(s.host.hooks.empty());
            continue;
        }
        EXPECT_EQ(s.host.hooks.size(), 12u);
        EXPECT_EQ(s.host.state_loaded.size(), c.state_loaded);
        s.host.map_calls = 0;
        s.camera_frame();
        EXPECT_EQ(s.host.map_calls > 0, c.mapped);
        EXPECT_EQ(s.host.head_pose_asks > 0, c.head_asked);
        // The hero was found where this version says, so the eye view came on.
        EXPECT_EQ(eyeline.active, 1);
        EXPECT_TRUE(s.body_hidden());
    }
}

// Start-up stops at the first required hook that cannot be bound; what was
// bound and registered stays.
TEST(eyeline_start, third_required_hook_failing_keeps_the_first_two_and_answers_0) {
    eye_scene s;
    s.host.failing_hook = EU_HELD_WEAPON_UPDATE;
    EXPECT_EQ(s.start(), 0);
    const u32 bound[] = {EU_SOUND_PLAY, EU_SCOPE_VIEW_SET, EU_PLAYER_MOVE_INPUT, EU_CAMERA_CONTROL,
                         EU_WORLD_RENDER_DRAW};
    ASSERT_EQ(s.host.hooks.size(), std::size(bound));
    for (size_t i = 0; i < std::size(bound); ++i) EXPECT_EQ(s.host.hooks[i].first, bound[i]);
    EXPECT_EQ(s.host.settings.size(), 13u);
    EXPECT_EQ(s.host.state_loaded.size(), 1u);
}

// A record without the members the plug-in would use: each use is skipped
// and the rest goes on.
TEST(eyeline_start, members_missing_from_the_record_are_skipped) {
    eye_scene s;
    ASSERT_EQ(s.start(), 1);
    s.host.api.set_option = nullptr;
    s.host.api.set_view_scale = nullptr;
    s.host.api.set_aim_origin = nullptr;
    s.host.api.take_mouse = nullptr;
    s.host.api.get_pad = nullptr;
    s.host.api.call = nullptr;
    s.host.api.set_model_rotation = nullptr;
    s.host.head_set = true;
    s.host.head.orientation[3] = 1;
    eyeline.in_draw_pass = 1;
    EXPECT_EQ(s.camera_frame(), 1);
    EXPECT_EQ(eyeline.active, 1);
    EXPECT_TRUE(s.body_hidden());
    EXPECT_TRUE(s.host.said.empty());
    EXPECT_TRUE(s.host.guest_calls.empty());
    // Without a hook member nothing is bound, and without RAM nothing is read.
    eyeline_reset();
    s.host.hooks.clear();
    s.host.api.hook = nullptr;
    EXPECT_EQ(s.start(), 0);
    EXPECT_TRUE(s.host.hooks.empty());
    s.host.api.ram = nullptr;
    eyeline.camera = camera_at;
    eye_view_frame();
    EXPECT_EQ(eyeline.active, 0);
}

// After a state load the look, the scope bookkeeping and the view saved
// during drawing are forgotten, and the host's auto-centring is given back.
TEST(eyeline_start, state_load_reset_forgets_the_look_and_gives_back_auto_centring) {
    eye_scene s;
    s.host.options["cam_autocenter"] = 0;
    ASSERT_EQ(s.start(), 1);
    s.camera_frame();
    ASSERT_EQ(eyeline.look_active, 1);
    ASSERT_EQ(s.host.options["cam_autocenter"], 1);
    eyeline.pending_pitch = 12;
    eyeline.yaw_carry = 30;
    eyeline.in_scope = eyeline.walk_valid = 1;
    eyeline.saved_view = view_at;
    eyeline.scope_yaw_last = eyeline.scope_yaw_saved = eyeline.pad_dir_offset = 7;
    s.host.clear_said();
    s.host.state_loaded.at(0)();
    EXPECT_EQ(s.host.said, std::vector<std::string>{"cam_autocenter 0"});
    EXPECT_EQ(eyeline.pending_pitch, EYELINE_NO_PITCH);
    EXPECT_EQ(eyeline.look_active, 0);
    EXPECT_EQ(eyeline.yaw_carry, 0.0f);
    EXPECT_EQ(eyeline.in_scope, 0);
    EXPECT_EQ(eyeline.walk_valid, 0);
    EXPECT_EQ(eyeline.frame_done, 0);
    EXPECT_EQ(eyeline.saved_view, 0u);
    EXPECT_EQ(eyeline.scope_yaw_last, -1);
    EXPECT_EQ(eyeline.scope_yaw_saved, -1);
    EXPECT_EQ(eyeline.yaw12, -1);
    EXPECT_EQ(eyeline.pad_dir_offset, -1);
    // With no look running, nothing is given back.
    s.host.clear_said();
    s.host.state_loaded.at(0)();
    EXPECT_TRUE(s.host.said.empty());
}

// --- shared maths and settings ---

TEST(eyeline_maths, angles_roots_and_truncation_at_their_edges) {
    struct angle_case {
        float y, x, angle;
    };
    const angle_case angles[] = {{0, 0, 0},         {1, 0, 1024},        {0, -1, 2048},    {-1, 0, -1024},
                                 {0, 1, 0},         {1, 1, 512},         {-1, -1, -1536},  {0.0000005f, 0, 0},
                                 {3, 4, 420},    {1e30f, 1e30f, 512}};
    for (const angle_case& c : angles)
        EXPECT_NEAR(atan2_angle12(c.y, c.x), c.angle, 0.6f) << c.y << ", " << c.x;
    struct root_case {
        float x, root;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    const root_case roots[] = {{-4, 0}, {0, 0}, {4, 2}, {2, 1.41421356f}, {1e-20f, 1e-10f}, {1e30f, 1e15f},
                               {std::nanf(""), 0}, {infinity, infinity}};
    for (const root_case& c : roots) EXPECT_FLOAT_EQ(fast_sqrt(c.x), c.root) << c.x;
    EXPECT_NEAR(sin_degrees(90), 1, 1e-5f);
    EXPECT_NEAR(sin_degrees(-30), -0.5f, 1e-5f);
    EXPECT_NEAR(sin_degrees(3600 + 30), 0.5f, 1e-4f);
    EXPECT_EQ(sin_degrees(infinity), 0.0f);  // ends
    EXPECT_EQ(truncate_int(-2.9f), -2);
    EXPECT_EQ(truncate_int(3e9f), std::numeric_limits<int>::max());
    EXPECT_EQ(truncate_int(-3e9f), std::numeric_limits<int>::min());
    EXPECT_EQ(truncate_int(std::nanf("")), 0);
    EXPECT_TRUE(guest_pointer_valid(0x80010000));
    EXPECT_TRUE(guest_pointer_valid(0x801ffffc));
    EXPECT_FALSE(guest_pointer_valid(0x8000fffc));
    EXPECT_FALSE(guest_pointer_valid(0x80200000));
    EXPECT_FALSE(guest_pointer_valid(0x80100002));
    float q[4];
    yaw_pitch_quaternion(1024, 0, q);  // a quarter turn about Y
    EXPECT_NEAR(q[0], 0, 1e-5f);
    EXPECT_NEAR(q[1], 0.70710678f, 1e-5f);
    EXPECT_NEAR(q[2], 0, 1e-5f);
    EXPECT_NEAR(q[3], 0.70710678f, 1e-5f);
}

// The host writes whatever the settings file says: a value hand-edited
// beyond the menu's range is used as it stands, one that is no finite
// number reads as the default.
TEST(eyeline_settings, values_read_as_written_and_non_numbers_as_defaults) {
    eyeline_reset();
    const float infinity = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct setting_case {
        float* value;
        float (*read)();
        float written, read_back;
    };
    eyeline_settings& c = eyeline_config;
    const setting_case cases[] = {
        {&c.fov, setting_fov, 1.5f, 1.5f},          {&c.fov, setting_fov, 3, 3},
        {&c.fov, setting_fov, 0.1f, 0.1f},          {&c.fov, setting_fov, nan, 1.25f},
        {&c.fov, setting_fov, infinity, 1.25f},     {&c.eye_up, setting_eye_up, -infinity, 300},
        {&c.eye_up, setting_eye_up, 1000, 1000},    {&c.crouch_drop, setting_crouch_drop, -5, -5},
        {&c.crouch_drop, setting_crouch_drop, nan, 95}, {&c.eye_fwd, setting_eye_fwd, -151, -151},
        {&c.eye_fwd, setting_eye_fwd, nan, 0},      {&c.scope_walk, setting_scope_walk, 100, 100},
        {&c.scope_walk, setting_scope_walk, -infinity, 12},
    };
    for (const setting_case& s : cases) {
        *s.value = s.written;
        EXPECT_EQ(s.read(), s.read_back) << s.written;
        eyeline_reset();
    }
    c.hide_body = 7;
    EXPECT_EQ(setting_on(&c.hide_body), 1);
    eyeline_reset();
}

// A field of view of 3 set in the settings file reaches the host as 3.
TEST(eyeline_settings, a_hand_edited_field_of_view_reaches_the_host_as_written) {
    eye_scene s;
    ASSERT_EQ(s.start(), 1);
    eyeline_config.fov = 3;
    s.host.clear_said();
    s.camera_frame();
    EXPECT_NE(std::find(s.host.said.begin(), s.host.said.end(), "view_scale 3"), s.host.said.end());
}

// --- eye view evaluation ---

// With the defaults, one camera update puts the eye at the hero's head along
// the rotation the game rebuilt, and tells the host in this order.
TEST(eyeline_eye_view, comes_on_with_the_eye_at_the_hero_and_its_options_in_order) {
    eye_scene s;
    ASSERT_EQ(s.start(), 1);
    s.host.options["cam_autocenter"] = 0;
    eyeline_config.eye_fwd = 100;  // the rebuilt view looks along +x
    eyeline_config.laser_beam = 1;
    s.camera_frame();
    const std::vector<std::string> said = {"cam_autocenter 1", "aim_origin 1 1100 -2300 3000", "view_scale 1.25",
                                           "aim_to_view 1", "laser_beam 1"};
    EXPECT_EQ(s.host.said, said);
    EXPECT_TRUE(s.body_hidden());
    EXPECT_EQ(eyeline.active, 1);
    EXPECT_EQ(eyeline.frame_done, 1);
    EXPECT_EQ(eyeline.yaw12, 1024);
    EXPECT_EQ(eyeline.pitch12, 0);
    EXPECT_EQ(eyeline.face_heading, 1024);
    // Off switches: the body shown, no heading to face; the view's position
    // is only replaced while the frame is drawn, and given back from the copy.
    eyeline_config.hide_body = 0;
    eyeline_config.face_view = 0;
    eyeline.in_frame_draw = 1;
    s.view.set_position(0, 11);
    s.view.set_position(1, 22);
    s.view.set_position(2, 33);
    eye_view_frame();
    EXPECT_FALSE(s.body_hidden());
    EXPECT_EQ(eyeline.face_heading, -1);
    EXPECT_EQ(eyeline.saved_view, view_at);
    EXPECT_EQ(eyeline.saved_view_x, 11);
    EXPECT_EQ(eyeline.saved_view_z, 33);
    EXPECT_EQ(s.view.position(0), 1100);
    EXPECT_EQ(s.view.position(1), -2300);
    EXPECT_EQ(s.view.position(2), 3000);
    eye_view_frame();  // the copy is the position from before the first replacement
    EXPECT_EQ(eyeline.saved_view_x, 11);
}

// Each thing that stops the eye view turns it off, and the host gets its own
// view back: field of view, aim, laser beam, pad, and the hero's body.
TEST(eyeline_eye_view, each_gate_turns_it_off_and_gives_the_host_its_view_back) {
    struct gate_case {
        const char* what;
        void (*apply)(eye_scene&);
        bool body_shown;
    };
    const gate_case gates[] = {
        {"another camera drives the view", [](eye_scene& s) { s.view.set_last_camera(camera_at + 480); }, true},
        {"pause menu or inventory", [](eye_scene&) { hud_flags.set(guest_cpu, 0x80); }, true},
        {"the hero's private block says so",
         [](eye_scene&) { guest_write8(guest_cpu, private_at + private_stop_byte, private_stop_bit); }, true},
        {"the game holds the controls", [](eye_scene&) { guest_write32(guest_cpu, player_control_lock_at, 1); }, true},
        {"hud mask bit 9", [](eye_scene&) { hud_flags.set(guest_cpu, 0x200); }, true},
        {"switched off", [](eye_scene&) { eyeline_config.enabled = 0; }, true},
        {"no hero", [](eye_scene&) { player_object.set(guest_cpu, 0); }, false},
        {"a hero pointer that is no pointer", [](eye_scene&) { player_object.set(guest_cpu, player_at + 2); }, false},
        {"no view", [](eye_scene& s) { s.camera.set_owner(0); }, true},
    };
    for (const gate_case& g : gates) {
        SCOPED_TRACE(g.what);
        eye_scene s;
        ASSERT_EQ(s.start(), 1);
        eyeline.in_draw_pass = 1;
        character_record(guest_cpu, character_at).set_state(pad_direction_mapping);
        s.host.pad_y = -100;
        s.camera_frame();
        ASSERT_TRUE(s.body_hidden());
        ASSERT_GE(eyeline.pad_dir_sent, 0);
        g.apply(s);
        s.host.clear_said();
        eye_view_frame();
        std::vector<std::string> said = {"pad_dir -1"};
        for (const std::string& t : eye_view_off_said()) said.push_back(t);
        EXPECT_EQ(s.host.said, said);
        EXPECT_EQ(eyeline.active, 0);
        EXPECT_EQ(eyeline.frame_done, 0);
        EXPECT_EQ(eyeline.move_heading, -1);
        EXPECT_EQ(eyeline.face_heading, -1);
        EXPECT_EQ(s.body_hidden(), !g.body_shown);
        // Off stays off without telling the host again.
        s.host.clear_said();
        eye_view_frame();
        EXPECT_TRUE(s.host.said.empty());
    }
}

// The scope: its first three frames aim where the eye view looked, then the
// game's aim stands; leaving it, the eye view turns by the scope's turn the
// shorter way round and takes over its pitch.
TEST(eyeline_eye_view, scope_starts_at_the_eye_view_aim_and_hands_its_turn_back) {
    struct leave_case {
        s16 scope_yaw_at_leaving;
        int carried;
    };
    const leave_case cases[] = {{1500, 476}, {3124, -1996}, {0, -1024}, {3020, 1996}};
    for (const leave_case& c : cases) {
        SCOPED_TRACE(c.scope_yaw_at_leaving);
        eye_scene s;
        ASSERT_EQ(s.start(), 1);
        s.camera.set_yaw(40);
        s.camera_frame();  // the eye view looks along +x: yaw 1024, pitch 0
        scope_state_record scope = scope_state(guest_cpu);
        scope.set_mode(scope_mode::hero);
        for (int frame = 0; frame < 4; ++frame) {
            scope.set_yaw(900);  // the game's own aim
            scope.set_pitch(-5);
            s.host.clear_said();
            s.camera_frame();
            EXPECT_EQ(scope.yaw(), frame < 3 ? 1024 : 900) << frame;
            EXPECT_EQ(scope.pitch(), frame < 3 ? 0 : -5) << frame;
            // Walking while aiming takes the pad from the game; the eye view
            // is off but the body stays hidden and the scope gets the same
            // field of view.
            const std::vector<std::string> said =
                frame == 0 ? std::vector<std::string>{"cam_autocenter 1", "pad_forward 2", "view_scale 1",
                                                      "aim_to_view 0", "aim_origin 0 0 0 0", "laser_beam 1",
                                                      "pad_forward 0", "view_scale 1.25"}
                           : std::vector<std::string>{"pad_forward 2", "view_scale 1.25"};
            EXPECT_EQ(s.host.said, said) << frame;
            EXPECT_TRUE(s.body_hidden());
        }
        scope.set_yaw(c.scope_yaw_at_leaving);
        scope.set_pitch(300);
        s.camera_frame();
        scope.set_mode(scope_mode::normal);
        s.camera_frame();  // leaves the scope
        EXPECT_EQ(eyeline.in_scope, 0);
        EXPECT_EQ(eyeline.yaw_carry, (float)c.carried);
        EXPECT_EQ(eyeline.pending_pitch, 300);
        const int yaw_before = s.camera.yaw();
        s.camera_frame();  // the look takes them over
        EXPECT_EQ(s.camera.yaw(), (yaw_before + c.carried) & 0xfff);
        EXPECT_EQ(s.camera.pitch(), 300);
        EXPECT_EQ(eyeline.pending_pitch, EYELINE_NO_PITCH);
        EXPECT_EQ(eyeline.yaw_carry, 0.0f);
    }
}

// Walking while aiming moves relative to the scope's aim; with the walking
// speed 0 the game's own scope controls keep the pad.
TEST(eyeline_eye_view, walking_in_the_scope_follows_its_aim_or_leaves_the_pad_alone) {
    eye_scene s;
    ASSERT_EQ(s.start(), 1);
    s.camera_frame();
    scope_state_record scope = scope_state(guest_cpu);
    scope.set_mode(scope_mode::hero);
    s.host.pad_y = -127;  // full forward, aim along +x (yaw 1024)
    s.camera_frame();
    EXPECT_EQ(eyeline.walk_valid, 1);
    EXPECT_NEAR(eyeline.walk_x, 1, 1e-4f);
    EXPECT_NEAR(eyeline.walk_z, 0, 1e-4f);
    s.host.pad_y = 0;
    s.host.buttons = 0x80;  // left
    s.camera_frame();
    EXPECT_NEAR(eyeline.walk_x, 0, 1e-4f);
    EXPECT_NEAR(eyeline.walk_z, 1, 1e-4f);
    s.host.buttons = 0;
    s.camera_frame();
    EXPECT_EQ(eyeline.walk_valid, 0);

    eyeline_config.scope_walk = 0;
    s.host.clear_said();
    s.host.pad_y = -127;
    for (int frame = 0; frame < 3; ++frame) s.camera_frame();
    EXPECT_EQ(std::count(s.host.said.begin(), s.host.said.end(), "pad_forward 2"), 0);
}

// The eye drops by 30% of what is left each drawn frame and snaps within 0.5.
TEST(eyeline_eye_view, crouch_drop_eases_and_snaps) {
    eye_scene s;
    ASSERT_EQ(s.start(), 1);
    s.camera_frame();
    eyeline.in_draw_pass = 1;
    character_record(guest_cpu, character_at).set_state(crouching);
    float expected = 0;
    for (int frame = 1; frame <= 14; ++frame) {
        eye_view_frame();
        expected += (95 - expected) * 0.3f;
        EXPECT_FLOAT_EQ(eyeline.crouch, expected) << frame;
    }
    EXPECT_GT(95 - eyeline.crouch, 0.5f);
    eye_view_frame();
    EXPECT_EQ(eyeline.crouch, 95.0f);
    EXPECT_EQ(eyeline.eye_y, -2000.0f - (300 - 95));
    // Only the drawing's evaluation eases.
    character_record(guest_cpu, character_at).set_state(0);
    eyeline.in_draw_pass = 0;
    eye_view_frame();
    EXPECT_EQ(eyeline.crouch, 95.0f);
    eyeline.in_draw_pass = 1;
    eye_view_frame();
    EXPECT_FLOAT_EQ(eyeline.crouch, 66.5f);
}

// The pad's heading on the ground, relative to the view: none inside a dead
// zone of radius 40; the direction buttons count as full deflections.
TEST(eyeline_eye_view, pad_heading_has_a_dead_zone_of_40) {
    struct pad_case {
        int x, y;
        u32 buttons;
        int heading;
    };
    // The rebuilt view looks along +x, so its right is -z.
    const pad_case cases[] = {{0, -40, 0, -1},   {0, -41, 0, 1024},  {40, 0, 0, -1},   {41, 0, 0, 2048},
                              {-41, 0, 0, 0},    {0, 41, 0, 3072},   {0, 0, 0x10, 1024}, {0, 0, 0x40, 3072},
                              {24, -32, 0, -1},  {0, 0, 0x10 | 0x40, -1}};
    eye_scene s;
    ASSERT_EQ(s.start(), 1);
    for (const pad_case& c : cases) {
        s.host.pad_x = c.x;
        s.host.pad_y = c.y;
        s.host.buttons = c.buttons;
        s.camera_frame();
        EXPECT_EQ(eyeline.move_heading, c.heading) << c.x << ", " << c.y << ", " << c.buttons;
    }
    eyeline_config.cs_move = 0;
    s.camera_frame();
    EXPECT_EQ(eyeline.move_heading, -1);
}

// In the drawing's evaluation the pad is turned to the direction that moves
// the hero along the view: learned from the hero's heading against the pad's.
TEST(eyeline_eye_view, pad_direction_follows_the_view_where_the_character_asks) {
    eye_scene s;
    ASSERT_EQ(s.start(), 1);
    s.camera_frame();
    character_record ch(guest_cpu, character_at);
    ch.set_state(pad_direction_mapping);
    ch.set_remembered_heading_low(500);
    s.host.pad_y = -100;  // forward: raw 0, on the ground 1024
    eyeline.in_draw_pass = 1;
    s.host.clear_said();
    eye_view_frame();
    EXPECT_EQ(eyeline.stick_angle, 0);
    EXPECT_EQ(eyeline.pad_dir_offset, 500);
    EXPECT_EQ(s.host.options["pad_dir"], 524);
    // Released: no direction.
    s.host.pad_y = 0;
    eye_view_frame();
    EXPECT_EQ(eyeline.stick_angle, -1);
    EXPECT_EQ(s.host.options["pad_dir"], -1);
    // A character without the mapping forgets the offset.
    ch.set_state(0);
    s.host.pad_y = -100;
    eye_view_frame();
    EXPECT_EQ(eyeline.pad_dir_offset, -1);
    EXPECT_EQ(s.host.options["pad_dir"], -1);
}

// --- camera look ---

// A camera that follows something else runs as the game has it: no angle
// changed, no host call, no evaluation.
TEST(eyeline_camera, a_camera_not_following_the_hero_runs_unchanged) {
    eye_scene s;
    ASSERT_EQ(s.start(), 1);
    s.camera.set_target(player_at + 24);
    s.camera.set_pitch(123);
    s.camera.set_yaw(456);
    s.host.mouse_dx = 300;
    EXPECT_EQ(s.camera_frame(), 1);
    EXPECT_EQ(s.camera.pitch(), 123);
    EXPECT_EQ(s.camera.yaw(), 456);
    EXPECT_TRUE(s.host.said.empty());
    EXPECT_TRUE(s.host.guest_calls.empty());
    EXPECT_EQ(eyeline.camera, 0u);
    EXPECT_FALSE(s.body_hidden());
    EXPECT_EQ(s.host.mouse_dx, 300);  // the mouse is left to the host
    // A camera address that is no pointer is not followed either.
    EXPECT_EQ(s.host.run_hook(EU_CAMERA_CONTROL, 0x00001000), 1);
    EXPECT_EQ(eyeline.camera, 0u);
}

// Mouse look: pitch stays within -900..900, yaw wraps by whole turns, and an
// endless or undefined turn starts again at 0.
TEST(eyeline_camera, mouse_look_clamps_pitch_and_wraps_yaw) {
    const float infinity = std::numeric_limits<float>::infinity();
    struct look_case {
        float dx, dy;
        s16 pitch, yaw;
        float view_yaw;
    };
    const look_case cases[] = {
        {0, -5000, 900, 100, 100},   {0, 5000, -900, 100, 100},        {5000, 0, 200, 1004, 1004},
        {-300, 0, 200, 3896, 3896},  {4096.0f * 1000 + 7, 0, 200, 107, 107}, {infinity, 0, 200, 0, 0},
        {std::nanf(""), 0, 200, 0, 0}, {0, std::nanf(""), 0, 100, 100},
    };
    for (const look_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
        eye_scene s;
        ASSERT_EQ(s.start(), 1);
        s.camera.set_pitch(200);
        s.camera.set_yaw(100);
        s.host.mouse_dx = c.dx;
        s.host.mouse_dy = c.dy;
        s.camera_frame();
        EXPECT_EQ(s.camera.pitch(), c.pitch & 0xfff);
        EXPECT_EQ(s.camera.yaw(), c.yaw);
        EXPECT_EQ(eyeline.view_yaw, c.view_yaw);
        EXPECT_GE(eyeline.view_pitch, -900);
        EXPECT_LE(eyeline.view_pitch, 900);
    }
}

// With strafe off the game's own camera update moves the look; with it on,
// the plug-in's angles stand. Either way the rotation is rebuilt from the final
// angles by the game's routine, and the guest's results are kept.
TEST(eyeline_camera, strafe_decides_whether_the_game_may_turn_the_look) {
    for (int strafe : {0, 1}) {
        SCOPED_TRACE(strafe);
        eye_scene s;
        ASSERT_EQ(s.start(), 1);
        eyeline_config.strafe = strafe;
        s.camera.set_pitch(0);
        s.camera.set_yaw(1000);
        s.host.mouse_dx = 10;
        s.host.mouse_dy = -20;
        camera_state camera = s.camera;
        s.host.body = [camera] {  // the game eases the camera
            camera.set_yaw(camera.yaw() + 5);
            camera.set_pitch(4096 - 3);
        };
        s.host.registers[2] = 0x1111;
        s.host.registers[3] = 0x2222;
        EXPECT_EQ(s.camera_frame(), 1);
        EXPECT_EQ(s.camera.yaw(), strafe ? 1010 : 1015);
        EXPECT_EQ(s.camera.pitch(), strafe ? 20 : 4096 - 3);
        EXPECT_EQ(eyeline.view_yaw, strafe ? 1010.0f : 1015.0f);
        EXPECT_EQ(eyeline.view_pitch, strafe ? 20.0f : -3.0f);
        ASSERT_EQ(s.host.guest_calls.size(), 1u);
        EXPECT_EQ(s.host.guest_calls[0].address, EU_ROTATION_FROM_ANGLES);
        EXPECT_EQ(s.host.guest_calls[0].a0, camera_at + 32);
        EXPECT_EQ(s.host.guest_calls[0].a1, view_at + 12);
        EXPECT_EQ(s.host.registers[2], 0x1111u);
        EXPECT_EQ(s.host.registers[3], 0x2222u);
    }
}

// Look is left to the game while the scope or the hud's bit 9 is up or the
// switch is off; the host's auto-centring is given back then.
TEST(eyeline_camera, look_stops_with_the_scope_or_direct_look_off) {
    eye_scene s;
    s.host.options["cam_autocenter"] = 0;
    ASSERT_EQ(s.start(), 1);
    s.camera_frame();
    EXPECT_EQ(eyeline.look_active, 1);
    EXPECT_EQ(s.host.options["cam_autocenter"], 1);
    eyeline_config.direct_look = 0;
    s.host.mouse_dx = 50;
    s.camera.set_yaw(7);
    s.camera_frame();
    EXPECT_EQ(eyeline.look_active, 0);
    EXPECT_EQ(s.host.options["cam_autocenter"], 0);
    EXPECT_EQ(s.camera.yaw(), 7);
    EXPECT_EQ(s.host.mouse_dx, 50);
    EXPECT_EQ(eyeline.frame_done, 1);  // the eye view still came on
}

// A head pose sets the view's pitch and adds its turn to the mouse yaw;
// mouse pitch is ignored; the model is turned by the head's own turn.
TEST(eyeline_camera, head_pose_turns_and_tilts_the_view) {
    const float half = 0.70710678f;
    struct head_case {
        float qx, qy;
        s16 pitch;
        u16 yaw;
        std::array<float, 4> model;
    };
    const float s15 = std::sin(0.2617994f), c15 = std::cos(0.2617994f);  // half of 30 degrees
    const float clamped_half = 900 * 0.087890625f * 0.5f * 0.017453292f;  // half of the pitch limit
    const head_case cases[] = {
        {0, half, 0, 4096 - 1024 + 100, {0, half, 0, half}},  // a quarter turn left
        {s15, 0, 341, 100, {s15, 0, 0, c15}},                  // 30 degrees of pitch
        {std::sin(0.7417649f), 0, 900, 100,                     // 85 degrees: held at the limit
         {std::sin(clamped_half), 0, 0, std::cos(clamped_half)}},
    };
    for (const head_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.qx) + ", " + std::to_string(c.qy));
        eye_scene s;
        ASSERT_EQ(s.start(), 1);
        s.camera.set_pitch(0);
        s.camera.set_yaw(100);
        s.host.head_set = true;
        s.host.head.orientation[0] = c.qx;
        s.host.head.orientation[1] = c.qy;
        s.host.head.orientation[3] = std::sqrt(1 - c.qx * c.qx - c.qy * c.qy);
        s.host.mouse_dy = 400;
        s.camera_frame();
        EXPECT_NEAR(s.camera.pitch(), c.pitch, 2);
        EXPECT_NEAR(s.camera.yaw(), c.yaw, 1);
        EXPECT_EQ(eyeline.view_yaw, 100.0f);
        ASSERT_EQ(s.host.model_rotations.size(), 1u);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.host.model_rotations[0][i], c.model[i], 2e-3f) << i;
    }
}

// Addresses near the top of RAM: every field of a record there is taken
// modulo the RAM's size, so nothing is read or written outside it.
TEST(eyeline_camera, records_at_the_top_of_ram_stay_inside_it) {
    eye_scene s;
    ASSERT_EQ(s.start(), 1);
    const u32 top = 0x801ffffc;
    camera_state camera(guest_cpu, top);  // its fields lie in RAM's mirror from +4 on
    camera.set_owner(view_at);
    camera.set_target(player_at + 20);
    camera.set_yaw(100);
    s.view.set_last_camera(top);
    s.host.mouse_dx = 10;
    EXPECT_EQ(s.host.run_hook(EU_CAMERA_CONTROL, top), 1);
    EXPECT_EQ(camera.yaw(), 110);
    EXPECT_EQ(guest_read16(guest_cpu, 0x80000000 + ((top + 34) & 0x1fffff)), 110u);
    EXPECT_EQ(eyeline.active, 1);
}
