/*
 * Runs short script programs through the level script interpreter and checks where each slot
 * stands after a given number of frames and what it put into the packet buffer. The fixture
 * installs the handler table, a view with an ordering table and an empty packet buffer, then
 * builds programs and slot lists in guest memory. A list is reset as soon as it is built, so the
 * first run of it executes at once. From then on a slot's program counter, countdown, period and
 * flags show how far it came, while the last ordering table entry shows the copies it linked.
 */
#include <gtest/gtest.h>

#include "game/kernel/display.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/records/area_entry.h"
#include "game/records/gpu_packet.h"
#include "game/records/level_entry.h"
#include "game/records/render_view.h"
#include "game/records/world_material.h"
#include "tests/game/main/call_recorder.h"

namespace {
// Opcode numbers of this fixture's handler table.
enum op : u32 { op_wait, copy, period, set_flags, clear_flags, loop, end_loop, restart, stop, op_count };
// The position in this array is the opcode number a program word uses, so the order must follow
// the op enum entry for entry.
constexpr u32 handlers[op_count] = {
    level_script_op_wait::address,      level_script_op_copy_frame::address, level_script_op_set_period::address,
    level_script_op_set_flags::address, level_script_op_clear_flags::address, level_script_op_loop::address,
    level_script_op_end_loop::address,  level_script_op_restart::address,     level_script_op_stop::address};

struct scripts : game_machine {
    // Next free guest address. Blocks are handed out upwards and not given back; each test makes a
    // fresh fixture instead.
    u32 next = 0x80150000;
    u32 ot = 0;
    static constexpr u32 ot_entries = 8;
    static constexpr u32 packets = 0x80170000;

    scripts() {
        for (u32 i = 0; i < op_count; ++i) level_script_handlers.set(ctx, i, handlers[i]);
        ot = alloc(4 * ot_entries);
        // Each entry holds the end-of-chain link by itself instead of pointing to its neighbour,
        // so a changed last entry can only come from a copy that was linked there.
        for (u32 i = 0; i < ot_entries; ++i) guest_write32(ctx, ot + 4 * i, 0x00ffffff);
        const render_view view(ctx, alloc(render_view::record_size));
        view.set_ot_count(ot_entries);
        view.set_ot_entry(ot);
        main_view.set(ctx, view.at);
        packet_write_ptr.set(ctx, packets);
        // Room for 0x1000 bytes of packets, far more than the tests use; the test of a full buffer
        // lowers this limit itself.
        packet_limit.set(ctx, packets + 0x1000);
    }
    // Sizes are rounded up to 16 bytes, so a request for 20 moves the next address by 32. The
    // block is cleared word by word, which leaves unset record fields at zero.
    u32 alloc(u32 bytes) {
        const u32 a = next;
        next += (bytes + 15) & ~15u;
        for (u32 i = 0; i < bytes; i += 4) guest_write32(ctx, a + i, 0);
        return a;
    }
    // Opcodes and their operands take one word each, and a slot's program counter counts these
    // words, not bytes or instructions.
    u32 program(std::initializer_list<u32> words) {
        const u32 a = alloc(4 * (u32)words.size());
        u32 i = 0;
        for (u32 w : words) guest_write32(ctx, a + 4 * i++, w);
        return a;
    }
    // A list of slots {texture, program}, all running, then the end marker.
    u32 list(std::initializer_list<std::pair<s32, u32>> slots) {
        // One record more than the slots given, to hold the end marker.
        const u32 a = alloc(level_script_slot::record_size * ((u32)slots.size() + 1));
        u32 i = 0;
        for (auto [texture, prog] : slots) {
            level_script_slot s = table_entry<level_script_slot>(ctx, a, i++);
            s.set_texture(texture);
            s.set_program_start(prog);
            s.set_flags(level_script_bits::running);
        }
        // The marker sits in the texture field, so it must be in place before the reset below
        // walks the list.
        table_entry<level_script_slot>(ctx, a, i).set_texture(level_script_slot::list_end);
        call<level_script_list_reset>(ctx, a);
        return a;
    }
    level_script_slot slot(u32 l, u32 i = 0) { return table_entry<level_script_slot>(ctx, l, i); }
    void run(u32 l, u32 frames = 1) {
        for (u32 f = 0; f < frames; ++f) call<level_script_list_run>(ctx, l);
    }
    // Texture slot `index` with an image of w x h texels at (u, v) of a page.
    void texture(u32 index, u32 page, u8 u, u8 v, u8 w, u8 h) {
        // Only the fields a copy needs are set: page, corner and size. An index that was not given
        // to this method stays an unloaded texture.
        const world_material m(ctx, alloc(world_material::record_size));
        m.set_page((u16)page);
        // The corner word holds u in its low byte and v in the byte above it.
        m.set_corner0_clut((u32)u | (u32)v << 8);
        m.set_width(w);
        m.set_height(h);
        texture_frame_table.set(ctx, index, m.at);
    }
    // Links are 24-bit addresses, so callers mask their packet addresses the same way before
    // comparing.
    u32 last_entry() { return guest_read32(ctx, ot + 4 * (ot_entries - 1)) & 0xffffff; }
};
}  // namespace

