// A stand-in for the program's side of the mod API: the record with every
// member recording what the plug-in asks, RAM being the guest machine's, and
// pad, mouse and head pose scripted by the test.
#pragma once
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/eyeline/eyeline.h"
#include "runtime/core/types.h"

struct fake_setting {
    std::string kind;  // "bool" or "float"
    std::string key, label;
    float minimum = 0, maximum = 0;
    float value_at_registration = 0;
};

struct fake_guest_call {
    u32 address, a0, a1;
};

struct fake_host {
    qel_mod_api api{};
    // The guest registers the hooks are given and `call` works on.
    std::array<u32, 128> registers{};

    std::string mod_name, mod_description;
    int enabled_at_registration = -1;
    std::vector<fake_setting> settings;
    std::vector<std::pair<u32, qel_hook_fn>> hooks;
    u32 failing_hook = 0;  // hook() answers 0 for this address
    std::vector<qel_callback_fn> state_loaded;
    // Every option set, every view scale and aim origin given, in order.
    std::vector<std::string> said;
    std::map<std::string, int> options;
    int map_calls = 0;
    int head_pose_asks = 0;

    int pad_x = 0, pad_y = 0;
    u32 buttons = 0;
    float mouse_dx = 0, mouse_dy = 0;
    bool head_set = false;
    qel_tracked_pose head{};
    std::vector<std::array<float, 4>> model_rotations;
    std::vector<fake_guest_call> guest_calls;
    // write32: every word written, in order (it also lands in guest RAM).
    std::vector<std::pair<u32, u32>> words_written;
    // get_eye_pose(1) answers 1 with hand when hand_set; pose_to_view answers
    // view_result with view_position and view_rotation (row by row).
    bool hand_set = false;
    qel_tracked_pose hand{};
    int eye_pose_asks = 0, view_asks = 0;
    int view_result = 0;
    std::array<float, 3> view_position{};
    std::array<float, 9> view_rotation{};
    // What the game's own body of a hooked function does when it runs.
    std::function<void()> body;

    // version 7 with every member; tests take members away or lower the version.
    fake_host();
    ~fake_host();
    qel_guest_context* context() { return reinterpret_cast<qel_guest_context*>(registers.data()); }
    qel_hook_fn hook_at(u32 european) const;
    // Runs a hooked function: the hook with a body that counts its runs.
    int run_hook(u32 european, u32 a0);
    void clear_said() { said.clear(); }
};

// eyeline.so as the build makes it: beside the program, in mods/eyeline.
inline std::string eyeline_plugin_path() {
    std::string program = QEL_PROGRAM;
    return program.substr(0, program.rfind('/') + 1) + "mods/eyeline/eyeline.so";
}

// The European addresses the plug-in uses and where this build has them.
u32 fake_map(u32 european);

// The rotation the fake rotation_from_angles writes (row by row, 4096 = 1.0).
constexpr std::array<s16, 9> called_rotation = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};
