/*
 * Drives the pause menu one frame at a time and checks the game state, the overlay scripts and the
 * calls it leaves behind. pause_machine points the game's globals at fixed guest addresses, binds
 * three actions and replaces the overlay, sound and display functions with recorders. A page test
 * opens the menu, sets a row's id directly and confirms it with frame. The page number changes in
 * that frame, but the new page is built in the next one, hence the empty frame after a confirm
 * that leads to a page.
 */
#include <gtest/gtest.h>

#include "game/kernel/display.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/game_object.h"
#include "game/records/input_action.h"
#include "game/records/player_private_fields.h"
#include "game/records/stream_options.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 bindings_at = 0x80100000, hero_at = 0x80101000, private_at = 0x80101200, stream_at = 0x80102000;
constexpr u32 view_at = 0x80103000, page_node = 0x80104000, fixed_node = 0x80104100;
// These index the action table. The directions work without a binding here; the last three are
// reached through the binding table that the constructor fills.
enum : u32 { up = 0, down = 1, left = 2, right = 3, pause_a = 4, confirm_a = 5, back_a = 6 };

struct pause_machine {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder rec;
    // The menu starts its page overlay first and the fixed one second, so the first two results
    // are page_node and fixed_node, 0x100 apart.
    u32 next_node = page_node;
    bool fail_overlay = false;
    pause_machine() {
        input_bindings.set(ctx, bindings_at);
        binding_table(ctx, bindings_at).set_action(binding_pause, action_table(ctx, pause_a).at);
        binding_table(ctx, bindings_at).set_action(binding_confirm, action_table(ctx, confirm_a).at);
        binding_table(ctx, bindings_at).set_action(binding_back, action_table(ctx, back_a).at);
        hero_object.set(ctx, hero_at);
        game_object(ctx, hero_at).set_private_block(private_at);
        stream_options_pointer.set(ctx, stream_at);
        main_view.set(ctx, view_at);
        game_flow(ctx).set_flags(1);  // a controller that vibrates
        // The handler captures this, so a pause_machine must stay where it was built.
        rec.watch(overlay_script_start::address, 0, [this](guest_context& c) {
            c.v0() = fail_overlay ? 0 : next_node;
            next_node += 0x100;
        });
        for (u32 a : {list_node_unlink_free::address, sound_play::address, sound_output_mono::address,
                      sound_output_stereo::address, depth_cue_tables_update::address,
                      display_set_screen_offset::address})
            rec.watch(a);
    }
    input_action act(u32 i) { return action_table(ctx, i); }
    // One frame with these actions held (and pressed when new).
    void frame(std::initializer_list<u32> held, bool new_press = true) {
        // States are rebuilt from nothing each frame, but latches are left alone, so what the menu
        // stores in them carries over to the next frame.
        for (u32 i = 0; i < 7; ++i) act(i).set_state(0);
        // Held without pressed is a button kept down from an earlier frame.
        for (u32 i : held) act(i).set_state((u16)(input_action_held | (new_press ? input_action_pressed : 0)));
        call<pause_menu_update>(ctx);
    }
    u32 sounds(u32 sound) {
        u32 n = 0;
        for (auto& c : rec.to(sound_play::address)) n += c.a0 == sound;
        return n;
    }
    // Opens the menu and lets the first frame build the main page.
    void open() {
        call<pause_menu_open>(ctx);
        frame({});
    }
};
}  // namespace

TEST(pause_menu, open_and_close) {
    pause_machine t;
    // Bit 0 is set beforehand to show that opening adds 0x80 beside it and closing removes just
    // that: 0x1, 0x81, 0x1.
    hud_flags.set(t.ctx, 0x1);
    call<pause_menu_open>(t.ctx);
    const auto starts = t.rec.to(overlay_script_start::address);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].a0, pause_script::main);
    EXPECT_EQ(starts[0].a1, view_at);
    EXPECT_EQ(starts[0].a2, 1u);
    EXPECT_EQ(starts[1].a0, pause_fixed_script);
    EXPECT_EQ(pause_page_overlay(t.ctx), page_node);
    EXPECT_EQ(pause_menu_flag(t.ctx), fixed_node);
    EXPECT_EQ(game_flow(t.ctx).world_mode(), 1);
    EXPECT_EQ(game_progress(t.ctx).flags() & progress_bits::paused, progress_bits::paused);
    EXPECT_EQ(player_private(t.ctx, private_at).weapon_state().flags(), 0x40);
    EXPECT_EQ(hud_flags(t.ctx), 0x81u);
    // The cursor has no place until the first frame; the held-cursor test finds it at 87 after
    // open.
    EXPECT_EQ(pause_cursor_y(t.ctx), pause_cursor_unplaced);
    EXPECT_EQ(pause_page(t.ctx), 1);
    call<pause_menu_close>(t.ctx);
    const auto frees = t.rec.to(list_node_unlink_free::address);
    // The fixed overlay goes first, the reverse of the starting order.
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[0].a0, fixed_node);
    EXPECT_EQ(frees[1].a0, page_node);
    EXPECT_EQ(pause_menu_flag(t.ctx), 0u);
    EXPECT_EQ(game_flow(t.ctx).world_mode(), 0);
    EXPECT_EQ(game_progress(t.ctx).flags(), 0u);
    EXPECT_EQ(player_private(t.ctx, private_at).weapon_state().flags(), 0);
    EXPECT_EQ(hud_flags(t.ctx), 0x1u);
}

