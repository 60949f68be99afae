// The self-check against test-only native functions whose "disc code" is the
// self_check guest program's routines (tests/guest/self_check.S), each written
// from the same one-line description as the body here; a few differ on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/library/vblank.h"
#include "game/main/hooks/game_hooks.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/fibre.h"
#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/guest_function.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_wait.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/memory.h"
#include "runtime/firmware/firmware.h"
#include "runtime/graphics/gpu.h"
#include "runtime/machine/self_check.h"
#include "runtime/shell/settings.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"
#include "tests/support/guest_stub.h"
#include "tests/support/recording_backend.h"

// Stores a + 2b at the word `out`, returns a - b.
GUEST_DECLARE(0x800e7000, sc_mix, (u32 a, u32 b, u32 out) -> u32);
GUEST_FUNCTION(0x800e7000, sc_mix, (u32 a, u32 b, u32 out) -> u32) {
    guest_write32(ctx, out, a + 2 * b);
    return a - b;
}
// sc_mix(a, b, out) plus the word it stored.
GUEST_DECLARE(0x800e7100, sc_nested, (u32 a, u32 b, u32 out) -> u32);
GUEST_FUNCTION(0x800e7100, sc_nested, (u32 a, u32 b, u32 out) -> u32) {
    const u32 d = call<sc_mix>(ctx, a, b, out);
    return d + guest_read32(ctx, out);
}
// Stores value's low byte at out + 2.
GUEST_DECLARE(0x800e7200, sc_byte_store, (u32 out, u32 value) -> void);
GUEST_FUNCTION(0x800e7200, sc_byte_store, (u32 out, u32 value) -> void) { guest_write8(ctx, out + 2, value); }
// Returns a << 4.
GUEST_DECLARE(0x800e7300, sc_shift, (u32 a) -> u32);
GUEST_FUNCTION(0x800e7300, sc_shift, (u32 a) -> u32) { return a << 4; }
// v0 = a + 1, v1 = a + 2.
GUEST_DECLARE(0x800e7400, sc_pair, (u32 a) -> guest_v0_v1);
GUEST_FUNCTION(0x800e7400, sc_pair, (u32 a) -> guest_v0_v1) { return {a + 1, a + 2}; }
// GP1 display start 05000000 | y << 10 | x, then GP1 03000000.
GUEST_DECLARE(0x800e7500, sc_display_start, (u32 x, u32 y) -> void);
GUEST_FUNCTION(0x800e7500, sc_display_start, (u32 x, u32 y) -> void) {
    guest_write32(ctx, 0x1f801814, 0x05000000 | y << 10 | x);
    guest_write32(ctx, 0x1f801814, 0x03000000);
}
// Root counter 1's target = value, then its mode = 8.
GUEST_DECLARE(0x800e7600, sc_timer_target, (u32 value) -> void);
GUEST_FUNCTION(0x800e7600, sc_timer_target, (u32 value) -> void) {
    guest_write32(ctx, 0x1f801118, value);
    guest_write32(ctx, 0x1f801114, 8);
}
// Hands the running guest thread back to the one that started it.
GUEST_DECLARE(0x800e7f00, sc_switch_out, () -> void);
GUEST_FUNCTION(0x800e7f00, sc_switch_out, () -> void) { fibre_switch_to(fibre_parent(fibre_at(fibre_current()))); }
// Hands the thread back once, then returns 7.
GUEST_DECLARE(0x800e7700, sc_yield, () -> u32);
GUEST_FUNCTION(0x800e7700, sc_yield, () -> u32) {
    call<sc_switch_out>(ctx);
    return 7;
}
// Waits until the word at `flag` is not zero, returns it.
GUEST_DECLARE(0x800e7800, sc_wait_flag, (u32 flag) -> u32);
GUEST_FUNCTION(0x800e7800, sc_wait_flag, (u32 flag) -> u32) {
    spin_wait(ctx, 4, (s64)1 << 40, [flag](guest_context& c) { return guest_read32(c, flag) != 0; });
    return guest_read32(ctx, flag);
}
// Returns 2a.
GUEST_DECLARE(0x800e7900, sc_fault, (u32 a) -> u32);
GUEST_FUNCTION(0x800e7900, sc_fault, (u32 a) -> u32) { return 2 * a; }
// Spends 450000 cycles, then returns the word at `word`.
GUEST_DECLARE(0x800e7a00, sc_held_events, (u32 word) -> u32);
GUEST_FUNCTION(0x800e7a00, sc_held_events, (u32 word) -> u32) {
    charge(ctx, 450000);
    return guest_read32(ctx, word);
}
// a into the geometry coprocessor's IR1 (data register 9).
GUEST_DECLARE(0x800e7b00, sc_gte_ir1, (u32 a) -> void);
GUEST_FUNCTION(0x800e7b00, sc_gte_ir1, (u32 a) -> void) { gte_write_data(ctx, 9, a); }
// Firmware function B(number) with a, b and c; returns its result.
GUEST_DECLARE(0x800e7c00, sc_firmware_b, (u32 a, u32 b, u32 c, u32 number) -> s32);
GUEST_FUNCTION(0x800e7c00, sc_firmware_b, (u32 a, u32 b, u32 c, u32 number) -> s32) {
    ctx.r[reg_t1] = number;
    return (s32)call_address(ctx, 0xb0, a, b, c);
}
// Returns 5.
GUEST_DECLARE(0x800e7d00, sc_unbalanced, () -> u32);
GUEST_FUNCTION(0x800e7d00, sc_unbalanced, () -> u32) { return 5; }
// Ends the interrupt with ReturnFromException, B(17h).
GUEST_DECLARE(0x800e7e00, sc_rfe, () -> void);
GUEST_FUNCTION(0x800e7e00, sc_rfe, () -> void) {
    ctx.r[reg_t1] = 0x17;
    call_address(ctx, 0xb0);
}
// GP1 display start at (x, 0).
GUEST_DECLARE(0x800e8000, sc_display_x, (u32 x) -> void);
GUEST_FUNCTION(0x800e8000, sc_display_x, (u32 x) -> void) { guest_write32(ctx, 0x1f801814, 0x05000000 | x); }
// Starts a guest thread for `key` that runs sc_shift.
GUEST_DECLARE(0x800e7f10, sc_start_thread, (u32 key) -> void);
GUEST_FUNCTION(0x800e7f10, sc_start_thread, (u32 key) -> void) { fibre_new(key, sc_shift::address); }
// Starts a guest thread for `key` (sc_start_thread), returns 3.
GUEST_DECLARE(0x800e8100, sc_spawn, (u32 key) -> u32);
GUEST_FUNCTION(0x800e8100, sc_spawn, (u32 key) -> u32) {
    call<sc_start_thread>(ctx, key);
    return 3;
}
// Stores value's low byte at 1f800010, the scratchpad's draw state.
GUEST_DECLARE(0x800e8200, sc_scratch_mark, (u32 value) -> void);
GUEST_FUNCTION(0x800e8200, sc_scratch_mark, (u32 value) -> void) { guest_write8(ctx, 0x1f800010, value); }
// Stores value's low byte 32 KB below sp.
GUEST_DECLARE(0x800e8300, sc_below_stack, (u32 value) -> void);
GUEST_FUNCTION(0x800e8300, sc_below_stack, (u32 value) -> void) { guest_write8(ctx, ctx.sp() - 0x8000, value); }
// Stores value's low byte 16 bytes above sp and 9 below it.
GUEST_DECLARE(0x800e8400, sc_stack_edges, (u32 value) -> void);
GUEST_FUNCTION(0x800e8400, sc_stack_edges, (u32 value) -> void) {
    guest_write8(ctx, ctx.sp() + 16, value);
    guest_write8(ctx, ctx.sp() - 9, value);
}
// Returns a + 1, kept on the way in a guest frame of its own.
GUEST_DECLARE(0x800e8500, sc_local, (u32 a) -> u32);
GUEST_FUNCTION(0x800e8500, sc_local, (u32 a) -> u32) {
    guest_frame frame(ctx, 64);
    guest_write32(ctx, frame.base() + 16, a + 1);
    return guest_read32(ctx, frame.base() + 16);
}
// Returns a + 0xaa from sc_sum6 (the disc's code only, at 800e8600) with
// six arguments, the last two on the stack.
GUEST_DECLARE(0x800e8700, sc_six, (u32 a) -> u32);
GUEST_FUNCTION(0x800e8700, sc_six, (u32 a) -> u32) {
    return call_address(ctx, 0x800e8600, a, 0x11u, 0x22u, 0x33u, 0x1fu, 0x25u);
}
// Returns VZ0 (data register 1).
GUEST_DECLARE(0x800e8800, sc_gte_z, () -> u32);
GUEST_FUNCTION(0x800e8800, sc_gte_z, () -> u32) { return gte_read_data(ctx, gte_vz0); }
// Returns a + 3.
GUEST_DECLARE(0x800e8900, sc_sp_aside, (u32 a) -> u32);
GUEST_FUNCTION(0x800e8900, sc_sp_aside, (u32 a) -> u32) { return a + 3; }
// Returns a + 4.
GUEST_DECLARE(0x800e8a00, sc_sp_load, (u32 a) -> u32);
GUEST_FUNCTION(0x800e8a00, sc_sp_load, (u32 a) -> u32) { return a + 4; }
// Returns a.
GUEST_DECLARE(0x800e8b00, sc_home, (u32 a) -> u32);
GUEST_FUNCTION(0x800e8b00, sc_home, (u32 a) -> u32) { return a; }
// At offset 0x20 of the image at 80150000: a ^ 5a5a.
u32 overlay_base_self_check_image;
GUEST_OVERLAY_DECLARE(self_check_image, 0x20, sc_overlay_twist, (u32 a) -> u32);
GUEST_OVERLAY_FUNCTION(self_check_image, 0x20, sc_overlay_twist, (u32 a) -> u32) { return a ^ 0x5a5a; }

