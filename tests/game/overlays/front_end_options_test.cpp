// The front end's options pages (states 6 to 9): what each pass does for its
// inputs, with the options, the saved copies and the calls it makes.
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/kernel/display.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/front_end/front_end_internal.h"
#include "tests/game/overlays/front_end_fixture.h"

namespace {

// Differs from the other pictures used here, 34, 35 and 40, so a recorded load shows which page
// asked for it.
constexpr u32 vibration_picture = 37;
constexpr u32 stereo_block = 0x80150000;  // the block gp+656 points at; +12 the stereo word

// Fixture for the options pages. It starts on picture 35, which the options list and the sound
// page share, so a test of another page must set that page's picture unless it wants the entry
// steps to run.
struct options_machine : gt_machine {
    options_machine() {
        rec.watch_all({screen_fade_start::address, archive_load::address, archive_entry_process::address,
                       archive_entry_release::address, music_init::address, music_restart::address,
                       music_shutdown::address, music_volume_set::address, sound_output_mono::address,
                       sound_output_stereo::address, sound_play::address, display_set_screen_offset::address,
                       rumble_start::address});
        rec.watch(vibration_picture_id::address, vibration_picture);
        // The stereo word is reached through this pointer, so it must be set before a page writes
        // the stereo setting.
        stream_options_pointer.set(ctx, stereo_block);
        st().set_background(35);
    }
    game_options_record options() { return game_options(ctx); }
    u32 stereo_word() { return guest_read32(ctx, stereo_block + 12); }
    size_t count(u32 address) { return rec.to(address).size(); }
    // The options list's one row, enabled and highlighted, has `value` (the
    // cursor update copies it to the state's choice).
    void choose(u32 value) {
        const gt_list l = gt_options_list(ctx);
        l.set_row_count(1);
        l.set_highlighted(0);
        l.row(0).set_value(value);
        l.row(0).set_enabled(1);
    }
    // Counts the select sound alone, so cursor or change sounds in the same pass do not add to the
    // number.
    size_t confirmations() {
        size_t n = 0;
        for (const recorded_call& c : rec.to(sound_play::address)) n += c.a0 == select_sound;
        return n;
    }
    // Keeps call order, since one pass can set the volume twice: restore followed by defaults
    // gives 60, then 90.
    std::vector<u32> volumes() {
        std::vector<u32> out;
        for (const recorded_call& c : rec.to(music_volume_set::address)) out.push_back(c.a0);
        return out;
    }
    // The arguments are read back as signed, so an offset of -6 compares as -6 and not as
    // 0xfffffffa.
    std::vector<std::pair<s32, s32>> offsets() {
        std::vector<std::pair<s32, s32>> out;
        for (const recorded_call& c : rec.to(display_set_screen_offset::address))
            out.push_back({(s32)c.a0, (s32)c.a1});
        return out;
    }
};

}  // namespace

