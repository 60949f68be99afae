// Calls between native code and guest code: where arguments five and up go,
// what a typed declaration does to the values passed and returned, and which
// argument types a call refuses.
#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/records/guest_record.h"
#include "runtime/core/guest_function.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace {
struct sample_pair : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, first, 0);
    GUEST_FIELD(s16, second, 4);
    using guest_record::guest_record;
};
struct other_record : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, word, 0);
    using guest_record::guest_record;
};

constexpr u32 native_seen = 0x80190100;       // where the native callee stores its arguments
constexpr u32 interpreted_seen = 0x80190000;  // where the interpreted callee stores them
constexpr u32 caller_sp = 0x801ff000;
}  // namespace

GUEST_DECLARE(0x800e6000, calls_native_seven, (u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g) -> u32);
GUEST_FUNCTION(0x800e6000, calls_native_seven, (u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g) -> u32) {
    const u32 values[] = {a, b, c, d, e, f, g};
    for (u32 i = 0; i < 7; ++i)
        guest_write32(ctx, native_seen + 4 * i, values[i]);
    return a + b + c + d + e + f + g;
}
GUEST_IMPORT(0x800e6000, calls_native_by_address5, (u32 a, u32 b, u32 c, u32 d, u32 e) -> u32, disc_code);
GUEST_IMPORT(0x800e6000, calls_native_by_address6, (u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) -> u32, disc_code);

// Machine code that stores a0-a3 in its home slots and all seven arguments at
// interpreted_seen, as compiled code reads them.
GUEST_IMPORT(0x800e6100, calls_interpreted5, (u32 a, u32 b, u32 c, u32 d, u32 e) -> void, disc_code);
GUEST_IMPORT(0x800e6100, calls_interpreted6, (u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) -> void, disc_code);
GUEST_IMPORT(0x800e6100, calls_interpreted7, (u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g) -> void, disc_code);

// A native body with no frame of its own that passes seven arguments on.
GUEST_DECLARE(0x800e6200, calls_relay, (u32 a, u32 b, u32 c, u32 d, u32 e) -> u32);
GUEST_FUNCTION(0x800e6200, calls_relay, (u32 a, u32 b, u32 c, u32 d, u32 e) -> u32) {
    return call<calls_native_seven>(ctx, a, b, c, d, e, 60, 70);
}

// Parameter and result types.
GUEST_DECLARE(0x800e6300, calls_typed, (sample_pair pair, s16 delta, u8 low) -> s16);
GUEST_FUNCTION(0x800e6300, calls_typed, (sample_pair pair, s16 delta, u8 low) -> s16) {
    pair.set_first(low);
    return (s16)(pair.second() + delta);
}
GUEST_DECLARE(0x800e6400, calls_record_result, (u32 base) -> sample_pair);
GUEST_FUNCTION(0x800e6400, calls_record_result, (u32 base) -> sample_pair) { return sample_pair(ctx, base + 8); }
GUEST_DECLARE(0x800e6500, calls_nothing, () -> void);
GUEST_FUNCTION(0x800e6500, calls_nothing, () -> void) {}
GUEST_DECLARE(0x800e6600, calls_sum_rest, (u32 count, guest_varargs rest) -> u32);
GUEST_FUNCTION(0x800e6600, calls_sum_rest, (u32 count, guest_varargs rest) -> u32) {
    u32 sum = 0;
    call<calls_nothing>(ctx);  // a0-a3 may change; the values stay
    ctx.a1() = ctx.a2() = ctx.a3() = 0xbad;
    for (u32 i = 0; i < count; ++i)
        sum = sum * 10 + rest.value(i);
    return sum;
}
GUEST_DECLARE(0x800e6700, calls_two_results, () -> guest_v0_v1);
GUEST_FUNCTION(0x800e6700, calls_two_results, () -> guest_v0_v1) { return {5, 6}; }

