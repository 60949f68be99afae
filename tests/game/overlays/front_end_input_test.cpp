#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "tests/game/overlays/front_end_fixture.h"

namespace {

constexpr u16 left = 0x1, right = 0x2, up = 0x4, down = 0x8;

struct input_machine : gt_machine {
    input_machine() {
        rec.watch_all({sound_play::address, sound_output_mono::address, sound_output_stereo::address,
                       frontend_idle_routine::address});
        gt_cursor_repeat.set(ctx, 6);
        gt_option_repeat.set(ctx, 6);
    }
    // A list of `enabled.size()` rows at list slot 0, made current; row i's value is 100 + i.
    gt_list make_list(const std::vector<u32>& enabled, s32 highlighted) {
        const gt_list l = list_at(0);
        l.set_row_count((u32)enabled.size());
        l.set_highlighted(highlighted);
        for (u32 i = 0; i < gt_list::max_rows; ++i) {
            l.row(i).set_value(100 + i);
            l.row(i).set_enabled(i < enabled.size() ? enabled[i] : 0);
        }
        st().set_list(l.at);
        return l;
    }
    void buttons(u16 held, u16 pressed) {
        input_held_bits.set(ctx, held);
        input_pressed_bits.set(ctx, pressed);
    }
};

}  // namespace

// One press in each direction: wraps at both ends, passes disabled rows
// (also across the wrap), copies the row's value and plays the cursor sound.
TEST(gt_list_cursor_update, steps_over_disabled_rows_and_wraps) {
    struct row {
        std::vector<u32> enabled;
        s32 from;
        u16 button;
        s32 to;
    };
    const row rows[] = {
        {{1, 1, 1}, 2, down, 0},        {{1, 1, 1}, 0, up, 2},
        {{1, 0, 1}, 0, down, 2},        {{1, 0, 1}, 2, up, 0},
        {{0, 1, 1, 0}, 2, down, 1},     {{1, 1, 0, 0}, 0, up, 1},
        {{1, 1, 1}, 1, up | down, 0},   // both held: up wins
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.from * 16 + r.button);
        input_machine m;
        const gt_list l = m.make_list(r.enabled, r.from);
        m.buttons(r.button, r.button);
        call<gt_list_cursor_update>(m.ctx);
        EXPECT_EQ(l.highlighted(), r.to);
        EXPECT_EQ(m.st().choice(), 100u + (u32)r.to);
        ASSERT_EQ(m.rec.to(sound_play::address).size(), 1u);
        EXPECT_EQ(m.rec.to(sound_play::address)[0].a0, cursor_sound);
    }
}

// Without a button the row stays, the value is still copied and no sound plays.
TEST(gt_list_cursor_update, copies_the_value_without_moving) {
    input_machine m;
    const gt_list l = m.make_list({1, 1}, 1);
    m.buttons(0, 0);
    call<gt_list_cursor_update>(m.ctx);
    EXPECT_EQ(l.highlighted(), 1);
    EXPECT_EQ(m.st().choice(), 101u);
    EXPECT_TRUE(m.rec.calls.empty());
    EXPECT_EQ(gt_cursor_repeat(m.ctx), 6);
}

