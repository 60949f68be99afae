/*
 * Keeps at most one SDL game controller open and turns its state into the console's pad word and
 * stick bytes. A poll takes a snapshot, merges it through pad_apply_controller, then passes the
 * motor bytes to rumble_step, which decides from what was last sent whether SDL is called. The
 * handle, its instance id and the rumble memory are shared state, cleared together when the pad is
 * closed.
 */
#include "runtime/shell/input_controller.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "runtime/core/log.h"

namespace {

SDL_GameController* controller = nullptr;
s32 controller_id = -1;
rumble_memory rumble;

// Forgetting the rumble memory makes the next pad start from 0/0, so motors that should be running
// count as a change and are sent to it at once.
void close_controller() {
    if (controller) SDL_GameControllerClose(controller);
    controller = nullptr;
    controller_id = -1;
    rumble = rumble_memory{};
}

bool open_controller(int device_index) {
    if (controller || !SDL_IsGameController(device_index)) return false;
    controller = SDL_GameControllerOpen(device_index);
    if (!controller) return false;
    // A device index can shift as devices come and go; the instance id stays with this connection
    // and is what a removal event reports.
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

}  // namespace

u8 stick_from_sdl_axis(s16 value, bool y_axis) {
    // The console's analog pad reads 0 at the left and at the top; XInput's Y
    // points up, SDL's down. Turning SDL's Y into XInput's (negated, kept in
    // range) and applying the pad mapping keeps both hosts' values the same.
    if (!y_axis) return u8((value + 32768) >> 8);
    // -(-32768) is 32768, one above the s16 range, hence the cap: full up gives 32767, then 65535
    // >> 8 = 255, and the result is 0. A centred Y gives 127, a centred X 128.
    s32 up = std::min(-s32(value), 32767);
    return u8(255 - ((up + 32768) >> 8));
}

// The shift scales 0..32767 to 0..255, so 7808 (61) is the first value that counts as pressed;
// 7807 (60) does not.
bool trigger_pressed(s16 value) { return (std::max<s32>(value, 0) >> 7) > 60; }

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
    // Bits 8 and 9 are absent from the table because SDL reports the triggers as axes.
    if (trigger_pressed(pad.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT])) word |= 1 << 8;
    if (trigger_pressed(pad.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT])) word |= 1 << 9;
    sticks[0] = stick_from_sdl_axis(pad.axes[SDL_CONTROLLER_AXIS_RIGHTX], false);
    sticks[1] = stick_from_sdl_axis(pad.axes[SDL_CONTROLLER_AXIS_RIGHTY], true);
    sticks[2] = stick_from_sdl_axis(pad.axes[SDL_CONTROLLER_AXIS_LEFTX], false);
    sticks[3] = stick_from_sdl_axis(pad.axes[SDL_CONTROLLER_AXIS_LEFTY], true);
}

bool input_controller_poll(u16& word, u8 sticks[4], u8 small_motor, u8 large_motor) {
    if (!controller) return false;
    pad_apply_controller(read_controller(), word, sticks);
    input_update_rumble(small_motor, large_motor, SDL_GetTicks64() / 1000.0);
    return true;
}

rumble_send rumble_step(rumble_memory& m, u8 small_motor, u8 large_motor, double now) {
    const bool changed = small_motor != m.small || large_motor != m.large;
    const bool running = small_motor || large_motor;
    if (!changed && !(running && now - m.sent_at >= rumble_renew_s)) return {};
    // Stored only when something is sent: refreshing sent_at on every poll would keep the renewal
    // from ever falling due.
    m.small = small_motor;
    m.large = large_motor;
    m.sent_at = now;
    // The factor 257 spreads a byte over the full 16 bits: 255 x 257 = 65535.
    return {true, u16(large_motor * 257), u16(small_motor ? 65535 : 0), running ? rumble_duration_ms : 0u};
}

void input_update_rumble(u8 small_motor, u8 large_motor, double now) {
    if (!controller) return;
    const rumble_send r = rumble_step(rumble, small_motor, large_motor, now);
    if (r.send) SDL_GameControllerRumble(controller, r.low, r.high, r.duration_ms);
}

void input_open_controllers() {
    for (int i = 0; i < SDL_NumJoysticks() && !controller; ++i) open_controller(i);
}

void input_controller_added(int device_index) { open_controller(device_index); }

void input_controller_removed(s32 instance_id) {
    if (!controller || instance_id != controller_id) return;
    // The old handle must go first, since open_controller refuses while one is held; then another
    // attached pad can take over.
    close_controller();
    input_open_controllers();
}

void input_controller_reset() { close_controller(); }