namespace {
void plant_caller_frame(guest_context& ctx) {
    ctx.sp() = caller_sp;
    for (u32 i = 0; i < 8; ++i)
        poke32(caller_sp + 16 + 4 * i, 0xc0ffee00 + i);
}

void expect_caller_frame_kept(const char* what) {
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(peek32(caller_sp + 16 + 4 * i), 0xc0ffee00 + i) << what << ", word " << i;
}

void expect_seen(u32 at, std::vector<u32> want, const char* what) {
    for (u32 i = 0; i < want.size(); ++i)
        EXPECT_EQ(peek32(at + 4 * i), want[i]) << what << ", argument " << i + 1;
}

void place_interpreted_callee() {
    place_words(0x800e6100, {
                                0x3c198019,  // lui t9, 0x8019
                                0xafa40000,  // sw a0, 0(sp)   (home slots)
                                0xafa50004,  // sw a1, 4(sp)
                                0xafa60008,  // sw a2, 8(sp)
                                0xafa7000c,  // sw a3, 12(sp)
                                0xaf240000,  // sw a0, 0(t9)
                                0xaf250004,  // sw a1, 4(t9)
                                0xaf260008,  // sw a2, 8(t9)
                                0xaf27000c,  // sw a3, 12(t9)
                                0x8fa80010,  // lw t0, 16(sp)
                                0x8fa90014,  // lw t1, 20(sp)
                                0x8faa0018,  // lw t2, 24(sp)
                                0xaf280010,  // sw t0, 16(t9)
                                0xaf290014,  // sw t1, 20(t9)
                                0xaf2a0018,  // sw t2, 24(t9)
                                0x03e00008,  // jr ra
                                0x00000000,  // nop
                            });
}
}  // namespace

// Arguments five and up go to an area the call opens below sp: the words
// above sp (the frame of whoever called the caller) stay as they were, for
// native and interpreted callees, by name and by address.
TEST(guest_calls, arguments_past_the_fourth_never_touch_the_callers_frame) {
    fresh_machine m;
    place_interpreted_callee();
    plant_caller_frame(m.ctx);

    EXPECT_EQ(call<calls_native_seven>(m.ctx, 1, 2, 3, 4, 5, 6, 7), 28u);
    expect_seen(native_seen, {1, 2, 3, 4, 5, 6, 7}, "native, seven");
    expect_caller_frame_kept("native, seven");
    EXPECT_EQ(call<calls_native_by_address5>(m.ctx, 1, 2, 3, 4, 50), 60u);
    expect_seen(native_seen, {1, 2, 3, 4, 50}, "native by address, five");
    expect_caller_frame_kept("native by address, five");
    EXPECT_EQ(call<calls_native_by_address6>(m.ctx, 1, 2, 3, 4, 5, 60), 75u);
    expect_caller_frame_kept("native by address, six");
    EXPECT_EQ(call_address(m.ctx, calls_native_seven::address, 7, 6, 5, 4, 3, 2, 1), 28u);
    expect_seen(native_seen, {7, 6, 5, 4, 3, 2, 1}, "call_address, seven");
    expect_caller_frame_kept("call_address, seven");

    call<calls_interpreted5>(m.ctx, 11, 12, 13, 14, 15);
    expect_seen(interpreted_seen, {11, 12, 13, 14, 15}, "interpreted, five");
    expect_caller_frame_kept("interpreted, five");
    call<calls_interpreted6>(m.ctx, 11, 12, 13, 14, 15, 16);
    expect_seen(interpreted_seen, {11, 12, 13, 14, 15, 16}, "interpreted, six");
    expect_caller_frame_kept("interpreted, six");
    call<calls_interpreted7>(m.ctx, 11, 12, 13, 14, 15, 16, 17);
    expect_seen(interpreted_seen, {11, 12, 13, 14, 15, 16, 17}, "interpreted, seven");
    expect_caller_frame_kept("interpreted, seven");

    // A native body without a frame passing seven arguments on.
    EXPECT_EQ(call<calls_relay>(m.ctx, 1, 2, 3, 4, 5), 145u);
    expect_seen(native_seen, {1, 2, 3, 4, 5, 60, 70}, "relay");
    expect_caller_frame_kept("relay");

    EXPECT_EQ(m.ctx.sp(), caller_sp);
    EXPECT_EQ(shadow_depth, 0u);
}