namespace {

constexpr u32 image_start = 0x80150000;
constexpr u32 work = 0x80100000;

struct self_check_machine : ::testing::Test {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    std::vector<u32> results;

    // The program's routines in place, the check on for `calls` calls, and
    // guest_main's own two calls made.
    void start(int calls) {
        ASSERT_TRUE(coroutine_stacks_init());
        ASSERT_TRUE(guest_program_load(ctx, "self_check", game_bodies::native));
        synthetic_overlay_load("self_check_image", &overlay_base_self_check_image, image_start, 0x100);
        self_check_calls = calls;
        self_check_start();
        ASSERT_TRUE(self_check_running());
        call_guest_native(ctx, ctx.pc);
        for (u32 i = 0; i < guest_read32(ctx, guest_result_count_address); ++i)
            results.push_back(guest_read32(ctx, guest_results_address + 4 * i));
    }
    void TearDown() override { self_check_reset(); }
};

void guest_write_text(u32 at, const char* text) {
    for (u32 i = 0;; ++i) {
        guest_write8(guest_cpu, at + i, (u8)text[i]);
        if (!text[i]) break;
    }
}

const self_check_row* row_named(const char* name) {
    for (const self_check_row* r : self_check_rows())
        if (std::string(r->record->name) == name) return r;
    return nullptr;
}

struct counts {
    u32 checked, matched, differed, not_compared;
    bool operator==(const counts&) const = default;
};
counts counts_of(const char* name) {
    const self_check_row* r = row_named(name);
    return r ? counts{r->checked, r->matched, r->differed, r->not_compared} : counts{0, 0, 0, 0};
}
std::ostream& operator<<(std::ostream& o, const counts& c) {
    return o << "checked " << c.checked << " matched " << c.matched << " differ " << c.differed << " not compared "
             << c.not_compared;
}

u32 reason_count(const char* name, self_check_reason reason) {
    const self_check_row* r = row_named(name);
    return r ? r->reasons[(int)reason] : 0;
}

}  // namespace

