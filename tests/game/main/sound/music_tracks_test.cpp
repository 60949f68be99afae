/*
 * Checks how requests for music tracks and voice clips turn into queued commands, and what those
 * commands do once a simulated drive carries them out. A test fills in a track or clip entry,
 * calls the routine, then reads the queue with queued() or calls run() and looks at drive
 * commands, mixing levels and stream state. The queue has to be read before run(), which empties
 * it.
 */
#include "tests/game/main/sound/music_fixture.h"

namespace {
using cmd_list = std::vector<std::pair<u32, u32>>;
namespace sb = stream_state_bits;

// Fills in entry n of the track table. The channel byte also carries flags: 0x80 loops, 0x40 keeps
// the current music. Volume 64 is the neutral value.
void track(music_machine& m, u32 n, u8 file, u8 channel, u8 volume) {
    const music_track_entry t = music_tracks(m.ctx, n);
    t.set_file(file);
    t.set_channel(channel);
    music_track_volumes.set(m.ctx, n, volume);
}
}  // namespace

TEST(music_track_play, posts_silence_the_start_and_the_level_in_order) {
    struct row {
        const char* name;
        u8 channel;
        u32 mode, state;
        cmd_list posted;
    };
    const u32 f = 4 | stream_file_music;
    // Mode 1 posts command 1 in place of 2, without the no-loop flag although 0x80 is clear. With
    // 0x40 set, 7 and 8 are posted if the state shows a music track, but not for a voice clip.
    const row rows[] = {
        {"play once", 3, 0, 0, {{13, 0}, {2, f | stream_file_no_loop}, {5, 3}, {12, 0}}},
        {"loop", 3 | 0x80, 0, 0, {{13, 0}, {2, f}, {5, 3}, {12, 0}}},
        {"pre-seek", 3, 1, 0, {{13, 0}, {1, f}, {5, 3}, {12, 0}}},
        {"keep the music over music", 3 | 0x40, 0, stream_bits::music_track,
         {{13, 0}, {7, 0}, {8, 0}, {2, f | stream_file_no_loop}, {5, 3}, {12, 0}}},
        {"keep the music over a clip", 3 | 0x40, 0, stream_bits::voice_clip,
         {{13, 0}, {2, f | stream_file_no_loop}, {5, 3}, {12, 0}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        music_machine m;
        track(m, 7, 4, r.channel, 64);
        stream_state.set(m.ctx, r.state);
        call<music_track_play>(m.ctx, 7, r.mode);
        EXPECT_EQ(m.queued(), r.posted);
        // The flag bits are stripped: 3 | 0x80 and 3 | 0x40 both select channel 3.
        EXPECT_EQ(stream_filter_channel(m.ctx), 3);
        EXPECT_EQ(music_volume(m.ctx), 4096);
    }
}

TEST(music_track_play, a_track_runs_through_the_drive_at_the_level_times_its_volume) {
    struct row {
        u8 volume;
        std::array<u8, 4> level_mix;
    };
    // Stereo: mixing byte = 2 x 90 x volume / 64, at most 255.
    const row rows[] = {{64, {180, 0, 180, 0}}, {32, {90, 0, 90, 0}}, {128, {255, 0, 255, 0}}};
    // Volume 128 works out at 360, so that row expects the cap of 255.
    for (const row& r : rows) {
        SCOPED_TRACE((int)r.volume);
        music_machine m;
        track(m, 2, 4, 3, r.volume);
        call<music_track_play>(m.ctx, 2, 0);
        m.run();
        const auto drive = m.issued();
        ASSERT_EQ(drive.size(), 4u);
        EXPECT_EQ(drive[0][0], (u32)music_machine::getstat);
        EXPECT_EQ(drive[1][0], (u32)music_machine::reads);
        EXPECT_EQ(drive[1][1], m.position_of(4));
        EXPECT_EQ(drive[2][0], (u32)music_machine::setfilter);
        EXPECT_EQ(drive[3][0], (u32)music_machine::getstat);
        ASSERT_EQ(m.mixes.size(), 2u);
        EXPECT_EQ(m.mixes[0], (std::array<u8, 4>{0, 0, 0, 0}));
        EXPECT_EQ(m.mixes[1], r.level_mix);
        EXPECT_EQ(m.state(), (u32)(sb::active | stream_bits::music_track));
        EXPECT_EQ(stream_current_channel(m.ctx), 3u);
    }
}

TEST(voice_clip_play, reads_the_clip_of_the_language_and_ends_with_the_voice_level) {
    music_machine m;
    game_flow(m.ctx).set_language(1);
    // Clip entries are 4 bytes and the table for language 1 starts 664 bytes in, so clip 9 lies at
    // offset 700.
    const voice_clip_entry c(m.ctx, voice_clip_tables + 664 + 4 * 9);
    c.set_file(5);
    c.set_channel(6);
    call<voice_clip_play>(m.ctx, 9, 0);
    const u32 f = 5 | stream_file_voice;
    EXPECT_EQ(m.queued(), (cmd_list{{13, 0}, {2, f | stream_file_no_loop}, {5, 6}, {11, 0}}));
    m.run();
    ASSERT_EQ(m.mixes.size(), 2u);
    EXPECT_EQ(m.mixes[1], (std::array<u8, 4>{160, 0, 160, 0}));
    EXPECT_EQ(m.state(), (u32)(sb::active | stream_bits::voice_clip));
}

TEST(voice_clip_play, clip_0_and_requests_while_silenced_post_nothing) {
    music_machine m;
    call<voice_clip_play>(m.ctx, 0, 0);
    EXPECT_EQ(music_command_count(m.ctx), 0);
    // Silencing has to stop clips and tracks alike before anything is queued; the count is still 0
    // from the clip 0 call.
    audio_options_record(m.ctx, audio_options).set_status(audio_status::silenced);
    call<voice_clip_play>(m.ctx, 3, 0);
    call<music_track_play>(m.ctx, 3, 0);
    EXPECT_EQ(music_command_count(m.ctx), 0);
}

TEST(music_entry_points, post_their_commands) {
    struct row {
        const char* name;
        std::function<void(guest_context&)> request;
        cmd_list posted;
    };
    // With argument 1, music_restart puts command 6 in front and so posts the same queue as
    // stream_stop with 1.
    const row rows[] = {
        {"restart", [](guest_context& c) { call<music_restart>(c, 0); }, {{9, 0}, {10, 0}}},
        {"restart after a stop", [](guest_context& c) { call<music_restart>(c, 1); }, {{6, 0}, {9, 0}, {10, 0}}},
        {"stop", [](guest_context& c) { call<stream_stop>(c, 0); }, {{6, 0}}},
        {"stop and restore", [](guest_context& c) { call<stream_stop>(c, 1); }, {{6, 0}, {9, 0}, {10, 0}}},
        {"hold", [](guest_context& c) { call<music_post_cmd15>(c); }, {{15, 0}}},
        {"release", [](guest_context& c) { call<music_post_cmd16>(c); }, {{16, 0}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        music_machine m;
        r.request(m.ctx);
        EXPECT_EQ(m.queued(), r.posted);
    }
}

TEST(music_pause, posts_while_the_drive_has_not_confirmed_and_resume_pauses_again) {
    {
        // Nothing to pause without a stream.
        music_machine idle;
        call<music_pause>(idle.ctx);
        EXPECT_EQ(music_command_count(idle.ctx), 0);
    }
    music_machine m;
    stream_state.set(m.ctx, sb::active | stream_bits::voice_clip);
    call<music_pause>(m.ctx);
    call<music_pause>(m.ctx);  // before the drive answered: a second pause
    EXPECT_EQ(m.queued(), (cmd_list{{3, 0}, {3, 0}}));
    m.run();
    // The paused bit is set when the drive has run the command, not when it is posted. From here
    // on another pause posts nothing.
    EXPECT_TRUE(m.state() & sb::paused);
    call<music_pause>(m.ctx);
    EXPECT_EQ(music_command_count(m.ctx), 0);
    // Resume: read on; a clip gets its voice level back at once.
    m.clear();
    call<music_resume>(m.ctx);
    // Checked before run(), so the level must come from music_resume itself and not from a queued
    // command.
    ASSERT_EQ(m.mixes.size(), 1u);
    EXPECT_EQ(m.mixes[0], (std::array<u8, 4>{160, 0, 160, 0}));
    m.run();
    EXPECT_FALSE(m.state() & sb::paused);
    call<music_pause>(m.ctx);
    EXPECT_EQ(m.queued(), (cmd_list{{3, 0}}));
}

TEST(music_track_play, drains_first_when_more_than_20_commands_are_queued) {
    for (u32 queued : {20u, 21u}) {
        SCOPED_TRACE(queued);
        music_machine m;
        track(m, 1, 4, 3, 64);
        // Nothing else in this test answers the drive while music_track_play drains the queue, so
        // the hook completes a command that is waiting. Without it the case of 21 could not get
        // past the drain.
        m.on_vblank = [&m] {
            if (music_command_status(m.ctx) == music_status::waiting) m.complete(0x02);
        };
        for (u32 i = 0; i < queued; ++i) m.post(14);
        call<music_track_play>(m.ctx, 1, 0);
        // One play adds 4 commands: 20 + 4 = 24 without a wait, while 21 are drained to 0 first
        // and leave just the 4.
        EXPECT_EQ(music_command_count(m.ctx), queued > 20 ? 4 : 24);
        EXPECT_EQ(m.vblanks > 0, queued > 20);
    }
}
