/*
 * Drives the session frame loop, the frame draw and the pause request check on an emulated
 * machine, then compares the calls they made and the state they left. The session fixture swaps
 * the loop's steps for recording hooks, advances the tick counter from one of them and counts
 * frames in another, where a test can change the game state. A test builds the fixture first,
 * adjusts guest state or hooks next, and then starts the routine. The loop goes on at least until
 * an exit code is set, so the set-up or a hook has to provide one.
 */
#include <gtest/gtest.h>

#include "game/kernel/draw_lists.h"
#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/library/vblank.h"
#include "game/library/gpu_lib.h"
#include "game/library/pad_lib.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 view = 0x80181000, player = 0x80184000;

// The fixture replaces each routine listed here with a recording hook, so its real body does not
// run; a routine the loop calls that is not listed runs for real unless the fixture watches it
// separately. The order of entries carries no meaning, as the list is only walked to register
// hooks.
const std::vector<u32> frame_steps = {
    gpu_sync::address, wait_vblank::address, input_update::address, pad_connection_state::address,
    display_flip::address, view_gte_setup::address, view_mode_update::address, view_mode_frame::address,
    camera_effects_update::address, menu_update::address, music_track_play::address,
    level_events_update::address, cutscene_update::address, objects_update::address, objects_move::address,
    world_render_update::address, decals_update::address, audio_flags_update::address,
    ambient_sounds_update::address, object_extensions_module_update::address, random_drift_update::address,
    message_cues_update::address, music_update::address, level_scripts_update::address,
    screen_fade_update::address, pause_request_check::address, pause_menu_open::address,
    pause_menu_update::address, views_update_cameras::address,
    // the frame draw
    process_list_draw::address, inventory_screen_update::address, overlay_scripts_draw::address,
    hud_model_view_draw::address, hud_draw::address, draw_lists_run::address, view_draw::address,
    objects_draw::address, objects_draw_models::address, level_effects_draw::address, decals_draw::address,
    world_render_draw::address, sky_draw::address};

// A session whose frames are counted at process_list_update (run in every
// world mode); `each_frame` runs there with the frame's number from 1.
struct session {
    game_machine m;
    call_recorder log;
    u32 frames = 0;
    std::vector<bool> on_scratchpad;  // the stack at each scratchpad switch, before it
    // Ends the session on the third frame, which is where the counts of 3 in the tests come from.
    // A test that puts its own function here must see to the exit code itself, or the loop has no
    // reason to stop.
    std::function<void(guest_context&, u32)> each_frame = [](guest_context& ctx, u32 n) {
        if (n == 3) game_flow(ctx).set_exit_code(exit_code::leave);
    };

    // Several hooks capture this, so a session has to stay at the address where it was built;
    // copying or moving one would leave the hooks pointing at the old object.
    session() {
        for (u32 a : frame_steps) log.watch(a);
        // Watching gpu_sync a second time replaces the plain hook from the loop above, so this
        // line has to come after it. Three ticks a frame are more than the two the loop paces to,
        // which is why wait_vblank stays uncalled unless a test swaps this hook.
        log.watch(gpu_sync::address, 0, [](guest_context& ctx) { frame_tick_count.set(ctx, frame_tick_count(ctx) + 3); });
        log.watch(process_list_update::address, 0, [this](guest_context& ctx) { each_frame(ctx, ++frames); });
        // The real body still has to run here, because the loop's stack must actually move for the
        // check in run() to mean anything. The scratchpad sits at 0x1f800000, so a stack pointer
        // such as 0x1f8003f0 shifted right by 16 gives 0x1f80, while one in main memory such as
        // 0x801ff000 gives 0x801f.
        log.watch(stack_to_scratchpad::address, 0, [this](guest_context& ctx) {
            on_scratchpad.push_back(ctx.sp() >> 16 == 0x1f80);
            stack_to_scratchpad::body(ctx);
        });
        log.watch(stack_from_scratchpad::address, 0, [this](guest_context& ctx) {
            on_scratchpad.push_back(ctx.sp() >> 16 == 0x1f80);
            stack_from_scratchpad::body(ctx);
        });
        main_view.set(m.ctx, view);
        player_object.set(m.ctx, player);
        game_object(m.ctx, player).set_life_state(0);
        input_frame_counter.set(m.ctx, 10);
        game_progress(m.ctx).set_level(2);
        game_flow(m.ctx).set_previous_state(game_state::session);
        game_flow(m.ctx).set_music_request(-1);
        game_flow(m.ctx).set_music_queued(-1);
    }
    void run() {
        call<session_frame_loop>(m.ctx);
        // The stack pointer must be back where the machine started it, which fails if a scratchpad
        // switch is left open or a frame of the guest stack is not released.
        EXPECT_EQ(m.ctx.sp(), game_machine::stack_top);
        // Every switch found the stack where it expected it: to, from, to, from...
        for (size_t i = 0; i < on_scratchpad.size(); ++i) EXPECT_EQ(on_scratchpad[i], i % 2 == 1) << i;
    }
    size_t count(u32 address) const { return log.to(address).size(); }
};
}  // namespace