// The program's waits are at words 2, 3 and 4, and a wait leaves the counter on the word after it.
// With period 3 the first frame ends at 3, two more frames change nothing and the next one reaches
// 4. Period 0 needs the full 65536 frames for the same step.
TEST(level_scripts, period_counts_frames_between_yields_and_zero_means_65536) {
    for (u32 p : {1u, 3u, 0u}) {
        scripts s;
        const u32 l = s.list({{1, s.program({period, p, op_wait, op_wait, op_wait})}});
        s.run(l);  // a rewound slot executes at once: set the period, then yield on the first wait
        EXPECT_EQ(s.slot(l).pc(), 3);
        const u32 gap = p == 0 ? 65536 : p;
        s.run(l, gap - 1);
        EXPECT_EQ(s.slot(l).pc(), 3) << p;
        s.run(l);
        EXPECT_EQ(s.slot(l).pc(), 4) << p;
    }
}

// A yield in the body leaves the counter at 3, on end_loop; the wait at word 4 leaves it at 5. For
// n = 3, frames 1 to 3 each end at 3, and frame 4 runs end_loop, falls through and ends at 5. With
// n = 0 the slot is still in the body after 100 frames.
TEST(level_scripts, loops_run_their_body_n_times_and_zero_for_ever) {
    struct {
        u32 n;
        u32 frames;
        s16 pc;  // the wait after the loop is at 5
    } cases[] = {{1, 1, 3}, {1, 2, 5}, {3, 3, 3}, {3, 4, 5}, {0, 100, 3}};
    for (auto c : cases) {
        scripts s;
        // loop n; wait; end_loop; wait
        const u32 l = s.list({{1, s.program({loop, c.n, op_wait, end_loop, op_wait, op_wait})}});
        s.run(l, c.frames);
        EXPECT_EQ(s.slot(l).pc(), c.pc) << c.n << " after " << c.frames;
    }
}

// Clearing the bit does not cut the current frame short: set_flags and the first wait still run.
// The bit is looked at when the next frame starts, so the second wait at word 5 is not reached and
// the countdown stays at 1.
TEST(level_scripts, clearing_the_running_bit_ends_the_slot_from_the_next_frame) {
    scripts s;
    const u32 l = s.list({{1, s.program({clear_flags, 1, set_flags, 0x40, op_wait, op_wait})}});
    s.run(l);
    EXPECT_EQ(s.slot(l).pc(), 5);  // ran on to the first yield
    EXPECT_EQ(s.slot(l).flags(), 0x40);
    s.run(l, 3);
    EXPECT_EQ(s.slot(l).pc(), 5);
    EXPECT_EQ(s.slot(l).countdown(), 1);  // frozen
}

// Restart does not yield by itself: in frame 2 slot 0 goes from word 1 to word 0 and runs the wait
// there, ending at 1 again. Stop does yield, keeps the counter on itself and sets the longest
// signed 16-bit period, so after 0x7fff frames it executes once more and reloads the countdown.
TEST(level_scripts, restart_and_stop) {
    scripts s;
    const u32 l = s.list({{1, s.program({op_wait, restart})}, {2, s.program({op_wait, stop})}});
    s.run(l, 2);
    EXPECT_EQ(s.slot(l, 0).pc(), 1);  // restart went on to the wait at 0
    EXPECT_EQ(s.slot(l, 1).pc(), 1);
    EXPECT_EQ(s.slot(l, 1).period(), 0x7fff);
    s.run(l, 0x7fff);
    EXPECT_EQ(s.slot(l, 1).pc(), 1);  // stop runs again and stays
    EXPECT_EQ(s.slot(l, 1).countdown(), 0x7fff);
}

