// The host's keyboard, mouse, game controller and input script turned into the
// console controller of port 0 (a 16-bit button word and four stick bytes).
// The script and the controller have their own files (input_script.h,
// input_controller.h); the game's side of the mouse aim is the game's
// (game_links, runtime/core/game_hook_links.h).
#pragma once
#include "runtime/core/types.h"
#include "runtime/shell/input_controller.h"
#include "runtime/shell/input_script.h"

// Mouse accumulators (filled by the window's events, drained by poll_pad).
// The raw camera deltas go to mouse_look_input (runtime/core/game_hook_links.h),
// which the camera's mouse look and the mods take.
struct mouse_accumulators {
    s32 raw_dx, raw_dy;      // raw movement since the last poll
    s32 aim_dx, aim_dy;      // direct-aim deltas, handed to the game's aim
    float velocity_x, velocity_y;
    s32 wheel_countdown;
};
extern mouse_accumulators mouse_input;
// The cursor is captured (relative mouse mode) for mouse look.
extern bool mouse_look;
// Runtime options set through the mod API: 1 = walk forward, 2 = no
// direction; pad_dir >= 0 forces the left stick to a 12-bit angle.
extern s32 pad_forward;
extern s32 pad_dir;

// Stick deflection from a mouse velocity: 0 below 1, else pushed out by 30,
// clamped to -127..127.
int stick_from_mouse(float velocity);

// Builds port 0 from the script, keyboard, mouse and controller, and stores it
// in the host pad state read by the controller port. Aim mode is R2 held or
// the game's turret view (game_links.turret_view); in it, with
// `mouse_direct_aim`, the mouse and the script's mouse go to the game's
// direct aim (game_links.direct_aim) with the mouse and turret sensitivities.
void poll_pad();
// Raw port 0 before the mod direction overrides (active-high) and its sticks.
u16 pad_raw_buttons_get();
void pad_raw_sticks_get(u8 out[4]);

void input_reset();
