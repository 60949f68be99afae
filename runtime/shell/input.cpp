#include "runtime/shell/input.h"

#include "runtime/core/game_hook_links.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "runtime/core/context.h"
#include "runtime/core/log.h"
#include "runtime/core/safe_file.h"
#include "runtime/core/memory.h"
#include "runtime/devices/pad.h"
#include "runtime/devices/pad_input.h"
#include "runtime/shell/keys.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/menu.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/window.h"

std::vector<input_script_entry> input_script;
mouse_accumulators mouse_input;
bool mouse_look = false;
s32 pad_forward = 0;
s32 pad_dir = -1;

namespace {

// Guest records the aim writes (this build's addresses).
constexpr u32 scope_state_address = 0x800f14b8;   // view mode, aim pitch, aim yaw
constexpr u32 player_object_address = 0x800f05cc;
constexpr u16 turret_view_mode = 2;
// Rumble is sent for this long and renewed halfway, so a pad whose driver
// honours the duration never stops while the game still asks for it.
constexpr Uint32 rumble_duration_ms = 1000;
constexpr double rumble_renew_s = 0.5;

u16 raw_buttons = 0;
u8 raw_sticks[4] = {128, 128, 128, 128};

SDL_GameController* controller = nullptr;
s32 controller_id = -1;
u8 rumble_small = 0, rumble_large = 0;
double rumble_sent_at = -1;

struct script_token {
    const char* name;
    int bit;
};
constexpr script_token script_tokens[] = {
    {"SELECT", 0},    {"L3", 1},      {"R3", 2},      {"START", 3},    {"UP", 4},      {"RIGHT", 5},
    {"DOWN", 6},      {"LEFT", 7},    {"L2", 8},      {"R2", 9},       {"L1", 10},     {"R1", 11},
    {"TRIANGLE", 12}, {"CIRCLE", 13}, {"CROSS", 14},  {"SQUARE", 15},  {"RSLEFT", 16}, {"RSRIGHT", 17},
    {"RSUP", 18},     {"RSDOWN", 19},
};

// Nearest integer, halves away from zero.
int round_away(double v) { return int(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

void close_controller() {
    if (controller) SDL_GameControllerClose(controller);
    controller = nullptr;
    controller_id = -1;
    rumble_small = rumble_large = 0;
    rumble_sent_at = -1;
}

bool open_controller(int device_index) {
    if (controller || !SDL_IsGameController(device_index)) return false;
    controller = SDL_GameControllerOpen(device_index);
    if (!controller) return false;
    controller_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    log_printf("pad: %s\n", SDL_GameControllerName(controller) ? SDL_GameControllerName(controller) : "controller");
    return true;
}

controller_reading read_controller() {
    controller_reading r{};
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 21; ++b)
        r.buttons[b] = SDL_GameControllerGetButton(controller, SDL_GameControllerButton(b)) != 0;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX && a < 6; ++a)
        r.axes[a] = SDL_GameControllerGetAxis(controller, SDL_GameControllerAxis(a));
    return r;
}

// The first-person and turret aim: mouse movement becomes angle steps written
// straight into the game's scope state and the player's facing.
void apply_direct_aim(guest_context& ctx, u16 view_mode) {
    const float g = settings.mouse_sens * 0.55f;
    float fx = mouse_input.aim_dx * g + mouse_input.aim_carry_x;
    float fy = mouse_input.aim_dy * g + mouse_input.aim_carry_y;
    int yaw_step = int(fx), pitch_step = int(fy);
    mouse_input.aim_carry_x = fx - yaw_step;
    mouse_input.aim_carry_y = fy - pitch_step;
    mouse_input.aim_dx = mouse_input.aim_dy = 0;
    if (!yaw_step && !pitch_step) return;
    s32 pitch = s16(guest_read16(ctx, scope_state_address + 2));
    s32 yaw = guest_read16(ctx, scope_state_address + 4);
    if (view_mode == turret_view_mode) {
        float ty = pitch_step * turret_sens + mouse_input.turret_carry_y;
        float tx = yaw_step * turret_sens + mouse_input.turret_carry_x;
        int p = int(ty), y = int(tx);
        mouse_input.turret_carry_y = ty - p;
        mouse_input.turret_carry_x = tx - y;
        guest_write16(ctx, scope_state_address + 2, u16(pitch + p));
        guest_write16(ctx, scope_state_address + 4, u16(yaw + y));
        return;
    }
    yaw = (yaw + yaw_step) & 0xfff;
    pitch = std::clamp(pitch + pitch_step, -780, 780);
    guest_write16(ctx, scope_state_address + 2, u16(pitch));
    guest_write16(ctx, scope_state_address + 4, u16(yaw));
    u32 object = guest_read32(ctx, player_object_address);
    // The whole record up to +0x155 must lie inside guest RAM (the check on
    // +0x28 alone would let the later fields run past its end).
    if ((object >> 24) != 0x80 || (object & 0x1fffff) + 0x156 > guest_ram_size) return;
    u32 base = 0x80000000u | (object & 0x1fffff);
    double angle = yaw * (2 * M_PI / 4096);
    int c = round_away(std::cos(angle) * 4096), s = round_away(std::sin(angle) * 4096);
    guest_write16(ctx, base + 0x14, u16(c));
    guest_write16(ctx, base + 0x18, u16(s));
    guest_write16(ctx, base + 0x20, u16(-s));
    guest_write16(ctx, base + 0x24, u16(c));
    for (u32 off : {0x116u, 0x118u, 0x11eu, 0x120u, 0x126u, 0x128u, 0x12eu, 0x130u, 0x154u})
        guest_write16(ctx, base + off, u16(yaw));
    u32 aim = guest_read32(ctx, base + 0xb0);
    if ((aim >> 24) != 0x80 || (aim & 0x1fffff) + 0xaa > guest_ram_size) return;
    u32 aim_base = 0x80000000u | (aim & 0x1fffff);
    for (u32 off : {0x50u, 0x5cu, 0x68u, 0x74u, 0xa8u}) guest_write16(ctx, aim_base + off, u16(yaw));
}

}  // namespace

