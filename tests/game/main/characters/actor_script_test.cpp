/*
 * Tests for the interpreter that runs an actor's script, which has main code that goes on from a
 * saved position and separate per-frame code. The fixture fills the guest's command, condition and
 * operand tables with handler addresses and starts a script on the current object. Each test then
 * writes instruction words, steps a frame at a time, and reads the actor's registers, position and
 * counters or flags E. A position of 0 means that the main code has ended, which is also how the
 * interpreter answers words it cannot run.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/actor_record.h"
#include "game/records/actor_script_record.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// The script numbering of these tests: opcodes, conditions and kinds by the
// order of the handlers below; specifiers 0..20 the registers, 21 flags E.
const u32 commands[31] = {0x8001352c, 0x800136f8, 0x8001377c, 0x80013834, 0x800138ac, 0x800138e4, 0x8001392c,
                          0x80013974, 0x800139c0, 0x800139c8, 0x800139d4, 0x80013a10, 0x80013abc, 0x80013ad4,
                          0x80013b0c, 0x80013b50, 0x80013b84, 0x80013bb8, 0x80013bec, 0x80013c30, 0x80013c70,
                          0x80013cb0, 0x80013cc8, 0x80013cf4, 0x80013d20, 0x80013dc8, 0x80013e10, 0x80013e6c,
                          0x80013ee8, 0x80013f2c, 0x80013f40};
// Each value is the index of its handler in commands, so the order must not change. Opcodes after
// JOIN have no name here, and the death test uses 30 as a plain number.
enum op : u32 { END, SET, NATIVE, IF, JUMP, ADD, SUB, RANDOM, MOVE, SWAP, STORE, WAIT, YIELD, GOTO, CALL, MUL, DIV, MOD,
                AND, OR, XOR, JOIN /* 21: the table's 'not' slot is the joiner */ };
const u32 conditions[15] = {0x80013510, 0x8001362c, 0x80013634, 0x8001363c, 0x80013644, 0x80013654, 0x80013668,
                            0x8001368c, 0x800136b4, 0x800136c0, 0x800136c8, 0x800136d0, 0x800136d8, 0x800136e4,
                            0x800136f0};
constexpr u32 flags_e_spec = 21;

// One instruction word: n operand words, r register operands, conditional, immediate.
u32 ins(u32 opcode, u32 n = 0, u32 r = 0, u32 s1 = 0, u32 s2 = 0, u32 s3 = 0, u32 i = 0, u32 c = 0) {
    // The opcode and the specifiers have six bits each, at bits 7, 13, 19 and 25. Nothing is
    // masked, so a value over 63 would spill into the next field. YIELD alone is 12 << 7 = 0x600.
    return n | r << 3 | c << 5 | i << 6 | opcode << 7 | s1 << 13 | s2 << 19 | s3 << 25;
}
// Plain form with an immediate after r register operands.
u32 ins_imm(u32 opcode, u32 r, u32 s1, u32 imm) {
    // The immediate starts right behind the last register specifier, at bit 13 + 6 * r. A WAIT of
    // 3 has no register, so s1 must be 0 and the word is 0x40 | 0x580 | 0x6000 = 0x65c0. With one
    // register the immediate starts at bit 19.
    return r << 3 | 1 << 6 | opcode << 7 | s1 << 13 | imm << (13 + 6 * r);
}

// The two script headers share their per-frame code, but the main entry of header_b lies 0x100
// bytes further on, so the position tells which script is active.
struct script_fixture : motion_fixture {
    static constexpr u32 actor_at = 0x80184000, header_at = 0x80184200, code_at = 0x80184300,
                         frame_at = 0x80184800, header_b = 0x80184900;
    actor_record a{m.ctx, actor_at};
    script_fixture() {
        o.set_actor(actor_at);
        current_object.set(m.ctx, obj_at);
        for (u32 k = 0; k < 31; ++k) script_command_table.set(m.ctx, k, commands[k]);
        script_command_table.set(m.ctx, JOIN, 0x80013cb0);
        for (u32 k = 0; k < 15; ++k) script_condition_table.set(m.ctx, k, conditions[k]);
        // Every specifier gets the register handler first, then 21 is redirected to flags E.
        // Specifiers 22 to 35 therefore reach the register handler with numbers past the
        // registers, and the guard test uses 25 for this.
        for (u32 k = 0; k < 36; ++k) script_operand_table.set(m.ctx, k, 0x80013584);
        script_operand_table.set(m.ctx, flags_e_spec, 0x80013590);
        actor_script(m.ctx, header_at).set_entry(code_at);
        actor_script(m.ctx, header_at).set_frame_code(frame_at);
        actor_script(m.ctx, header_b).set_entry(code_at + 0x100);
        actor_script(m.ctx, header_b).set_frame_code(frame_at);
        // Starting puts the position at the script's entry. The tests write the code words
        // afterwards, which works because they are read when a step runs.
        call<actor_script_start>(m.ctx, obj_at, header_at);
    }
    void code(std::vector<u32> words, u32 at = code_at) {
        for (u32 k = 0; k < words.size(); ++k) guest_write32(m.ctx, at + 4 * k, words[k]);
    }
    void step() { call<actor_script_step>(m.ctx); }
};