// The size of the copy comes from the destination image and the source supplies only a position.
// Both corners move out by one texel, and x positions and widths are converted from texels to
// halfwords according to the depth.
TEST(level_scripts, copy_takes_the_image_with_a_one_texel_border_per_colour_depth) {
    struct {
        u32 depth;
        u16 width;  // halfwords
        s16 src_x, dst_x;
    } cases[] = {
        // 4-bit: 4 texels a halfword; w 10 + 2 = 12 texels = 3 halfwords; u 9 - 1 = 8 -> 2
        {0, 3, 2 + 64 * 1, 4 + 64 * 3},
        // 8-bit: (10 + 1 + 2) & -2 = 12 -> 6 halfwords; 8 >> 1 = 4
        {1, 6, 4 + 64 * 1, 8 + 64 * 3},
        // 15-bit: 11 + 1 = 12 halfwords
        {2, 12, 8 + 64 * 1, 16 + 64 * 3},
    };
    for (auto c : cases) {
        scripts s;
        // The page word carries the colour depth from bit 7 up, the lower-half flag in bit 4 and
        // the page's x in the low bits, counted in steps of 64 halfwords.
        const u32 depth = c.depth << 7;
        s.texture(5, depth | 0x10 | 1, 9, 20, 40, 30);   // source: page x 1, lower half
        s.texture(6, depth | 3, 17, 7, 10, 12);          // destination: page x 3, upper half
        const u32 l = s.list({{6, s.program({copy, 5, op_wait})}});
        s.run(l);
        const gpu_packet p(s.ctx, scripts::packets);
        EXPECT_EQ(s.last_entry(), scripts::packets & 0xffffff);
        EXPECT_EQ(p.tag() & 0xffffff, 0xffffffu);  // took the entry's old link
        // Source y is 256 for the lower half plus 20 - 1 for the border.
        EXPECT_EQ(p.command(2), (u32)(u16)c.src_x | (u32)(256 + 19) << 16) << c.depth;
        EXPECT_EQ(p.command(3), (u32)(u16)c.dst_x | 6u << 16) << c.depth;
        // The height is 12 + 2 = 14 rows at each depth, since only the horizontal axis is packed.
        EXPECT_EQ(p.command(4), (u32)c.width | 14u << 16) << c.depth;
        EXPECT_EQ(packet_write_ptr(s.ctx), scripts::packets + 24);
        EXPECT_EQ(s.slot(l).pc(), 2);  // the copy yields
    }
}

// The space check is strict: a 24-byte packet that would end exactly at the limit is not written
// or linked. The write pointer still advances by 24 and the slot still yields past the copy.
TEST(level_scripts, copy_with_exactly_24_bytes_left_writes_nothing_but_moves_on) {
    scripts s;
    s.texture(5, 0x100, 0, 0, 8, 8);
    s.texture(6, 0x100, 0, 0, 8, 8);
    packet_limit.set(s.ctx, scripts::packets + 24);
    const u32 l = s.list({{6, s.program({copy, 5, op_wait})}});
    s.run(l);
    EXPECT_EQ(s.last_entry(), 0xffffffu);
    EXPECT_EQ(guest_read32(s.ctx, scripts::packets), 0u);
    EXPECT_EQ(packet_write_ptr(s.ctx), scripts::packets + 24);
    EXPECT_EQ(s.slot(l).pc(), 2);
}

// Each copy goes in at the head of the same entry and takes over the old link. The chain therefore
// reads second packet, first packet, end, and the copy of the first slot is carried out last.
TEST(level_scripts, two_copies_into_one_texture_the_later_is_linked_first) {
    scripts s;
    s.texture(5, 0x100, 0, 0, 8, 8);
    s.texture(7, 0x100, 64, 0, 8, 8);
    s.texture(6, 0x100, 128, 0, 8, 8);
    const u32 l = s.list({{6, s.program({copy, 5, op_wait})}, {6, s.program({copy, 7, op_wait})}});
    s.run(l);
    const u32 first = scripts::packets, second = scripts::packets + 24;
    EXPECT_EQ(s.last_entry(), second & 0xffffff);
    EXPECT_EQ(gpu_packet(s.ctx, second).tag() & 0xffffff, first & 0xffffff);
    EXPECT_EQ(gpu_packet(s.ctx, first).tag() & 0xffffff, 0xffffffu);
}