bool parse_input_script_line(const char* line, input_script_entry& out) {
    int first = 0, last = 0;
    char rest[200] = {};
    if (std::sscanf(line, "%d %d %199[^\n]", &first, &last, rest) != 3) return false;
    out = {first, last, 0, 0, 0};
    for (char* save = nullptr, *tok = strtok_r(rest, " +,\r", &save); tok; tok = strtok_r(nullptr, " +,\r", &save)) {
        if (!strncasecmp(tok, "MX", 2)) {
            out.mouse_x = int(std::strtol(tok + 2, nullptr, 10));
            continue;
        }
        if (!strncasecmp(tok, "MY", 2)) {
            out.mouse_y = int(std::strtol(tok + 2, nullptr, 10));
            continue;
        }
        for (const script_token& t : script_tokens)
            if (!strcasecmp(tok, t.name)) out.buttons |= 1 << t.bit;
    }
    return true;
}

bool load_input_script(const char* path) {
    FILE* f = file_read_stream(path);  // a pipe or device named here never waits
    if (!f) {
        log_printf("input: cannot open %s\n", path);
        return false;
    }
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        input_script_entry e;
        if (parse_input_script_line(line, e)) input_script.push_back(e);
    }
    std::fclose(f);
    return true;
}

u8 stick_from_sdl_axis(s16 value, bool y_axis) {
    // The console's analog pad reads 0 at the left and at the top; XInput's Y
    // points up, SDL's down. Turning SDL's Y into XInput's (negated, kept in
    // range) and applying the pad mapping keeps both hosts' values the same.
    if (!y_axis) return u8((value + 32768) >> 8);
    s32 up = std::min(-s32(value), 32767);
    return u8(255 - ((up + 32768) >> 8));
}

bool trigger_pressed(s16 value) { return (std::max<s32>(value, 0) >> 7) > 60; }

int stick_from_mouse(float v) {
    if (std::fabs(v) < 1) return 0;
    float d = v > 0 ? v + 30 : v - 30;
    return int(std::clamp(d, -127.0f, 127.0f));
}

void pad_apply_controller(const controller_reading& pad, u16& word, u8 sticks[4]) {
    static constexpr struct {
        SDL_GameControllerButton button;
        int bit;
    } map[] = {
        {SDL_CONTROLLER_BUTTON_BACK, 0},          {SDL_CONTROLLER_BUTTON_LEFTSTICK, 1},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 2},    {SDL_CONTROLLER_BUTTON_START, 3},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 4},       {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 5},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 6},     {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 7},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 10}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 11},
        {SDL_CONTROLLER_BUTTON_Y, 12},            {SDL_CONTROLLER_BUTTON_B, 13},
        {SDL_CONTROLLER_BUTTON_A, 14},            {SDL_CONTROLLER_BUTTON_X, 15},
    };
    for (const auto& m : map)
        if (pad.buttons[m.button]) word |= 1 << m.bit;
    if (trigger_pressed(pad.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT])) word |= 1 << 8;
    if (trigger_pressed(pad.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT])) word |= 1 << 9;
    sticks[0] = stick_from_sdl_axis(pad.axes[SDL_CONTROLLER_AXIS_RIGHTX], false);
    sticks[1] = stick_from_sdl_axis(pad.axes[SDL_CONTROLLER_AXIS_RIGHTY], true);
    sticks[2] = stick_from_sdl_axis(pad.axes[SDL_CONTROLLER_AXIS_LEFTX], false);
    sticks[3] = stick_from_sdl_axis(pad.axes[SDL_CONTROLLER_AXIS_LEFTY], true);
}