TEST(actor_script, arithmetic_and_random) {
    struct case_ { u32 opcode; s32 x, y; s32 want; };
    // Division truncates toward zero and the remainder takes the sign of the dividend: -7 by 2
    // gives -3 and -1. A zero divisor and INT32_MIN by -1 are undefined in C++, so they need fixed
    // answers: 5 by 0 gives -1 with remainder 5, and the overflow gives INT32_MIN with remainder
    // 0.
    const case_ cases[] = {{DIV, -7, 2, -3}, {MOD, -7, 2, -1}, {DIV, 5, 0, -1}, {MOD, 5, 0, 5},
                           {DIV, INT32_MIN, -1, INT32_MIN}, {MOD, INT32_MIN, -1, 0}, {MUL, -3, 5, -15},
                           {ADD, 7, 5, 12}, {SUB, 7, 5, 2}};
    for (case_ c : cases) {
        script_fixture f;
        f.a.set_reg(1, c.x);
        f.a.set_reg(2, c.y);
        f.code({ins(c.opcode, 0, 3, 0, 1, 2), ins(YIELD)});
        f.step();
        EXPECT_EQ(f.a.reg(0), c.want) << c.opcode << " " << c.x << " " << c.y;
    }
    // The numbers fit the common generator (seed * 1103515245 + 12345) >> 16: seed 1 gives
    // 1103527590 >> 16 = 16838, and seed 0 gives 12345 >> 16 = 0. The result itself becomes the
    // next seed, so a seed of 0 stays 0.
    for (u32 seed : {0u, 1u}) {
        script_fixture f;
        game_random_seed.set(f.m.ctx, seed);
        f.code({ins(RANDOM, 0, 1, 3), ins(YIELD)});
        f.step();
        EXPECT_EQ(f.a.reg(3), seed ? 16838 : 0);
        EXPECT_EQ(game_random_seed(f.m.ctx), seed ? 16838u : 0u);
    }
}