// Held: a move at the press, 7 calls later, then every second call; a fresh
// press moves at once whatever the counter holds.
TEST(gt_list_cursor_update, auto_repeat_moves_at_the_press_then_after_seven_then_every_second_call) {
    input_machine m;
    const gt_list l = m.make_list({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0);
    std::vector<u32> moved_on;
    for (u32 k = 1; k <= 14; ++k) {
        const s32 before = l.highlighted();
        m.buttons(down, k == 1 ? down : 0);
        call<gt_list_cursor_update>(m.ctx);
        if (l.highlighted() != before) moved_on.push_back(k);
    }
    EXPECT_EQ(moved_on, (std::vector<u32>{1, 8, 10, 12, 14}));
    gt_cursor_repeat.set(m.ctx, 5);
    const s32 before = l.highlighted();
    m.buttons(down, down);
    call<gt_list_cursor_update>(m.ctx);
    EXPECT_EQ(l.highlighted(), (before + 1) % 10);
}

// A list with no enabled row: the search stops after one round, back where
// it started, instead of looping for ever; the count is taken as 1..10.
TEST(gt_list_cursor_update, a_list_without_an_enabled_row_stops_after_one_round) {
    struct row {
        u32 count;
        s32 from, to;
    };
    for (const row r : {row{3, 1, 1}, row{0, 0, 0}, row{4000, 1, 1}}) {
        SCOPED_TRACE(r.count);
        input_machine m;
        const gt_list l = m.make_list({0, 0, 0}, r.from);
        l.set_row_count(r.count);
        m.buttons(down, down);
        call<gt_list_cursor_update>(m.ctx);
        EXPECT_EQ(l.highlighted(), r.to);
    }
}

// Each sound-options row in both directions, at the clamps.
TEST(gt_option_adjust, changes_the_highlighted_rows_level_within_its_range) {
    struct row {
        s32 option_row;
        u16 button;
        s32 before, after;
    };
    const row rows[] = {
        {1, right, 124, 127}, {1, right, 122, 127}, {1, right, 121, 126}, {1, left, 3, 0},
        {1, left, 5, 0},      {1, left, 60, 55},   {2, right, 60, 65},   {2, left, 4, 0},
        {3, right, 15742, 16382}, {3, right, 15743, 0x3fff}, {3, left, 639, 0}, {3, left, 640, 0},
        {3, left, 1000, 360},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.option_row * 100000 + r.before);
        input_machine m;
        gt_sound_options_list(m.ctx).set_highlighted(r.option_row);
        const game_options_record o = game_options(m.ctx);
        if (r.option_row == 1) o.set_voice_level_b(r.before);
        if (r.option_row == 2) o.set_music_level(r.before);
        if (r.option_row == 3) o.set_effects_level_b((u16)r.before);
        m.buttons(r.button, r.button);
        call<gt_option_adjust>(m.ctx);
        const s32 now = r.option_row == 1 ? o.voice_level_b() : r.option_row == 2 ? o.music_level() : o.effects_level_b();
        EXPECT_EQ(now, r.after);
        EXPECT_TRUE(m.rec.calls.empty());  // level rows make their sound on the options page
    }
}

// Row 0 toggles mono and stereo with the sound output and the stereo bit,
// and plays the change sound once per toggle; rows above 3 change nothing.
TEST(gt_option_adjust, toggles_stereo_and_mono_with_one_sound) {
    input_machine m;
    gt_sound_options_list(m.ctx).set_highlighted(0);
    gt_stereo_mono_list(m.ctx).set_highlighted(0);
    const u32 stereo_options = 0x800f1574;  // game_options +16: the levels the audio code reads
    stream_options_pointer.set(m.ctx, stereo_options);
    const game_options_record o = game_options(m.ctx);
    o.set_flags(0x10);
    o.set_stereo_word(1);
    m.buttons(left, left);
    call<gt_option_adjust>(m.ctx);
    EXPECT_EQ(gt_stereo_mono_list(m.ctx).highlighted(), 1);
    EXPECT_EQ(o.flags(), 0x14u);
    EXPECT_EQ(o.stereo_word(), 0u);
    EXPECT_EQ(m.rec.order(), (std::vector<u32>{sound_output_mono::address, sound_play::address}));
    m.rec.calls.clear();
    m.buttons(right, right);
    call<gt_option_adjust>(m.ctx);
    EXPECT_EQ(gt_stereo_mono_list(m.ctx).highlighted(), 0);
    EXPECT_EQ(o.flags(), 0x10u);
    EXPECT_EQ(o.stereo_word(), 1u);
    EXPECT_EQ(m.rec.order(), (std::vector<u32>{sound_output_stereo::address, sound_play::address}));

    m.rec.calls.clear();
    gt_sound_options_list(m.ctx).set_highlighted(4);
    call<gt_option_adjust>(m.ctx);
    EXPECT_TRUE(m.rec.calls.empty());
}

