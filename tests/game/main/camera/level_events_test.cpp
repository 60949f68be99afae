/*
 * Drives the level event slots through starting, resuming, shutdown, saving and restoring. Each
 * slot runs a small counting script as a task of its own, and the notes it leaves in the guest
 * trace show which slots ran and with what state. A test lays out the slots of one or more areas,
 * calls the update once per frame, then compares the trace and the slot flags. Guest memory is
 * shared by script, fixture and routines, so a test can change a slot between two frames.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/kernel/heap.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/records/level_event_slot.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fibre.h"
#include "tests/game/main/guest_trace.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"
#include "tests/support/guest_stub.h"

namespace {

// The trace is taken and cleared at each look.
std::vector<u32> trace(guest_context& ctx) {
    std::vector<u32> out = guest_trace(ctx);
    guest_trace_clear(ctx);
    return out;
}

constexpr u32 areas = 0x80131000;
constexpr u32 slot_lists = 0x80132000;  // area a's slots at + 0x1000 * a
constexpr u32 block = 0x80138000;

}  // namespace

// An event script: each frame notes (slot byte << 8 | state), counts its
// state up and yields.
GUEST_DECLARE(0x800e2400, counting_script, (level_event_slot slot) -> void);
// The loop has no exit, so the task ends only when it is reset from outside. The count lives in
// the slot and not in a local, which lets a script started again from its entry carry on where it
// was. A slot at offset 0x10 with state 3 notes 0x103.
GUEST_FUNCTION(0x800e2400, counting_script, (level_event_slot s) -> void) {
    for (;;) {
        guest_trace_note(ctx, ((s.at & 0xff0) << 4) | s.state());
        s.set_state((u16)(s.state() + 1));
        call<task_yield>(ctx);
    }
}

namespace {

struct level_events : ::testing::Test {
    fresh_machine m;
    guest_context& ctx = m.ctx;

    void SetUp() override {
        // Scripts run as coroutines, so their stacks have to exist before the first update.
        ASSERT_TRUE(coroutine_stacks_init());
        ASSERT_TRUE(guest_program_load(ctx, "task_stand_ins", game_bodies::native));
        call_guest_native(ctx, ctx.pc);
        stub_at<heap_free>([](guest_context&) {});
        // Set after the loaded program has run, so the tests begin from a known stack pointer
        // whatever that run left behind.
        ctx.sp() = 0x801f0000;
        game_progress(ctx).set_level(2);
        game_progress(ctx).set_area(0);
        level_table(ctx, 2).set_areas(areas);
    }

    // Area a gets `flags.size()` slots running counting_script.
    void area_with(u32 a, std::vector<u16> flags) {
        level_entry level = level_table(ctx, 2);
        // The count only grows, so laying out a lower area later does not cut off a higher one.
        if (level.area_count() <= a) level.set_area_count((u8)(a + 1));
        area_entry area = table_entry<area_entry>(ctx, areas, a);
        area.set_event_slots(flags.empty() ? 0 : slot_lists + 0x1000 * a);
        for (u32 i = 0; i < flags.size(); ++i) {
            level_event_slot s = slot(a, i);
            s.set_flags(flags[i]);
            s.set_entry(counting_script::address);
        }
    }
    level_event_slot slot(u32 a, u32 i) { return table_entry<level_event_slot>(ctx, slot_lists + 0x1000 * a, i); }
    // The part of the slot address that the script puts in its notes. The area is not in it: slot
    // i of each area has the same tag.
    u32 tag(u32 a, u32 i) { return slot(a, i).at & 0xff0; }
};

}  // namespace

TEST_F(level_events, armed_slots_start_once_then_resume_each_frame) {
    area_with(0, {0x20, 0x64, 0x24, 0x00});
    // In the flags, 0x20 arms a slot, 0x40 marks it as once, 0x04 is left by a reset and 0x01
    // means active. So 0x24 starts and becomes 0x21, while 0x64 has had its one run and becomes
    // 0x66.
    call<level_events_update>(ctx);
    // the armed slot runs to its first yield; the once-idle one is retired
    EXPECT_EQ(trace(ctx), (std::vector<u32>{tag(0, 0) << 4, tag(0, 2) << 4}));
    EXPECT_EQ(slot(0, 0).flags(), 0x21u);
    EXPECT_EQ(slot(0, 1).flags(), 0x66u);
    EXPECT_EQ(slot(0, 2).flags(), 0x21u);
    EXPECT_EQ(slot(0, 3).flags(), 0x00u);
    call<level_events_update>(ctx);
    EXPECT_EQ(trace(ctx), (std::vector<u32>{(tag(0, 0) << 4) | 1, (tag(0, 2) << 4) | 1}));

    // a restart request starts the running script again from its entry
    slot(0, 2).set_flags(0x29);
    slot(0, 2).set_state(7);
    call<level_events_update>(ctx);
    EXPECT_EQ(trace(ctx), (std::vector<u32>{(tag(0, 0) << 4) | 2, (tag(0, 2) << 4) | 7}));
    EXPECT_EQ(slot(0, 2).flags(), 0x21u);

    // shutdown resets every task: the plain armed one starts again, a once
    // slot is retired
    slot(0, 0).set_flags(0x61);
    call<level_events_shutdown>(ctx);
    EXPECT_EQ(slot(0, 0).flags(), 0x64u);
    EXPECT_EQ(slot(0, 2).flags(), 0x24u);
    // The one left is the fibre the test itself runs on.
    EXPECT_EQ(fibres_alive(), 1);
    call<level_events_update>(ctx);
    // Slot 2 noted 7 before the shutdown and then counted up, so it starts again with 8.
    EXPECT_EQ(trace(ctx), (std::vector<u32>{(tag(0, 2) << 4) | 8}));
    EXPECT_EQ(slot(0, 0).flags(), 0x66u);
}

TEST_F(level_events, an_area_without_slots_does_nothing) {
    area_with(0, {});
    // With both task routines stubbed, an empty call list proves that no script was started or
    // resumed.
    auto& create = stub_at<task_create>(0);
    auto& resume = stub_at<task_resume>(0);
    call<level_events_update>(ctx);
    call<level_events_shutdown>(ctx);
    // a list whose first entry is 0 counts as none
    table_entry<area_entry>(ctx, areas, 0).set_event_slots(slot_lists);
    call<level_events_update>(ctx);
    EXPECT_TRUE(create.calls.empty());
    EXPECT_TRUE(resume.calls.empty());
}

TEST_F(level_events, the_saved_block_round_trips_and_a_running_script_starts_again) {
    area_with(0, {0x20, 0x40});
    area_with(1, {});
    area_with(2, {0x08, 0x10, 0x60});
    slot(0, 1).set_state(0x1234);
    slot(0, 1).set_value(0xdeadbeef);
    slot(2, 2).set_value(77);
    call<level_events_update>(ctx);  // area 0: slot 0 runs
    slot(0, 0).set_value(5);
    // Filled with a non-zero byte so that the check of the tail shows the save really clears the
    // unused room.
    for (u32 i = 0; i < 520; ++i) guest_write8(ctx, block + i, 0xcc);

    // An 8-byte header and room for 64 slots of 8 bytes: 8 + 512 = 520.
    EXPECT_EQ(call<level_events_save>(ctx, block), 520u);
    level_events_block b(ctx, block);
    EXPECT_EQ(guest_read32(ctx, block), 0x54564546u);
    EXPECT_EQ(b.version(), 2u);
    EXPECT_EQ(b.size(), 520u);
    // Slots are stored one after another across the areas: two from area 0, none from area 1,
    // three from area 2. Slot 2 of area 2 is armed but still has state 0, since only the current
    // area runs.
    const u16 want_flags[5] = {0x21, 0x40, 0x08, 0x10, 0x60};
    const u16 want_state[5] = {1, 0x1234, 0, 0, 0};
    const u32 want_value[5] = {5, 0xdeadbeef, 0, 0, 77};
    for (u32 k = 0; k < 5; ++k) {
        EXPECT_EQ(b.slot(k).flags(), want_flags[k]) << k;
        EXPECT_EQ(b.slot(k).state(), want_state[k]) << k;
        EXPECT_EQ(b.slot(k).value(), want_value[k]) << k;
    }
    // The five slots end at 8 + 5 * 8 = 48.
    for (u32 i = 48; i < 520; ++i) ASSERT_EQ(guest_read8(ctx, block + i), 0u) << i;

    // a fresh level image: the restore brings flags (without active), state
    // and value back, and the script starts from its entry with its state
    call<level_events_shutdown>(ctx);
    for (u32 a : {0u, 2u})
        for (u32 i = 0; i < 3; ++i) {
            slot(a, i).set_flags(0);
            slot(a, i).set_state(0);
            slot(a, i).set_value(0);
        }
    call<level_events_restore>(ctx, block);
    EXPECT_EQ(slot(0, 0).flags(), 0x20u);
    EXPECT_EQ(slot(0, 0).state(), 1u);
    EXPECT_EQ(slot(0, 1).value(), 0xdeadbeefu);
    EXPECT_EQ(slot(2, 2).flags(), 0x60u);
    EXPECT_EQ(slot(2, 2).value(), 77u);
    // Drops the note from the first update, so the next look sees only what runs after the
    // restore.
    trace(ctx);
    call<level_events_update>(ctx);
    EXPECT_EQ(trace(ctx), (std::vector<u32>{(tag(0, 0) << 4) | 1}));
}

TEST_F(level_events, slots_past_the_blocks_room_are_neither_saved_nor_restored) {
    area_with(0, std::vector<u16>(40, 0x10));
    area_with(1, std::vector<u16>(30, 0x10));
    // Area 0 takes 40 places, so slot 23 of area 1 is the 64th and last to fit, at index 63 of the
    // block.
    slot(1, 23).set_value(23);
    slot(1, 24).set_value(24);  // the 65th slot
    EXPECT_EQ(call<level_events_save>(ctx, block), 520u);
    EXPECT_EQ(level_events_block(ctx, block).slot(63).value(), 23u);
    // Changing the saved copy tells a real restore from a slot that merely kept its old value.
    level_events_block(ctx, block).slot(63).set_value(99);
    call<level_events_restore>(ctx, block);
    EXPECT_EQ(slot(1, 23).value(), 99u);
    EXPECT_EQ(slot(1, 24).value(), 24u);
    EXPECT_EQ(guest_read32(ctx, block + 520), 0u) << "nothing written past the block";
}