TEST(session_frame_loop, normal_play_runs_every_step_until_the_exit_code) {
    session s;
    s.run();
    EXPECT_EQ(s.frames, 3u);
    for (u32 step : {objects_update::address, objects_move::address, level_events_update::address,
                     camera_effects_update::address, music_update::address, objects_draw::address,
                     objects_draw_models::address, display_flip::address, input_update::address})
        EXPECT_EQ(s.count(step), 3u) << std::hex << step;
    EXPECT_EQ(s.count(pause_menu_update::address), 0u);
    EXPECT_EQ(s.count(wait_vblank::address), 0u);  // three blanks passed every frame
    game_progress_record p = game_progress(s.m.ctx);
    EXPECT_EQ(p.session_frames(), 3u);
    EXPECT_EQ(p.game_frames(), 3u);
    EXPECT_EQ(p.drawn_frames(), 3u);
    EXPECT_EQ(frame_count_copy(s.m.ctx), 3u);
    // Views drawn: HUD inset, HUD, inventory, then the main view.
    EXPECT_EQ(s.log.to(view_draw::address)[3].a0, view);
    EXPECT_EQ(s.log.to(view_gte_setup::address)[0].a0, view);
    // Leaving the level: back to the first level's start, previous state 2.
    EXPECT_EQ(p.requested_level(), 0);
    EXPECT_EQ(p.start_area(), 0);
    EXPECT_EQ(game_flow(s.m.ctx).previous_state(), game_state::level_load);
}

// World mode 0 updates and draws, mode 1 draws and keeps music going without updating objects, and
// mode 2 flips the display but neither draws nor runs music. All three still reach
// process_list_update, so the frame hook can end each session.
TEST(session_frame_loop, frozen_world_draws_without_updating) {
    {
        session s;
        game_flow(s.m.ctx).set_world_mode(1);
        pause_menu_flag.set(s.m.ctx, 1);
        s.run();
        EXPECT_EQ(s.frames, 3u);
        EXPECT_EQ(s.count(objects_update::address), 0u);
        EXPECT_EQ(s.count(camera_effects_update::address), 0u);
        EXPECT_EQ(s.count(objects_draw::address), 0u);   // the draw pass of a frozen frame
        EXPECT_EQ(s.count(objects_draw_models::address), 3u);
        EXPECT_EQ(s.count(pause_menu_update::address), 3u);
        EXPECT_EQ(s.count(music_update::address), 3u);
        EXPECT_EQ(game_progress(s.m.ctx).session_frames(), 0u);
        EXPECT_EQ(game_progress(s.m.ctx).game_frames(), 0u);
        EXPECT_EQ(game_progress(s.m.ctx).drawn_frames(), 3u);
    }

    session other;
    game_flow(other.m.ctx).set_world_mode(2);
    other.run();
    EXPECT_EQ(other.frames, 3u);
    EXPECT_EQ(other.count(display_flip::address), 3u);
    EXPECT_EQ(other.count(music_update::address), 0u);
    EXPECT_EQ(other.count(objects_draw_models::address), 0u);
    EXPECT_EQ(game_progress(other.m.ctx).drawn_frames(), 0u);
}

