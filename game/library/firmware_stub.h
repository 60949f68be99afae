// The stub the game links for each firmware function it calls: t2 = the
// vector (0xa0, 0xb0 or 0xc0), t1 = the function number, and a jump to the
// vector. The arguments pass untouched in their registers and the firmware's
// answer returns straight to the stub's caller; no other register changes.
#pragma once
#include "runtime/core/guest_function.h"

// The jump itself; returns the firmware's v0.
u32 firmware_jump(guest_context& ctx, u32 vector, u32 number);

// A stub without a result leaves the firmware's v0 as it is; one with a
// result returns it as the declared type.
#define FIRMWARE_STUB(addr, name, sig, vector, number) \
    GUEST_FUNCTION(addr, name, sig) { firmware_jump(ctx, vector, number); }
#define FIRMWARE_STUB_RESULT(addr, name, sig, vector, number) \
    GUEST_FUNCTION(addr, name, sig) { return firmware_jump(ctx, vector, number); }