// The slot is made dirty after the list was built, and its program start is swapped, so the
// expected values can only come from the rewind in init. Without an area list the area pointer
// must become 0.
TEST(level_scripts, init_picks_the_area_list_and_rewinds_both) {
    for (bool area_has_list : {true, false}) {
        scripts s;
        const u32 areas = s.alloc(area_entry::record_size * 3);
        level_table(s.ctx, 4).set_areas(areas);
        game_progress(s.ctx).set_level(4);
        game_progress(s.ctx).set_area(2);
        const u32 prog = s.program({op_wait, op_wait, op_wait});
        const u32 l = s.list({{1, s.program({0xdead})}});
        s.slot(l).set_pc(2);
        s.slot(l).set_period(9);
        s.slot(l).set_flags(0);
        s.slot(l).set_program_start(prog);
        if (area_has_list) table_entry<area_entry>(s.ctx, areas, 2).set_word_60(l);
        // The common list: one slot, then the end.
        const level_script_slot common(s.ctx, common_script_list_data);
        common.set_texture(level_script_slot::list_end);
        call<level_scripts_init>(s.ctx);
        EXPECT_EQ(common_script_list(s.ctx), common_script_list_data);
        EXPECT_EQ(area_script_list(s.ctx), area_has_list ? l : 0u);
        if (!area_has_list) continue;
        EXPECT_EQ(s.slot(l).pc(), 0);
        EXPECT_EQ(s.slot(l).countdown(), 1);
        EXPECT_EQ(s.slot(l).period(), 1);
        EXPECT_EQ(s.slot(l).program(), prog);
        EXPECT_EQ(s.slot(l).flags(), 0);  // the running bit is the data's
        s.slot(l).set_flags(level_script_bits::running);
        call<level_scripts_update>(s.ctx);
        EXPECT_EQ(s.slot(l).pc(), 1);
    }
}

// Reset and run both have to test for the marker before touching a record; otherwise the 7 and 3
// stored here would change.
TEST(level_scripts, list_that_starts_with_the_end_is_left_alone) {
    scripts s;
    const u32 l = s.alloc(level_script_slot::record_size);
    s.slot(l).set_texture(-1);
    s.slot(l).set_pc(7);
    s.slot(l).set_countdown(3);
    call<level_script_list_reset>(s.ctx, l);
    s.run(l);
    EXPECT_EQ(s.slot(l).pc(), 7);
    EXPECT_EQ(s.slot(l).countdown(), 3);
}

// Disc data that breaks the program rules does not hang or crash the frame.
TEST(level_scripts, bad_programs_are_contained) {
    scripts s;
    const u32 spin = s.program({restart});
    const u32 bad = s.program({period, 5, 77, op_wait});
    const u32 unloaded = s.program({copy, 40, stop});
    s.texture(6, 0x100, 0, 0, 8, 8);
    const u32 l = s.list({{1, spin}, {2, bad}, {6, unloaded}});
    s.run(l);
    // The endless restart yields after the step limit and runs again next frame.
    EXPECT_EQ(s.slot(l, 0).countdown(), 1);
    EXPECT_TRUE(s.slot(l, 0).flags() & level_script_bits::running);
    // An opcode without a known handler stops its slot.
    EXPECT_EQ(s.slot(l, 1).pc(), 2);
    // The counter stays on word 2, the unknown opcode, and with the running bit gone the five
    // frames below do not move it.
    EXPECT_EQ(s.slot(l, 1).flags() & level_script_bits::running, 0);
    // A copy from an unloaded texture slot writes no packet and moves on.
    EXPECT_EQ(s.slot(l, 2).pc(), 2);
    // Unlike a copy that meets a full buffer, this one does not move the write pointer.
    EXPECT_EQ(packet_write_ptr(s.ctx), scripts::packets);
    EXPECT_EQ(s.last_entry(), 0xffffffu);
    s.run(l, 5);
    EXPECT_EQ(s.slot(l, 1).pc(), 2);
}