void input_update_rumble(u8 small_motor, u8 large_motor, double now) {
    if (!controller) return;
    bool changed = small_motor != rumble_small || large_motor != rumble_large;
    bool running = small_motor || large_motor;
    if (!changed && !(running && now - rumble_sent_at >= rumble_renew_s)) return;
    Uint16 low = Uint16(large_motor * 257), high = small_motor ? 65535 : 0;
    SDL_GameControllerRumble(controller, low, high, running ? rumble_duration_ms : 0);
    rumble_small = small_motor;
    rumble_large = large_motor;
    rumble_sent_at = now;
}

namespace {

// The script's combined entries frame by frame: runs of frames over which the
// same entries apply, found by a binary search on every poll. Rebuilt when
// the script changes size.
struct script_run {
    s64 first;  // up to the next run's first frame
    s32 bits, mouse_x, mouse_y;
};
std::vector<script_run> script_runs;
size_t script_runs_of = 0;

void index_input_script() {
    struct edge {
        s64 frame;
        int sign;
        const input_script_entry* entry;
    };
    std::vector<edge> edges;
    edges.reserve(input_script.size() * 2);
    for (const input_script_entry& e : input_script) {
        if (e.first > e.last) continue;  // never applies
        edges.push_back({e.first, 1, &e});
        edges.push_back({(s64)e.last + 1, -1, &e});
    }
    std::sort(edges.begin(), edges.end(), [](const edge& a, const edge& b) { return a.frame < b.frame; });
    script_runs.clear();
    int held[32] = {};
    u32 mx = 0, my = 0;  // sums wrap as 32-bit values
    for (size_t i = 0; i < edges.size();) {
        const s64 frame = edges[i].frame;
        for (; i < edges.size() && edges[i].frame == frame; ++i) {
            const input_script_entry& e = *edges[i].entry;
            for (int b = 0; b < 32; ++b)
                if ((u32)e.buttons >> b & 1) held[b] += edges[i].sign;
            mx += (u32)e.mouse_x * (u32)edges[i].sign;
            my += (u32)e.mouse_y * (u32)edges[i].sign;
        }
        u32 bits = 0;
        for (int b = 0; b < 32; ++b)
            if (held[b] > 0) bits |= 1u << b;
        script_runs.push_back({frame, (s32)bits, (s32)mx, (s32)my});
    }
    script_runs_of = input_script.size();
}

}  // namespace