// The exit code is set in frame 1, but the locked_fade bit holds the loop open through frames 2 to
// 4. The bit is cleared inside frame 5, which still completes, and the loop then leaves, giving 5
// frames and 5 object updates.
TEST(session_frame_loop, a_locked_fade_keeps_whole_frames_running) {
    {
        session s;
        s.each_frame = [](guest_context& ctx, u32 n) {
            game_progress_record p = game_progress(ctx);
            if (n == 1) {
                game_flow(ctx).set_exit_code(exit_code::restart);
                p.set_flags(p.flags() | progress_bits::locked_fade);
            }
            if (n == 5) p.set_flags(p.flags() & ~progress_bits::locked_fade);
        };
        s.run();
        EXPECT_EQ(s.frames, 5u);
        EXPECT_EQ(s.count(objects_update::address), 5u);
        EXPECT_EQ(game_flow(s.m.ctx).previous_state(), game_state::session);  // a restart keeps it
    }

    // An exit code already set without a lock runs no frame at all.
    session none;
    // Here the code is present before the loop starts, so even gpu_sync is not reached, yet the
    // exit work is still done: level 2 is marked completed, its next level 5 becomes the requested
    // one, and the start area drops from 3 to 0.
    game_flow(none.m.ctx).set_exit_code(exit_code::completed);
    level_table(none.m.ctx, 2).set_next_level(5);
    game_progress(none.m.ctx).set_start_area(3);
    none.run();
    EXPECT_EQ(none.frames, 0u);
    EXPECT_EQ(none.count(gpu_sync::address), 0u);
    EXPECT_EQ(level_completed_flags(none.m.ctx, 2), 1u);
    EXPECT_EQ(game_progress(none.m.ctx).requested_level(), 5);
    EXPECT_EQ(game_progress(none.m.ctx).start_area(), 0);
    EXPECT_EQ(game_flow(none.m.ctx).previous_state(), game_state::level_load);
}

// Each frame gains one tick in gpu_sync, one short of two, so the loop calls wait_vblank once and
// that hook adds the second. From 100 the counter goes to 102, 104 and 106, and last_frame_vblank
// keeps the final value.
TEST(session_frame_loop, paces_to_two_vertical_blanks_a_frame) {
    session s;
    s.log.watch(gpu_sync::address, 0, [](guest_context& ctx) { frame_tick_count.set(ctx, frame_tick_count(ctx) + 1); });
    s.log.watch(wait_vblank::address, 0, [](guest_context& ctx) { frame_tick_count.set(ctx, frame_tick_count(ctx) + 1); });
    frame_tick_count.set(s.m.ctx, 100);
    last_frame_vblank.set(s.m.ctx, 100);
    s.run();
    EXPECT_EQ(s.count(wait_vblank::address), 3u);
    EXPECT_EQ(s.log.to(wait_vblank::address)[0].a0, 2u);
    EXPECT_EQ(last_frame_vblank(s.m.ctx), 106u);  // the counter after the last frame's wait
}

TEST(session_frame_loop, music_requests_are_served_in_turn) {
    struct case_ {
        s16 request, queued;
        u32 player_word;
        s32 played;  // -1: none
        s16 request_after, queued_after, last_after;
    };
    // 0x8007 is negative as an s16, so the sign alone cannot mean that nothing is requested; only
    // -1 does. Its low bits give track 7, and bit 15 lets it through while music_blocked is set,
    // where the plain 7 of the second row has to wait.
    const case_ cases[] = {
        {7, 9, 0, 7, 9, -1, 7},                          // served; the queued one is next
        {7, -1, music_blocked, -1, 7, -1, -1},           // blocked
        {(s16)0x8007, 9, music_blocked, 7, 9, -1, 7},    // forced through, bit 15 cleared
        {-1, 9, 0, -1, -1, 9, -1},                       // nothing requested: the queue waits
    };
    for (const auto& k : cases) {
        session s;
        // One frame is enough and also the limit: in the first row a second frame would serve the
        // promoted 9 and change the expected values.
        s.each_frame = [](guest_context& ctx, u32) { game_flow(ctx).set_exit_code(exit_code::leave); };
        game_flow(s.m.ctx).set_music_request(k.request);
        game_flow(s.m.ctx).set_music_queued(k.queued);
        game_flow(s.m.ctx).set_music_last(-1);
        music_state.set(s.m.ctx, k.player_word);
        s.run();
        auto played = s.log.to(music_track_play::address);
        ASSERT_EQ(played.size(), k.played < 0 ? 0u : 1u) << k.request;
        if (k.played >= 0) {
            EXPECT_EQ(played[0].a0, (u32)k.played);
            EXPECT_EQ(played[0].a1, 0u);
        }
        EXPECT_EQ(game_flow(s.m.ctx).music_request(), k.request_after) << k.request;
        EXPECT_EQ(game_flow(s.m.ctx).music_queued(), k.queued_after) << k.request;
        EXPECT_EQ(game_flow(s.m.ctx).music_last(), k.last_after) << k.request;
    }
}

