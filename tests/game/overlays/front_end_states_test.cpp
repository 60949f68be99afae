#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/front_end/front_end_internal.h"
#include "tests/game/overlays/front_end_fixture.h"

namespace {

constexpr u32 confirm = 0x1000, confirm_b = 0x20, back = 0x10;

struct states_machine : gt_machine {
    states_machine() {
        rec.watch_all({screen_fade_start::address, archive_load::address, archive_entry_process::address,
                       archive_entry_release::address, menu_open::address, text_table_load::address,
                       text_table_unload::address, music_init::address, music_track_play::address,
                       sound_play::address});
        rec.watch(constant_forty::address, 40);
        st().set_background(40);
        text_table_ids.set(ctx, 0, 0x51);
        choose(list_at(0), 0);
    }
    // The list's one row, enabled and highlighted, has `value` (the cursor
    // update copies it to the state's choice); made current.
    void choose(const gt_list& l, u32 value) {
        l.set_row_count(1);
        l.set_highlighted(0);
        l.row(0).set_value(value);
        l.row(0).set_enabled(1);
        st().set_list(l.at);
    }
    // Runs the handler of the current state once, as the loop does.
    void pass() {
        using namespace front_end;
        void (*const handlers[])(guest_context&) = {state_text_set,  state_opening,   state_title,
                                                     state_main_list, state_new_game,  state_menu_wait};
        handlers[st().state()](ctx);
    }
    std::vector<recorded_call> calls_without_constant() const {
        std::vector<recorded_call> out;
        for (const auto& c : rec.calls)
            if (c.address != constant_forty::address) out.push_back(c);
        return out;
    }
};

recorded_call to(u32 address, u32 a0 = 0, u32 a1 = 0) { return {address, a0, a1, 0, 0}; }

}  // namespace