TEST(actor_script, wait_counts_frames_then_continues) {
    script_fixture f;
    f.code({ins_imm(WAIT, 0, 0, 3), ins_imm(ADD, 1, 4, 1), ins(YIELD)});
    int frames = 0;
    // A wait of 3 holds the script for three steps, and the fourth runs the ADD. The bound of 10
    // keeps a wait that does not end from hanging the test.
    while (f.a.reg(4) == 0 && frames < 10) {
        f.step();
        ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(f.o.flags_e() & actor_flag_e::wait_ran_out, actor_flag_e::wait_ran_out);
    EXPECT_EQ(f.a.wait_counter(), -1);
}

TEST(actor_script, if_skips_joined_statements) {
    script_fixture f;
    f.a.set_reg(1, 5);
    // Register 1 holds 5 and the operand word is 6, so the test fails and the next statement is
    // skipped. JOIN ties the instruction behind it to that statement, so both joins and the ADD to
    // register 2 are skipped as one, and the ADD to register 3 runs.
    f.code({ins(IF, 1, 1, 1), 6, ins(JOIN), ins(JOIN), ins_imm(ADD, 1, 2, 1), ins_imm(ADD, 1, 3, 1), ins(YIELD)});
    f.step();
    EXPECT_EQ(f.a.reg(2), 0);
    EXPECT_EQ(f.a.reg(3), 1);
}

TEST(actor_script, end_and_goto_leave_the_frame_code_out) {
    {
    script_fixture f;
    // The word 0 is END without operands. The per-frame code still runs in the step that ends the
    // main code and in the one after it.
    f.code({0});
    f.code({ins_imm(ADD, 1, 7, 1), 0}, script_fixture::frame_at);
    f.step();
    EXPECT_EQ(f.a.position(), 0u);
    EXPECT_EQ(f.a.reg(7), 1);  // only the per-frame code now
    f.step();
    EXPECT_EQ(f.a.reg(7), 2);
    }
    script_fixture g;
    // GOTO finishes the step at once: the per-frame code is left out, and the entry of header_b is
    // only stored as the position for the next step.
    g.code({ins(GOTO, 1), script_fixture::header_b});
    g.code({ins_imm(ADD, 1, 7, 1), 0}, script_fixture::frame_at);
    g.step();
    EXPECT_EQ(g.a.reg(7), 0);
    EXPECT_EQ(g.a.script(), script_fixture::header_b);
    EXPECT_EQ(g.a.position(), script_fixture::code_at + 0x100);
}

// The return slot keeps the caller's header and not its position, so a return starts the caller
// again from its entry instead of behind the call.
TEST(actor_script, calls_and_returns_restart_the_caller) {
    script_fixture f;
    call<actor_script_call>(f.m.ctx, f.o.at, script_fixture::header_b);
    EXPECT_EQ(f.a.call_depth(), 1u);
    EXPECT_EQ(f.a.return_slot(0), script_fixture::header_at);
    call<actor_script_return>(f.m.ctx, f.o.at);
    EXPECT_EQ(f.a.call_depth(), 0u);
    EXPECT_EQ(f.a.script(), script_fixture::header_at);
    EXPECT_EQ(f.a.position(), script_fixture::code_at);
}

TEST(actor_script, guards_end_the_main_code) {
    struct case_ { const char* name; std::vector<u32> code; };
    // Each row has one index out of range, and the main code must end before anything is written,
    // so register 0 keeps 0x11. The tables hold 31 opcodes, 36 specifiers and 15 conditions.
    const case_ cases[] = {
        {"opcode past the table", {ins(40)}},
        {"specifier past the table", {ins(MOVE, 0, 2, 40, 1)}},
        {"register past the record", {ins(MOVE, 0, 2, 25, 1)}},
        {"load kind past the table", {ins(SET, 0, 2, 0, 1, 9, 1)}},
        {"condition past the table", {ins(YIELD, 0, 1, 1, 0, 20, 1, 1)}},
    };
    for (const case_& c : cases) {
        script_fixture f;
        f.code(c.code);
        f.a.set_reg(0, 0x11);
        f.step();
        EXPECT_EQ(f.a.position(), 0u) << c.name;
        EXPECT_EQ(f.a.reg(0), 0x11) << c.name;
    }
}

TEST(actor_script, call_depth_and_return_guards) {
    {
    script_fixture f;
    // Six nested calls are the most that are accepted. The seventh leaves the depth at 6 and ends
    // the main code.
    for (u32 k = 0; k < 6; ++k) call<actor_script_call>(f.m.ctx, f.o.at, script_fixture::header_b);
    EXPECT_EQ(f.a.call_depth(), 6u);
    f.a.set_reg(0, 0x22);
    call<actor_script_call>(f.m.ctx, f.o.at, script_fixture::header_b);
    EXPECT_EQ(f.a.call_depth(), 6u);
    EXPECT_EQ(f.a.reg(0), 0x22);  // the registers are not overwritten
    EXPECT_EQ(f.a.position(), 0u);
    }
    script_fixture g;
    // A return at depth 0 has no caller to go back to, so it ends the main code and leaves the
    // wait counter alone.
    g.a.set_wait_counter(5);
    call<actor_script_return>(g.m.ctx, g.o.at);
    EXPECT_EQ(g.a.call_depth(), 0u);
    EXPECT_EQ(g.a.position(), 0u);
    EXPECT_EQ(g.a.wait_counter(), 5);
}

TEST(actor_script, an_endless_loop_yields_after_the_budget) {
    script_fixture f;
    // The jump leads to itself, so without a limit step() would not come back. The script is not
    // ended: its position stays on the jump for the next frame.
    f.code({ins(JUMP, 1), script_fixture::code_at});
    f.step();
    EXPECT_EQ(f.a.position(), script_fixture::code_at);
}

TEST(actor_script, conditional_bit_test_and_flags_e_operand) {
    script_fixture f;
    f.o.set_flags_e(0x10);
    // if bit 4 of flags E is set: clear it (condition 6), then end
    f.code({ins(END, 0, 1, flags_e_spec, 4, 6, 1, 1), ins(YIELD)});
    f.step();
    EXPECT_EQ(f.o.flags_e(), 0u);
    EXPECT_EQ(f.a.position(), 0u);
}

TEST(actor_script, level_table_uses_entry_0_for_255) {
    script_fixture f;
    game_progress(f.m.ctx).set_level(2);
    constexpr u32 table = 0x80185000;
    level_table(f.m.ctx, 2).set_pointer_table(table);
    guest_write32(f.m.ctx, table, 0xaaaa);  // a table of plain words: entries 0 and 2
    guest_write32(f.m.ctx, table + 4 * 2, 0xbbbb);
    EXPECT_EQ(call<level_table_get>(f.m.ctx, 255u), 0xaaaau);
    // Only the low byte of the index counts: 0x102 & 0xff = 2.
    EXPECT_EQ(call<level_table_get>(f.m.ctx, 0x102u), 0xbbbbu);
}

// EXPECT_EXIT runs the statement in a separate process that has to end with code 3, so the fixture
// is built inside it.
TEST(actor_script_death, assert_goes_to_the_fatal_report) {
    EXPECT_EXIT(
        {
            script_fixture f;
            f.code({ins(30, 1), 0x80185000});
            f.step();
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
