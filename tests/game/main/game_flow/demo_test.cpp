#include <gtest/gtest.h>

#include "game/library/pad_lib.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {
// A demo record with a recording of `held` words (analog data = frame number).
void record(guest_context& ctx, u32 state, std::initializer_list<u32> held) {
    demo_record d = demo(ctx);
    d.set_state(state);
    d.set_index(0);
    d.set_count((u16)held.size());
    u32 i = 0;
    for (u32 h : held) {
        d.entry(i).set_held(h);
        d.entry(i).set_analog(0x80808000 + i);
        ++i;
    }
    const u32 cases[7] = {demo_case::none, demo_case::none, demo_case::watch, demo_case::none,
                          demo_case::play, demo_case::play, demo_case::none};
    for (u32 s = 0; s < 7; ++s) demo_case_table.set(ctx, s, cases[s]);
}
}  // namespace

// Each frame's recorded word becomes controller record 0; the first frame's
// previous word is the record's state word, as in the game.
TEST(demo, recording_replaces_controller_record_0) {
    game_machine m;
    record(m.ctx, demo_states::playing_b, {0x0010, 0x0030, 0x0020});
    pad_record pad = pad_records(m.ctx, 0);
    struct want_ {
        u32 held, last, pressed, released;
    };
    const want_ wants[] = {{0x10, 4, 0x10, 4}, {0x30, 0x10, 0x20, 0}, {0x20, 0x30, 0, 0x10}};
    for (u32 i = 0; i < 3; ++i) {
        call<demo_input_step>(m.ctx);
        EXPECT_EQ(pad.kind_flags(), 0x40) << i;
        EXPECT_EQ(pad.held(), wants[i].held) << i;
        EXPECT_EQ(pad.held_last(), wants[i].last) << i;
        EXPECT_EQ(pad.changed(), wants[i].held ^ wants[i].last) << i;
        EXPECT_EQ(pad.pressed(), wants[i].pressed) << i;
        EXPECT_EQ(pad.released(), wants[i].released) << i;
        EXPECT_EQ(guest_read32(m.ctx, pad.left_x_address()), 0x80808000 + i) << i;
        EXPECT_EQ(demo(m.ctx).index(), i + 1) << i;
    }
    // The recording has run out: the session ends with exit code 1.
    call<demo_input_step>(m.ctx);
    EXPECT_EQ(demo(m.ctx).state(), demo_states::ended);
    EXPECT_EQ(game_flow(m.ctx).exit_code(), exit_code::leave);
    EXPECT_EQ(demo(m.ctx).index(), 3);
}

// A button pressed in a watched demo cuts it to ten more frames and fades;
// an empty recording ends at once; other states do nothing.
TEST(demo, a_press_ends_a_watched_demo_within_ten_frames) {
    game_machine m;
    auto& fade = stub_at<screen_fade_start>();
    record(m.ctx, demo_states::playing_a, {});
    demo(m.ctx).set_count(30);
    demo(m.ctx).set_index(5);
    pad_records(m.ctx, 0).set_pressed(0x40);
    call<demo_input_step>(m.ctx);
    EXPECT_EQ(demo(m.ctx).state(), demo_states::ending);
    EXPECT_EQ(demo(m.ctx).count(), 15);
    ASSERT_EQ(fade.calls.size(), 1u);
    EXPECT_EQ(fade.calls[0].a[0], demo_fade);
    for (int frame = 0; frame < 9; ++frame) call<demo_input_step>(m.ctx);
    EXPECT_EQ(demo(m.ctx).state(), demo_states::ending);
    call<demo_input_step>(m.ctx);
    EXPECT_EQ(demo(m.ctx).state(), demo_states::ended);
    EXPECT_EQ(fade.calls.size(), 1u);

    record(m.ctx, demo_states::playing_a, {});
    pad_records(m.ctx, 0).set_pressed(0);
    call<demo_input_step>(m.ctx);  // the watch case cuts, the play case ends
    EXPECT_EQ(demo(m.ctx).state(), demo_states::ended);

    for (u32 s : {0u, 1u, 3u, 6u, 7u, 200u}) {
        record(m.ctx, s, {0x55});
        pad_records(m.ctx, 0).set_held(0x99);
        call<demo_input_step>(m.ctx);
        EXPECT_EQ(pad_records(m.ctx, 0).held(), 0x99u) << s;
        EXPECT_EQ(demo(m.ctx).state(), s) << s;
    }
}

