// The host's game controller (SDL) as the console's pad: buttons, sticks,
// hot-plugging and rumble.
#pragma once
#include "runtime/core/types.h"

// Console stick byte from an SDL axis value (-32768..32767). SDL's Y axes
// point down, the console's as well (0 = up), so `y_axis` gives the same
// byte the console's pad reports for the same stick position.
u8 stick_from_sdl_axis(s16 value, bool y_axis);
// An SDL trigger (0..32767) as a digital L2/R2: pressed above 60 of 255.
bool trigger_pressed(s16 value);

// A snapshot of an SDL game controller.
struct controller_reading {
    bool buttons[21];  // indexed by SDL_GameControllerButton
    s16 axes[6];       // indexed by SDL_GameControllerAxis
};
// ORs the controller's buttons into `word` (active-high) and replaces the
// sticks (right X, right Y, left X, left Y).
void pad_apply_controller(const controller_reading& pad, u16& word, u8 sticks[4]);

// The open controller's state applied to `word` and `sticks`, and its rumble
// brought up to the motor bytes (0/0 stops it); false when no controller is
// open (nothing changes).
bool input_controller_poll(u16& word, u8 sticks[4], u8 small_motor, u8 large_motor);

// Controller hot-plug (SDL_CONTROLLERDEVICEADDED / REMOVED): the first
// attached pad is used.
void input_controller_added(int device_index);
void input_controller_removed(s32 instance_id);
// Opens the controllers already attached (window start).
void input_open_controllers();
// Motor bytes the controller port last asked for; re-sent to the pad before
// SDL's rumble duration runs out, 0/0 stops it.
void input_update_rumble(u8 small_motor, u8 large_motor, double now);

// Rumble is sent for this long and renewed halfway, so a pad whose driver
// honours the duration never stops while the game still asks for it.
constexpr u32 rumble_duration_ms = 1000;
constexpr double rumble_renew_s = 0.5;
// The motor bytes last sent to the pad, and when (seconds).
struct rumble_memory {
    u8 small = 0, large = 0;
    double sent_at = -1;
};
// What one poll sends: new motor bytes at once, the same running ones again
// once rumble_renew_s has passed, nothing otherwise. Left motor = large x 257,
// right motor = 65535 while the small one runs; a stop has duration 0.
struct rumble_send {
    bool send = false;
    u16 low = 0, high = 0;
    u32 duration_ms = 0;
};
rumble_send rumble_step(rumble_memory& m, u8 small_motor, u8 large_motor, double now);

// Closes the controller.
void input_controller_reset();