// The handlers of states 0 to 5: what each pass does for its inputs.
TEST(gt_states, each_state_handler_acts_on_its_inputs) {
    const u32 fade = 0x80140000 + gt_background_fade;  // gt_machine's image
    const u32 sound = select_sound;
    struct row {
        const char* what;
        u32 state;
        std::function<void(states_machine&)> setup;
        u32 state_after;
        std::vector<recorded_call> calls;  // the calls' a0 and a1 (a2, a3 0)
        std::function<void(states_machine&)> check;
    };
    const std::vector<row> rows = {
        {"text set: counting down", 0, [](states_machine& m) { gt_text_set_countdown.set(m.ctx, 2); }, 0,
         {}, [](states_machine& m) { EXPECT_EQ(gt_text_set_countdown(m.ctx), 1); }},
        {"text set: run out, same set", 0,
         [](states_machine& m) {
             gt_text_set_countdown.set(m.ctx, 1);
             text_set_reset.set(m.ctx, 1);
             gt_opening_countdown.set(m.ctx, 12);
         },
         1, {},
         [](states_machine& m) {
             EXPECT_EQ(text_set_reset(m.ctx), 0u);
             EXPECT_EQ(gt_opening_countdown(m.ctx), 300);
         }},
        {"text set: once run out, only confirm leaves", 0, [](states_machine& m) { gt_text_set_countdown.set(m.ctx, 0); },
         0, {},
         [](states_machine& m) { EXPECT_EQ(gt_text_set_countdown(m.ctx), -1); }},
        {"text set: confirmed, another set", 0,
         [](states_machine& m) {
             gt_text_set_countdown.set(m.ctx, 9);
             input_pressed_bits.set(m.ctx, confirm);
             m.choose(m.list_at(0), 1);
             text_table_ids.set(m.ctx, 0, 0x51);
             guest_write32(m.ctx, text_table_ids.address + 4, 0x52);
         },
         1, {to(text_table_unload::address, 0x51), to(text_table_load::address, 0x52)},
         [](states_machine& m) {
             EXPECT_EQ(game_flow(m.ctx).language(), 1);
             EXPECT_EQ(gt_text_set_countdown(m.ctx), 9);
         }},
        {"opening: picture 40 loaded, counting", 1, [](states_machine& m) { gt_opening_countdown.set(m.ctx, 300); }, 1, {},
         [](states_machine& m) { EXPECT_EQ(gt_opening_countdown(m.ctx), 299); }},
        {"opening: another picture fades to 40", 1,
         [](states_machine& m) {
             m.st().set_background(35);
             gt_opening_countdown.set(m.ctx, 300);
         },
         1,
         {to(screen_fade_start::address, fade), to(archive_entry_release::address, 35), to(archive_load::address, 40),
          to(archive_entry_process::address, 40)},
         nullptr},
        {"opening: a key at 150 is ignored", 1,
         [](states_machine& m) {
             gt_opening_countdown.set(m.ctx, 150);
             input_pressed_bits.set(m.ctx, 0x1);
         },
         1, {}, [](states_machine& m) { EXPECT_EQ(gt_opening_countdown(m.ctx), 149); }},
        {"opening: a key below 150 leaves at once", 1,
         [](states_machine& m) {
             gt_opening_countdown.set(m.ctx, 149);
             input_pressed_bits.set(m.ctx, 0x2000);
         },
         2, {},
         [](states_machine& m) {
             EXPECT_EQ(gt_opening_countdown(m.ctx), 149);
             EXPECT_EQ(m.st().list(), gt_first_list.address());
         }},
        {"opening: the count-down runs out", 1, [](states_machine& m) { gt_opening_countdown.set(m.ctx, 1); }, 2, {},
         [](states_machine& m) { EXPECT_EQ(m.st().list(), gt_first_list.address()); }},
        {"title: first arrival plays 16", 2,
         [](states_machine& m) {
             gt_idle_limit.set(m.ctx, 77);
             game_flow(m.ctx).set_idle_frames(30);
         },
         2,
         {to(screen_fade_start::address, fade), to(archive_entry_release::address, 40), to(archive_load::address, 35),
          to(archive_entry_process::address, 35), to(music_init::address, 1), to(music_track_play::address, 16)},
         [](states_machine& m) {
             EXPECT_EQ(title_music_started(m.ctx), 1u);
             EXPECT_EQ(gt_idle_limit(m.ctx), 77u);
             EXPECT_EQ(game_flow(m.ctx).idle_frames(), 0);
             EXPECT_EQ(m.st().list(), gt_first_list.address());
         }},
        {"title: later arrivals play 47 with limit 900", 2,
         [](states_machine& m) {
             title_music_started.set(m.ctx, 1);
             gt_idle_limit.set(m.ctx, 77);
         },
         2,
         {to(screen_fade_start::address, fade), to(archive_entry_release::address, 40), to(archive_load::address, 35),
          to(archive_entry_process::address, 35), to(music_init::address, 1), to(music_track_play::address, 47)},
         [](states_machine& m) { EXPECT_EQ(gt_idle_limit(m.ctx), 900u); }},
        {"title: back from the list keeps the music; confirm", 2,
         [](states_machine& m) {
             m.st().set_background(35);
             input_pressed_bits.set(m.ctx, confirm_b);
         },
         3, {to(sound_play::address, sound)}, nullptr},
        {"main list: confirm on the saved-games row opens the menu", 3,
         [](states_machine& m) {
             m.st().set_background(35);
             m.choose(gt_main_list(m.ctx), 5);
             input_pressed_bits.set(m.ctx, confirm);
         },
         5, {to(menu_open::address, 1), to(sound_play::address, sound)},
         [](states_machine& m) { EXPECT_EQ(m.st().list(), gt_main_list.address()); }},
        {"main list: confirm beats back", 3,
         [](states_machine& m) {
             m.choose(gt_main_list(m.ctx), 6);
             input_pressed_bits.set(m.ctx, confirm | back);
         },
         6,
         {to(archive_entry_release::address, 40), to(archive_load::address, 35), to(archive_entry_process::address, 35),
          to(sound_play::address, sound)},
         nullptr},
        {"main list: back to the title", 3,
         [](states_machine& m) {
             m.st().set_background(35);
             input_pressed_bits.set(m.ctx, back);
         },
         2, {to(sound_play::address, sound)}, nullptr},
        {"new game", 4, nullptr, 4, {}, [](states_machine& m) { EXPECT_EQ(game_flow(m.ctx).exit_code(), 5); }},
        {"menu wait: still open", 5, [](states_machine& m) { m.st().set_background(35); }, 5, {}, nullptr},
        {"menu wait: left", 5,
         [](states_machine& m) {
             m.st().set_background(35);
             menu_result_flags.set(m.ctx, 0x18);
         },
         3, {}, [](states_machine& m) { EXPECT_EQ(menu_result_flags(m.ctx), 0x10u); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        states_machine m;
        m.st().set_state(r.state);
        if (r.setup) r.setup(m);
        m.pass();
        EXPECT_EQ(m.st().state(), r.state_after);
        EXPECT_EQ(m.calls_without_constant(), r.calls);
        if (r.check) r.check(m);
    }
}

// Headless, the synthetic image's loop runs natively from the opening picture
// through the title and main list to the new game: exit code 5.
TEST(gt_states, the_loop_goes_from_the_opening_to_a_new_game) {
    states_machine m;
    for (u32 s = 0; s < gt_states::count; ++s) m.set_case(s, m.image + gt_case_rows[s]);
    m.set_case(6, m.image + gt_case_rows[4]);  // no options pages in this image: all states native
    m.set_case(7, m.image + gt_case_rows[4]);
    m.set_case(8, m.image + gt_case_rows[4]);
    m.set_case(9, m.image + gt_case_rows[4]);
    m.st().set_state(gt_states::opening);
    gt_opening_countdown.set(m.ctx, 300);
    gt_idle_limit.set(m.ctx, 1000);
    m.choose(gt_main_list(m.ctx), gt_states::new_game);  // the main list's row starts a new game
    u32 passes = 0;
    m.quiet_frames([&](guest_context& c) {
        ++passes;
        // Confirm on the pass after the title and main list come up.
        const u32 s = m.st().state();
        input_pressed_bits.set(c, (s == gt_states::title || s == gt_states::main_list) ? confirm : 0);
        screen_fade_record.set(c, 0);
    });
    m.rec.watch_all({audio_flags_update::address, music_update::address});
    call<gt_main_loop>(m.ctx);
    EXPECT_EQ(game_flow(m.ctx).exit_code(), 5);
    EXPECT_EQ(game_flow(m.ctx).state(), game_state::level_load);
    EXPECT_EQ(passes, 300u + 3u);  // 300 opening passes, then title, main list and new game
}

namespace {

// The image loop's first instructions: a 64-byte frame with ra, s1 and s0 saved.
const std::vector<u32> loop_prologue = {0x27bdffc0, 0xafbf003c, 0xafb1001c, 0xafb00018};

struct case_row_machine : states_machine {
    case_row_machine() {
        rec.watch_all({audio_flags_update::address, music_update::address});
        quiet_frames([](guest_context& c) { screen_fade_record.set(c, 0); });
        place_words(gt_main_loop::address(), loop_prologue);
    }
};

}  // namespace

// A case entry reached on the image loop's frame runs its handler, the passes
// after it and the closing fade, then returns as the loop: the registers the
// loop saved come back and its frame is released.
TEST(gt_case_entries, a_case_entry_finishes_the_loop_and_releases_its_frame) {
    case_row_machine m;
    const u32 top = m.ctx.sp(), sp = top - 64;
    m.ctx.sp() = sp;
    guest_write32(m.ctx, sp + 24, 0x5000);  // s0
    guest_write32(m.ctx, sp + 28, 0x5001);  // s1
    m.ctx.r[reg_s0] = 0x9999;
    m.ctx.r[reg_s0 + 1] = 0x9998;
    m.st().set_state(gt_states::new_game);
    m.set_case(gt_states::new_game, gt_case_new_game::address());
    EXPECT_EQ(call<gt_case_new_game>(m.ctx), 0u);
    EXPECT_EQ(game_flow(m.ctx).exit_code(), 5);
    EXPECT_EQ(m.rec.to(screen_fade_start::address).size(), 1u);
    EXPECT_EQ(m.rec.to(input_update::address).size(), 0u);  // the handler ended the loop in its own pass
    EXPECT_EQ(m.ctx.sp(), top);
    EXPECT_EQ(m.ctx.r[reg_s0], 0x5000u);
    EXPECT_EQ(m.ctx.r[reg_s0 + 1], 0x5001u);
}

// Image code shaped like the image's own loop (its prologue, a register it
// sets for its cases and the jump through the table), run by the interpreter,
// jumps to a native case entry, which ends the loop; the caller gets its
// registers and stack back.
TEST(gt_case_entries, the_images_loop_reaches_a_native_case_entry_and_returns_through_it) {
    case_row_machine m;
    for (u32 s = 0; s < gt_states::count; ++s) m.set_case(s, gt_image.address(gt_case_rows[s]));
    std::vector<u32> loop = loop_prologue;
    const u32 row = gt_case_title::address();
    loop.insert(loop.end(), {0x3c101234, 0x3c080000 | (row >> 16), 0x35080000 | (row & 0xffff), 0x01000008, 0});
    place_words(gt_main_loop::address(), loop);  // the frame the case entry releases is read here
    const u32 image_loop = gt_image.address(0x2f00);  // no native row: interpreted
    place_words(image_loop, loop);
    m.st().set_state(gt_states::title);
    m.st().set_background(35);
    input_pressed_bits.set(m.ctx, 0);
    game_flow(m.ctx).set_exit_code(0);
    // The title's pass ends the session: the menu system starts a saved game.
    m.rec.watch(music_update::address, 0, [](guest_context& c) { game_flow(c).set_exit_code(6); });
    const u32 sp = m.ctx.sp();
    m.ctx.r[reg_s0] = 0x55;
    EXPECT_EQ(call_address(m.ctx, image_loop), 0u);
    EXPECT_EQ(game_flow(m.ctx).exit_code(), 6);
    EXPECT_EQ(m.rec.to(input_update::address).size(), 1u);
    EXPECT_EQ(m.rec.to(screen_fade_start::address).size(), 1u);
    EXPECT_EQ(m.ctx.sp(), sp);
    EXPECT_EQ(m.ctx.r[reg_s0], 0x55u);
}
