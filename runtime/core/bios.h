// Emulation of the console firmware's A/B/C function vectors.
#pragma once
#include "runtime/core/context.h"

// vector is 0xa0, 0xb0 or 0xc0; the function number is the low byte of t1.
void bios_call(guest_context& ctx, u32 vector);

// The firmware's interrupt entry: run_events calls it when an interrupt is
// pending, unmasked and enabled in SR; it runs the game's interrupt handlers
// as guest code and returns.
void bios_irq_exception(guest_context& ctx);

// From `--bioslog`: at log level 2 or more, firmware calls are logged once the
// frame counter has passed this frame.
extern int bios_log_frame;
