/*
 * Stands in for the program behind a plug-in's function table, so a test can script the inputs and
 * read back what was asked. The table's entries are plain functions with no user pointer, so they
 * reach the live host through one file-level pointer, which the constructor sets and the
 * destructor clears. A host must therefore exist before any entry is called. Hooks registered
 * through the table are kept in a list; a test then runs one by address, with the guest registers
 * as its context and a counting body in place of the game's code.
 */
#include "tests/mods/eyeline/fake_host.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "game/records/view_camera.h"
#include "runtime/core/memory.h"

namespace {

fake_host* host = nullptr;
int body_runs = 0;

void say(const std::string& text) { host->said.push_back(text); }

std::string number(float v) {
    char text[64];
    // %g drops trailing zeros, so a scale of 1.0f is recorded as "view_scale 1" and 0.5f as
    // "view_scale 0.5"; expected strings must match that form.
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

void fake_log(const char*) {}

int fake_hook(u32 address, qel_hook_fn fn) {
    // A refused hook is not recorded, so hook_at will not find it.
    if (address == host->failing_hook) return 0;
    host->hooks.emplace_back(address, fn);
    return 1;
}

// rotation_from_angles: writes a known rotation at a1 and changes v0 and v1.
void fake_call(u32 address) {
    fake_guest_call c{address, host->registers[4], host->registers[5]};
    host->guest_calls.push_back(c);
    // The record starts 12 bytes below a1 so that its rotation lands at a1 itself.
    view_camera_record view(guest_cpu, c.a1 - 12);
    for (u32 i = 0; i < 9; ++i) view.set_rotation(i, called_rotation[i]);
    // v0 and v1 do not survive a guest call, so a hook that still needs them has to save them
    // first; otherwise it sees these marker values.
    host->registers[2] = 0xdead0002;
    host->registers[3] = 0xdead0003;
}

void fake_register_mod(const char* name, const char* description, int* enabled) {
    host->mod_name = name;
    host->mod_description = description;
    host->enabled_at_registration = *enabled;
}

void fake_add_bool(const char* key, const char* label, int* value) {
    // Only the value at this moment is kept, not the pointer, so later changes do not show in
    // settings.
    host->settings.push_back({"bool", key, label, 0, 0, (float)*value});
}

void fake_add_float(const char* key, const char* label, float* value, float minimum, float maximum) {
    host->settings.push_back({"float", key, label, minimum, maximum, *value});
}

void fake_set_view_scale(float scale) { say("view_scale " + number(scale)); }

int fake_set_option(const char* name, int value) {
    auto it = host->options.find(name);
    // An unknown name gives -1 and records nothing. The old value can also be -1: the first set of
    // pad_dir returns -1 yet is stored and recorded.
    if (it == host->options.end()) return -1;
    int old = it->second;
    it->second = value;
    say(std::string(name) + " " + std::to_string(value));
    return old;
}

void fake_take_mouse(float* dx, float* dy) {
    if (dx) *dx = host->mouse_dx;
    if (dy) *dy = host->mouse_dy;
    // Taking the motion uses it up, so a second call without new input gives 0, 0.
    host->mouse_dx = host->mouse_dy = 0;
}

u32 fake_get_pad(int* x, int* y) {
    if (x) *x = host->pad_x;
    if (y) *y = host->pad_y;
    return host->buttons;
}

void fake_set_aim_origin(int on, int x, int y, int z) {
    say("aim_origin " + std::to_string(on) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
        std::to_string(z));
}

void fake_on_state_loaded(qel_callback_fn fn) { host->state_loaded.push_back(fn); }

int fake_get_head_pose(qel_tracked_pose* out) {
    ++host->head_pose_asks;
    if (!host->head_set) return 0;
    *out = host->head;
    return 1;
}

void fake_set_model_rotation(float x, float y, float z, float w) { host->model_rotations.push_back({x, y, z, w}); }

int fake_pose_to_view(const qel_tracked_pose*, float* position, float* rotation) {
    ++host->view_asks;
    // Any result other than 1 is passed on with both output arrays left untouched.
    if (host->view_result != 1) return host->view_result;
    for (int i = 0; i < 3; ++i) position[i] = host->view_position[i];
    for (int i = 0; i < 9; ++i) rotation[i] = host->view_rotation[i];
    return 1;
}

int fake_get_eye_pose(int eye, qel_tracked_pose* out) {
    ++host->eye_pose_asks;
    if (eye != 1 || !host->hand_set) return 0;
    *out = host->hand;
    return 1;
}

void fake_write32(u32 address, u32 value) {
    host->words_written.emplace_back(address, value);
    guest_write32(guest_cpu, address, value);
}

u32 fake_map_address(u32 european) {
    // Counts only lookups made through the table; tests calling fake_map directly leave map_calls
    // alone.
    ++host->map_calls;
    return fake_map(european);
}

void counting_body(qel_guest_context*) {
    ++body_runs;
    if (host->body) host->body();
}

}  // namespace

u32 fake_map(u32 european) {
    static const std::map<u32, u32> table = {
        {0x800efdb8, 0x800f05cc}, {0x800efdc8, 0x800f05dc}, {0x800efdfc, 0x800f0610}, {0x800f0ca4, 0x800f14b8},
        {0x800f0ca6, 0x800f14ba}, {0x800f0ca8, 0x800f14bc}, {0x800f1338, 0x800f1b4c}, {0x800eff04, 0x800f0718},
        {0x800d24cc, 0x800d2cfc}, {0x800d24e8, 0x800d2d18}, {0x800a1db8, 0x800a2568},
    };
    auto it = table.find(european);
    // An address outside the table comes back unchanged.
    return it == table.end() ? european : it->second;
}

fake_host::fake_host() {
    EXPECT_EQ(host, nullptr) << "one fake host at a time";
    host = this;
    options = {{"cam_autocenter", 1}, {"mouse_direct_cam", 0}, {"interp", 1},      {"scope_overlay", 1},
               {"aim_to_view", 0},    {"pad_forward", 0},      {"laser_beam", 1}, {"pad_dir", -1}};
    // api.cpu points into this object's own registers, so a copied host would still refer to the
    // original's.
    api.version = 7;
    api.ram = guest_ram;
    api.cpu = context();
    api.log = fake_log;
    api.hook = fake_hook;
    api.call = fake_call;
    api.write32 = fake_write32;
    api.register_mod = fake_register_mod;
    api.add_bool = fake_add_bool;
    api.add_float = fake_add_float;
    api.set_view_scale = fake_set_view_scale;
    api.set_option = fake_set_option;
    api.take_mouse = fake_take_mouse;
    api.get_pad = fake_get_pad;
    api.set_aim_origin = fake_set_aim_origin;
    api.on_state_loaded = fake_on_state_loaded;
    api.get_head_pose = fake_get_head_pose;
    api.set_model_rotation = fake_set_model_rotation;
    api.pose_to_view = fake_pose_to_view;
    api.get_eye_pose = fake_get_eye_pose;
    api.map_address = fake_map_address;
    api.region = "USA";
}

fake_host::~fake_host() { host = nullptr; }

qel_hook_fn fake_host::hook_at(u32 european) const {
    // Compares with the address exactly as it was given to hook, with no mapping; the first
    // registration wins if there are two.
    for (const auto& [address, fn] : hooks)
        if (address == european) return fn;
    return nullptr;
}

int fake_host::run_hook(u32 european, u32 a0) {
    qel_hook_fn fn = hook_at(european);
    EXPECT_NE(fn, nullptr) << std::hex << european;
    if (!fn) return 0;
    registers[4] = a0;
    // Reset for each run, so the result is 0 when the hook replaces the body and 1 when it runs it
    // once. A missing hook also returns 0, but fails the test.
    body_runs = 0;
    fn(context(), counting_body);
    return body_runs;
}