// Routines that keep to their description match, called from guest code and
// from native code, in the main executable and in an overlay; a call made
// inside a checked run is not checked itself; the native run is the one the
// machine goes on with; the report says all of it, and the log sums it up.
TEST_F(self_check_machine, matching_routines_match_and_the_report_lists_them) {
    start(3);
    // From the descriptions: 5 - 7, (3 - 4) + (3 + 8), and the stored 5 + 14 and 3 + 8.
    EXPECT_EQ(results, (std::vector<u32>{(u32)-2, 10, 19, 11}));
    EXPECT_EQ(call<sc_mix>(ctx, 9, 1, work), 8u);
    EXPECT_EQ(guest_read32(ctx, work), 11u);
    call<sc_display_start>(ctx, 16, 8);
    EXPECT_EQ(gpu.display_x, 16);
    EXPECT_EQ(gpu.display_y, 8);
    EXPECT_EQ(call_address(ctx, image_start + 0x20, 0x1234), 0x1234u ^ 0x5a5au);

    EXPECT_EQ(counts_of("sc_mix"), (counts{2, 2, 0, 0}));  // once from guest_main, once here; not inside sc_nested
    EXPECT_EQ(counts_of("sc_nested"), (counts{1, 1, 0, 0}));
    EXPECT_EQ(counts_of("sc_display_start"), (counts{1, 1, 0, 0}));
    EXPECT_EQ(counts_of("sc_overlay_twist"), (counts{1, 1, 0, 0}));

    self_check_finish();
    const std::string report = m.read_file(self_check_report_name);
    EXPECT_NE(report.find("800e7000 sc_mix: checked 2, matched 2, differ 0, not compared 0\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("80150020 sc_overlay_twist (self_check_image+20): checked 1, matched 1, differ 0, "
                          "not compared 0\n"),
              std::string::npos)
        << report;
    const std::string summary = "self check (first 3 calls of each native function): 4 functions, 5 calls checked, "
                                "5 matched, 0 differ (0 functions), 0 not compared";
    EXPECT_NE(report.find(summary + "\n"), std::string::npos) << report;
    EXPECT_NE(m.read_file("qel.log").find(summary + "; report in self_check.txt\n"), std::string::npos);
}

