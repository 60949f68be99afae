// The host's keyboard, mouse, game controller and input script turned into the
// console controller of port 0 (a 16-bit button word and four stick bytes).
#pragma once
#include <vector>

#include "runtime/core/types.h"

// One line of the `--input` script: buttons held and mouse movement added on
// every frame from `first` to `last`.
struct input_script_entry {
    s32 first;
    s32 last;
    s32 buttons;  // bits 0..15 console buttons, 16..19 right stick left/right/up/down
    s32 mouse_x;
    s32 mouse_y;
};
extern std::vector<input_script_entry> input_script;

// Reads the script; lines that are not "first last tokens" are skipped. False
// when the file cannot be opened.
bool load_input_script(const char* path);
// One script line; false when it does not start with two numbers.
bool parse_input_script_line(const char* line, input_script_entry& out);

// Mouse accumulators (filled by the window's events, drained by poll_pad).
// The raw camera deltas go to mouse_look_input (runtime/core/game_hook_links.h),
// which the camera's mouse look and the mods take.
struct mouse_accumulators {
    s32 raw_dx, raw_dy;      // raw movement since the last poll
    s32 aim_dx, aim_dy;      // direct-aim deltas
    float velocity_x, velocity_y;
    float aim_carry_x, aim_carry_y;
    float turret_carry_x, turret_carry_y;
    s32 wheel_countdown;
};
extern mouse_accumulators mouse_input;
// The cursor is captured (relative mouse mode) for mouse look.
extern bool mouse_look;
// Runtime options set through the mod API: 1 = walk forward, 2 = no
// direction; pad_dir >= 0 forces the left stick to a 12-bit angle.
extern s32 pad_forward;
extern s32 pad_dir;

// Console stick byte from an SDL axis value (-32768..32767). SDL's Y axes
// point down, the console's as well (0 = up), so `y_axis` gives the same
// byte the console's pad reports for the same stick position.
u8 stick_from_sdl_axis(s16 value, bool y_axis);
// An SDL trigger (0..32767) as a digital L2/R2: pressed above 60 of 255.
bool trigger_pressed(s16 value);
// Stick deflection from a mouse velocity: 0 below 1, else pushed out by 30,
// clamped to -127..127.
int stick_from_mouse(float velocity);

// A snapshot of an SDL game controller.
struct controller_reading {
    bool buttons[21];  // indexed by SDL_GameControllerButton
    s16 axes[6];       // indexed by SDL_GameControllerAxis
};
// ORs the controller's buttons into `word` (active-high) and replaces the
// sticks (right X, right Y, left X, left Y).
void pad_apply_controller(const controller_reading& pad, u16& word, u8 sticks[4]);

// Builds port 0 from the script, keyboard, mouse and controller, and stores it
// in the host pad state read by the controller port.
void poll_pad();
// Raw port 0 before the mod direction overrides (active-high) and its sticks.
u16 pad_raw_buttons_get();
void pad_raw_sticks_get(u8 out[4]);

// Controller hot-plug (SDL_CONTROLLERDEVICEADDED / REMOVED): the first
// attached pad is used.
void input_controller_added(int device_index);
void input_controller_removed(s32 instance_id);
// Opens the controllers already attached (window start).
void input_open_controllers();
// Motor bytes the controller port last asked for; re-sent to the pad before
// SDL's rumble duration runs out, 0/0 stops it.
void input_update_rumble(u8 small_motor, u8 large_motor, double now);

void input_reset();