TEST(session_frame_loop, controller_link_state_and_pause_requests) {
    struct case_ {
        u32 input_frames;
        u32 link;
        s8 player_life;
        s32 link_after;
        bool vibration_after;
        size_t pauses;
    };
    // The pad is asked only once the counter has reached 5; before that pad_link_state ends as -1
    // and vibration is left alone. A life state of 0 or -1 lets the pause open, while -2 stops it
    // although the request was granted.
    const case_ cases[] = {
        {4, 2, 0, -1, true, 1},     // too early to ask the controller
        {5, 2, 0, 2, false, 1},     // link state 2: vibration off
        {9, 0, -1, 0, true, 1},     // held player may pause
        {9, 1, -2, 1, true, 0},     // a dying player may not
    };
    for (const auto& k : cases) {
        session s;
        s.each_frame = [](guest_context& ctx, u32) { game_flow(ctx).set_exit_code(exit_code::leave); };
        s.log.watch(pad_connection_state::address, k.link);
        s.log.watch(pause_request_check::address, 1);
        input_frame_counter.set(s.m.ctx, k.input_frames);
        game_flow(s.m.ctx).set_flags(game_flow_bits::vibration);
        game_options(s.m.ctx).set_flags(0);
        game_object(s.m.ctx, player).set_life_state(k.player_life);
        s.run();
        EXPECT_EQ(pad_link_state(s.m.ctx), k.link_after) << k.input_frames;
        EXPECT_EQ((game_flow(s.m.ctx).flags() & game_flow_bits::vibration) != 0, k.vibration_after);
        EXPECT_EQ((game_options(s.m.ctx).flags() & option_bits::vibration_off) == 0, k.vibration_after);
        EXPECT_EQ(s.count(pause_menu_open::address), k.pauses) << k.input_frames;
        EXPECT_EQ(s.count(pad_connection_state::address), k.input_frames >= 5 ? 1u : 0u);
    }
}

// ---------------------------------------------------------------------------
// Pause and inventory requests

namespace {
constexpr u32 bindings = 0x80186000, pause_action = 0x80186100, inventory_action = 0x80186200;
}

