#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/function_table.h"
#include "runtime/core/guest_function.h"
#include "runtime/core/interpreter.h"
#include "runtime/devices/io.h"
#include "runtime/core/memory.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"

GUEST_DECLARE(0x800e0100, interp_test_native, () -> u32);
GUEST_FUNCTION(0x800e0100, interp_test_native, () -> u32) { return 0x1234; }

// Native code that loads new code over the interpreted caller's next block,
// as a file read into RAM would.
GUEST_DECLARE(0x800e0104, interp_test_loader, (u32 where, u32 word) -> void);
GUEST_FUNCTION(0x800e0104, interp_test_loader, (u32 where, u32 word) -> void) {
    std::memcpy(guest_ram + (where & guest_ram_mask), &word, 4);
}

namespace {
// Just enough of an assembler for hand-placed instruction sequences.
u32 op_i(u32 op, u32 rs, u32 rt, u32 imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xffff); }
u32 op_r(u32 rs, u32 rt, u32 rd, u32 funct) { return rs << 21 | rt << 16 | rd << 11 | funct; }
u32 op_j(u32 target) { return 2u << 26 | ((target >> 2) & 0x3ffffff); }
constexpr u32 nop = 0;
const u32 jr_ra = op_r(31, 0, 0, 8);
u32 addiu(u32 rt, u32 rs, u32 imm) { return op_i(9, rs, rt, imm); }
u32 lui(u32 rt, u32 imm) { return op_i(15, 0, rt, imm); }
u32 ori(u32 rt, u32 rs, u32 imm) { return op_i(13, rs, rt, imm); }
u32 lw(u32 rt, u32 base, u32 offset) { return op_i(35, base, rt, offset); }
u32 sw(u32 rt, u32 base, u32 offset) { return op_i(43, base, rt, offset); }
u32 sh(u32 rt, u32 base, u32 offset) { return op_i(41, base, rt, offset); }
u32 sb(u32 rt, u32 base, u32 offset) { return op_i(40, base, rt, offset); }
u32 beq(u32 rs, u32 rt, s32 words) { return op_i(4, rs, rt, (u32)words); }
u32 bne(u32 rs, u32 rt, s32 words) { return op_i(5, rs, rt, (u32)words); }
u32 addu(u32 rd, u32 rs, u32 rt) { return op_r(rs, rt, rd, 33); }
u32 jal(u32 target) { return 3u << 26 | ((target >> 2) & 0x3ffffff); }

void place(u32 address, std::span<const u32> words) {
    for (u32 w : words) {
        guest_write32(guest_cpu, address, w);
        address += 4;
    }
}
void place(u32 address, std::initializer_list<u32> words) {
    place(address, std::span<const u32>(words.begin(), words.size()));
}

int lines(const std::string& text) { return (int)std::count(text.begin(), text.end(), '\n'); }
}  // namespace

// The interpreter against an independent reference: the same compiled or
// hand-written MIPS code, run as a Linux program under qemu-mipsel. The speed
// workloads run a few rounds.
struct reference_case {
    const char* program;
    u32 rounds;  // 0: a test program without rounds
};
class interpreter_against_reference : public ::testing::TestWithParam<reference_case> {};

TEST_P(interpreter_against_reference, same_results) {
    bool reference_ok = false;
    std::vector<u32> want = reference_program_run(GetParam().program, reference_ok, GetParam().rounds);
    ASSERT_TRUE(reference_ok) << "qemu-mipsel could not run the reference build";
    fresh_machine m;
    std::vector<u32> got = guest_program_run(m.ctx, GetParam().program, game_bodies::interpreted, GetParam().rounds);
    ASSERT_GE(want.size(), GetParam().rounds ? 1u : 11u);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "result " << i;
}

INSTANTIATE_TEST_SUITE_P(programs, interpreter_against_reference,
                         ::testing::Values(reference_case{"alu", 0}, reference_case{"memory", 0},
                                           reference_case{"calls", 0}, reference_case{"branches", 0},
                                           reference_case{"workload", 3}, reference_case{"bytecode", 4},
                                           reference_case{"strings", 5}, reference_case{"objects", 300},
                                           reference_case{"tables", 4}),
                         [](const ::testing::TestParamInfo<reference_case>& i) { return std::string(i.param.program); });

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

TEST(interpreter, deep_interpreted_recursion_returns_through_every_level) {
    fresh_machine m;
    const u32 f = 0x80030000;
    // f(n) = n == 0 ? 0 : f(n - 1) + 1, keeping ra on the guest stack
    place(f, {addiu(29, 29, -8), sw(31, 29, 0), beq(4, 0, 5), addiu(2, 0, 0), jal(f), addiu(4, 4, -1),
              addiu(2, 2, 1), nop, lw(31, 29, 0), jr_ra, addiu(29, 29, 8)});
    for (u32 n : {0u, 3u, 1000u}) {
        m.ctx.sp() = 0x801ff000;
        m.ctx.a0() = n;
        call_guest_native(m.ctx, f);
        EXPECT_EQ(m.ctx.v0(), n);
        EXPECT_EQ(m.ctx.sp(), 0x801ff000u);
        EXPECT_EQ(shadow_depth, 0u);
    }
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
    // blocks of the longest length, with the return at either side of the limit
    for (u32 plain : {62u, 63u, 64u, 200u}) {
        for (u32 i = 0; i < plain; ++i) place(0x80031000 + 4 * i, {addiu(2, 2, 1)});
        place(0x80031000 + 4 * plain, {jr_ra, addiu(2, 2, 1)});
        m.ctx.v0() = 0;
        before = m.ctx.cycles;
        call_guest_native(m.ctx, 0x80031000);
        EXPECT_EQ(m.ctx.v0(), plain + 1);
        EXPECT_EQ(m.ctx.cycles - before, (s64)plain + 2);
    }
}

