/*
 * Plays step scripts, lists of words in which a command code may be followed by one operand, in
 * emulated guest memory. seed_step_table fills the table that turns a code into a routine, and
 * make_script lays out the words and the script record, so both must follow the fresh machine and
 * precede the first command. Single commands are called directly first, then step_script_run plays
 * whole frames, and last the draw lists drive a script held in a node. Effects are read back from
 * the target words and the record's own fields.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/kernel/draw_lists.h"
#include "game/kernel/step_commands.h"
#include "game/library/sound_lib.h"
#include "tests/game/kernel/render_fixture.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace {
constexpr u32 script_at = 0x80190000, steps_at = 0x80190100;
constexpr u32 target_a = 0x80190200, target_b = 0x80190204, target_c = 0x80190208;
constexpr u32 end_fn = 0x80073000;  // a routine outside the kernel's set that ends a script

// Step codes as this test's step table assigns them.
enum : u32 { skip, write_a, delay, write_b, write_c, loop_start, loop_end, restart, halt, end };

void seed_step_table(guest_context& ctx) {
    const u32 routines[] = {step_cmd_skip::address,   step_cmd_write_a::address,    step_cmd_delay::address,
                            step_cmd_write_b::address, step_cmd_write_c::address,   step_cmd_loop_start::address,
                            step_cmd_loop_end::address, step_cmd_restart::address,  step_cmd_halt::address, end_fn};
    // A code is the index into this table, so the routines must stand in the order of the enum:
    // restart is 7 and has to find step_cmd_restart in entry 7.
    for (u32 i = 0; i < 10; ++i) guest_write32(ctx, step_handlers.address_of(i), routines[i]);
    stub_at(end_fn, 2);
}

// A countdown of 1 lets the first run execute steps at once, and a reload of 1 then gives one turn
// per frame. The loop fields are not set here, so a test that enters at loop_end must set them
// itself.
step_script make_script(guest_context& ctx, const std::vector<u32>& steps) {
    for (u32 i = 0; i < steps.size(); ++i) poke32(steps_at + 4 * i, steps[i]);
    step_script s(ctx, script_at);
    s.set_target_a(target_a);
    s.set_target_b(target_b);
    s.set_target_c(target_c);
    s.set_steps(steps_at);
    s.set_current(0);
    s.set_countdown(1);
    s.set_reload(1);
    return s;
}
}  // namespace

TEST(step_script, each_command_moves_the_index_and_answers) {
    struct case_ {
        std::vector<u32> steps;
        s16 start;
        s16 loop_count;
        s16 want_index;
        u32 want_result;
        u32 want_a, want_c;
        u16 want_reload;
        s16 want_count;
    };
    // An operand takes its own index, so write_a moves on by 2 and skip by 1. An answer of 1 lets
    // the next command run in the same frame; 0 ends the frame. delay keeps the low 16 bits of its
    // operand (0x12340005 gives 5) and write_c the low 24. loop_start stores its count less one,
    // so 4 gives 3, and 0 gives -1, which loop_end treats as endless.
    const case_ cases[] = {
        {{skip}, 0, 0, 1, 0, 0, 0, 1, 0},
        {{write_a, 0xdeadbeef}, 0, 0, 2, 1, 0xdeadbeef, 0, 1, 0},
        {{delay, 0x12340005}, 0, 0, 2, 1, 0, 0, 5, 0},
        {{write_c, 0x12345678}, 0, 0, 2, 1, 0, 0x00345678, 1, 0},
        {{skip, loop_start, 4}, 1, 0, 3, 1, 0, 0, 1, 3},
        {{loop_start, 1}, 0, 0, 2, 1, 0, 0, 1, 0},
        {{loop_start, 0}, 0, 0, 2, 1, 0, 0, 1, -1},
        {{skip, skip, skip, loop_end}, 3, 2, 2, 1, 0, 0, 1, 1},   // count > 0: back to the loop start
        {{skip, skip, skip, loop_end}, 3, -1, 2, 1, 0, 0, 1, -1}, // for ever
        {{skip, skip, skip, loop_end}, 3, 0, 4, 1, 0, 0, 1, 0},   // done: on past the loop
        {{skip, restart}, 1, 0, 0, 1, 0, 0, 1, 0},
        {{halt}, 0, 0, 0, 0, 0, 0, 0x7fff, 0},
    };
    for (const case_& c : cases) {
        // Each case needs its own machine: the zeros expected in targets a command doesn't write
        // would otherwise be spoiled by the case before.
        fresh_machine m;
        seed_step_table(m.ctx);
        step_script s = make_script(m.ctx, c.steps);
        s.set_current(c.start);
        // Index 2 differs both from the script's start and from the step after loop_end, so the
        // jump back can't be mistaken for either.
        s.set_loop_start(2);
        s.set_loop_count(c.loop_count);
        u32 routine = peek32(step_handlers.address_of(c.steps[(u32)c.start]));
        u32 r = call_address(m.ctx, routine, s.at);
        EXPECT_EQ(r, c.want_result) << c.steps[(u32)c.start];
        EXPECT_EQ(s.current(), c.want_index) << c.steps[(u32)c.start];
        EXPECT_EQ(peek32(target_a), c.want_a);
        EXPECT_EQ(peek32(target_c), c.want_c);
        EXPECT_EQ(s.reload(), c.want_reload);
        EXPECT_EQ(s.loop_count(), c.want_count) << c.steps[(u32)c.start];
    }
    // write_b writes the whole word; a target may be a hardware register
    // (here the target of root counter 0, a 16-bit register).
    fresh_machine m;
    seed_step_table(m.ctx);
    step_script s = make_script(m.ctx, {write_b, 0x87654321, write_a, 0x00051234});
    call<step_cmd_write_b>(m.ctx, s.at);
    EXPECT_EQ(peek32(target_b), 0x87654321u);
    EXPECT_EQ(s.current(), 2);
    const u32 counter0_target = 0x1f801108;
    s.set_target_a(counter0_target);
    // This command starts at index 2, where write_b left the script, so the two calls can't change
    // places.
    call<step_cmd_write_a>(m.ctx, s.at);
    EXPECT_EQ(guest_read32(m.ctx, counter0_target) & 0xffff, 0x1234u);
}

TEST(step_script, a_counted_loop_runs_its_body_that_many_times) {
    // Each pass writes A and ends the frame; after the loop B is written and the script halts.
    for (u32 n : {1u, 3u, 0u}) {
        fresh_machine m;
        seed_step_table(m.ctx);
        step_script s = make_script(m.ctx, {loop_start, n, write_a, 0xaa, skip, loop_end, write_b, 0xbb, halt});
        u32 passes = 0, b_frame = 0;
        for (u32 frame = 1; frame <= 20; ++frame) {
            // A is cleared before every frame, so 0xaa afterwards proves a write in this very
            // frame. B is left alone, and b_frame keeps the first frame that shows it.
            poke32(target_a, 0);
            EXPECT_EQ(call<step_script_run>(m.ctx, s.at), 1u);
            if (peek32(target_a) == 0xaa) ++passes;
            if (b_frame == 0 && peek32(target_b) == 0xbb) b_frame = frame;
        }
        if (n == 0) {  // for ever
            EXPECT_EQ(passes, 20u);
            EXPECT_EQ(b_frame, 0u);
        } else {
            EXPECT_EQ(passes, n) << n;
            // With n = 3 the stored count goes 2, 1, 0; frame 4 leaves the loop, writes B and
            // halts, and the 16 frames left bring the countdown to 0x7fff - 16.
            EXPECT_EQ(b_frame, n + 1) << n;
            // After the halt the script waits 0x7fff frames.
            EXPECT_EQ(s.countdown(), 0x7fff - (20 - (n + 1)));
        }
    }
}

TEST(step_script, the_node_handler_frees_its_node_when_the_script_ends) {
    render_bench b;
    b.register_lists({0, 0, 0, 0, 0});
    seed_step_table(b.ctx);
    b.list(4).handlers().set_per_frame(step_script_node_run::address);
    u32 node = b.node(4, 0, step_script_node::record_size);
    const step_script s = step_script_node(b.ctx, node).script();
    for (u32 i = 0; i < 4; ++i) poke32(steps_at + 4 * i, std::vector<u32>{write_c, 0x1234, skip, end}[i]);
    s.set_target_c(target_c);
    s.set_steps(steps_at);
    s.set_countdown(1);
    s.set_reload(1);
    // The first run writes C and stops at skip, so the node must still be listed; only the second
    // run reaches the end code.
    call<draw_lists_run>(b.ctx);
    EXPECT_EQ(peek32(target_c), 0x1234u);
    EXPECT_EQ(b.list(4).node_count(), 1u);
    call<draw_lists_run>(b.ctx);  // the routine at "end" answers 2: the script is over
    EXPECT_EQ(b.list(4).node_count(), 0u);
    EXPECT_EQ(b.list(4).first_node(), b.list(4).node_sentinel());
    // The heap header lies directly before the node, and a positive size there marks the block as
    // free.
    EXPECT_GT(heap_block(b.ctx, node - heap_block::record_size).size(), 0);
    // A node without a script is never freed.
    u32 idle = b.node(4, 0, step_script_node::record_size);
    step_script_node(b.ctx, idle).script().set_steps(0);
    call<draw_lists_run>(b.ctx);
    EXPECT_EQ(b.list(4).node_count(), 1u);
}