// The list page puts picture 35 back whenever another one is shown. Coming from picture 34 or the
// vibration picture, whose pages stop the music on entry, it also fades and restarts the music;
// from picture 40 it only swaps. Confirm goes to the state held in the row's value, 8 here, while
// back goes to state 3 although the choice is still 8.
TEST(gt_options_list, picture_music_and_saved_settings) {
    struct list_case {
        const char* what;
        s32 background;
        u32 pressed, choice;
        bool faded, restarted;
        u32 state;
    };
    const list_case cases[] = {
        {"back from the sound page", 35, 0, 7, false, false, 6},
        {"back from the screen page", 34, 0, 7, true, true, 6},
        {"back from the vibration page", (s32)vibration_picture, 0, 7, true, true, 6},
        {"from another picture", 40, 0, 7, false, false, 6},
        {"confirm", 35, 0x1000, 8, false, false, 8},
        {"back", 35, 0x10, 8, false, false, 3},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.what);
        options_machine m;
        m.st().set_state(6);
        m.st().set_background(c.background);
        m.choose(c.choice);
        input_pressed_bits.set(m.ctx, (u16)c.pressed);
        // The handler is called directly, so one pass runs without the loop's frame, music and
        // menu calls among the records.
        front_end::state_options_list(m.ctx);
        EXPECT_EQ(m.count(screen_fade_start::address), c.faded ? 1u : 0u);
        EXPECT_EQ(m.count(music_init::address), c.restarted ? 1u : 0u);
        EXPECT_EQ(m.count(music_restart::address), c.restarted ? 1u : 0u);
        if (c.restarted) {
            EXPECT_EQ(m.rec.to(music_init::address)[0].a0, 0u);
            EXPECT_EQ(m.rec.to(music_restart::address)[0].a0, 1u);
        }
        // With 35 already shown nothing may be released or loaded, because the handler runs on
        // every pass that the page is open.
        const bool switched = c.background != 35;
        EXPECT_EQ(m.count(archive_load::address), switched ? 1u : 0u);
        if (switched) {
            EXPECT_EQ(m.rec.to(archive_entry_release::address)[0].a0, (u32)c.background);
            EXPECT_EQ(m.rec.to(archive_load::address)[0].a0, 35u);
        }
        EXPECT_EQ(m.st().background(), 35);
        EXPECT_EQ(m.st().list(), gt_image.address(0x3178));
        EXPECT_EQ(m.st().state(), c.state);
        // Back makes the same select sound as confirm.
        EXPECT_EQ(m.confirmations(), c.pressed ? 1u : 0u);
    }
}

// Confirming saves only what the chosen page can change: page 7 the mono bit and the three levels,
// page 8 the screen offset, page 9 the vibration bit. Page 5 saves nothing.
TEST(gt_options_list, confirming_a_page_saves_what_it_can_restore) {
    for (u32 page : {7u, 8u, 9u, 5u}) {
        SCOPED_TRACE(page);
        options_machine m;
        m.st().set_state(6);
        m.choose(page);
        input_pressed_bits.set(m.ctx, 0x20);  // the other confirm bit
        const game_options_record o = m.options();
        o.set_flags(0x5), o.set_effects_level_b(0x1234), o.set_voice_level_b(33), o.set_music_level(44);
        o.set_screen_x(-6), o.set_screen_y(12);
        // The old saved bits 0xf0 share none with the flags 0x5, so the result shows which bit was
        // copied: 5 & 4 gives 0xf4 for page 7, 5 & 1 gives 0xf1 for page 9, and the upper bits
        // stay.
        gt_saved_option_bits.set(m.ctx, 0xf0);
        gt_saved_effects_level.set(m.ctx, 0), gt_saved_voice_level.set(m.ctx, 0), gt_saved_music_level.set(m.ctx, 0);
        gt_saved_screen_x.set(m.ctx, 0), gt_saved_screen_y.set(m.ctx, 0);
        front_end::state_options_list(m.ctx);
        EXPECT_EQ(m.st().state(), page);
        EXPECT_EQ(gt_saved_option_bits(m.ctx), page == 7 ? 0xf4u : page == 9 ? 0xf1u : 0xf0u);
        EXPECT_EQ(gt_saved_effects_level(m.ctx), page == 7 ? 0x1234 : 0);
        EXPECT_EQ(gt_saved_voice_level(m.ctx), page == 7 ? 33u : 0u);
        EXPECT_EQ(gt_saved_music_level(m.ctx), page == 7 ? 44u : 0u);
        // The saved offset is held as an unsigned 16-bit value, so -6 is stored as 0xfffa and
        // needs the cast to compare.
        EXPECT_EQ((s16)gt_saved_screen_x(m.ctx), page == 8 ? -6 : 0);
        EXPECT_EQ(gt_saved_screen_y(m.ctx), page == 8 ? 12 : 0);
        // Choosing the screen page also applies the current offset at once; the other choices
        // leave the display alone.
        EXPECT_EQ(m.offsets(), page == 8 ? (std::vector<std::pair<s32, s32>>{{-6, 12}}) : (std::vector<std::pair<s32, s32>>{}));
    }
}