// Delay slots see what the branch wrote and leave what it read alone, and a
// load's slow path keeps the NOP after it.
TEST(interpreter, delay_slots_and_load_delays_keep_their_order) {
    struct order_case {
        const char* what;
        std::vector<u32> f, g;  // at 0x80030000 and 0x80030100
        u32 want_v0;
    };
    const u32 f = 0x80030000, g = 0x80030100;
    const u32 save_ra[] = {addiu(29, 29, -8), sw(31, 29, 0)};
    const u32 restore_ra[] = {lw(31, 29, 0), jr_ra, addiu(29, 29, 8)};
    auto framed = [&](std::initializer_list<u32> body) {
        std::vector<u32> w(std::begin(save_ra), std::end(save_ra));
        w.insert(w.end(), body);
        w.insert(w.end(), std::begin(restore_ra), std::end(restore_ra));
        return w;
    };
    const u32 bgezal_zero = op_i(1, 0, 17, 0x3d);  // at f + 8: to f + 0xc + 0xf4 = g
    const order_case cases[] = {
        {"jal: the delay slot reads the new ra", framed({jal(g), addu(2, 31, 0)}), {jr_ra, nop}, f + 0x10},
        {"bgezal: the delay slot reads the new ra", framed({bgezal_zero, addu(2, 31, 0)}), {jr_ra, nop}, f + 0x10},
        {"jal: a store in the delay slot stores the new ra", framed({jal(g), sw(31, 29, 4), lw(2, 29, 4)}),
         {jr_ra, nop}, f + 0x10},
        {"bgezal: a store in the delay slot stores the new ra", framed({bgezal_zero, sw(31, 29, 4), lw(2, 29, 4)}),
         {jr_ra, nop}, f + 0x10},
        {"jr: the delay slot changes the jump register after it was read",
         {lui(25, 0x8003), ori(25, 25, 0x100), op_r(25, 0, 0, 8), addiu(25, 25, 8)},
         {addiu(2, 0, 1), jr_ra, nop, addiu(2, 0, 7), jr_ra, nop}, 1},
        {"bne: a product in the delay slot", {addiu(8, 0, 6), bne(8, 0, 2), op_r(8, 8, 0, 24), nop, op_r(0, 0, 2, 18), jr_ra, nop},
         {}, 36},
        {"lw from a device register, then its NOP", {lui(8, 0x1f80), lw(2, 8, 0x1074), nop, jr_ra, nop}, {}, 5},
    };
    for (const order_case& c : cases) {
        fresh_machine m;
        place(f, c.f);
        place(g, c.g);
        irq_mask = 5;
        m.ctx.r[29] = 0x801ff000;
        call_guest_native(m.ctx, f);
        EXPECT_EQ(m.ctx.v0(), c.want_v0) << c.what;
    }
}

