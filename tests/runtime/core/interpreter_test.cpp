#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <initializer_list>

#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_function.h"
#include "runtime/core/memory.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"

GUEST_DECLARE(0x800e0100, interp_test_native, 0);
GUEST_FUNCTION(0x800e0100, interp_test_native) { ctx.v0() = 0x1234; }

namespace {
// Just enough of an assembler for hand-placed instruction sequences.
u32 op_i(u32 op, u32 rs, u32 rt, u32 imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xffff); }
u32 op_r(u32 rs, u32 rt, u32 rd, u32 funct) { return rs << 21 | rt << 16 | rd << 11 | funct; }
u32 op_j(u32 target) { return 2u << 26 | ((target >> 2) & 0x3ffffff); }
constexpr u32 nop = 0;
const u32 jr_ra = op_r(31, 0, 0, 8);
u32 addiu(u32 rt, u32 rs, u32 imm) { return op_i(9, rs, rt, imm); }

void place(u32 address, std::initializer_list<u32> words) {
    for (u32 w : words) {
        guest_write32(guest_cpu, address, w);
        address += 4;
    }
}

int lines(const std::string& text) { return (int)std::count(text.begin(), text.end(), '\n'); }
}  // namespace

// The interpreter against an independent reference: the same compiled or
// hand-written MIPS code, run as a Linux program under qemu-mipsel.
class interpreter_against_reference : public ::testing::TestWithParam<const char*> {};

TEST_P(interpreter_against_reference, same_results) {
    bool reference_ok = false;
    std::vector<u32> want = reference_program_run(GetParam(), reference_ok);
    ASSERT_TRUE(reference_ok) << "qemu-mipsel could not run the reference build";
    fresh_machine m;
    std::vector<u32> got = guest_program_run(m.ctx, GetParam());
    ASSERT_GT(want.size(), 10u);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "result " << i;
}

INSTANTIATE_TEST_SUITE_P(programs, interpreter_against_reference,
                         ::testing::Values("alu", "memory", "calls", "branches"));

TEST(interpreter, system_instructions) {
    fresh_machine m;
    std::vector<u32> got = guest_program_run(m.ctx, "system");
    const std::vector<u32> want = {
        1, 0x10900000, 0, 0x10900401,  // syscall 1 twice, syscall 2
        0x300,                         // Cause keeps the software bits
        0x10900015,                    // RFE popped 0x14 to 0x15
        2,                             // PRId
        0x77,                          // BREAK went on
        0x12345678, 0x00c0ffee, 0x0badf00d,  // MTC2/MFC2, CTC2/CFC2, LWC2/SWC2
        0x80000000, 0x7fffffff, 0x8000000f,  // ADD, SUB, ADDI wrap
        1, 0xfffffff9, 0xffffffff,           // -7 / 0, 7 / 0
        0xffffffff, 5,                       // 5 / 0 unsigned
        0x80000000, 0,                       // INT_MIN / -1
    };
    EXPECT_EQ(got, want);
    EXPECT_NE(m.read_file("qel.log").find("break at "), std::string::npos);
}

TEST(interpreter, jumps_leave_for_native_code_or_stay) {
    fresh_machine m;
    // J to a recompiled function is a tail call out of the interpreter
    place(0x80030000, {op_j(0x800e0100), nop});
    call_guest_native(m.ctx, 0x80030000);
    EXPECT_EQ(m.ctx.v0(), 0x1234u);
    // J to interpreted code continues there; the delay slot runs first
    place(0x80030100, {op_j(0x80030110), addiu(2, 0, 1), addiu(2, 2, 100), nop, jr_ra, addiu(2, 2, 2)});
    call_guest_native(m.ctx, 0x80030100);
    EXPECT_EQ(m.ctx.v0(), 3u);
    EXPECT_EQ(m.ctx.ra(), native_return_address);
    EXPECT_EQ(shadow_depth, 0u);
}

TEST(interpreter, entries_are_recorded_once) {
    fresh_machine m;
    place(0x80030000, {jr_ra, addiu(2, 0, 9)});
    call_guest_native(m.ctx, 0x80030000);
    call_guest_native(m.ctx, 0x80030000);
    call_guest_native(m.ctx, 0x00030000);  // another view is another entry
    EXPECT_EQ(m.read_file("interp_entries.txt"), "80030000\n00030000\n");
    EXPECT_EQ(lines(m.read_file("interp_entries.txt")), 2);
}

TEST(interpreter, entries_inside_a_registered_overlay_name_it) {
    fresh_machine m;
    u32 base_variable = 0;
    for (u32 i = 0; i < 16; ++i) place(0x80100000 + 4 * i, {i == 5 ? jr_ra : nop});
    u32 sum = 0;
    for (u32 i = 0; i < 16; ++i) sum += guest_read32(m.ctx, 0x80100000 + 4 * i);
    overlay_descriptor_add("interp_overlay", 64, sum, &base_variable);
    overlay_register(0x80100000, 0x80100040);
    call_guest_native(m.ctx, 0x8010000c);
    EXPECT_EQ(m.read_file("interp_entries.txt"), "interp_overlay c\n");
}