namespace {

// Gives every sound setting a current value that differs from its saved one, so keep and restore
// cannot be confused. The two copies of the effects level (1 and 2) and of the voice level (4 and
// 5) differ as well, which shows whether a button writes both.
void sound_page_state(options_machine& m) {
    m.st().set_state(7);
    const game_options_record o = m.options();
    o.set_flags(0x1);  // stereo, vibration off
    o.set_effects_level_a(1), o.set_effects_level_b(2), o.set_music_level(3), o.set_voice_level_a(4),
        o.set_voice_level_b(5);
    m.st().set_shown_effects_level(2), m.st().set_shown_music_level(3), m.st().set_shown_voice_level(5);
    gt_saved_option_bits.set(m.ctx, 0x4);  // saved mono
    gt_saved_effects_level.set(m.ctx, 0x3000), gt_saved_music_level.set(m.ctx, 70), gt_saved_voice_level.set(m.ctx, 60);
    // The word starts at 0x3 and must read 0x2 after mono and 0x3 after stereo: bit 0 is the
    // stereo bit, and bit 1 has to survive.
    guest_write32(m.ctx, stereo_block + 12, 0x3);
}

}  // namespace

// Buttons pressed together all act in the same pass, each with its own confirmation. For 0x50
// restore runs before defaults: the volume is set to 60 and then 90, the default levels remain,
// and the state is still 6 because restore has already left the page. Defaults alone stay on state
// 7.
TEST(gt_sound_options, keep_restore_and_defaults) {
    struct sound_case {
        const char* what;
        u32 pressed;
        bool voice_clip;
        u32 state;
        size_t confirmations;
        // Restore replaces the mono bit only: flags 0x1 with saved bits 0x4 give 0x5, since the
        // vibration bit belongs to another page.
        u32 flags;
        u32 music, voice, effects;  // options after (+16, +24 and +20, +12 and +8)
        std::vector<u32> volumes;
    };
    const sound_case cases[] = {
        {"nothing", 0, false, 7, 0, 0x1, 3, 5, 2, {}},
        {"keep", 0x20, false, 6, 1, 0x1, 3, 5, 2, {}},
        {"restore", 0x10, false, 6, 1, 0x5, 70, 60, 0x3000, {60}},
        {"restore, voice clip", 0x10, true, 6, 1, 0x5, 70, 60, 0x3000, {70}},
        {"keep and restore", 0x30, false, 6, 2, 0x5, 70, 60, 0x3000, {60}},
        {"defaults", 0x40, false, 7, 1, 0x1, 80, 90, 0x2400, {90}},
        {"defaults, voice clip", 0x40, true, 7, 1, 0x1, 80, 90, 0x2400, {80}},
        {"restore then defaults", 0x50, false, 6, 2, 0x1, 80, 90, 0x2400, {60, 90}},
    };
    for (const sound_case& c : cases) {
        SCOPED_TRACE(c.what);
        options_machine m;
        sound_page_state(m);
        // This bit decides which level goes to music_volume_set: the music level when it is set
        // (70 on restore, 80 for defaults), the voice level when it is clear (60 and 90).
        stream_state.set(m.ctx, c.voice_clip ? 0x20 : 0);
        input_pressed_bits.set(m.ctx, (u16)c.pressed);
        front_end::state_sound_options(m.ctx);
        EXPECT_EQ(m.st().list(), gt_image.address(0x3490));
        // The sound page uses the list's picture 35, so coming from the list loads nothing.
        EXPECT_EQ(m.count(archive_load::address), 0u);
        EXPECT_EQ(m.st().state(), c.state);
        EXPECT_EQ(m.confirmations(), c.confirmations);
        const game_options_record o = m.options();
        EXPECT_EQ(o.flags(), c.flags);
        EXPECT_EQ((u32)o.music_level(), c.music);
        EXPECT_EQ((u32)o.voice_level_b(), c.voice);
        EXPECT_EQ(o.effects_level_b(), c.effects);
        // Bits 0x10 and 0x40, restore and defaults, write both copies of each level and refresh
        // the shown ones. Keep writes nothing, so the copies stay unequal and are not compared.
        if (c.pressed & 0x50) {
            EXPECT_EQ((u32)o.voice_level_a(), c.voice);
            EXPECT_EQ(o.effects_level_a(), c.effects);
            EXPECT_EQ(m.st().shown_music_level(), c.music);
            EXPECT_EQ(m.st().shown_voice_level(), c.voice);
            EXPECT_EQ(m.st().shown_effects_level(), c.effects);
            const bool mono = (c.flags & 4) != 0;
            EXPECT_EQ(gt_stereo_mono_list(m.ctx).highlighted(), mono ? 1 : 0);
            EXPECT_EQ(m.stereo_word(), mono ? 0x2u : 0x3u);
            EXPECT_EQ(m.count(mono ? sound_output_mono::address : sound_output_stereo::address) >= 1, true);
        }
        EXPECT_EQ(m.volumes(), c.volumes);
    }
}