// An ALU op and the branch after it, and a load with or without the NOP after
// it, each as a table of operands: the result register, and whether the branch
// was taken (v0 2) or not (v0 1). The delay slot is a store, which never runs
// before its branch, a NOP, or an op on another register (t3 = 3), which may
// run before it, or an op on the register the branch reads, which the branch
// reads as it was before; either way the path is six instructions.
TEST(interpreter, alu_branch_pairs_and_loads_give_their_results) {
    struct pair_case {
        const char* what;
        u32 alu, branch;  // the ALU op writes t2 from t0, t1; the branch reads t2
        u32 t0, t1;
        u32 want_t2;
        bool taken;
    };
    const u32 to_taken = 4;  // from f + 4 to f + 0x18
    const u32 beqz_t2 = beq(10, 0, to_taken), bnez_t2 = bne(10, 0, to_taken);
    const u32 slt_t2 = op_r(8, 9, 10, 42), sltu_t2 = op_r(8, 9, 10, 43);
    const u32 slti_t2 = op_i(10, 8, 10, 5), sltiu_t2 = op_i(11, 8, 10, 5);
    const pair_case pairs[] = {
        {"addiu, bne not taken", addiu(10, 8, -1), bnez_t2, 1, 0, 0, false},
        {"addiu, bne taken", addiu(10, 8, -1), bnez_t2, 5, 0, 4, true},
        {"addiu, beq taken", addiu(10, 8, -1), beqz_t2, 1, 0, 0, true},
        {"slt signed, bne taken", slt_t2, bnez_t2, 0xffffffff, 1, 1, true},
        {"slt equal, beq taken", slt_t2, beqz_t2, 7, 7, 0, true},
        {"sltu unsigned, bne not taken", sltu_t2, bnez_t2, 0xffffffff, 1, 0, false},
        {"sltu equal, beq taken", sltu_t2, beqz_t2, 3, 3, 0, true},
        {"slti equal, beq taken", slti_t2, beqz_t2, 5, 0, 0, true},
        {"slti signed, bne taken", slti_t2, bnez_t2, 0xfffffffd, 0, 1, true},
        {"sltiu unsigned, bne not taken", sltiu_t2, bnez_t2, 0xfffffffd, 0, 0, false},
        {"sltiu below, beq not taken", sltiu_t2, beqz_t2, 4, 0, 1, false},
        // equal operands with BNE: the comparisons are strict
        {"slt equal, bne not taken", slt_t2, bnez_t2, 7, 7, 0, false},
        {"sltu equal, bne not taken", sltu_t2, bnez_t2, 3, 3, 0, false},
        {"slti equal, bne not taken", slti_t2, bnez_t2, 5, 0, 0, false},
        {"sltiu equal, bne not taken", sltiu_t2, bnez_t2, 5, 0, 0, false},
        {"addu, beq taken", addu(10, 8, 9), beqz_t2, 5, 0xfffffffb, 0, true},
        {"addu, bne taken", addu(10, 8, 9), bnez_t2, 5, 1, 6, true},
        {"or, beq not taken", op_r(8, 9, 10, 37), beqz_t2, 0x100, 1, 0x101, false},
        {"or, bne not taken", op_r(8, 9, 10, 37), bnez_t2, 0, 0, 0, false},
        {"andi, beq taken", op_i(12, 8, 10, 0xff00), beqz_t2, 0xffff00ff, 0, 0, true},
        {"andi, bne taken", op_i(12, 8, 10, 0xff00), bnez_t2, 0x1200, 0, 0x1200, true},
        {"subu, beq taken", op_r(8, 9, 10, 35), beqz_t2, 9, 9, 0, true},
        {"subu, bne taken", op_r(8, 9, 10, 35), bnez_t2, 3, 9, 0xfffffffa, true},
        {"and, beq taken", op_r(8, 9, 10, 36), beqz_t2, 0xf0, 0x0f, 0, true},
        {"and, bne not taken", op_r(8, 9, 10, 36), bnez_t2, 0xf0, 0x0f, 0, false},
        {"xor, beq taken", op_r(8, 9, 10, 38), beqz_t2, 0x5a5a, 0x5a5a, 0, true},
        {"xor, bne taken", op_r(8, 9, 10, 38), bnez_t2, 0x5a5a, 0xa5a5, 0xffff, true},
        {"sll out of the word, beq taken", 4u << 6 | op_r(0, 8, 10, 0), beqz_t2, 0x10000000, 0, 0, true},
        {"srl, bne taken", 4u << 6 | op_r(0, 8, 10, 2), bnez_t2, 0x80000000, 0, 0x08000000, true},
        {"sra keeps the sign, bne taken", 4u << 6 | op_r(0, 8, 10, 3), bnez_t2, 0x80000000, 0, 0xf8000000, true},
        {"sra of 1, beq taken", 1u << 6 | op_r(0, 8, 10, 3), beqz_t2, 1, 0, 0, true},
        {"lui, bne taken", lui(10, 0x8000), bnez_t2, 0, 0, 0x80000000, true},
    };
    const u32 f = 0x80030000;
    struct delay_case {
        const char* what;
        u32 word;
    };
    const delay_case delays[] = {
        {" (store in the delay slot)", sw(0, 29, 0)},
        {" (nop in the delay slot)", nop},
        {" (an op on another register in the delay slot)", addiu(11, 0, 3)},
        {" (an op on the branch's register in the delay slot)", addiu(10, 10, 0x100)},
    };
    for (const pair_case& c : pairs) {
        for (const delay_case& d : delays) {
            fresh_machine m;
            place(f, {c.alu, c.branch, d.word, addiu(2, 0, 1), jr_ra, nop, addiu(2, 0, 2), jr_ra, nop});
            m.ctx.r[29] = 0x801ff000;
            m.ctx.r[8] = c.t0;
            m.ctx.r[9] = c.t1;
            m.ctx.next_event = 1 << 30;
            const s64 before = m.ctx.cycles;
            call_guest_native(m.ctx, f);
            const bool rewrites_t2 = d.word == addiu(10, 10, 0x100);
            EXPECT_EQ(m.ctx.r[10], c.want_t2 + (rewrites_t2 ? 0x100 : 0)) << c.what << d.what;
            EXPECT_EQ(m.ctx.v0(), c.taken ? 2u : 1u) << c.what << d.what;
            EXPECT_EQ(m.ctx.r[11], d.word == addiu(11, 0, 3) ? 3u : 0u) << c.what << d.what;
            EXPECT_EQ(m.ctx.cycles - before, 6) << c.what << d.what;
        }
    }

    // Two register ops in a row, the second reading what the first wrote;
    // and the pairs whose second op is a memory access, on the fast path
    // (RAM) and the exact one (a device register, read back as written).
    struct sequence_case {
        const char* what;
        u32 first, second;  // t0 = 6, t1 = 0x80031000 (or t1 as given)
        u32 t1;
        u32 reg, want;      // the register to check and its value
    };
    const u32 sll_t2 = 2u << 6 | op_r(0, 8, 10, 0);  // sll t2, t0, 2
    const u32 device = 0x1f801074;                    // the interrupt mask register
    const sequence_case sequences[] = {
        {"sll, addu", sll_t2, addu(11, 10, 8), 0, 11, 30},
        {"sll, subu", sll_t2, op_r(10, 8, 11, 35), 0, 11, 18},
        {"addu, sll", addu(10, 8, 8), 3u << 6 | op_r(0, 10, 11, 0), 0, 11, 96},
        {"addu, addu", addu(10, 8, 8), addu(11, 10, 8), 0, 11, 18},
        {"or, or", op_r(8, 0, 10, 37), op_r(10, 8, 11, 37), 0, 11, 6},
        {"sltu, slt", op_r(0, 8, 10, 43), op_r(10, 8, 11, 42), 0, 11, 1},
        {"addu, lw from RAM", addu(10, 9, 0), lw(11, 10, 4), 0x80031000, 11, 0x11223344},
        {"addu, lw from a device", addu(10, 9, 0), lw(11, 10, 0), device, 11, 0x5},
        {"slt, sw to RAM", op_r(0, 8, 10, 42), sw(10, 9, 8), 0x80031000, 0, 1},
        {"slt, sw to a device", op_r(0, 8, 10, 42), sw(10, 9, 0), device, 12, 1},
    };
    for (const sequence_case& c : sequences) {
        fresh_machine m;
        place(0x80031000, {0x77, 0x11223344, 0});
        guest_write32(m.ctx, device, 5);
        place(f, {c.first, c.second, lw(12, 9, 0), jr_ra, nop});
        m.ctx.r[8] = 6;
        m.ctx.r[9] = c.t1;
        call_guest_native(m.ctx, f);
        if (c.reg)
            EXPECT_EQ(m.ctx.r[c.reg], c.want) << c.what;
        else
            EXPECT_EQ(guest_read32(m.ctx, 0x80031008), c.want) << c.what;
        EXPECT_EQ(m.ctx.r[0], 0u) << c.what;
    }

    struct load_case {
        const char* what;
        u32 op;  // primary opcode
        u32 want;
    };
    const load_case loads[] = {
        {"lb", 32, 0xffffff81}, {"lbu", 36, 0x81}, {"lh", 33, 0xffff8281}, {"lhu", 37, 0x8281}, {"lw", 35, 0x84838281},
    };
    for (const load_case& c : loads) {
        for (bool with_nop : {true, false}) {
            fresh_machine m;
            place(0x80031000, {0x84838281});
            // the word after the load: a NOP, or v0 = 3
            place(f, {lui(8, 0x8003), op_i(c.op, 8, 10, 0x1000), with_nop ? nop : addiu(2, 0, 3), jr_ra, nop});
            call_guest_native(m.ctx, f);
            EXPECT_EQ(m.ctx.r[10], c.want) << c.what << (with_nop ? " with its nop" : "");
            EXPECT_EQ(m.ctx.v0(), with_nop ? 0u : 3u) << c.what;
        }
    }
}

