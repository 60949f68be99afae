// The host-built controller state that the controller emulation reads. The
// shell's input layer builds it from keyboard, mouse, the input script and
// game controllers; tests set it directly.
#pragma once
#include "runtime/core/types.h"

// What the controller emulation runs whenever the game polls a controller:
// the shell's poll_pad, connected by the machine's wiring from the shell's
// record (null on a machine without the shell, which reads the state as it
// stands).
extern void (*pad_poll_source)();
// Button word of port & 1, active-low (0xffff: nothing pressed).
u16 pad_buttons_get(int port);
// The four stick bytes of port & 1: right X, right Y, left X, left Y (0x80 centred).
void pad_sticks_get(int port, u8 out[4]);

void host_pad_set(int port, u16 buttons_active_low, const u8 sticks[4]);
// Nothing pressed, sticks centred, on both ports; no poll source.
void pad_input_reset();