// Restore sets the volume only when the page's shown level differs from the saved one.
TEST(gt_sound_options, restore_leaves_an_unchanged_volume_alone) {
    options_machine m;
    sound_page_state(m);
    // The page now shows 60, the saved level, while the options still hold 4 and 5. Restore must
    // write the options all the same and leave out only the volume call.
    m.st().set_shown_voice_level(60);
    input_pressed_bits.set(m.ctx, 0x10);
    front_end::state_sound_options(m.ctx);
    EXPECT_TRUE(m.volumes().empty());
    EXPECT_EQ((u32)m.options().voice_level_a(), 60u);
}

// Picture 34 is already shown, so no entry steps run. A held direction moves x by 2 within -8 to
// 16 and y by 1 within 0 to 16: left from -7 would give -9 and stops at -8, right from 15 would
// give 17 and stops at 16. With opposite directions held, left and up win.
TEST(gt_screen_position, held_directions_clamps_and_buttons) {
    struct screen_case {
        const char* what;
        u32 held, pressed;
        s16 x, y;        // before
        s16 x_after, y_after;
        u32 state;
        size_t confirmations;
    };
    // Saved offset (-4, 9).
    const screen_case cases[] = {
        {"left", 0x1, 0, 0, 5, -2, 5, 8, 0},
        {"left to the bound", 0x1, 0, -7, 5, -8, 5, 8, 0},
        {"right to the bound", 0x2, 0, 15, 5, 16, 5, 8, 0},
        {"left wins over right", 0x3, 0, 4, 5, 2, 5, 8, 0},
        {"up to the bound", 0x4, 0, 0, 0, 0, 0, 8, 0},
        {"down", 0x8, 0, 0, 15, 0, 16, 8, 0},
        {"down at the bound", 0x8, 0, 0, 16, 0, 16, 8, 0},
        {"up wins over down", 0xc, 0, 0, 3, 0, 2, 8, 0},
        {"keep", 0, 0x20, 3, 3, 3, 3, 6, 1},
        {"restore", 0, 0x10, 3, 3, -4, 9, 6, 1},
        {"centre", 0x2, 0x40, 3, 3, 0, 0, 8, 1},
    };
    for (const screen_case& c : cases) {
        SCOPED_TRACE(c.what);
        options_machine m;
        m.st().set_state(8);
        m.st().set_background(34);
        m.options().set_screen_x(c.x), m.options().set_screen_y(c.y);
        gt_saved_screen_x.set(m.ctx, (u16)-4), gt_saved_screen_y.set(m.ctx, 9);
        input_held_bits.set(m.ctx, (u16)c.held);
        // Movement comes from the held bits and the buttons from the pressed bits, in the same
        // pass. In the centre case right is held, which alone would take x from 3 to 5, yet the
        // result is 0, 0.
        input_pressed_bits.set(m.ctx, (u16)c.pressed);
        front_end::state_screen_position(m.ctx);
        EXPECT_EQ(m.options().screen_x(), c.x_after);
        EXPECT_EQ(m.options().screen_y(), c.y_after);
        EXPECT_EQ(m.st().state(), c.state);
        EXPECT_EQ(m.confirmations(), c.confirmations);
        EXPECT_EQ(m.st().list(), gt_image.address(0x340c));
        // The page applies the offset on every pass, even when nothing moved, so the list must not
        // be empty. Only the last pair has to match the options, as a pass may apply an offset
        // before a button changes it.
        auto applied = m.offsets();
        ASSERT_FALSE(applied.empty());
        EXPECT_EQ(applied.back(), (std::pair<s32, s32>{c.x_after, c.y_after}));
        EXPECT_EQ(m.count(archive_load::address), 0u);
    }
}