// Values are converted to the parameter's type as a compiled caller does,
// records arrive as views, results come back in their declared type.
TEST(guest_calls, typed_parameters_and_results) {
    fresh_machine m;
    m.ctx.sp() = caller_sp;
    sample_pair pair(m.ctx, 0x80190000);
    pair.set_second(100);
    // s16 from 0x1fff6: -10; u8 from 0x1234: 0x34.
    EXPECT_EQ(call<calls_typed>(m.ctx, pair, 0x1fff6, 0x1234), 90);
    EXPECT_EQ(pair.first(), 0x34u);
    pair.set_second(-200);
    EXPECT_EQ(call<calls_typed>(m.ctx, pair.at, 0, 0), -200);
    EXPECT_EQ(m.ctx.v0(), 0xffffff38u) << "a negative s16 result is sign-extended in v0";

    sample_pair got = call<calls_record_result>(m.ctx, 0x80190000);
    EXPECT_EQ(got.at, 0x80190008u);

    m.ctx.v0() = 0x1234;
    call<calls_nothing>(m.ctx);
    EXPECT_EQ(m.ctx.v0(), 0x1234u) << "a void body leaves v0 alone";

    // Further values: registers first, then the argument area, whatever the
    // body does to a0-a3 on the way.
    EXPECT_EQ(call<calls_sum_rest>(m.ctx, 6, 1, 2, 3, 4, 5, 6), 123456u);
    EXPECT_EQ(call<calls_sum_rest>(m.ctx, 0), 0u);

    guest_v0_v1 two = call<calls_two_results>(m.ctx);
    EXPECT_EQ(two.v0, 5u);
    EXPECT_EQ(two.v1, 6u);
    EXPECT_EQ(m.ctx.sp(), caller_sp);
}

namespace {
template <class F, class... A>
concept callable_with = requires(guest_context& ctx, A... args) { call<F>(ctx, args...); };

// Counts and types are part of the declaration.
static_assert(callable_with<heap_alloc, u32, u32>);
static_assert(callable_with<heap_alloc, s16, u8>);
static_assert(!callable_with<heap_alloc, u32>);
static_assert(!callable_with<heap_alloc, u32, u32, u32>);
static_assert(!callable_with<heap_alloc, double, u32>, "no floating point");
static_assert(!callable_with<heap_alloc, u64, u32>, "no 64-bit values");
static_assert(!callable_with<heap_alloc, std::size_t, u32>, "no 64-bit values");
static_assert(!callable_with<heap_alloc, const char*, u32>, "no host pointers");
static_assert(callable_with<heap_alloc, sample_pair, u32>, "a record passes its address");
static_assert(callable_with<calls_typed, sample_pair, s32, s32>);
static_assert(callable_with<calls_typed, u32, s32, s32>, "an address for a record");
static_assert(!callable_with<calls_typed, other_record, s32, s32>, "a record of another type");
static_assert(callable_with<calls_sum_rest, u32>);
static_assert(callable_with<calls_sum_rest, u32, u32, s16, sample_pair>);
static_assert(!callable_with<calls_sum_rest>);
static_assert(!callable_with<calls_sum_rest, u32, double>);
static_assert(std::is_same_v<decltype(call<calls_record_result>(std::declval<guest_context&>(), 0u)), sample_pair>);
static_assert(std::is_void_v<decltype(call<calls_nothing>(std::declval<guest_context&>()))>);
}  // namespace