// A count of 1 checks each function's first call alone: sc_mix's second
// call runs unchecked.
TEST_F(self_check_machine, a_count_of_1_checks_the_first_call_alone) {
    start(1);
    EXPECT_EQ(call<sc_mix>(ctx, 9, 1, work), 8u);
    EXPECT_EQ(counts_of("sc_mix"), (counts{1, 1, 0, 0}));
}

// Each deliberate difference is named with both values: a register (a saved
// one, v1 of a two-word result), a RAM byte, the order of device writes; v0
// of a void function is no difference. The game goes on with the native run.
TEST_F(self_check_machine, a_routine_that_differs_is_named_with_its_first_difference) {
    start(3);
    ctx.r[reg_s0 + 1] = 0x1111;
    call<sc_shift>(ctx, 3);
    call<sc_pair>(ctx, 10);
    call<sc_byte_store>(ctx, work + 0x10, 0x34);
    call<sc_timer_target>(ctx, 0x1234);
    call<sc_gte_ir1>(ctx, 0x123);
    EXPECT_EQ(ctx.r[reg_s0 + 1], 0x1111u);
    EXPECT_EQ(gte_read_data(ctx, 9), 0x123u);
    EXPECT_EQ(guest_read8(ctx, work + 0x12), 0x34u);
    EXPECT_EQ(guest_read16(ctx, 0x1f801118), 0x1234u);

    struct case_ {
        const char* name;
        const char* what;
        const char* disc;
        const char* native;
    };
    const case_ cases[] = {
        {"sc_shift", "s1", "00000030", "00001111"},
        {"sc_pair", "v1", "0000000d", "0000000c"},
        {"sc_byte_store", "RAM 80100012", "35", "34"},
        {"sc_timer_target", "device write 1", "1f801114 = 00000008", "1f801118 = 00001234"},
        {"sc_gte_ir1", "GTE data 9", "00000000", "00000123"},
    };
    for (const case_& c : cases) {
        const self_check_row* r = row_named(c.name);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(counts_of(c.name), (counts{1, 0, 1, 0})) << c.name;
        ASSERT_TRUE(r->has_difference) << c.name;
        EXPECT_EQ(r->first.what, c.what) << c.name;
        EXPECT_EQ(r->first.disc, c.disc) << c.name;
        EXPECT_EQ(r->first.native, c.native) << c.name;
    }
    const std::string report = self_check_report_text();
    EXPECT_NE(report.find("800e7200 sc_byte_store: checked 1, matched 0, differ 1, not compared 0; first difference: "
                          "RAM 80100012: disc 35, native 34, frame 0, called from "),
              std::string::npos)
        << report;
    // The functions that differ come before those that match.
    EXPECT_LT(report.find("sc_timer_target"), report.find("sc_mix"));
}

// A call whose thread yields is not compared; the native run yields for real
// and comes back to its caller when the thread is resumed.
TEST_F(self_check_machine, a_call_that_yields_is_not_compared_and_resumes) {
    start(3);
    fibre& thread = fibre_new(0x80120000, sc_yield::address);
    thread.parent = 0;
    fibre_switch_to(thread);
    EXPECT_EQ(counts_of("sc_yield"), (counts{1, 0, 0, 1}));
    EXPECT_EQ(reason_count("sc_yield", self_check_reason::yields), 1u);
    EXPECT_NE(thread.state, (u32)fibre_finished);
    thread.parent = 0;
    fibre_switch_to(thread);
    EXPECT_EQ(thread.state, (u32)fibre_finished);
    EXPECT_EQ(ctx.v0(), 7u);
    EXPECT_EQ(counts_of("sc_switch_out"), (counts{0, 0, 0, 0}));  // only ever called inside the check
    EXPECT_NE(self_check_report_text().find("not compared 1 (yields 1)"), std::string::npos);
}

// A call that starts a guest thread is not compared, and the thread is
// started once: by the native run.
TEST_F(self_check_machine, a_call_that_starts_a_thread_is_not_compared_and_starts_it_once) {
    start(3);
    EXPECT_EQ(call<sc_spawn>(ctx, 0x80120040), 3u);
    EXPECT_EQ(fibres_alive(), 2);
    EXPECT_EQ(counts_of("sc_spawn"), (counts{1, 0, 0, 1}));
    EXPECT_EQ(reason_count("sc_spawn", self_check_reason::threads), 1u);
}

