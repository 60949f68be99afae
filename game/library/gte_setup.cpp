/*
 * Loads the GTE control registers used for depth averaging, projection and fog, and precomputes
 * the attenuation terms of a light record. Control passes through gte_init first, because
 * coprocessor 2 has to be enabled before a control register can be written. gte_set_fog_range then
 * replaces the fog defaults through the two one-register setters. Quotients with a variable
 * divisor go through divide, so a zero divisor is logged and the routine still carries on with a
 * result.
 */
#include "game/library/interrupts.h"
#include "game/library/geometry.h"
#include "game/records/light_record.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"

namespace {
constexpr u32 cop2_usable = 0x40000000;

// A division as the game compiles it: a zero divisor reaches the break
// (logged) and the quotient is the processor's.
s32 divide(guest_context& ctx, s32 a, s32 b, u32 pc) {
    if (b == 0) guest_break(ctx, pc);
    return guest_sdiv(a, b).quot;
}
}  // namespace

GUEST_FUNCTION(0x800a8ce4, gte_init, () -> void) {
    charge(ctx, 20);
    gte_init_saved_ra.set(ctx, ctx.ra());
    call<firmware_exception_patch>(ctx);
    ctx.ra() = gte_init_saved_ra(ctx);
    // Without this bit in the status register, the coprocessor 2 writes below would raise an
    // exception.
    cop0_write(ctx, cop0_sr, cop0_read(ctx, cop0_sr) | cop2_usable);
    // The two factors give a quarter of the mean depth after the GTE's division by 4096: three
    // depths of 1200 give 341 * 3600 / 4096 = 299, four give 256 * 4800 / 4096 = 300.
    gte_write_control(ctx, gte_zsf3, 341);
    gte_write_control(ctx, gte_zsf4, 256);
    gte_write_control(ctx, gte_h, 1000);
    gte_write_control(ctx, gte_dqa, (u32)-4194);
    gte_write_control(ctx, gte_dqb, 0x1400000);
    gte_write_control(ctx, gte_ofx, 0);
    gte_write_control(ctx, gte_ofy, 0);
}

GUEST_FUNCTION(0x800af364, gte_set_fog_range, (s32 start, s32 end, s32 h) -> void) {
    charge(ctx, 40);
    const s32 range = end - start;
    // A short or reversed range leaves the previous fog registers in place.
    if (range < 100) return;
    const u32 pc = gte_set_fog_range::address;
    // With start 1000, end 2000 and h 500: q1 = -2000, q2 = 8192, q3 = -1024. DQB is then 8192 <<
    // 12 = 33554432, which makes the fog factor 0 at depth 1000 and 4096, full fog, at depth 2000.
    const s32 q1 = divide(ctx, -(start * end), range, pc);
    const s32 q2 = divide(ctx, end << 12, range, pc);
    const s32 q3 = divide(ctx, q1 << 8, h, pc);
    // DQA is a signed 16-bit register, so the slope is clamped to avoid wrapping to the other
    // sign.
    call<gte_set_dqa>(ctx, q3 < -32768 ? -32768 : (q3 > 32767 ? 32767 : q3));
    call<gte_set_dqb>(ctx, q2 << 12);
}

GUEST_FUNCTION(0x800b8380, gte_set_dqa, (u32 value) -> void) {
    charge(ctx, 3);
    gte_write_control(ctx, gte_dqa, value);
}

GUEST_FUNCTION(0x800b8390, gte_set_dqb, (u32 value) -> void) {
    charge(ctx, 3);
    gte_write_control(ctx, gte_dqb, value);
}

GUEST_FUNCTION(0x800a6324, attenuation_cone_init,
               (light_record light, u32 anchor, s16 near_distance, s16 far_distance, s16 cone_angle) -> void) {
    const s32 near = near_distance, far = far_distance;
    s32 angle = cone_angle;
    charge(ctx, 40);
    // Other kinds ignore cone_angle: 2048 halves to 1024, a quarter turn of 4096, whose cosine is
    // 0.
    if (light.kind() != light_record::cone) angle = 2048;
    const u32 pc = attenuation_cone_init::address;
    light.set_anchor(anchor);
    light.set_near_squared(near * near);
    light.set_far_squared(far * far);
    // Near 512 and far 1024 give 16777216 / 786432 = 21. Equal distances give a zero divisor, as
    // does a cosine of 4096 in the cone falloff below.
    light.set_distance_falloff(divide(ctx, 16777216, far * far - near * near, pc));
    const u32 half = (u32)guest_sdiv(angle, 2).quot & 0xfff;
    const s32 cosine = (s16)(sine_cosine_table(ctx, half) >> 16);
    light.set_cone_cosine(cosine);
    light.set_cone_falloff(divide(ctx, 16777216, 4096 - cosine, pc));
}
