// The host-built controller state that the controller emulation reads. The
// input layer (runtime/shell/input.cpp) builds it in poll_pad from keyboard,
// mouse, the input script and game controllers; tests set it directly.
#pragma once
#include "runtime/core/types.h"

// Builds the state of port 0 for this poll.
void poll_pad();

// What the controller emulation runs whenever the game polls a controller:
// poll_pad, set by the input layer's reset. Tests that set the state by hand
// with host_pad_set clear it so their state is read as it stands.
extern void (*pad_poll_source)();
// Button word of port & 1, active-low (0xffff: nothing pressed).
u16 pad_buttons_get(int port);
// The four stick bytes of port & 1: right X, right Y, left X, left Y (0x80 centred).
void pad_sticks_get(int port, u8 out[4]);

void host_pad_set(int port, u16 buttons_active_low, const u8 sticks[4]);
// Nothing pressed, sticks centred, on both ports.
void host_pad_reset();