// A block goes on past a conditional branch whose delay slot does nothing or
// may run first (a side exit): what a device sees of the time, read from
// root counter 0 (two hardware cycles a guest instruction), counts every
// instruction before the read, past exits taken and not.
TEST(interpreter, side_exits_count_the_instructions_before_them) {
    struct exit_case {
        const char* what;
        std::vector<u32> between;  // after the first read (at f + 4), ending in the second read of t1
        u32 instructions;          // from the first read to the second
    };
    const u32 read_t0 = lw(8, 25, 0x1100), read_t1 = lw(9, 25, 0x1100);
    const exit_case cases[] = {
        {"two exits not taken, the second's delay slot first",
         {addiu(13, 0, 1), beq(13, 0, 5), nop, beq(13, 0, 3), addiu(14, 0, 2), read_t1}, 6},
        {"an exit taken", {addiu(13, 0, 1), beq(13, 13, 3), nop, nop, nop, read_t1}, 4},
        {"an exit taken after its delay slot ran first", {addiu(13, 0, 1), bne(13, 0, 3), addiu(14, 0, 2), nop, nop, read_t1},
         4},
        {"an ALU op fused with the exit", {op_r(0, 13, 14, 43), beq(14, 0, 2), nop, nop, read_t1}, 4},
    };
    for (const exit_case& c : cases) {
        fresh_machine m;
        const u32 f = 0x80030000;
        std::vector<u32> code = {lui(25, 0x1f80), read_t0};
        code.insert(code.end(), c.between.begin(), c.between.end());
        code.insert(code.end(), {jr_ra, nop});
        place(f, code);
        m.ctx.next_event = 1 << 30;
        call_guest_native(m.ctx, f);
        EXPECT_EQ((m.ctx.r[9] - m.ctx.r[8]) & 0xffff, 2 * c.instructions) << c.what;
    }
}

// A BEQ or BNE with a load or store in its delay slot, on RAM and on a device
// register (the interrupt mask, read back as written), taken and not.
TEST(interpreter, delay_slot_accesses_after_a_branch) {
    struct delay_case {
        const char* what;
        u32 delay;        // t1 = the address base
        u32 base;
        bool taken;       // t0 = 1: BNE taken, BEQ not
        u32 reg, want;    // register to check (0: the word at the base)
    };
    const u32 device = 0x1f801074;
    const delay_case cases[] = {
        {"sw to RAM", sw(8, 9, 0), 0x80031000, true, 0, 1},
        {"sh to RAM", sh(8, 9, 0), 0x80031000, false, 0, 0xaaaa0001},
        {"sb to RAM", sb(8, 9, 1), 0x80031000, true, 0, 0xaaaa01aa},
        {"lw from RAM", lw(10, 9, 0), 0x80031000, false, 10, 0xaaaaaaaa},
        {"lbu from RAM", op_i(36, 9, 10, 3), 0x80031000, true, 10, 0xaa},
        {"lb from RAM", op_i(32, 9, 10, 3), 0x80031000, true, 10, 0xffffffaa},
        {"lh from RAM", op_i(33, 9, 10, 2), 0x80031000, false, 10, 0xffffaaaa},
        {"lhu from RAM", op_i(37, 9, 10, 2), 0x80031000, true, 10, 0xaaaa},
        {"sw to a device", sw(8, 9, 0), device, true, 11, 1},
        {"lw from a device", lw(10, 9, 0), device, false, 10, 5},
        {"lw into the register the branch read", lw(8, 9, 0), 0x80031000, true, 8, 0xaaaaaaaa},
    };
    for (const delay_case& c : cases) {
        for (u32 branch_op : {4u, 5u}) {
            fresh_machine m;
            const u32 f = 0x80030000;
            guest_write32(m.ctx, 0x80031000, 0xaaaaaaaa);
            guest_write32(m.ctx, device, 5);
            // f: the branch to f + 0x10 (v0 = 2), the delay slot, v0 = 1; then t3 = the device's word
            place(f, {op_i(branch_op, 8, 0, 3), c.delay, addiu(2, 0, 1), beq(0, 0, 2), nop, addiu(2, 0, 2),
                      lui(12, 0x1f80), lw(11, 12, 0x1074), jr_ra, nop});
            m.ctx.r[8] = 1;
            m.ctx.r[9] = c.base;
            call_guest_native(m.ctx, f);
            const bool taken = branch_op == 5;
            const std::string what = std::string(c.what) + (taken ? " after BNE" : " after BEQ");
            EXPECT_EQ(m.ctx.v0(), taken ? 2u : 1u) << what;
            EXPECT_EQ(c.reg ? m.ctx.r[c.reg] : guest_read32(m.ctx, 0x80031000), c.want) << what;
        }
    }
}

// An array access as compiled code writes it: the index scaled by SLL, added
// to the base by ADDU (either order), then a load (with or without its NOP)
// or a store at the sum; in RAM and at a device register (the interrupt
// mask, read back as written), where the access takes the exact path.
TEST(interpreter, scaled_index_accesses) {
    struct index_case {
        const char* what;
        u32 add, access, after;  // t0 = index 2, t1 = base; the sum in t2; the access reads or writes t3
        u32 base;
        u32 want_t3, want_word;  // t3 after it, the word at base + 8 after it
    };
    const u32 ram = 0x80031000, device = 0x1f80106c;  // base + 8 = the interrupt mask
    const u32 sum_t1_t2 = addu(10, 9, 10), sum_t2_t1 = addu(10, 10, 9);
    const index_case cases[] = {
        {"lw", sum_t1_t2, lw(11, 10, 0), addiu(2, 0, 1), ram, 0x11223344, 0x11223344},
        {"lw, the sum the other way", sum_t2_t1, lw(11, 10, 0), addiu(2, 0, 1), ram, 0x11223344, 0x11223344},
        {"lw and its NOP", sum_t1_t2, lw(11, 10, 0), nop, ram, 0x11223344, 0x11223344},
        {"lbu and its NOP", sum_t1_t2, op_i(36, 10, 11, 3), nop, ram, 0x11, 0x11223344},
        {"lhu", sum_t1_t2, op_i(37, 10, 11, 2), addiu(2, 0, 1), ram, 0x1122, 0x11223344},
        {"sw", sum_t1_t2, sw(11, 10, 0), addiu(2, 0, 1), ram, 0x77, 0x77},
        {"lw from a device", sum_t1_t2, lw(11, 10, 0), nop, device, 5, 5},
        {"sw to a device", sum_t1_t2, sw(11, 10, 0), addiu(2, 0, 1), device, 0x77, 0x77},
    };
    for (const index_case& c : cases) {
        fresh_machine m;
        place(ram + 8, {0x11223344});
        guest_write32(m.ctx, device + 8, 5);
        place(0x80030000, {2u << 6 | op_r(0, 8, 10, 0), c.add, c.access, c.after, jr_ra, nop});
        m.ctx.r[8] = 2;
        m.ctx.r[9] = c.base;
        m.ctx.r[11] = 0x77;
        m.ctx.next_event = 1 << 30;
        const s64 before = m.ctx.cycles;
        call_guest_native(m.ctx, 0x80030000);
        EXPECT_EQ(m.ctx.r[10], c.base + 8) << c.what;
        EXPECT_EQ(m.ctx.r[11], c.want_t3) << c.what;
        EXPECT_EQ(guest_read32(m.ctx, c.base + 8), c.want_word) << c.what;
        EXPECT_EQ(m.ctx.v0(), c.after == nop ? 0u : 1u) << c.what;
        EXPECT_EQ(m.ctx.cycles - before, 6) << c.what;
    }
}