// The fixture's picture 35 is not this page's, so the pass runs the entry steps: the old picture
// is released before 34 is loaded, and the offset is applied last. Later passes find 34 in place
// and skip all but the offset.
TEST(gt_screen_position, entering_fades_and_stops_the_music) {
    options_machine m;
    m.st().set_state(8);
    front_end::state_screen_position(m.ctx);
    EXPECT_EQ(m.rec.order(), (std::vector<u32>{screen_fade_start::address, music_shutdown::address,
                                               archive_entry_release::address, archive_load::address,
                                               archive_entry_process::address, display_set_screen_offset::address}));
    EXPECT_EQ(m.rec.to(music_shutdown::address)[0].a0, 0u);
    EXPECT_EQ(m.rec.to(archive_load::address)[0].a0, 34u);
    EXPECT_EQ(m.st().background(), 34);
}

// Choice 0 means on and 1 means off, matching flag bit 0x1, which is set for off. The toggle
// writes that bit at once, keep writes it from the choice, and restore takes it from the saved
// bits, so saved 0x4 counts as on. The mono bit is left alone: keeping on turns 0x5 into 0x4.
TEST(gt_vibration, toggle_keep_and_restore) {
    struct vibration_case {
        const char* what;
        u32 pressed;
        bool enabled;
        s32 choice, choice_after;
        u32 flags, flags_after;
        u32 saved;
        u32 state;
        // Only a toggle that ends on on starts the rumble, and a toggle makes no confirmation
        // sound.
        size_t rumbles, confirmations;
    };
    const vibration_case cases[] = {
        {"toggle on", 0x80, true, 1, 0, 0x1, 0x0, 0, 9, 1, 0},
        {"toggle off", 0x80, true, 0, 1, 0x0, 0x1, 0, 9, 0, 0},
        {"toggle without vibration", 0x80, false, 1, 1, 0x1, 0x1, 0, 9, 0, 0},
        {"toggle wins over keep", 0xa0, true, 0, 1, 0x0, 0x1, 0, 9, 0, 0},
        {"keep off", 0x20, true, 1, 1, 0x0, 0x1, 0, 6, 0, 1},
        {"keep on", 0x20, true, 0, 0, 0x5, 0x4, 0, 6, 0, 1},
        {"restore off", 0x10, true, 0, 1, 0x0, 0x1, 0x1, 6, 0, 1},
        {"restore on", 0x10, true, 1, 0, 0x1, 0x0, 0x4, 6, 0, 1},
    };
    // The value 0xa0 holds toggle and keep together: the toggle alone acts, so the state stays 9
    // and no select sound plays.
    for (const vibration_case& c : cases) {
        SCOPED_TRACE(c.what);
        options_machine m;
        m.st().set_state(9);
        m.st().set_background((s32)vibration_picture);
        // Bit 0 of the game flow flags enables vibration; while it is clear the toggle changes
        // neither choice nor flags.
        game_flow(m.ctx).set_flags(c.enabled ? 1 : 0);
        gt_vibration_choice.set(m.ctx, c.choice);
        m.options().set_flags(c.flags);
        gt_saved_option_bits.set(m.ctx, c.saved);
        input_pressed_bits.set(m.ctx, (u16)c.pressed);
        front_end::state_vibration(m.ctx);
        EXPECT_EQ(gt_vibration_choice(m.ctx), c.choice_after);
        EXPECT_EQ(m.options().flags(), c.flags_after);
        EXPECT_EQ(m.st().state(), c.state);
        EXPECT_EQ(m.st().list(), gt_image.address(0x3388));
        const auto r = m.rec.to(rumble_start::address);
        ASSERT_EQ(r.size(), c.rumbles);
        // The first record exists only in the case that expects a rumble, so it is read behind
        // this check.
        if (!r.empty()) { EXPECT_EQ((std::pair<u32, u32>{r[0].a0, r[0].a1}), (std::pair<u32, u32>{8, 0})); }
        EXPECT_EQ(m.confirmations(), c.confirmations);
        // All sounds are counted here, not just the select sound, which proves that toggling is
        // silent.
        EXPECT_EQ(m.count(sound_play::address), c.confirmations);
        EXPECT_EQ(m.count(archive_load::address), 0u);
    }
}