TEST(gt_level_start_request, asks_for_level_two_and_ends_the_front_end) {
    input_machine m;
    game_progress(m.ctx).set_game_frames(99);
    call<gt_level_start_request>(m.ctx);
    EXPECT_EQ(game_progress(m.ctx).requested_level(), 2);
    EXPECT_EQ(game_flow(m.ctx).state(), game_state::level_load);
    EXPECT_EQ(game_flow(m.ctx).exit_code(), 5);
    EXPECT_EQ(game_progress(m.ctx).game_frames(), 0u);
}

// Five calls hand 0, 1, 2, 3, 0 to the idle routine.
TEST(gt_idle_timeout, runs_the_idle_routine_in_rotation) {
    input_machine m;
    idle_rotation.set(m.ctx, 0);
    for (u32 k = 0; k < 5; ++k) call<gt_idle_timeout>(m.ctx);
    std::vector<u32> indexes;
    for (const auto& c : m.rec.to(frontend_idle_routine::address)) indexes.push_back(c.a0);
    EXPECT_EQ(indexes, (std::vector<u32>{0, 1, 2, 3, 0}));
    EXPECT_EQ(idle_rotation(m.ctx), 1u);
}

// Held: an option row changes at the press, 7 calls later, then every second
// call, on its own counter; the list cursor's counter is not touched.
TEST(gt_option_adjust, auto_repeat_steps_a_held_level_on_its_own_counter) {
    input_machine m;
    gt_sound_options_list(m.ctx).set_highlighted(2);
    const game_options_record o = game_options(m.ctx);
    o.set_music_level(40);
    gt_cursor_repeat.set(m.ctx, 3);
    std::vector<u32> changed_on;
    for (u32 k = 1; k <= 14; ++k) {
        const s32 before = o.music_level();
        m.buttons(right, k == 1 ? right : 0);
        call<gt_option_adjust>(m.ctx);
        if (o.music_level() != before) changed_on.push_back(k);
    }
    EXPECT_EQ(changed_on, (std::vector<u32>{1, 8, 10, 12, 14}));
    EXPECT_EQ(o.music_level(), 65);
    EXPECT_EQ(gt_cursor_repeat(m.ctx), 3);
    // Letting go sets the delay again: the next hold waits the full 7 calls.
    m.buttons(0, 0);
    call<gt_option_adjust>(m.ctx);
    EXPECT_EQ(gt_option_repeat(m.ctx), 6);
    changed_on.clear();
    for (u32 k = 1; k <= 8; ++k) {
        const s32 before = o.music_level();
        m.buttons(left, k == 1 ? left : 0);
        call<gt_option_adjust>(m.ctx);
        if (o.music_level() != before) changed_on.push_back(k);
    }
    EXPECT_EQ(changed_on, (std::vector<u32>{1, 8}));
}

// A direction held on the options page does not run the list cursor's repeat:
// the two pairs count apart, so a held row key and a held level key each keep
// their own rhythm.
TEST(gt_list_cursor_update, the_cursor_and_the_option_changes_count_apart) {
    input_machine m;
    const gt_list l = m.make_list({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0);
    gt_sound_options_list(m.ctx).set_highlighted(1);
    const game_options_record o = game_options(m.ctx);
    o.set_voice_level_b(0);
    std::vector<u32> rows_on, levels_on;
    for (u32 k = 1; k <= 10; ++k) {
        // Down held from call 1, right held from call 4.
        const u16 held = (u16)(down | (k >= 4 ? right : 0));
        const u16 pressed = (u16)((k == 1 ? down : 0) | (k == 4 ? right : 0));
        m.buttons(held, pressed);
        const s32 row = l.highlighted(), level = o.voice_level_b();
        call<gt_list_cursor_update>(m.ctx);
        call<gt_option_adjust>(m.ctx);
        if (l.highlighted() != row) rows_on.push_back(k);
        if (o.voice_level_b() != level) levels_on.push_back(k);
    }
    EXPECT_EQ(rows_on, (std::vector<u32>{1, 8, 10}));
    EXPECT_EQ(levels_on, (std::vector<u32>{4}));
}