TEST(pause_menu, overlays_that_cannot_start_leave_the_game_running) {
    for (u32 fail_at : {0u, 1u}) {
        pause_machine t;
        u32 n = 0;
        // Takes the place of the constructor's handler. n counts the starts, so fail_at 0 fails
        // the page overlay and fail_at 1 the fixed one, when the page overlay is already running.
        t.rec.watch(overlay_script_start::address, 0, [&](guest_context& c) { c.v0() = n++ == fail_at ? 0 : page_node; });
        call<pause_menu_open>(t.ctx);
        EXPECT_EQ(pause_menu_flag(t.ctx), 0u);
        EXPECT_EQ(pause_page_overlay(t.ctx), 0u);
        EXPECT_EQ(game_flow(t.ctx).world_mode(), 0);
        EXPECT_EQ(game_progress(t.ctx).flags(), 0u);
        EXPECT_EQ(hud_flags(t.ctx), 0u);
        // The overlay that did start is freed again.
        EXPECT_EQ(t.rec.to(list_node_unlink_free::address).size(), fail_at == 1 ? 1u : 0u);
    }
}

TEST(pause_menu, held_cursor_repeats_and_the_highlight_slides) {
    pause_machine t;
    t.open();
    EXPECT_EQ(pause_cursor_y(t.ctx), 87);
    std::vector<s32> ids, ys;
    // The press moves at once, the first repeat comes 7 frames later and further ones 2 frames
    // apart: the id changes at frames 0, 7, 9 and 11. By frame 13 the cursor is on id 6, the end
    // of the list, and stays.
    t.frame({down}, true);
    ids.push_back(pause_main_id(t.ctx)), ys.push_back(pause_cursor_y(t.ctx));
    for (int f = 0; f < 13; ++f) {
        t.frame({down}, false);
        ids.push_back(pause_main_id(t.ctx)), ys.push_back(pause_cursor_y(t.ctx));
    }
    EXPECT_EQ(ids, (std::vector<s32>{3, 3, 3, 3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 6}));
    // The highlight starts at 87 and closes in with shrinking steps of 7, 3, 2 and 1.
    EXPECT_EQ(std::vector<s32>(ys.begin(), ys.begin() + 4), (std::vector<s32>{94, 97, 99, 100}));
    EXPECT_EQ(t.sounds(cursor_sound), 4u);  // no sound at the end of the list
    // The main script shows the cursor box and the vibration mark.
    EXPECT_EQ(guest_read16(t.ctx, pause_script::main + 174), (u32)pause_cursor_y(t.ctx));
    EXPECT_EQ(guest_read16(t.ctx, pause_script::main + 190), (u32)pause_cursor_y(t.ctx) + 13);
    EXPECT_EQ(guest_read16(t.ctx, pause_script::main + 118), 42u);
    EXPECT_EQ(t.act(down).latch(), 18u);
}

TEST(pause_menu, main_page_choices) {
    {   // vibration without a vibrating controller: only the list's confirm sound
        pause_machine t;
        // Clears the flag the constructor set. The page then stays, no script is pending and the
        // mark reads 45, against 42 in the held-cursor test.
        game_flow(t.ctx).set_flags(0);
        t.open();
        pause_main_id.set(t.ctx, 4);
        t.frame({confirm_a});
        EXPECT_EQ(pause_page(t.ctx), 1);
        EXPECT_EQ(pause_pending_script(t.ctx), 0u);
        EXPECT_EQ(t.sounds(select_sound), 1u);
        EXPECT_EQ(guest_read16(t.ctx, pause_script::main + 118), 45u);
    }
    {   // quit: yes ends the session and closes in the same frame
        pause_machine t;
        t.open();
        pause_main_id.set(t.ctx, 3);
        t.frame({confirm_a});
        EXPECT_EQ(pause_page(t.ctx), 3);
        // The quit page starts on row 9; moving up to 8 reaches yes.
        EXPECT_EQ(pause_quit_id(t.ctx), 9);
        t.frame({});  // the quit page is built
        // Starts 0 and 1 belong to opening the menu, so the quit page is the third.
        EXPECT_EQ(t.rec.to(overlay_script_start::address)[2].a0, pause_script::quit);
        EXPECT_EQ(pause_cursor_y(t.ctx), 120);
        t.frame({up});
        EXPECT_EQ(pause_quit_id(t.ctx), 8);
        t.frame({confirm_a});
        EXPECT_EQ(game_flow(t.ctx).exit_code(), 1);
        EXPECT_EQ(pause_menu_flag(t.ctx), 0u);
        EXPECT_EQ(game_flow(t.ctx).world_mode(), 0);
    }
    {   // a pause press still held by the session loop's claim is ignored
        pause_machine t;
        t.open();
        // With the latch taken, a fresh press does nothing; once it is 0 the same press closes the
        // menu and leaves 18 in it.
        t.act(pause_a).set_latch(input_latch_taken);
        t.frame({pause_a});
        EXPECT_NE(pause_menu_flag(t.ctx), 0u);
        t.act(pause_a).set_latch(0);
        t.frame({pause_a});
        EXPECT_EQ(pause_menu_flag(t.ctx), 0u);
        EXPECT_EQ(t.act(pause_a).latch(), 18u);
    }
}