void poll_pad() {
    guest_context& ctx = guest_cpu;
    // 1-2. The script.
    if (script_runs_of != input_script.size()) index_input_script();
    s32 script_bits = 0, script_mx = 0, script_my = 0;
    auto run = std::upper_bound(script_runs.begin(), script_runs.end(), (s64)frame_counter,
                                [](s64 frame, const script_run& r) { return frame < r.first; });
    if (run != script_runs.begin()) {
        --run;
        script_bits = run->bits;
        script_mx = run->mouse_x;
        script_my = run->mouse_y;
    }
    u16 word = u16(script_bits & 0xffff);
    u8 sticks[4] = {128, 128, 128, 128};
    sticks[0] = (script_bits & (1 << 17)) ? 255 : (script_bits & (1 << 16)) ? 0 : 128;
    sticks[1] = (script_bits & (1 << 19)) ? 255 : (script_bits & (1 << 18)) ? 0 : 128;

    // 3. Keyboard and mouse buttons.
    const bool keys = !settings.headless && input_allowed();
    if (keys) {
        for (int b = 0; b < button_count; ++b)
            for (int vk : {settings.key_bindings[b].first, settings.key_bindings[b].second})
                if (vk && (!vk_is_mouse_button(vk) || mouse_look) && vk_down(vk)) word |= 1 << b;
        if (mouse_input.wheel_countdown > 0) {
            --mouse_input.wheel_countdown;
            word |= 1 << 10;
        }
    }

    // 4. Game controller.
    if (!settings.headless && !menu_is_open() && controller) {
        pad_apply_controller(read_controller(), word, sticks);
        u8 small_motor = 0, large_motor = 0;
        if (settings.rumble) {
            small_motor = pad_rumble[0][0];
            large_motor = pad_rumble[0][1];
        }
        input_update_rumble(small_motor, large_motor, SDL_GetTicks64() / 1000.0);
    }

    // 5. Aim mode: R2 held, or the gun-turret view.
    const u16 view_mode = u16(guest_read16(ctx, scope_state_address));
    const bool aim = (word & (1 << 9)) || view_mode == turret_view_mode;

    // 6. Mouse look.
    if (keys && settings.mouse && mouse_look) {
        s32 dx = mouse_input.raw_dx, dy = mouse_input.raw_dy;
        mouse_input.raw_dx = mouse_input.raw_dy = 0;
        mouse_input.velocity_x = mouse_input.velocity_x * 0.4f - dx * (settings.mouse_invert_x ? -1 : 1);
        mouse_input.velocity_y = mouse_input.velocity_y * 0.4f - dy * (settings.mouse_invert_y ? -1 : 1);
        int d = stick_from_mouse(mouse_input.velocity_x * settings.mouse_sens * 5);
        int c = stick_from_mouse(mouse_input.velocity_y * settings.mouse_sens * 5);
        if (aim && settings.mouse_direct_aim) {
            mouse_input.aim_dx += dx;
            mouse_input.aim_dy += settings.mouse_aim_invert ? -dy : dy;
            mouse_input.velocity_x = mouse_input.velocity_y = 0;
        } else if (aim) {
            if (d) sticks[2] = u8(128 - d);
            if (c) sticks[3] = u8(settings.mouse_aim_invert ? 128 + c : 128 - c);
        } else if (settings.mouse_direct_cam) {
            mouse_input.velocity_x = mouse_input.velocity_y = 0;
            mouse_look_input.dx += settings.mouse_invert_x ? -dx : dx;
            mouse_look_input.dy += settings.mouse_invert_y ? -dy : dy;
        } else {
            if (d) sticks[0] = u8(128 + d);
            if (c) sticks[1] = u8(128 + c);
        }
    } else {
        mouse_input.raw_dx = mouse_input.raw_dy = 0;
    }

    // 7. Scripted camera movement.
    if (settings.mouse_direct_cam && !aim) {
        mouse_look_input.dx += script_mx;
        mouse_look_input.dy += script_my;
    }

    // 8. Direct aim.
    if (!aim) {
        mouse_input.aim_dx = mouse_input.aim_dy = 0;
    } else if (settings.mouse_direct_aim) {
        mouse_input.aim_dx += script_mx;
        mouse_input.aim_dy += script_my;
        if (mouse_input.aim_dx || mouse_input.aim_dy) apply_direct_aim(ctx, view_mode);
    }

    // 9. A mod's controller override, then the raw copies.
    pad_override_apply(word, sticks);
    raw_buttons = word;
    std::memcpy(raw_sticks, sticks, 4);

    // 10. Mod direction options.
    if (pad_forward == 1) {
        sticks[2] = sticks[3] = 128;
        word = u16((word & ~0xf0) | (1 << 4));
    } else if (pad_forward == 2) {
        sticks[2] = sticks[3] = 128;
        word &= u16(~0xf0);
    } else if (pad_dir >= 0) {
        double angle = (pad_dir & 0xfff) * (2 * M_PI / 4096);
        double s = std::sin(angle), c = std::cos(angle);
        word &= u16(~0xf0);
        if (c > 0.38) word |= 1 << 4;
        if (c < -0.38) word |= 1 << 6;
        if (s > 0.38) word |= 1 << 5;
        if (s < -0.38) word |= 1 << 7;
        sticks[2] = u8(round_away(s * 127 + 128));
        sticks[3] = u8(round_away(128 - c * 127));
    }

    // 11. Port 0, active-low.
    host_pad_set(0, u16(~word), sticks);
}

u16 pad_raw_buttons_get() { return raw_buttons; }
void pad_raw_sticks_get(u8 out[4]) { std::memcpy(out, raw_sticks, 4); }

void input_open_controllers() {
    for (int i = 0; i < SDL_NumJoysticks() && !controller; ++i) open_controller(i);
}

void input_controller_added(int device_index) { open_controller(device_index); }

void input_controller_removed(s32 instance_id) {
    if (!controller || instance_id != controller_id) return;
    close_controller();
    input_open_controllers();
}

void input_reset() {
    input_script.clear();
    script_runs.clear();
    script_runs_of = 0;
    mouse_input = {};
    mouse_look = false;
    pad_forward = 0;
    pad_dir = -1;
    raw_buttons = 0;
    std::memset(raw_sticks, 128, 4);
    close_controller();
}