// The user's options, seeds and counters go aside for the demo and come back
// after it; a demo of the second kind plays without music.
TEST(demo, settings_are_kept_aside_and_restored) {
    game_machine m;
    call_recorder rec;
    rec.watch_all({save_data_load_records::address, save_data_apply::address, save_data_finish::address,
                   sound_output_mono::address, sound_output_stereo::address});
    game_options_record o = game_options(m.ctx);
    o.set_flags(option_bits::mono);
    o.set_audio_flags(0x3);
    o.set_effects_level_a(1);
    o.set_effects_level_b(2);
    o.set_music_level(0x1616);
    o.set_voice_level_a(20);
    o.set_voice_level_b(24);
    o.set_stereo_word(0x101);
    o.set_screen_x(-3);
    o.set_screen_y(9);
    game_random_seed.set(m.ctx, 0x1234);
    sound_random_seed.set(m.ctx, 5);
    random_seed_c.set(m.ctx, 6);
    game_progress_record g = game_progress(m.ctx);
    g.set_session_frames(32);
    g.set_game_frames(36);
    g.set_drawn_frames(40);
    demo(m.ctx).set_state(demo_states::requested_b);

    call<demo_session_load>(m.ctx);
    EXPECT_EQ(game_random_seed(m.ctx) | sound_random_seed(m.ctx) | random_seed_c(m.ctx), 0u);
    EXPECT_EQ(g.session_frames() | g.game_frames() | g.drawn_frames(), 0u);
    call<demo_session_apply>(m.ctx);
    call<demo_session_start>(m.ctx);
    EXPECT_EQ(rec.order(), (std::vector<u32>{save_data_load_records::address, save_data_apply::address,
                                             save_data_finish::address}));
    EXPECT_EQ(demo(m.ctx).state(), demo_states::playing_b);
    EXPECT_EQ(o.audio_flags(), 0x23u);  // music off
    // The demo's saved game brought options of its own.
    o.set_flags(0);
    o.set_screen_x(0);
    g.set_game_frames(999);
    game_random_seed.set(m.ctx, 77);
    call<demo_end_check>(m.ctx);
    EXPECT_EQ(demo(m.ctx).state(), demo_states::ended);
    call<demo_settings_restore>(m.ctx);
    EXPECT_EQ(demo(m.ctx).state(), 0u);
    EXPECT_EQ(game_random_seed(m.ctx), 0x1234u);
    EXPECT_EQ(g.session_frames(), 32u);
    EXPECT_EQ(g.game_frames(), 36u);
    EXPECT_EQ(g.drawn_frames(), 40u);
    EXPECT_EQ(o.flags(), option_bits::mono);
    EXPECT_EQ(rec.calls.back().address, sound_output_mono::address);
    EXPECT_EQ(o.stereo_word(), 0x100u);
    EXPECT_EQ(o.music_level(), 0x1616);
    EXPECT_EQ(o.voice_level_b(), 24);
    EXPECT_EQ(o.voice_level_a(), 24);  // +20 takes +24's value
    EXPECT_EQ(o.effects_level_b(), 2);
    EXPECT_EQ(o.effects_level_a(), 2);  // +8 takes +12's value
    EXPECT_EQ(o.screen_x(), -3);
    EXPECT_EQ(o.screen_y(), 9);
    // With no demo (or one only requested) nothing is restored.
    for (u32 s : {0u, 1u}) {
        demo(m.ctx).set_state(s);
        game_random_seed.set(m.ctx, 1);
        call<demo_settings_restore>(m.ctx);
        EXPECT_EQ(game_random_seed(m.ctx), 1u) << s;
        call<demo_end_check>(m.ctx);
        EXPECT_EQ(demo(m.ctx).state(), s) << s;
    }
}
