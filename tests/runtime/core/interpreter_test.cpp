#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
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

void place(u32 address, std::initializer_list<u32> words) {
    for (u32 w : words) {
        guest_write32(guest_cpu, address, w);
        address += 4;
    }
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
        for (u32 i = 0; i < c.f.size(); ++i) place(f + 4 * i, {c.f[i]});
        for (u32 i = 0; i < c.g.size(); ++i) place(g + 4 * i, {c.g[i]});
        irq_mask = 5;
        m.ctx.r[29] = 0x801ff000;
        call_guest_native(m.ctx, f);
        EXPECT_EQ(m.ctx.v0(), c.want_v0) << c.what;
    }
}

// An ALU op and the branch after it, and a load with or without the NOP after
// it, each as a table of operands: the result register, and whether the branch
// was taken (v0 2) or not (v0 1). The delay slot is a store, which never runs
// before its branch, or a NOP, after which the branch goes straight to the
// block's end.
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
    };
    const u32 f = 0x80030000;
    for (const pair_case& c : pairs) {
        for (bool store_delay : {true, false}) {
            fresh_machine m;
            place(f, {c.alu, c.branch, store_delay ? sw(0, 29, 0) : nop, addiu(2, 0, 1), jr_ra, nop, addiu(2, 0, 2),
                      jr_ra, nop});
            m.ctx.r[29] = 0x801ff000;
            m.ctx.r[8] = c.t0;
            m.ctx.r[9] = c.t1;
            call_guest_native(m.ctx, f);
            const char* delay = store_delay ? " (store in the delay slot)" : " (nop in the delay slot)";
            EXPECT_EQ(m.ctx.r[10], c.want_t2) << c.what << delay;
            EXPECT_EQ(m.ctx.v0(), c.taken ? 2u : 1u) << c.what << delay;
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
    for (u32 i = 0; i < code.size(); ++i) place(f + 4 * i, {code[i]});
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