TEST(pause_menu, audio_levels_clamp_and_back_restores) {
    pause_machine t;
    game_options_record opt = game_options(t.ctx);
    opt.set_music_level(124), opt.set_voice_level_a(3), opt.set_voice_level_b(3);
    opt.set_effects_level_a(15744), opt.set_effects_level_b(15744);
    t.open();
    pause_main_id.set(t.ctx, 5);
    t.frame({confirm_a});
    t.frame({});
    EXPECT_EQ(pause_page(t.ctx), 5);
    EXPECT_EQ(pause_saved_d(t.ctx), 1);  // stereo
    struct step { s32 id; u32 dir; s32 music, voice; u32 third; };
    // Rows are 19 music, 18 voice and 20 effects. Voice moves by 5, so 3 down stops at 0 and 0 up
    // gives 5. Effects 15744 + 640 = 16384 passes 0x3fff by one and is held there. The steps run
    // in order on one machine, each starting from the levels the last one left.
    const step steps[] = {{19, right, 127, 3, 15744}, {18, left, 127, 0, 15744}, {20, right, 127, 0, 0x3fff},
                          {18, right, 127, 5, 0x3fff}};
    for (const auto& s : steps) {
        pause_audio_id.set(t.ctx, s.id);
        // Each call counts as a new press, so no step waits for the repeat delay, not even the two
        // rights in a row.
        t.frame({s.dir});
        EXPECT_EQ(opt.music_level(), s.music) << s.id;
        EXPECT_EQ(opt.voice_level_a(), s.voice) << s.id;
        EXPECT_EQ(opt.voice_level_b(), s.voice) << s.id;
        EXPECT_EQ(opt.effects_level_a(), s.third) << s.id;
        EXPECT_EQ(opt.effects_level_b(), s.third) << s.id;
    }
    // Only the unclamped change played, with its level.
    const auto played = t.rec.to(sound_play::address);
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.back().a1, 8u);
    EXPECT_EQ(t.sounds(cursor_sound), 1u);
    // Bars: the music bar at its end.
    EXPECT_EQ(guest_read16(t.ctx, pause_script::audio + 264 + 8), 256u + 1 + 137);
    EXPECT_EQ(guest_read16(t.ctx, pause_script::audio + 400), 256u);
    // Mono chosen, then back: levels restored, output mode not applied.
    pause_audio_id.set(t.ctx, 21);
    t.frame({right});
    // The page only notes the choice here, 1 for stereo and 0 for mono; the output function is
    // called on confirm, as audio_output_mode_applies_on_confirm shows.
    EXPECT_EQ(pause_saved_d(t.ctx), 0);
    t.frame({back_a});
    EXPECT_EQ(opt.music_level(), 124);
    EXPECT_EQ(opt.voice_level_a(), 3);
    EXPECT_EQ(opt.voice_level_b(), 3);
    EXPECT_EQ(opt.effects_level_a(), 15744);
    EXPECT_EQ(opt.effects_level_b(), 15744);
    EXPECT_TRUE(t.rec.to(sound_output_mono::address).empty());
    EXPECT_EQ(pause_page(t.ctx), 1);
}