TEST(gt_vibration, entering_loads_the_vibration_picture) {
    options_machine m;
    m.st().set_state(9);
    front_end::state_vibration(m.ctx);
    EXPECT_EQ(m.rec.order(), (std::vector<u32>{vibration_picture_id::address, screen_fade_start::address,
                                               music_shutdown::address, archive_entry_release::address,
                                               vibration_picture_id::address, archive_load::address,
                                               archive_entry_process::address}));
    EXPECT_EQ(m.st().background(), (s32)vibration_picture);
    EXPECT_EQ(m.rec.to(archive_load::address)[0].a0, vibration_picture);
}

// The loop runs the options pages in place: from the list into the sound page and back.
TEST(gt_options_pages, the_loop_runs_them_through_their_case_entries) {
    options_machine m;
    m.quiet_frames();
    m.rec.watch_all({audio_flags_update::address, music_update::address});
    // Every state gets the case entry of its own row, which the loop runs through the native
    // handlers.
    for (u32 s = 0; s < gt_states::count; ++s) m.set_case(s, gt_image.address(gt_case_rows[s]));
    m.st().set_state(6);
    m.choose(7);
    u32 pass = 0;
    // Pass 1: confirm (the sound page); pass 2: keep; pass 3: a new game.
    m.rec.watch(input_update::address, 0, [&pass](guest_context& c) {
        // Input is set at the start of a pass, before the handler reads it. The pressed bits must
        // change on each pass, or the confirm of pass 1 would still be down when the sound page
        // runs.
        ++pass;
        input_pressed_bits.set(c, pass == 1 ? 0x1000 : pass == 2 ? 0x20 : 0);
        // State 4 is the new-game state. Setting it before the handler is chosen means that the
        // options list, to which keep returned, does not run again.
        if (pass == 3) gt_status(c).set_state(4);
        screen_fade_record.set(c, 0);
    });
    EXPECT_EQ(call<gt_main_loop>(m.ctx), 0u);
    EXPECT_EQ(pass, 3u);
    EXPECT_EQ(game_flow(m.ctx).exit_code(), 5);
    EXPECT_EQ(m.st().list(), gt_image.address(0x3490));  // the last pass was the sound page's
    // One confirmation comes from choosing the sound page and one from keeping its settings.
    EXPECT_EQ(m.confirmations(), 2u);
}

// A held direction moves the picture on every pass it stays held, with no
// repeat delay, up to the bound and no further.
TEST(gt_screen_position, a_held_direction_moves_every_pass_to_the_bound) {
    options_machine m;
    m.st().set_state(8);
    m.st().set_background(34);
    m.options().set_screen_x(4), m.options().set_screen_y(13);
    std::vector<std::pair<s32, s32>> seen;
    for (u32 k = 1; k <= 8; ++k) {
        // Left and down are held together to show that the axes move independently: y reaches 16
        // on pass 3, while x goes on to -8 on pass 6.
        input_held_bits.set(m.ctx, (u16)(0x1 | 0x8));
        // The pressed bits are set on pass 1 only, as in a real hold, so the later steps can come
        // only from the held bits.
        input_pressed_bits.set(m.ctx, (u16)(k == 1 ? 0x9 : 0));
        front_end::state_screen_position(m.ctx);
        seen.push_back({m.options().screen_x(), m.options().screen_y()});
    }
    const std::vector<std::pair<s32, s32>> want = {{2, 14},  {0, 15},  {-2, 16}, {-4, 16},
                                                    {-6, 16}, {-8, 16}, {-8, 16}, {-8, 16}};
    EXPECT_EQ(seen, want);
    // The offset is applied exactly once a pass, also on the passes spent at the bound.
    EXPECT_EQ(m.offsets(), want);
}