// VRAM goes back into the renderer only when the guest's run changed it: a
// call that leaves the GPU alone uploads nothing, one whose guest code drew
// finds its drawing gone again (the native run drew nothing).
TEST_F(self_check_machine, vram_is_put_back_only_when_the_guests_run_changed_it) {
    start(3);
    recording_backend::clear();
    recording_backend::draw_too = true;
    gpu_set_backend(recording_backend::table());
    u16 before = 0, after = 0;
    ASSERT_TRUE(gpu_backend->download_rect(0, 0, 1, 1, &before));
    call<sc_mix>(ctx, 1, 2, work);
    EXPECT_TRUE(recording_backend::of("upload").empty());
    call<sc_display_x>(ctx, 0x40);
    EXPECT_EQ(recording_backend::of("fill").size(), 1u);    // the guest's run
    EXPECT_EQ(recording_backend::of("upload").size(), 1u);  // and VRAM put back after it
    ASSERT_TRUE(gpu_backend->download_rect(0, 0, 1, 1, &after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(gpu.display_x, 0x40);
    const self_check_row* r = row_named("sc_display_x");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->first.what, "device write 1");
    EXPECT_EQ(r->first.disc, "1f801810 = 020000ff");
    EXPECT_EQ(r->first.native, "1f801814 = 05000040");
    gpu_set_backend(nullptr);
}

namespace {
u32 flag_word;
void raise_flag(int, s64) { guest_write32(guest_cpu, flag_word, 0x77); }
}  // namespace

// A wait for an event and a fault are not compared; the native run then goes
// on with events as usual, and the fault of the guest's code ends nothing.
TEST_F(self_check_machine, waits_and_faults_are_not_compared_and_the_game_goes_on) {
    start(3);
    flag_word = work + 0x40;
    event_schedule(slot_dma_mdec, 5000, raise_flag);
    EXPECT_EQ(call<sc_wait_flag>(ctx, flag_word), 0x77u);
    EXPECT_EQ(counts_of("sc_wait_flag"), (counts{1, 0, 0, 1}));
    EXPECT_EQ(reason_count("sc_wait_flag", self_check_reason::waits), 1u);

    EXPECT_EQ(call<sc_fault>(ctx, 21), 42u);
    EXPECT_EQ(counts_of("sc_fault"), (counts{1, 0, 0, 1}));
    EXPECT_EQ(reason_count("sc_fault", self_check_reason::faults), 1u);
    EXPECT_EQ(row_named("sc_fault")->first_fault, "call to bad address 1f000000");
    EXPECT_NE(self_check_report_text().find("; first fault: call to bad address 1f000000\n"), std::string::npos);

    const u32 sp = ctx.sp();
    EXPECT_EQ(call<sc_unbalanced>(ctx), 5u);
    EXPECT_EQ(ctx.sp(), sp);
    EXPECT_EQ(counts_of("sc_unbalanced"), (counts{1, 0, 0, 1}));
    EXPECT_EQ(reason_count("sc_unbalanced", self_check_reason::no_return), 1u);
}

// The memory card's file lies outside the machine's state: a call that
// would store it is not run from the guest's code (so the native run's
// create finds no file made before it); console output is no such store.
TEST_F(self_check_machine, memory_card_stores_are_not_compared_and_happen_once) {
    start(3);
    guest_write_text(work + 0x100, "bu00:BASCUS-00000SELF");
    const s32 fd = call<sc_firmware_b>(ctx, work + 0x100, 0x200 | 1 << 16, 0, 0x32);  // open, creating
    EXPECT_GE(fd, 0);
    EXPECT_EQ(counts_of("sc_firmware_b"), (counts{1, 0, 0, 1}));
    EXPECT_EQ(reason_count("sc_firmware_b", self_check_reason::memory_card), 1u);
    EXPECT_TRUE(std::filesystem::exists(m.folder / "saves" / "card1.mcd"));
    guest_write_text(work + 0x200, "checked");
    EXPECT_EQ(call<sc_firmware_b>(ctx, 1, work + 0x200, 7, 0x35), 7);  // write to the console
    EXPECT_EQ(counts_of("sc_firmware_b"), (counts{2, 1, 0, 1}));
}

// ReturnFromException leaves the interrupt past the checked call (its native
// frames are unwound): the call is not compared, the check is over and the
// next one works as before.
TEST_F(self_check_machine, return_from_exception_ends_the_check_with_the_interrupt) {
    start(3);
    const u32 buffer = work + 0x300;  // the interrupt hook's registers: ra, sp, fp, s0-s7, gp
    guest_write32(ctx, buffer, sc_rfe::address);
    guest_write32(ctx, buffer + 4, 0x801f0000);
    firmware.interrupt_hook = buffer;
    const u32 sp = ctx.sp();
    interrupt_entry(ctx);
    EXPECT_EQ(ctx.sp(), sp);
    EXPECT_EQ(counts_of("sc_rfe"), (counts{1, 0, 0, 1}));
    EXPECT_EQ(reason_count("sc_rfe", self_check_reason::no_return), 1u);
    EXPECT_EQ(event_guard, 0);
    EXPECT_EQ(call<sc_mix>(ctx, 2, 2, work), 0u);
    EXPECT_EQ(counts_of("sc_mix"), (counts{2, 2, 0, 0}));
}

namespace {
int event_runs;
u32 event_word;
void count_event(int, s64) {
    ++event_runs;
    guest_write32(guest_cpu, event_word, guest_read32(guest_cpu, event_word) + 1);
}
}  // namespace

// An event that comes due during a checked call runs once, after both runs:
// neither sees it, so they match.
TEST_F(self_check_machine, events_wait_until_both_runs_are_done) {
    start(3);
    event_runs = 0;
    event_word = work + 0x80;
    event_schedule(slot_dma_mdec, 1000, count_event);
    EXPECT_EQ(call<sc_held_events>(ctx, event_word), 0u);
    EXPECT_EQ(event_runs, 0);
    EXPECT_EQ(counts_of("sc_held_events"), (counts{1, 1, 0, 0}));
    charge(ctx, 1);
    EXPECT_EQ(event_runs, 1);
    EXPECT_EQ(guest_read32(ctx, event_word), 1u);
}

namespace {
// Where the game's per-frame drawing moves the stack: the top of the scratchpad.
constexpr u32 scratchpad_stack = 0x1f8003ec;
std::string ram_text(u32 address) {
    char text[32];
    std::snprintf(text, sizeof text, "RAM %08x", 0x80000000u | (address & 0x1fffff));
    return text;
}
}  // namespace

// Every byte outside the stack the two runs used is compared: with the stack
// on the scratchpad, a wrong byte in its draw state; with the stack in RAM,
// one 32 KB below sp; and at the edges of the stack a run used, a byte just
// below the lowest sp it reached and one of the caller's frame just past its
// argument home words (the routine's own frame and the home words are left
// out, so two bytes differ).
TEST_F(self_check_machine, a_wrong_byte_outside_the_stack_the_runs_used_is_named) {
    start(3);
    const u32 ram_sp = ctx.sp();
    ctx.sp() = scratchpad_stack;
    call<sc_scratch_mark>(ctx, 0x34);
    ctx.sp() = ram_sp;
    call<sc_below_stack>(ctx, 0x56);
    const u32 inner_sp = ram_sp - 0x1000;  // a caller's frame above it lies in RAM
    ctx.sp() = inner_sp;
    call<sc_stack_edges>(ctx, 0x78);
    ctx.sp() = ram_sp;
    EXPECT_EQ(guest_read8(ctx, 0x1f800010), 0x34u);
    EXPECT_EQ(guest_read8(ctx, ram_sp - 0x8000), 0x56u);
    EXPECT_EQ(guest_read8(ctx, inner_sp - 9), 0x78u);
    EXPECT_EQ(guest_read8(ctx, inner_sp + 16), 0x78u);

    struct case_ {
        const char* name;
        std::string what;
        const char* disc;
        const char* native;
    };
    const case_ cases[] = {
        {"sc_scratch_mark", "scratchpad 1f800010", "35", "34"},
        {"sc_below_stack", ram_text(ram_sp - 0x8000), "57", "56"},
        {"sc_stack_edges", ram_text(inner_sp - 9) + " (2 bytes differ)", "79", "78"},
    };
    for (const case_& c : cases) {
        const self_check_row* r = row_named(c.name);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(counts_of(c.name), (counts{1, 0, 1, 0})) << c.name;
        EXPECT_EQ(r->first.what, c.what) << c.name;
        EXPECT_EQ(r->first.disc, c.disc) << c.name;
        EXPECT_EQ(r->first.native, c.native) << c.name;
    }
}

// The stack either run used is left out wherever sp went: the guest code's
// frames on a scratchpad stack (sc_nested's, sc_mix's with its argument in
// the caller's home word; from below the stack's usual top and from the
// scratchpad's very end, and likewise from RAM's end), the home word of a
// routine that never moves sp, frames made by ADDU or by a load of sp (a
// moment's sp outside any memory is no stack), a native body's guest frame
// below anything the guest's code used, and the arguments a native body
// passes on the stack.
TEST_F(self_check_machine, the_stack_either_run_used_is_left_out) {
    start(4);
    const u32 ram_sp = ctx.sp();
    for (u32 top : {scratchpad_stack, 0x1f800400u, 0x80200000u}) {
        ctx.sp() = top;
        EXPECT_EQ(call<sc_nested>(ctx, 3, 4, work), 10u);
        EXPECT_EQ(ctx.sp(), top);
    }
    ctx.sp() = scratchpad_stack;
    EXPECT_EQ(call<sc_mix>(ctx, 9, 1, work), 8u);
    ctx.sp() = ram_sp;
    EXPECT_EQ(call<sc_home>(ctx, 5), 5u);
    EXPECT_EQ(call<sc_sp_aside>(ctx, 5), 8u);
    EXPECT_EQ(call<sc_sp_load>(ctx, 5), 9u);
    EXPECT_EQ(call<sc_local>(ctx, 5), 6u);
    EXPECT_EQ(call<sc_six>(ctx, 5), 0xafu);
    EXPECT_EQ(ctx.sp(), ram_sp);
    EXPECT_EQ(counts_of("sc_nested"), (counts{4, 4, 0, 0}));  // guest_main's call and these three
    for (const char* name : {"sc_home", "sc_sp_aside", "sc_sp_load", "sc_local", "sc_six"})
        EXPECT_EQ(counts_of(name), (counts{1, 1, 0, 0})) << name;
    EXPECT_EQ(counts_of("sc_mix"), (counts{2, 2, 0, 0}));
}

// What the save state's sections leave out is put back whole after the
// guest's run: the geometry coprocessor's additions (a projected vertex
// recorded, the last projection distance) and the event state (the wake a
// drawing GPU asks for). Each call's guest code changes them (as run on its
// own below), its native body does not.
TEST_F(self_check_machine, the_records_beside_the_sections_are_put_back_whole) {
    start(3);
    gte_write_control(ctx, gte_h, 340);
    gte_write_control(ctx, gte_trz, 1000);
    gte_write_data(ctx, gte_vz0, 0x55);
    gte_recording = 1;
    const auto gte_before = std::make_unique<gte_host_state>(gte_host);
    const event_state events_before = events;
    EXPECT_EQ(call<sc_gte_z>(ctx), 0x55u);
    call<sc_display_x>(ctx, 0x40);
    EXPECT_TRUE(gte_host == *gte_before);
    EXPECT_TRUE(events == events_before);
    EXPECT_EQ(counts_of("sc_gte_z"), (counts{1, 0, 1, 0}));

    ctx.r[reg_ra] = native_return_address;
    interpret(ctx, sc_gte_z::address);
    EXPECT_FALSE(gte_host == *gte_before);
    EXPECT_EQ(gte_last_projection_distance, 340.0f);
    ctx.r[reg_a0] = 0x40;
    interpret(ctx, sc_display_x::address);
    EXPECT_FALSE(events == events_before);
}

namespace {
int hook_runs;
void counting_hook(guest_context& ctx, guest_body body) {
    ++hook_runs;
    body(ctx);
}
void twice_hook(guest_context& ctx, guest_body body) {
    ++hook_runs;
    body(ctx);
    body(ctx);
}
// Calls sc_mix first, as a hook that asks the game something does.
void asking_hook(guest_context& ctx, guest_body body) {
    ++hook_runs;
    const u32 a = ctx.a0();
    call<sc_mix>(ctx, 1, 1, work);
    ctx.a0() = a;
    body(ctx);
}
// On a guest thread, hands the thread back before it runs the body.
void yielding_hook(guest_context& ctx, guest_body body) {
    ++hook_runs;
    if (fibre_current() != 0) fibre_switch_to(fibre_parent(fibre_at(fibre_current())));
    body(ctx);
}
int safe_points;
}  // namespace

// A function with a hook keeps it: the hook runs once a call and the check
// takes the body's place where the hook runs it (once, however often it
// runs the body); calls inside the runs take their bodies without hooks;
// only the first N calls are checked. A hook that never runs the body (the
// vertical-blank wait's) leaves the call unchecked and does its own work,
// the safe point where states are saved and loaded, at every call.
TEST_F(self_check_machine, hooks_run_and_the_check_takes_the_place_of_the_body) {
    start(2);  // guest_main's calls of sc_mix and sc_nested are the first
    hook_runs = 0;
    ASSERT_TRUE(hook_set(sc_mix::address, counting_hook));
    EXPECT_EQ(call<sc_mix>(ctx, 1, 2, work), (u32)-1);
    EXPECT_EQ(hook_runs, 1);
    EXPECT_EQ(counts_of("sc_mix"), (counts{2, 2, 0, 0}));
    EXPECT_EQ(call<sc_mix>(ctx, 4, 2, work), 2u);
    EXPECT_EQ(call<sc_mix>(ctx, 4, 3, work), 1u);
    EXPECT_EQ(hook_runs, 3);
    EXPECT_EQ(counts_of("sc_mix"), (counts{2, 2, 0, 0}));
    EXPECT_EQ(call<sc_nested>(ctx, 3, 4, work), 10u);  // sc_mix inside both of its runs
    EXPECT_EQ(hook_runs, 3);
    EXPECT_EQ(counts_of("sc_nested"), (counts{2, 2, 0, 0}));

    ASSERT_TRUE(hook_set(sc_local::address, twice_hook));
    EXPECT_EQ(call<sc_local>(ctx, 5), 6u);
    EXPECT_EQ(hook_runs, 4);
    EXPECT_EQ(counts_of("sc_local"), (counts{1, 1, 0, 0}));
    ASSERT_TRUE(hook_set(sc_sp_aside::address, asking_hook));
    EXPECT_EQ(call<sc_sp_aside>(ctx, 5), 8u);
    EXPECT_EQ(hook_runs, 6);  // sc_mix's own hook too
    EXPECT_EQ(counts_of("sc_sp_aside"), (counts{1, 1, 0, 0}));

    safe_points = 0;
    hook_links.safe_point = [] { ++safe_points; };
    ASSERT_TRUE(hook_set(sc_shift::address, wait_vblank_hook));
    vblank_counter.set(ctx, 5);
    for (int i = 0; i < 3; ++i) call<sc_shift>(ctx, 5);  // a target already reached
    EXPECT_EQ(safe_points, 3);
    EXPECT_EQ(counts_of("sc_shift"), (counts{0, 0, 0, 0}));
}

// A guest thread held inside a hooked call's hook keeps its check for later
// and holds back no other thread's: the main thread's call is checked
// meanwhile, the thread's when it is resumed.
TEST_F(self_check_machine, a_thread_held_in_a_hook_keeps_its_check_and_holds_back_no_other) {
    start(3);
    hook_runs = 0;
    ASSERT_TRUE(hook_set(sc_pair::address, yielding_hook));  // sc_pair differs: each check counts
    fibre& thread = fibre_new(0x80120000, sc_pair::address);
    thread.parent = 0;
    fibre_switch_to(thread);
    EXPECT_EQ(hook_runs, 1);
    EXPECT_EQ(counts_of("sc_pair"), (counts{0, 0, 0, 0}));
    call<sc_pair>(ctx, 10);
    EXPECT_EQ(counts_of("sc_pair"), (counts{1, 0, 1, 0}));
    thread.parent = 0;
    fibre_switch_to(thread);
    EXPECT_EQ(thread.state, (u32)fibre_finished);
    EXPECT_EQ(hook_runs, 2);
    EXPECT_EQ(counts_of("sc_pair"), (counts{2, 0, 2, 0}));
}

// A boot executable that is not the game's runs without native bodies:
// nothing is checked, and the report says why.
TEST(self_check, a_boot_executable_not_the_games_is_why_nothing_is_compared) {
    fresh_machine m;
    ASSERT_TRUE(coroutine_stacks_init());
    ASSERT_TRUE(guest_program_load(m.ctx, "self_check", game_bodies::interpreted));
    self_check_calls = 3;
    self_check_start();
    call_guest_native(m.ctx, m.ctx.pc);
    EXPECT_EQ(guest_read32(m.ctx, guest_results_address), (u32)-2);  // the guest's own sc_mix ran
    self_check_finish();
    const std::string report = m.read_file(self_check_report_name);
    EXPECT_NE(report.find("0 functions, 0 calls checked, 0 matched, 0 differ (0 functions), 0 not compared; "
                          "nothing is compared: the boot executable is not the game's own (the one the native "
                          "bodies were written from), so no native body runs\n"),
              std::string::npos)
        << report;
    self_check_reset();
}

// Off (the default), nothing passes a check and no report is written.
TEST(self_check, off_checks_nothing_and_writes_no_report) {
    fresh_machine m;
    ASSERT_TRUE(guest_program_load(m.ctx, "self_check", game_bodies::native));
    self_check_start();
    EXPECT_FALSE(self_check_running());
    EXPECT_EQ(native_entry_check, nullptr);
    call_guest_native(m.ctx, m.ctx.pc);
    EXPECT_EQ(call<sc_shift>(m.ctx, 3), 0x30u);
    self_check_finish();
    EXPECT_TRUE(self_check_rows().empty());
    EXPECT_EQ(m.read_file(self_check_report_name), "");
    EXPECT_FALSE(std::filesystem::exists(m.folder / self_check_report_name));
}

// The setting reaches the check from the settings file's key as from the
// command line's option; a count below 1 leaves it off.
TEST(self_check, the_setting_is_read_like_any_other) {
    fresh_machine m;
    settings_reset();
    EXPECT_TRUE(apply_setting("self_check", "3"));
    settings_apply_to_machine();
    EXPECT_EQ(self_check_calls, 3);
    const char* argv[] = {"qel_usa", "--self_check", "5"};
    parse_command_line(3, argv);
    settings_apply_to_machine();
    EXPECT_EQ(self_check_calls, 5);
    EXPECT_TRUE(apply_setting("self_check", "-2"));
    settings_apply_to_machine();
    self_check_start();
    EXPECT_FALSE(self_check_running());
    settings_reset();
    EXPECT_EQ(self_check_calls, 0);
}