// The effects level steps by 640: from 640 down is a step (with its sound) to 0, from 639
// down it is held at 0 silently; from 15743 up a step to 0x3fff, from 15744 up held there.
TEST(pause_menu, effects_level_steps_at_their_ends) {
    struct end_case {
        u32 level, dir, want;
        bool sound;
    };
    const end_case cases[] = {{640, left, 0, true},          {639, left, 0, false},
                              {15743, right, 0x3fff, true},   {15744, right, 0x3fff, false}};
    for (auto c : cases) {
        // A new machine for each case, since sounds and latches from an earlier one would
        // otherwise carry over.
        pause_machine t;
        game_options_record opt = game_options(t.ctx);
        opt.set_effects_level_a(c.level), opt.set_effects_level_b(c.level);
        t.open();
        pause_main_id.set(t.ctx, 5);
        t.frame({confirm_a});
        t.frame({});
        // Counted as a difference so that only the step itself is judged, whatever opening the
        // pages played.
        const u32 before = t.sounds(cursor_sound);
        pause_audio_id.set(t.ctx, 20);
        t.frame({c.dir});
        EXPECT_EQ(opt.effects_level_a(), c.want) << c.level;
        EXPECT_EQ(t.sounds(cursor_sound) - before, c.sound ? 1u : 0u) << c.level;
    }
}

TEST(pause_menu, audio_output_mode_applies_on_confirm) {
    pause_machine t;
    // Bit 0 falls and bit 4 stays when mono is applied: 0x11 becomes 0x10.
    stream_options(t.ctx, stream_at).set_output_flags(0x11);
    t.open();
    pause_main_id.set(t.ctx, 5);
    t.frame({confirm_a});
    t.frame({});
    pause_audio_id.set(t.ctx, 21);
    t.frame({right});
    t.frame({confirm_a});
    EXPECT_EQ(t.rec.to(sound_output_mono::address).size(), 1u);
    EXPECT_EQ(game_options(t.ctx).flags() & option_bits::mono, option_bits::mono);
    EXPECT_EQ(stream_options(t.ctx, stream_at).output_flags(), 0x10u);
    EXPECT_EQ(pause_page(t.ctx), 1);
}

TEST(pause_menu, screen_position_preview_and_back) {
    pause_machine t;
    game_options_record opt = game_options(t.ctx);
    opt.set_screen_x(-6), opt.set_screen_y(1);
    t.open();
    pause_main_id.set(t.ctx, 6);
    t.frame({confirm_a});
    t.frame({});
    pause_display_id.set(t.ctx, 16);
    t.frame({confirm_a});
    t.frame({});
    EXPECT_EQ(pause_page(t.ctx), 16);
    t.frame({left, up});  // x -6 -> -8 (allowed from -7 up? -6 >= -7 yes), y 1 -> 0
    t.frame({left, up});  // x -8 stays, y 0 stays
    const auto previews = t.rec.to(display_set_screen_offset::address);
    // Call 0 comes from the page's first frame, so 1 and 2 are the two moves; the second one still
    // previews although neither value changed.
    ASSERT_EQ(previews.size(), 3u);  // one for the page's first frame too
    EXPECT_EQ((s32)previews[1].a0, -8);
    EXPECT_EQ((s32)previews[1].a1, 0);
    EXPECT_EQ((s32)previews[2].a0, -8);
    EXPECT_EQ(opt.screen_x(), -6);  // not stored yet
    t.frame({back_a});
    const auto all = t.rec.to(display_set_screen_offset::address);
    // Back must put the picture where the stored options say, because the preview has already
    // moved it to (-8, 0).
    EXPECT_EQ((s32)all.back().a0, -6);
    EXPECT_EQ((s32)all.back().a1, 1);
    EXPECT_EQ(pause_page(t.ctx), 6);
}

TEST(pause_menu, depth_cue_page_clamps_and_draws_its_bar) {
    pause_machine t;
    // Starts 20 below the upper limit of 5120, so one right reaches it with a sound and the next
    // changes nothing.
    game_options(t.ctx).set_depth_cue_offset(5100);
    t.open();
    pause_main_id.set(t.ctx, 6);
    t.frame({confirm_a});
    t.frame({});
    pause_display_id.set(t.ctx, 17);
    t.frame({confirm_a});
    t.frame({});
    const u32 moves = t.sounds(cursor_sound);
    t.frame({right});
    EXPECT_EQ(game_options(t.ctx).depth_cue_offset(), 5120);
    EXPECT_EQ(t.sounds(cursor_sound), moves + 1);
    t.frame({right});
    EXPECT_EQ(game_options(t.ctx).depth_cue_offset(), 5120);
    EXPECT_EQ(t.sounds(cursor_sound), moves + 1);  // clamped: no sound
    // At the limit the factor is 4096, a whole, so the bar has its full 133 and ends at 236 + 1 +
    // 133 = 370.
    EXPECT_EQ(guest_read16(t.ctx, pause_script::depth_cue + 84 + 8), 236u + 1 + ((133 * 4096) >> 12));
    t.frame({back_a});
    EXPECT_EQ(game_options(t.ctx).depth_cue_offset(), 5100);
    EXPECT_EQ(pause_page(t.ctx), 6);
    EXPECT_GE(t.rec.to(depth_cue_tables_update::address).size(), 4u);
}
