#include <gtest/gtest.h>

#include <algorithm>

#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "runtime/core/guest_entry.h"
#include "tests/game/overlays/front_end_fixture.h"

namespace {

// The loop's neighbours as stand-ins: the frame draw counts passes (and runs
// `each_pass`), the fade is running for `fade_frames` closing frames.
struct loop_machine : gt_machine {
    u32 passes = 0, fade_frames = 0, closing_frames = 0;
    bool closing = false;
    std::function<void(u32)> each_pass;

    loop_machine() {
        quiet_frames([this](guest_context&) {
            if (closing) {
                ++closing_frames;
                if (fade_frames == 0 || --fade_frames == 0) screen_fade_record.set(ctx, 0);
                return;
            }
            ++passes;
            if (each_pass) each_pass(passes);
        });
        rec.watch(audio_flags_update::address);
        rec.watch(music_update::address);
        rec.watch(menu_update::address);
        rec.watch(frontend_idle_routine::address);
        rec.watch(screen_fade_start::address, 0, [this](guest_context&) {
            closing = true;
            screen_fade_record.set(ctx, fade_frames ? 0x80170000 : 0);
        });
    }
    u32 count(u32 address) const { return (u32)rec.to(address).size(); }
};

}  // namespace

// An exit code already set: no pass, the closing fade at once.
TEST(gt_main_loop, an_exit_code_at_entry_runs_only_the_closing_fade) {
    loop_machine m;
    game_flow(m.ctx).set_exit_code(6);
    m.fade_frames = 3;
    EXPECT_EQ(call<gt_main_loop>(m.ctx), 0u);
    EXPECT_EQ(m.passes, 0u);
    EXPECT_EQ(m.closing_frames, 3u);
    EXPECT_EQ(m.count(music_update::address), 0u);
    ASSERT_EQ(m.rec.to(screen_fade_start::address).size(), 1u);
    EXPECT_EQ(m.rec.to(screen_fade_start::address)[0].a0, gt_image.address(gt_closing_fade));
}

// A fade that cannot start because a locked one runs: the closing frames
// wait for the running fade to end.
TEST(gt_main_loop, a_locked_fade_is_waited_for) {
    loop_machine m;
    game_flow(m.ctx).set_exit_code(5);
    m.rec.watch(screen_fade_start::address, 0, [&](guest_context&) { m.closing = true; });  // starts nothing
    screen_fade_record.set(m.ctx, 0x80170000);
    m.fade_frames = 4;
    call<gt_main_loop>(m.ctx);
    EXPECT_EQ(m.closing_frames, 4u);
}

// The idle count times out on the pass it first exceeds the limit, only in
// the title state (that pass runs no handler and leaves the count at 0);
// other states zero it every pass. Equal to the limit is no time-out.
TEST(gt_main_loop, the_idle_time_out_fires_past_the_limit_in_the_title_state_only) {
    struct row {
        u32 state;
        s32 first_count;  // the count input_update leaves on pass 1
        u32 timeouts, passes;
        s32 count_left;
    };
    const row rows[] = {
        {gt_states::title, 4, 1, 2, 1},      // 4 > 3: time-out; pass 2 (count 1) runs the handler
        {gt_states::title, 3, 0, 1, 3},      // 3 is not above 3: the handler at once
        {gt_states::main_list, 4, 0, 1, 0},  // zeroed before the test
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.state * 100 + (u32)r.first_count);
        loop_machine m;
        m.st().set_state(r.state);
        gt_idle_limit.set(m.ctx, 3);
        const u32 handler = 0x80150000;  // no case entry: called, and the loop ends
        m.rec.watch(handler);
        m.set_case(r.state, handler);
        m.each_pass = [&](u32 pass) { game_flow(m.ctx).set_idle_frames(pass == 1 ? r.first_count : 1); };
        call<gt_main_loop>(m.ctx);
        EXPECT_EQ(m.count(frontend_idle_routine::address), r.timeouts);
        EXPECT_EQ(m.passes, r.passes);
        EXPECT_EQ(m.count(handler), 1u);
        if (r.timeouts == 0) {
            EXPECT_EQ(game_flow(m.ctx).idle_frames(), r.count_left);
        }
    }
}