// The inventory press is tried first, and taking it ends the check with 0. Otherwise the pause
// press may be taken, and last comes the lost controller, link 0, which returns 1 without any
// press. A latch can be taken when it holds 0 or 7; the pause latch is then left at 7, while
// another value such as 4 or 5 means a different handler owns the press.
TEST(pause_request_check, takes_presses_through_the_latches) {
    struct case_ {
        u32 progress_flags;
        s32 world_mode;
        u16 inventory_state;
        u32 inventory_latch;
        u16 pause_state;
        u32 pause_latch;
        s8 life;
        s32 link;
        u32 demo;
        u32 want;
        bool inventory_opened;
        u32 pause_latch_after;
        size_t sounds;
    };
    const case_ cases[] = {
        // Inventory press taken (latch free or already ours), pause not looked at.
        {0, 0, 1, 0, 1, 0, 0, 1, 0, 0, true, 0, 1},
        {0, 0, 1, 7, 0, 0, 0, 1, 0, 0, true, 0, 1},
        // Inventory latch held by other code, or inventory blocked: the pause press is taken.
        {0, 0, 1, 4, 1, 0, 0, 1, 0, 1, false, 7, 1},
        {progress_bits::inventory_open, 0, 1, 0, 1, 7, 0, 1, 0, 1, false, 7, 1},
        {0, 1, 1, 0, 1, 0, 0, 1, 0, 1, false, 7, 1},
        // A pending cutscene blocks the pause.
        {progress_bits::cutscene_pending, 0, 0, 0, 1, 0, 0, 0, 0, 0, false, 0, 0},
        // No press: nothing, unless the controller is gone outside a demo.
        {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, false, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, false, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, false, 0, 0},
        // Controller gone and a press whose latch another handler holds: open, no sound.
        {0, 0, 0, 0, 1, 5, 0, 0, 0, 1, false, 5, 0},
        // A dying player's press is not taken, but a lost controller still asks.
        {0, 0, 0, 0, 1, 0, -2, 1, 0, 0, false, 0, 0},
        {0, 0, 0, 0, 1, 0, -2, 0, 0, 1, false, 7, 1},
    };
    int row = 0;
    for (const auto& k : cases) {
        // This uses a bare machine rather than a session, because the session replaces
        // pause_request_check with a hook.
        game_machine m;
        auto& sound = stub_at<sound_play>();
        auto& open = stub_at<inventory_screen_open>();
        input_bindings.set(m.ctx, bindings);
        binding_table(m.ctx, bindings).set_action(binding_pause, pause_action);
        binding_table(m.ctx, bindings).set_action(binding_inventory, inventory_action);
        input_action pause(m.ctx, pause_action), inventory(m.ctx, inventory_action);
        pause.set_state(k.pause_state);
        pause.set_latch(k.pause_latch);
        inventory.set_state(k.inventory_state);
        inventory.set_latch(k.inventory_latch);
        game_progress(m.ctx).set_flags(k.progress_flags);
        game_flow(m.ctx).set_world_mode(k.world_mode);
        player_object.set(m.ctx, player);
        game_object(m.ctx, player).set_life_state(k.life);
        pad_link_state.set(m.ctx, k.link);
        demo(m.ctx).set_state(k.demo);
        EXPECT_EQ(call<pause_request_check>(m.ctx), k.want) << row;
        EXPECT_EQ(open.calls.size(), k.inventory_opened ? 1u : 0u) << row;
        EXPECT_EQ(pause.latch(), k.pause_latch_after) << row;
        EXPECT_EQ(sound.calls.size(), k.sounds) << row;
        if (!sound.calls.empty()) {
            EXPECT_EQ(sound.calls[0].a[0], select_sound);
        }
        ++row;
    }
}

// Three pairs of switches move the work onto the scratchpad stack and back; the view_draw calls
// and objects_draw_models fall outside the pairs and run on the normal stack. A step added to the
// draw must land on the intended side of a switch to keep this order.
TEST(game_frame_draw, draws_views_and_passes_in_order) {
    for (u32 frozen : {0u, 1u}) {
        session s;
        hud_inset_view.set(s.m.ctx, 0x80187000);
        hud_view.set(s.m.ctx, 0x80187100);
        inventory_view.set(s.m.ctx, 0x80187200);
        game_progress(s.m.ctx).set_flags(progress_bits::inventory_open);
        // A value that differs from the single drawn frame, so the copy is shown to come from
        // session_frames: 41 there against 1 in drawn_frames.
        game_progress(s.m.ctx).set_session_frames(41);
        call<game_frame_draw>(s.m.ctx, frozen);
        std::vector<u32> want = {stack_to_scratchpad::address, process_list_draw::address,
                                 inventory_screen_update::address, overlay_scripts_draw::address,
                                 hud_model_view_draw::address, hud_draw::address, draw_lists_run::address,
                                 stack_from_scratchpad::address, view_draw::address, view_draw::address,
                                 view_draw::address, stack_to_scratchpad::address, views_update_cameras::address,
                                 objects_draw::address, stack_from_scratchpad::address, view_draw::address,
                                 objects_draw_models::address, stack_to_scratchpad::address,
                                 level_effects_draw::address, decals_draw::address, world_render_draw::address,
                                 sky_draw::address, stack_from_scratchpad::address};
        if (frozen) want.erase(std::find(want.begin(), want.end(), objects_draw::address));
        EXPECT_EQ(s.log.order(), want) << frozen;
        std::vector<u32> views;
        for (auto& c : s.log.to(view_draw::address)) views.push_back(c.a0);
        EXPECT_EQ(views, (std::vector<u32>{0x80187000, 0x80187100, 0x80187200, view}));
        EXPECT_EQ(s.log.to(world_render_draw::address)[0].a0, view);
        EXPECT_EQ(s.log.to(process_list_draw::address)[0].a0, process_list);
        EXPECT_EQ(game_progress(s.m.ctx).drawn_frames(), 1u);
        EXPECT_EQ(frame_count_copy(s.m.ctx), 41u);
        EXPECT_EQ(s.m.ctx.sp(), game_machine::stack_top);
    }
}