// LUI and the ADDIU or ORI that completes its constant, into the same
// register or another one: both registers as the two instructions leave them.
TEST(interpreter, constants_built_in_two_instructions) {
    struct constant_case {
        const char* what;
        u32 second;
        u32 t0, t1;
    };
    const constant_case cases[] = {
        {"addiu with a negative immediate", addiu(8, 8, 0xfffc), 0x8000fffc, 0x11},
        {"ori", ori(8, 8, 0xfffc), 0x8001fffc, 0x11},
        {"addiu into another register", addiu(9, 8, 0x10), 0x80010000, 0x80010010},
        {"ori into another register", ori(9, 8, 0x8001), 0x80010000, 0x80018001},
        {"addiu from another register", addiu(8, 9, 1), 0x12, 0x11},
    };
    for (const constant_case& c : cases) {
        fresh_machine m;
        place(0x80030000, {lui(8, 0x8001), c.second, jr_ra, nop});
        m.ctx.r[9] = 0x11;
        call_guest_native(m.ctx, 0x80030000);
        EXPECT_EQ(m.ctx.r[8], c.t0) << c.what;
        EXPECT_EQ(m.ctx.r[9], c.t1) << c.what;
    }
}

// A register jump through a table (as a switch compiles) and a call through
// a pointer reach each of their targets, again after one of them changed.
TEST(interpreter, register_jumps_and_calls_reach_each_target) {
    fresh_machine m;
    const u32 f = 0x80030000, table = 0x80032000, callee = 0x80033000;
    // v0 = 0; for (t0 = 0; t0 < 8; ++t0) jump to case t0 & 3, which adds its
    // number + 1 and jumps back; then v0 = callee(v0), called through t4.
    const std::vector<u32> code = {
        addiu(29, 29, -8), sw(31, 29, 0), addiu(8, 0, 0), addiu(2, 0, 0), lui(12, 0x8003),
        op_i(12, 8, 9, 3), 2u << 6 | op_r(0, 9, 9, 0), addu(9, 9, 12), lw(9, 9, 0x2000), nop,  // 14: the loop
        op_r(9, 0, 0, 8), nop,                                                                 // 28: jr t1
        addiu(8, 8, 1), op_i(10, 8, 10, 8), bne(10, 0, -10), nop,                              // 30: back here
        ori(12, 12, 0x3000), op_r(12, 0, 31, 9), nop,                                          // 40: jalr t4
        lw(31, 29, 0), jr_ra, addiu(29, 29, 8)};
    place(f, code);
    for (u32 k = 0; k < 4; ++k) {
        const u32 at = 0x80034000 + 0x10 * k;
        place(table + 4 * k, {at});
        place(at, {addiu(2, 2, k + 1), op_j(f + 0x30), nop});
    }
    place(callee, {addu(2, 2, 2), jr_ra, nop});
    m.ctx.r[29] = 0x801ff000;
    call_guest_native(m.ctx, f);
    EXPECT_EQ(m.ctx.v0(), 2u * (1 + 2 + 3 + 4) * 2);
    // case 2 now adds 10, the callee triples
    place(0x80034020, {addiu(2, 2, 10)});
    place(callee, {op_r(2, 2, 3, 33), addu(2, 3, 2), jr_ra});
    call_guest_native(m.ctx, f);
    EXPECT_EQ(m.ctx.v0(), 2u * (1 + 2 + 10 + 4) * 3);
}

// Interpreted word stores to the watched word are reported, byte and
// halfword stores and stores elsewhere are not; a watch set between runs or
// by an event handler during one counts from then on.
namespace {
void watch_from_event(int, s64) {
    event_handler_quiet();
    store_watch_address = 0x0000f004;
}
}  // namespace

TEST(interpreter, stores_to_the_watched_word_are_reported) {
    fresh_machine m;
    const u32 f = 0x80030000;
    // four stores to 0x8000f000 (word, byte, halfword, word), one to the next word
    place(f, {lui(8, 0x8001), addiu(9, 0, 0x42), sw(9, 8, -0x1000), sb(9, 8, -0x1000), sh(9, 8, -0x1000),
              sw(9, 8, -0xffc), addiu(9, 9, 1), sw(9, 8, -0x1000), jr_ra, nop});
    call_guest_native(m.ctx, f);  // no watch yet: decoded without one
    store_watch_address = 0x0000f000;
    call_guest_native(m.ctx, f);
    std::string log = m.read_file("qel.log");
    // the report names the storing instruction (the ring's low bit marks an entry)
    EXPECT_NE(log.find("STORE 8000f000 <- 00000042 frame 0 in: 80030009\n"), std::string::npos) << log;
    EXPECT_NE(log.find("STORE 8000f000 <- 00000043 frame 0 in: 8003001d\n"), std::string::npos) << log;
    EXPECT_EQ(lines(log), 2) << log;
    EXPECT_EQ(guest_read32(m.ctx, 0x8000f000), 0x43u);

    // Set by an event handler while a loop runs: the loop's later stores are reported.
    store_watch_address = 0;
    place(0x80031000, {lui(8, 0x8001), addiu(10, 0, 3000),
                       sw(10, 8, -0xffc), addiu(10, 10, -1), bne(10, 0, -3), nop,  // 08: the loop
                       jr_ra, nop});
    for (int i = 0; i < event_slot_count; ++i) event_cancel(i);
    event_schedule(slot_pad_ack, 2000, watch_from_event);
    call_guest_native(m.ctx, 0x80031000);
    log = m.read_file("qel.log");
    EXPECT_GT(lines(log), 100) << log;
    EXPECT_LT(lines(log), 3000) << log;
    EXPECT_NE(log.find("STORE 8000f004 <- 00000001 frame 0 in: 80031009\n"), std::string::npos) << log;
    store_watch_address = 0;
}

