// View modes: reset values, switching (requested at the next update, or at
// once) with each mode's exit and enter functions, the mask command at the
// head of the ordering table's last entry, the mode's own view, and mode
// numbers beyond the table.
#include <gtest/gtest.h>

#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 ot_at = 0x80160000, ot_entries = 8, packets_at = 0x80161000, packets_end = 0x80162000;
constexpr u32 mode_view_at = 0x80163000;
// The modes' functions: enter, frame and exit of mode m at base + 0x40 m + 0, 0x10, 0x20.
constexpr u32 functions_at = 0x80070800;
constexpr u32 enter_of(u32 m) { return functions_at + 0x40 * m; }
constexpr u32 frame_of(u32 m) { return functions_at + 0x40 * m + 0x10; }
constexpr u32 exit_of(u32 m) { return functions_at + 0x40 * m + 0x20; }

struct view_mode_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder log;

    view_mode_fixture() {
        for (u32 mode = 0; mode < view_mode_count; ++mode) {
            const view_mode_entry e = view_mode_table(ctx, mode);
            e.set_flags(mode == 2 ? view_mode_bits::set_mask : 0);
            e.set_enter(enter_of(mode));
            e.set_frame(frame_of(mode));
            e.set_exit(exit_of(mode));
            e.set_parameter(100 + mode);
            e.set_colour(0x101010 * (mode + 1));
            log.watch_all({enter_of(mode), frame_of(mode), exit_of(mode)});
        }
        log.watch_all({view_draw::address, view_destroy::address});
        for (u32 i = 0; i < ot_entries; ++i) poke32(ot_at + 4 * i, 0x00ffffff);
        scratch_ot_current.set(ctx, ot_at);
        scratch_ot_count.set(ctx, (u16)ot_entries);
        packet_write_ptr.set(ctx, packets_at);
        packet_limit.set(ctx, packets_end);
        call<view_mode_reset>(ctx);
    }
    view_mode_state s() const { return view_modes(ctx); }
    u32 last_entry() const { return peek32(ot_at + 4 * (ot_entries - 1)); }
};

TEST(view_modes, reset_leaves_mode_0_grey_and_no_view) {
    view_mode_fixture f;
    const view_mode_state s = f.s();
    for (u32 k = 0; k < 8; ++k) poke32(s.at + 4 * k, 0xdeadbeef);
    call<view_mode_reset>(f.ctx);
    EXPECT_EQ(s.requested(), 0u);
    EXPECT_EQ(s.current(), 0u);
    EXPECT_EQ(s.text_depth(), 2u);
    EXPECT_EQ(s.parameter(), 0u);
    EXPECT_EQ(s.colour(), 0x808080u);
    EXPECT_EQ(s.view(), 0u);
    EXPECT_EQ(s.spare_a(), 0u);
    EXPECT_EQ(s.spare_b(), 0u);
    EXPECT_TRUE(f.log.calls.empty());  // no mode function
}

TEST(view_modes, a_request_switches_at_the_next_update_exit_then_enter) {
    view_mode_fixture f;
    call<view_mode_request>(f.ctx, 2);
    EXPECT_TRUE(f.log.calls.empty());
    EXPECT_EQ(f.s().current(), 0u);
    call<view_mode_update>(f.ctx);
    EXPECT_EQ(f.log.order(), (std::vector<u32>{exit_of(0), enter_of(2)}));
    EXPECT_EQ(f.s().requested(), 2u);
    EXPECT_EQ(f.s().current(), 2u);
    EXPECT_EQ(f.s().parameter(), 102u);
    EXPECT_EQ(f.s().colour(), 0x303030u);
    // Requesting the mode already current calls nothing.
    f.log.calls.clear();
    call<view_mode_request>(f.ctx, 2);
    call<view_mode_update>(f.ctx);
    EXPECT_TRUE(f.log.calls.empty());
}

TEST(view_modes, set_switches_at_once_leaving_the_requested_mode) {
    view_mode_fixture f;
    call<view_mode_set>(f.ctx, 1);
    EXPECT_EQ(f.log.order(), (std::vector<u32>{exit_of(0), enter_of(1)}));
    EXPECT_EQ(f.log.calls[0].a0, 1u);  // the exit function sees the new mode in a0
    // A pending request names the mode set() leaves: the update puts the
    // current one there first, so the exit run is the active mode's.
    f.log.calls.clear();
    call<view_mode_request>(f.ctx, 0);
    call<view_mode_update>(f.ctx);
    EXPECT_EQ(f.log.order(), (std::vector<u32>{exit_of(1), enter_of(0)}));
    f.log.calls.clear();
    call<view_mode_frame>(f.ctx);
    EXPECT_EQ(f.log.order(), (std::vector<u32>{frame_of(0)}));
}

