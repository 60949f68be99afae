/*
 * Runs the caption code against guest memory and checks which characters, names and meshes it
 * shows on each update. The session writes one two-line caption set, hooks the text, mesh and
 * voice calls, then initialises and starts the set, so a test only steps frames and reads the
 * state back. The first test follows both lines through to the explicit end, and the second ties
 * progress to the music stream's playing bit.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/captions_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/records/text_mesh.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 set = 0x80190000, lines = 0x80190010, mesh_a = 0x80191000, mesh_b = 0x80191100,
              record = 0x80192000, layer = 0x80193000;

// Two lines: speaker 1 says ten characters for 30 frames, speaker 0 says
// nothing for 60 frames (language 1). The draws note the reveal window.
struct caption_session {
    game_machine m;
    call_recorder log;
    std::vector<u32> first;  // the window's first character at each text draw
    // A nonzero voice makes the set a voiced one. The records and hooks must be in place before
    // the last two calls, because starting the set already reads its voice clip and can call
    // voice_clip_play.
    caption_session(u16 voice = 0) {
        caption_record c(m.ctx, set);
        c.set_line_count(2);
        c.set_voice_clip(voice);
        c.set_lines(lines);
        const u16 line_words[2][3] = {{1, 500, 4}, {0, 501, 5}};
        for (u32 i = 0; i < 2; ++i) {
            caption_line l = table_entry<caption_line>(m.ctx, lines, i);
            l.set_speaker(line_words[i][0]);
            l.set_text_id(line_words[i][1]);
            l.set_duration_index(line_words[i][2]);
        }
        caption_speaker s = caption_speaker_table(m.ctx, 1);
        s.set_name_id(77);
        s.set_name_colour(5);
        s.set_text_colour(6);
        game_flow(m.ctx).set_language(1);
        // The line's duration index selects a byte that counts units of 30 frames: index 4 holds 1
        // for 30 frames, and index 5 holds 2 for 60.
        guest_write8(m.ctx, caption_duration_table + 301 + 4, 1);
        guest_write8(m.ctx, caption_duration_table + 301 + 5, 2);
        text_mesh(m.ctx, mesh_a).set_char_count(10);
        hud_view.set(m.ctx, layer);
        cutscene_current.set(m.ctx, record);
        log.watch_all({font_text_mesh_free::address, font_text_draw_plain_id::address, voice_clip_play::address});
        // The log already contains the current call when this handler runs, so a size of 1 means
        // the first creation. Different meshes per line let the frees be told apart.
        log.watch(font_text_mesh_create_id::address, 0, [this](guest_context& c) {
            c.v0() = log.to(font_text_mesh_create_id::address).size() == 1 ? mesh_a : mesh_b;
        });
        log.watch(font_text_draw_id::address, 0, [this](guest_context& c) { first.push_back(text_reveal_first(c)); });
        call<caption_init>(m.ctx);
        call<caption_start>(m.ctx, set);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) call<caption_update>(m.ctx);
    }
};
}  // namespace

TEST(captions, lines_reveal_three_characters_at_a_time_and_last_their_duration) {
    caption_session s;
    EXPECT_TRUE(cutscene_record(s.m.ctx, record).has(cutscene_bits::captions));
    s.frames(31);
    std::vector<u32> want;
    // The window moves on every tenth frame: 0 for frames 1 to 9, 3 from frame 10, 6 from frame 20
    // and 9 from frame 30.
    for (u32 f = 1; f <= 31; ++f) want.push_back(f < 10 ? 0 : f < 20 ? 3 : f < 30 ? 6 : 9);
    EXPECT_EQ(s.first, want);
    EXPECT_EQ(caption_name_font(s.m.ctx).colour(), 5);
    EXPECT_EQ(caption_text_font(s.m.ctx).colour(), 6);
    EXPECT_EQ(text_reveal_end(s.m.ctx), 12);
    auto names = s.log.to(font_text_draw_plain_id::address);
    ASSERT_EQ(names.size(), 31u);  // the name every frame, not only on reveals
    EXPECT_EQ(names[0].a1, 77u);
    EXPECT_EQ(names[0].a3, layer);
    EXPECT_EQ(caption_line_index(s.m.ctx), 0);

    s.frames(1);  // the second line: no characters, 60 frames
    EXPECT_EQ(caption_line_index(s.m.ctx), 1);
    EXPECT_EQ(s.log.to(font_text_mesh_free::address).at(0).a0, mesh_a);
    // The update that switches lines also takes the first frame off the new one, so 60 already
    // reads 59.
    EXPECT_EQ(caption_frames_left(s.m.ctx), 59);
    s.frames(70);  // runs out and stays on screen
    EXPECT_EQ(caption_revealed(s.m.ctx), 0);
    // Each update draws the text once, even after the duration has run out: 31 + 1 + 70 = 102.
    EXPECT_EQ(s.first.size(), 102u);
    EXPECT_TRUE(s.log.to(font_text_mesh_free::address).size() == 1);

    call<caption_end>(s.m.ctx);
    EXPECT_EQ(s.log.to(font_text_mesh_free::address).at(1).a0, mesh_b);
    EXPECT_EQ(caption_current(s.m.ctx), 0u);
    EXPECT_EQ(caption_enabled(s.m.ctx), 0u);
}

TEST(captions, a_voiced_set_stands_still_while_the_stream_is_silent) {
    caption_session s(9);
    EXPECT_EQ(s.log.to(voice_clip_play::address).at(0).a0, 9u);
    s.frames(5);
    EXPECT_TRUE(s.first.empty());
    EXPECT_EQ(caption_line_index(s.m.ctx), -1);
    music_state.set(s.m.ctx, music_bits::playing);
    s.frames(12);
    EXPECT_EQ(s.first.size(), 12u);
    music_state.set(s.m.ctx, 0);
    s.frames(30);
    EXPECT_EQ(s.first.size(), 12u);
    // Only the 12 updates with the stream playing count: 30 - 12 = 18 frames are left, and the
    // tenth of them moved the window to 3.
    EXPECT_EQ(caption_frames_left(s.m.ctx), 18);
    EXPECT_EQ(caption_revealed(s.m.ctx), 3);
}