// Code that changes under decoded blocks runs as changed, the next time it
// is reached or, inside the running block, at the next instruction.
TEST(interpreter_code_changes, stores_into_the_running_block_take_effect_at_once) {
    struct patch_case {
        const char* what;
        u32 patched_offset;  // from the function start
        u32 want_v0;
    };
    // 00 lui t0; 04 lw t1, 0x40(t0); 08 sw t1, patched(t0); 0c addiu v0, 1;
    // 10 jr ra; 14 addiu v0, v0, 16 (the delay slot). The new word is
    // "addiu v0, zero, 5" (next instruction) or "addiu v0, v0, 32" (delay slot).
    const patch_case cases[] = {
        {"next instruction", 0x0c, 5 + 16},
        {"delay slot", 0x14, 1 + 32},
    };
    for (auto c : cases) {
        fresh_machine m;
        const u32 f = 0x80030000;
        const u32 replacement = c.patched_offset == 0x0c ? addiu(2, 0, 5) : addiu(2, 2, 32);
        place(f, {lui(8, 0x8003), lw(9, 8, 0x40), sw(9, 8, c.patched_offset), addiu(2, 0, 1), jr_ra,
                  addiu(2, 2, 16)});
        place(f + 0x40, {replacement});
        m.ctx.next_event = 1 << 30;
        s64 before = m.ctx.cycles;
        call_guest_native(m.ctx, f);
        EXPECT_EQ(m.ctx.v0(), c.want_v0) << c.what;
        EXPECT_EQ(m.ctx.cycles - before, 6) << c.what;
        // and it stays patched
        call_guest_native(m.ctx, f);
        EXPECT_EQ(m.ctx.v0(), c.want_v0) << c.what;
    }
}

TEST(interpreter_code_changes, a_byte_store_patches_a_later_block_inside_a_loop) {
    fresh_machine m;
    const u32 f = 0x80030000;
    // Each pass stores the pass count into the immediate of the addiu at 0x1c,
    // reached by a branch (a block of its own), and adds it up: 3 + 2 + 1.
    place(f, {addiu(10, 0, 3), addiu(2, 0, 0), lui(8, 0x8003),
              sb(10, 8, 0x1c),         // 0c
              beq(0, 0, 2), nop,       // 10, 14: to 0x1c
              nop,                     // 18
              addiu(3, 0, 0),          // 1c: the patched immediate
              addu(2, 2, 3),           // 20
              addiu(10, 10, -1),       // 24
              bne(10, 0, -8), nop,     // 28, 2c: back to 0x0c
              jr_ra, nop});
    call_guest_native(m.ctx, f);
    EXPECT_EQ(m.ctx.v0(), 6u);
    EXPECT_GT(interpreter_counts().redecoded, 0u);
}

TEST(interpreter_code_changes, code_changed_behind_the_accessors_runs_as_changed) {
    {
        fresh_machine m;
        const u32 f = 0x80030000;
        place(f, {jr_ra, addiu(2, 0, 1)});
        call_guest_native(m.ctx, f);
        ASSERT_EQ(m.ctx.v0(), 1u);
        // a plain memcpy into RAM by native code
        const u32 two = addiu(2, 0, 2);
        std::memcpy(guest_ram + (f + 4 - 0x80000000), &two, 4);
        call_guest_native(m.ctx, f);
        EXPECT_EQ(m.ctx.v0(), 2u);

        // native code called from the block rewrites the code after the call
        const u32 g = 0x80031000;
        place(g, {addiu(29, 29, -8), sw(31, 29, 0), lui(4, 0x8003), ori(4, 4, 0x1018), lui(5, 0x2402),
                  jal(0x800e0104), ori(5, 5, 7),           // 14, 18: a1 = addiu v0, zero, 7
                  addiu(2, 0, 3),                          // 1c: replaced by the loader
                  lw(31, 29, 0), jr_ra, addiu(29, 29, 8)});
        // the loader writes at g + 0x18 + 4 = the word after the call's delay slot
        place(g + 0x0c, {ori(4, 4, 0x101c)});
        call_guest_native(m.ctx, g);
        EXPECT_EQ(m.ctx.v0(), 7u);
    }

    // DMA from sound RAM started by the interpreted code itself: the block
    // after the store to CHCR runs the words the DMA brought
    fresh_machine fresh;
    const u32 new_words[2] = {addiu(2, 0, 9), jr_ra};
    io_write(0x1f801da6, 0, 2);  // sound RAM transfer address 0
    for (u32 w : new_words) {
        io_write(0x1f801da8, w & 0xffff, 2);
        io_write(0x1f801da8, w >> 16, 2);
    }
    const u32 h = 0x80032000;
    place(h, {lui(8, 0x1f80), sh(0, 8, 0x1da6),                     // transfer address 0
              lw(9, 8, 0x10f0), lui(10, 0x0008), op_r(9, 10, 9, 37), sw(9, 8, 0x10f0),  // DPCR: channel 4 on
              lui(9, 0x8003), ori(9, 9, 0x2040), sw(9, 8, 0x10c0),  // MADR4 = h + 0x40
              addiu(9, 0, 2), sw(9, 8, 0x10c4),                     // BCR4 = 2 words
              lui(9, 0x0100), sw(9, 8, 0x10c8),                     // CHCR4: start, sound RAM to RAM
              nop, nop, nop});
    place(h + 0x40, {addiu(2, 0, 1), jr_ra, nop});
    call_guest_native(fresh.ctx, h);
    EXPECT_EQ(fresh.ctx.v0(), 9u);
}

// Code written behind the interpreter by what runs at an event check: a slot
// handler that does not say it leaves RAM alone, or the interrupt handlers.
// The loop runs until it sees its head patched (or gives up after 20000
// passes); a quiet event run makes the interpreter compare nothing.
namespace {
constexpr u32 patched_loop = 0x80030000;
const u32 patched_head = addiu(3, 0, 1);
int event_runs;
bool event_says_quiet;

void patch_loop_head() {
    std::memcpy(guest_ram + (patched_loop + 4 - 0x80000000), &patched_head, 4);
}

// Runs at every check point; patches the loop at its third run, or raises
// the DMA interrupt there for the interrupt entry to patch it.
void loop_event(int slot, s64) {
    ++event_runs;
    if (event_says_quiet) event_handler_quiet();
    if (event_runs == 3) {
        if (event_says_quiet)
            raise_irq(irq_dma);
        else
            patch_loop_head();
    }
    event_schedule(slot, 1, loop_event);
}

void patching_interrupt_entry(guest_context&) {
    patch_loop_head();
    irq_stat = 0;
}
}  // namespace