TEST(view_modes, mode_numbers_past_the_table_are_refused) {
    view_mode_fixture f;
    call<view_mode_set>(f.ctx, 1);
    f.log.calls.clear();
    // Mode 3 would read the entry after the table (the next table of the game).
    view_mode_entry(f.ctx, view_mode_table.address_of(3)).set_exit(0x80070f00);
    call<view_mode_set>(f.ctx, 3);
    call<view_mode_request>(f.ctx, 3);
    call<view_mode_request>(f.ctx, 0xffffffff);
    call<view_mode_update>(f.ctx);
    call<view_mode_frame>(f.ctx);
    EXPECT_EQ(f.s().requested(), 1u);
    EXPECT_EQ(f.s().current(), 1u);
    EXPECT_EQ(f.s().parameter(), 101u);
    EXPECT_EQ(f.log.order(), (std::vector<u32>{frame_of(1)}));
}

TEST(view_modes, mask_command_heads_the_last_entry_every_frame) {
    struct row {
        u32 mode;
        u32 room;  // bytes left in the packet buffer
        u32 word;  // the command word, 0 when no packet
    };
    const row rows[] = {
        {2, 0x1000, 0xe6000001},  // mask bit set on every pixel
        {0, 0x1000, 0xe6000000},
        {2, 13, 0xe6000001},      // just room
        {2, 12, 0},               // full: no packet
        {0, 0, 0},
    };
    for (const row& r : rows) {
        view_mode_fixture f;
        call<view_mode_set>(f.ctx, r.mode);
        packet_limit.set(f.ctx, packets_at + r.room);
        poke32(ot_at + 4 * (ot_entries - 1), 0x0a123450);  // an earlier packet, top byte kept
        call<view_mode_update>(f.ctx);
        if (r.word == 0) {
            EXPECT_EQ(packet_write_ptr(f.ctx), packets_at) << r.mode << " " << r.room;
            EXPECT_EQ(f.last_entry(), 0x0a123450u);
            continue;
        }
        EXPECT_EQ(packet_write_ptr(f.ctx), packets_at + 12) << r.mode << " " << r.room;
        EXPECT_EQ(f.last_entry(), 0x0a000000u | (packets_at & 0xffffff));
        EXPECT_EQ(peek32(packets_at), 0x02123450u);  // 2 words, then what the entry held
        EXPECT_EQ(peek32(packets_at + 4), r.word);
        EXPECT_EQ(peek32(packets_at + 8), 0u);
        for (u32 i = 0; i + 1 < ot_entries; ++i) EXPECT_EQ(peek32(ot_at + 4 * i), 0x00ffffffu);
    }
}

TEST(view_modes, full_buffer_still_switches) {
    view_mode_fixture f;
    packet_limit.set(f.ctx, packets_at + 12);
    call<view_mode_request>(f.ctx, 1);
    call<view_mode_update>(f.ctx);
    EXPECT_EQ(f.s().current(), 1u);
    EXPECT_EQ(f.log.order(), (std::vector<u32>{exit_of(0), enter_of(1)}));
    EXPECT_EQ(packet_write_ptr(f.ctx), packets_at);
}

TEST(view_modes, the_modes_view_is_drawn_and_released) {
    view_mode_fixture f;
    call<view_mode_release>(f.ctx);  // no view: nothing
    call<view_mode_frame>(f.ctx);
    EXPECT_EQ(f.log.order(), (std::vector<u32>{frame_of(0)}));
    // A frame table entry of 0 calls nothing; the view is still drawn.
    view_mode_table(f.ctx, 0).set_frame(0);
    f.s().set_view(mode_view_at);
    f.log.calls.clear();
    call<view_mode_frame>(f.ctx);
    ASSERT_EQ(f.log.order(), (std::vector<u32>{view_draw::address}));
    EXPECT_EQ(f.log.calls[0].a0, mode_view_at);
    f.log.calls.clear();
    call<view_mode_release>(f.ctx);
    ASSERT_EQ(f.log.order(), (std::vector<u32>{view_destroy::address}));
    EXPECT_EQ(f.log.calls[0].a0, f.s().view_address());
    EXPECT_EQ(f.s().view(), 0u);
    EXPECT_EQ(f.s().current(), 0u);  // the mode itself stays
}

}  // namespace