// The menu runs every pass while open, whatever the state; a state of 10 or
// more keeps the loop drawing without a handler.
TEST(gt_main_loop, the_menu_runs_every_pass_and_a_state_beyond_the_table_runs_no_handler) {
    loop_machine m;
    m.st().set_state(gt_states::count);
    menu_active.set(m.ctx, 0x80170100);
    m.each_pass = [&](u32 pass) {
        if (pass == 3) menu_active.set(m.ctx, 0);
        if (pass == 5) game_flow(m.ctx).set_exit_code(6);
    };
    call<gt_main_loop>(m.ctx);
    EXPECT_EQ(m.passes, 5u);
    EXPECT_EQ(m.count(menu_update::address), 2u);
    EXPECT_EQ(m.count(audio_flags_update::address), 5u);
    EXPECT_EQ(m.count(music_update::address), 5u);
    // Per pass: frame, audio flags, music, menu (while open).
    const std::vector<u32> first = {input_update::address, audio_flags_update::address, music_update::address,
                                    menu_update::address};
    std::vector<u32> order;
    for (u32 a : m.rec.order())
        if (std::find(first.begin(), first.end(), a) != first.end()) order.push_back(a);
    EXPECT_EQ(std::vector<u32>(order.begin(), order.begin() + 4), first);
}

// Thousands of passes, each through a native handler or the time-out, keep
// the guest call depth where it was: passes run in place, not nested. The
// new-game state ends the loop with exit code 5 through its handler.
TEST(gt_main_loop, thousands_of_passes_run_at_constant_depth_and_the_new_game_state_ends_them) {
    loop_machine m;
    m.set_case(gt_states::new_game, gt_case_new_game::address());
    m.st().set_state(gt_states::title);
    gt_idle_limit.set(m.ctx, 0);
    std::vector<u32> depths;
    m.each_pass = [&](u32 pass) {
        depths.push_back(shadow_depth);
        game_flow(m.ctx).set_idle_frames(1);  // every pass times out
        if (pass == 3000) m.st().set_state(gt_states::new_game), gt_idle_limit.set(m.ctx, 100);
    };
    call<gt_main_loop>(m.ctx);
    EXPECT_EQ(m.passes, 3000u);
    EXPECT_EQ(m.count(frontend_idle_routine::address), 2999u);
    ASSERT_EQ(depths.size(), 3000u);
    EXPECT_EQ(depths.front(), depths.back());
    EXPECT_EQ(game_flow(m.ctx).exit_code(), 5);
    EXPECT_EQ(game_flow(m.ctx).state(), game_state::level_load);
    EXPECT_EQ(m.count(screen_fade_start::address), 1u);
}

// A table word that names no case entry is called, and the code there ends
// the loop itself: no closing fade from the native loop.
TEST(gt_main_loop, an_unknown_target_is_called_and_the_loop_returns) {
    loop_machine m;
    const u32 target = 0x80150040;
    m.rec.watch(target, 9);
    m.st().set_state(gt_states::options_list);
    m.set_case(gt_states::options_list, target);
    EXPECT_EQ(call<gt_main_loop>(m.ctx), 9u);
    EXPECT_EQ(m.passes, 1u);
    EXPECT_EQ(m.count(target), 1u);
    EXPECT_EQ(m.count(screen_fade_start::address), 0u);
}

// Every case entry of the image's table has a native handler: the loop runs
// them in place and never the image's own loop (a stand-in there would answer 7).
TEST(gt_main_loop, the_images_own_case_entries_run_in_place) {
    loop_machine m;
    for (u32 s = 0; s < gt_states::count; ++s) m.set_case(s, gt_image.address(gt_case_rows[s]));
    place_words(gt_main_loop::address(), {0x03e00008, 0x24020007});  // jr ra; li v0, 7
    m.st().set_state(gt_states::new_game);
    EXPECT_EQ(call<gt_main_loop>(m.ctx), 0u);
    EXPECT_EQ(m.passes, 1u);
    EXPECT_EQ(game_flow(m.ctx).exit_code(), 5);
}