TEST(interpreter_code_changes, code_written_at_an_event_check_runs_as_written) {
    struct event_case {
        const char* what;
        bool quiet;  // the handler says it leaves RAM alone; the interrupt patches
    };
    for (const event_case c : {event_case{"slot handler", false}, event_case{"interrupt handler", true}}) {
        fresh_machine m;
        place(patched_loop, {addiu(8, 0, 20000),
                             addiu(3, 0, 0),       // 04: the patched head
                             bne(3, 0, 3),         // 08: to 18 once patched
                             addiu(8, 8, -1),      // 0c
                             bne(8, 0, -4), nop,   // 10: back to 04
                             jr_ra, nop});
        for (int i = 0; i < event_slot_count; ++i) event_cancel(i);
        event_runs = 0;
        event_says_quiet = c.quiet;
        interrupt_entry = patching_interrupt_entry;
        irq_mask = 1u << irq_dma;
        m.ctx.cop0[cop0_sr] = 0x401;
        event_schedule(slot_dma_mdec, 1, loop_event);
        call_guest_native(m.ctx, patched_loop);
        EXPECT_EQ(m.ctx.r[3], 1u) << c.what;
        EXPECT_GT(m.ctx.r[8], 19000u) << c.what;
    }
}

TEST(interpreter_code_changes, quiet_event_runs_compare_no_code) {
    fresh_machine m;
    place(patched_loop, {addiu(8, 0, 2000), addiu(8, 8, -1), bne(8, 0, -2), nop, jr_ra, nop});
    for (int i = 0; i < event_slot_count; ++i) event_cancel(i);
    event_says_quiet = true;
    event_runs = -1000000;  // never reaches the patching run
    call_guest_native(m.ctx, patched_loop);  // decodes the blocks
    event_schedule(slot_dma_mdec, 1, loop_event);
    const interpreter_block_counts before = interpreter_counts();
    call_guest_native(m.ctx, patched_loop);
    const interpreter_block_counts after = interpreter_counts();
    EXPECT_GT(event_runs, -1000000 + 100);
    // Native code ran before the call: each block is compared once (the one
    // from the start, whose loop branch is a side exit, and the loop's own).
    EXPECT_EQ(after.compared - before.compared, 2u);
    EXPECT_EQ(after.built, before.built);
}

// Idle loops: a loop that only reads RAM or the interrupt controller and
// branches back to itself skips its passes up to the next event; one that
// counts, or reads a device whose value moves with time, runs every pass.
// Either way the run ends exactly as with every pass run: the same registers,
// cycle count and RAM.
namespace {
constexpr u32 idle_flag = 0x80040000;
int ticks;

// A quiet event every 500 hardware cycles (as the scanlines are), and the
// one that sets the flag, or raises the vertical blank, or both.
void idle_tick(int slot, s64) {
    ++ticks;
    event_handler_quiet();
    event_schedule(slot, 500, idle_tick);
}
void idle_flag_event(int, s64) { guest_write32(guest_cpu, idle_flag, 7); }
void idle_irq_event(int, s64) {
    event_handler_quiet();
    raise_irq(irq_vblank);
}
void idle_interrupt_entry(guest_context& ctx) {
    guest_write32(ctx, idle_flag, 9);
    irq_stat = 0;
}

struct idle_run {
    guest_context cpu;
    u32 flag;
    u64 skipped;
    int ticks;
};

idle_run run_idle_case(const std::vector<u32>& code, void (*wake)(int, s64), bool interrupts, bool skip) {
    fresh_machine m;
    const u32 f = 0x80030000;
    place(f, code);
    for (int i = 0; i < event_slot_count; ++i) event_cancel(i);
    ticks = 0;
    event_schedule(slot_pad_ack, 500, idle_tick);
    event_schedule(slot_dma_mdec, 200000, wake);
    if (interrupts) {
        interrupt_entry = idle_interrupt_entry;
        irq_mask = 1u << irq_vblank;
        m.ctx.cop0[cop0_sr] = 0x401;
    }
    interpreter_idle_skip = skip;
    const u64 before = interpreter_counts().idle_passes_skipped;
    call_guest_native(m.ctx, f);
    interpreter_idle_skip = true;
    return {m.ctx, guest_read32(m.ctx, idle_flag), interpreter_counts().idle_passes_skipped - before, ticks};
}
}  // namespace

TEST(interpreter_idle, loops_waiting_for_an_event_end_as_with_every_pass_run) {
    struct idle_case {
        const char* what;
        std::vector<u32> code;  // at 0x80030000, the loop at +4
        void (*wake)(int, s64);
        bool interrupts;
        bool skips;
    };
    const u32 andi_t0_1 = op_i(12, 8, 8, 1);
    const idle_case cases[] = {
        {"a RAM flag an event sets", {lui(9, 0x8004), lw(8, 9, 0), nop, beq(8, 0, -3), nop, jr_ra, nop},
         idle_flag_event, false, true},
        {"the load in the delay slot of a J, the flag tested after it",
         {lui(9, 0x8004), lw(8, 9, 0), bne(8, 0, 2), nop, op_j(0x80030004), nop, jr_ra, nop},
         idle_flag_event, false, false},
        {"I_STAT for the vertical blank",
         {lui(9, 0x1f80), lw(8, 9, 0x1070), nop, andi_t0_1, beq(8, 0, -4), nop, jr_ra, nop}, idle_irq_event,
         false, true},
        {"a RAM flag the interrupt handler sets", {lui(9, 0x8004), lw(8, 9, 0), nop, beq(8, 0, -3), nop, jr_ra, nop},
         idle_irq_event, true, true},
        {"a flag, counting the passes",
         {lui(9, 0x8004), lw(8, 9, 0), addiu(10, 10, 1), beq(8, 0, -3), nop, jr_ra, nop}, idle_flag_event, false,
         false},
        {"the count in the delay slot",
         {lui(9, 0x8004), lw(8, 9, 0), nop, beq(8, 0, -3), addiu(10, 10, 1), jr_ra, nop}, idle_flag_event, false,
         false},
        {"root counter 0 until it passes 0x8000",
         {lui(9, 0x1f80), lw(8, 9, 0x1100), nop, 15u << 6 | op_r(0, 8, 8, 2), beq(8, 0, -4), nop, jr_ra, nop},
         idle_flag_event, false, false},
    };
    for (const idle_case& c : cases) {
        const idle_run off = run_idle_case(c.code, c.wake, c.interrupts, false);
        const idle_run on = run_idle_case(c.code, c.wake, c.interrupts, true);
        EXPECT_EQ(off.skipped, 0u) << c.what;
        if (c.skips) {
            EXPECT_GT(on.skipped, 1000u) << c.what;
        } else {
            EXPECT_EQ(on.skipped, 0u) << c.what;
        }
        EXPECT_EQ(std::memcmp(&on.cpu, &off.cpu, sizeof on.cpu), 0) << c.what;
        EXPECT_EQ(on.flag, off.flag) << c.what;
        EXPECT_EQ(on.ticks, off.ticks) << c.what;
        EXPECT_GT(off.cpu.cycles, 10000) << c.what;  // the wait took its time
    }
}