TEST(interpreter, firmware_vectors_go_to_the_firmware) {
    fresh_machine m;
    m.ctx.r[reg_t1] = 0x3f;
    call_guest(m.ctx, 0x800000b0);
    call_guest(m.ctx, 0xa0);
    EXPECT_EQ(m.read_file("interp_entries.txt"), "");
}

TEST(interpreter, cycles_count_instructions_and_branch_pairs) {
    fresh_machine m;
    // three plain instructions, then the return with its delay slot
    place(0x80030000, {nop, nop, nop, jr_ra, nop});
    m.ctx.next_event = 1 << 30;
    s64 before = m.ctx.cycles;
    call_guest_native(m.ctx, 0x80030000);
    EXPECT_EQ(m.ctx.cycles - before, 5);
}

using interpreter_death = ::testing::Test;

// The fatal report goes to standard output and the log; death tests read stderr.
struct report_on_stderr {
    report_on_stderr() { dup2(2, 1); }
};

TEST(interpreter_death, bad_call_targets_are_fatal) {
    EXPECT_EXIT(
        {
            report_on_stderr r;
            fresh_machine m;
            call_guest(m.ctx, 0x80200000);
        },
        ::testing::ExitedWithCode(3), "FATAL: call to bad address 80200000");
    EXPECT_EXIT(
        {
            report_on_stderr r;
            fresh_machine m;
            call_guest(m.ctx, 0x80030002);
        },
        ::testing::ExitedWithCode(3), "call to bad address 80030002");
}

TEST(interpreter_death, reserved_and_coprocessor_one_instructions_are_fatal) {
    struct bad_case {
        u32 word;
        const char* report;
    };
    const bad_case cases[] = {
        {0x44000000, "invalid instruction 44000000 at 80030004"},  // MFC1
        {0xec000000, "invalid instruction ec000000 at 80030004"},  // primary opcode 59
        {0x0000003f, "invalid instruction 0000003f at 80030004"},  // SPECIAL funct 63
    };
    for (auto c : cases) {
        EXPECT_EXIT(
            {
                report_on_stderr r;
                fresh_machine m;
                place(0x80030000, {nop, c.word, jr_ra, nop});
                call_guest_native(m.ctx, 0x80030000);
            },
            ::testing::ExitedWithCode(3), c.report);
    }
}

TEST(interpreter_death, fatal_report_lists_registers_and_guest_stack) {
    EXPECT_EXIT(
        {
            report_on_stderr r;
            fresh_machine m;
            place(0x80030000, {addiu(8, 0, 0x77), 0xffffffff});
            call_guest(m.ctx, 0x800e0100);
            call_guest_native(m.ctx, 0x80030000);
        },
        ::testing::ExitedWithCode(3),
        "pc=80030004 ra=1fc0dead(.|\n)*  r08 00000077(.|\n)*guest call stack \\(innermost first\\): 80030005");
}

TEST(interpreter_death, running_off_ram_is_fatal) {
    EXPECT_EXIT(
        {
            report_on_stderr r;
            fresh_machine m;
            place(0x801ffffc, {nop});
            call_guest_native(m.ctx, 0x801ffffc);
        },
        ::testing::ExitedWithCode(3), "interp: bad pc 80200000");
}

TEST(traps, syscall_interrupt_switches) {
    fresh_machine m;
    u32& sr = m.ctx.cop0[cop0_sr];
    struct syscall_case {
        u32 a0, sr_before, v0, sr_after;
    };
    const syscall_case cases[] = {
        {1, 0x10900401, 1, 0x10900000}, {1, 0x10900000, 0, 0x10900000},
        {1, 0x10900001, 0, 0x10900000}, {2, 0x10900000, 0xdead, 0x10900401},
        {0, 0x10900401, 0xdead, 0x10900401}, {7, 0x10900000, 0xdead, 0x10900000},
    };
    for (auto c : cases) {
        sr = c.sr_before;
        m.ctx.v0() = 0xdead;
        m.ctx.a0() = c.a0;
        guest_syscall(m.ctx, 0x80030000);
        EXPECT_EQ(m.ctx.v0(), c.v0) << c.a0;
        EXPECT_EQ(sr, c.sr_after) << c.a0;
    }
    EXPECT_NE(m.read_file("qel.log").find("syscall(7) at 80030000\n"), std::string::npos);
}

TEST(traps, watch_reports_changes_once) {
    fresh_machine m;
    watch_set(0x80004000);
    watch_check("events");
    guest_write32(m.ctx, 0x80004000, 5);
    watch_check("dma2");
    watch_check("events");
    std::string log = m.read_file("qel.log");
    EXPECT_NE(log.find("WATCH 80004000: 00000000 -> 00000005 at dma2 frame 0 ra=00000000 stack: |\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(lines(log), 1);
}