// A loop that jumps to itself for ever (a program whose interrupt handlers
// do its work), run on a coroutine until the fifth interrupt: with the skip
// and without, the same cycles and registers at each interrupt.
namespace {
coroutine idle_host, idle_guest;
int interrupts_taken;
s64 cycles_at_interrupt[5];

void counting_interrupt_entry(guest_context& ctx) {
    cycles_at_interrupt[interrupts_taken++] = ctx.cycles;
    irq_stat = 0;
    if (interrupts_taken == 5) coroutine_switch(idle_guest, idle_host);
}
void raise_vblank_every(int slot, s64) {
    event_handler_quiet();
    raise_irq(irq_vblank);
    event_schedule(slot, 30000, raise_vblank_every);
}
void run_forever(void*) {
    call_guest_native(guest_cpu, 0x80030000);
    for (;;) coroutine_switch(idle_guest, idle_host);  // only if the loop ended
}
}  // namespace

TEST(interpreter_idle, a_jump_to_itself_waits_for_interrupts_as_with_every_pass_run) {
    s64 with_skip[5] = {}, without[5] = {};
    for (bool skip : {false, true}) {
        fresh_machine m;
        // a branch not taken (its delay slot a store) before the loop at + 0xc
        place(0x80030000, {addiu(8, 0, 5), bne(8, 8, 3), sw(8, 29, -8), op_j(0x8003000c), nop, jr_ra, nop});
        m.ctx.r[29] = 0x801ff000;
        for (int i = 0; i < event_slot_count; ++i) event_cancel(i);
        event_schedule(slot_pad_ack, 30000, raise_vblank_every);
        interrupt_entry = counting_interrupt_entry;
        irq_mask = 1u << irq_vblank;
        m.ctx.cop0[cop0_sr] = 0x401;
        interrupts_taken = 0;
        interpreter_idle_skip = skip;
        const u64 before = interpreter_counts().idle_passes_skipped;
        ASSERT_TRUE(coroutine_stacks_init());
        coroutine_create(idle_guest, 1, run_forever, nullptr);
        coroutine_switch(idle_host, idle_guest);
        interpreter_idle_skip = true;
        EXPECT_EQ(interrupts_taken, 5);
        EXPECT_EQ(m.ctx.r[8], 5u);
        std::memcpy(skip ? with_skip : without, cycles_at_interrupt, sizeof cycles_at_interrupt);
        EXPECT_EQ(interpreter_counts().idle_passes_skipped > before, skip);
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(with_skip[i], without[i]) << i;
    EXPECT_GT(without[4] - without[0], 4 * 14000);  // 15000 guest cycles apart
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
        ::testing::ExitedWithCode(3),
        "FATAL: interp: bad pc 80200000\n pc=80200000 ra=1fc0dead sp=00000000 cyc=1 frame=0\n"
        "(.|\n)*guest call stack \\(innermost first\\): 801ffffd\n");
    // a jump in the last word takes its delay slot from past the end
    EXPECT_EXIT(
        {
            report_on_stderr r;
            fresh_machine m;
            place(0x801ffff8, {nop, op_j(0x80030000)});
            call_guest_native(m.ctx, 0x801ffff8);
        },
        ::testing::ExitedWithCode(3),
        "FATAL: interp: bad pc 80200000\n pc=80200000 ra=1fc0dead sp=00000000 cyc=1 frame=0\n"
        "(.|\n)*guest call stack \\(innermost first\\): 801ffffd\n");
    // a branch in a delay slot
    EXPECT_EXIT(
        {
            report_on_stderr r;
            fresh_machine m;
            place(0x80030000, {nop, nop, op_j(0x80030000), jr_ra});
            call_guest_native(m.ctx, 0x80030000);
        },
        ::testing::ExitedWithCode(3),
        "FATAL: invalid instruction 03e00008 at 8003000c\n pc=8003000c ra=1fc0dead sp=00000000 cyc=2 frame=0\n"
        "(.|\n)*guest call stack \\(innermost first\\): 80030009\n");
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

namespace {
coroutine host_side;
coroutine guest_side;
void run_loaded_program(void*) { call_guest_native(guest_cpu, guest_cpu.pc); }
}  // namespace

// A two-word function that calls itself, on the thread's own stack and on a
// task's 1 MB stack: the depth limit ends it in the fatal report, which names
// the recursing function all the way down.
TEST(interpreter_death, endless_recursion_ends_in_the_fatal_report) {
    for (bool on_task_stack : {false, true}) {
        EXPECT_EXIT(
            {
                report_on_stderr r;
                fresh_machine m;
                ASSERT_TRUE(guest_program_load(m.ctx, "recursion"));
                if (on_task_stack) {
                    coroutine_stacks_init();
                    coroutine_create(guest_side, 1, run_loaded_program, nullptr);
                    coroutine_switch(host_side, guest_side);
                } else {
                    run_loaded_program(nullptr);
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(3),
            "FATAL: guest stack overflow: 1024 nested calls(.|\n)*guest call stack \\(innermost first\\):"
            "( 8001[0-9a-f]{3}[13579bdf]){24}\n");
    }
}
