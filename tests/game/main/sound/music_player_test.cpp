/*
 * Checks the streaming music player as a queue of numbered commands worked off by music_update and
 * finished by drive callbacks. A test posts commands or calls stream_play, runs frames, and lets
 * the fixture answer as the drive; it then compares the queue, the state bits, the issued drive
 * commands and the mixing levels. A drive command stays at the head of the queue until its
 * completion arrives, and errors or an unsuitable drive status make it run again. Later tests join
 * these parts into whole paths: a clip that interrupts music and gives way to it, a drive reset,
 * and shutdown.
 */
#include "tests/game/main/sound/music_fixture.h"

namespace {
using cmd_list = std::vector<std::pair<u32, u32>>;
namespace sb = stream_state_bits;
// A file argument is an index into stream_files joined with a bit for its kind. The fixture's
// position_of masks the kind away to find the entry, so these name entries 3 and 5.
constexpr u32 music_file = 3 | stream_file_music, voice_file = 5 | stream_file_voice;
}  // namespace

TEST(music_player, init_empties_the_queue_and_installs_the_callbacks_keeping_the_librarys) {
    music_machine m;
    // The read position is moved on before a command is fetched, so -1 with a finished status
    // makes the first frame start at entry 0.
    EXPECT_EQ(music_read_index(m.ctx), -1);
    EXPECT_EQ(music_write_index(m.ctx), 0u);
    EXPECT_EQ(music_command_status(m.ctx), music_status::finished);
    EXPECT_EQ(music_player_enabled(m.ctx), 1u);
    EXPECT_EQ(cd_complete_callback(m.ctx), stream_command_complete::address);
    EXPECT_EQ(cd_ready_callback(m.ctx), stream_data_ready::address);
    EXPECT_EQ(m.dma_installed, stream_sector_check::address);
    // A second set-up without a shutdown (the drive reset does this) keeps the
    // library's callbacks as the ones to give back.
    call<music_init>(m.ctx, 0);
    // Had the second set-up saved the callbacks it found installed, these would be the player's
    // own, and shutdown would leave the drive calling into a player that is switched off.
    EXPECT_EQ(stream_previous_complete_callback(m.ctx), music_machine::library_complete);
    EXPECT_EQ(stream_previous_ready_callback(m.ctx), music_machine::library_ready);
    EXPECT_EQ(stream_previous_dma_callback(m.ctx), music_machine::library_dma);
    call<music_shutdown>(m.ctx, 1);
    EXPECT_EQ(cd_complete_callback(m.ctx), music_machine::library_complete);
    EXPECT_EQ(cd_ready_callback(m.ctx), music_machine::library_ready);
    EXPECT_EQ(m.dma_installed, music_machine::library_dma);
    EXPECT_EQ(stream_drive_mode(m.ctx), 0x80);
    EXPECT_EQ(music_player_enabled(m.ctx), 0u);
    m.post(14);  // dropped while disabled
    EXPECT_EQ(music_command_count(m.ctx), 0);
}

TEST(music_player, the_first_command_runs_from_ring_entry_zero_and_finishes_on_completion) {
    music_machine m;
    m.post(14);
    EXPECT_EQ(music_ring(m.ctx, 0).number(), 14u);
    m.frame();
    // The entry is only started here. The command count drops when the completion arrives, so an
    // unfinished command still takes up its place in the ring.
    EXPECT_EQ(music_read_index(m.ctx), 0);
    EXPECT_EQ(music_command_status(m.ctx), music_status::waiting);
    ASSERT_EQ(m.issued().size(), 1u);
    EXPECT_EQ(m.issued()[0][0], (u32)music_machine::getstat);
    m.frame();  // still waiting for the drive: nothing more
    EXPECT_EQ(m.issued().size(), 1u);
    m.complete(0x02);
    EXPECT_EQ(music_command_status(m.ctx), music_status::finished);
    EXPECT_EQ(music_command_count(m.ctx), 0);
}

TEST(music_player, completions_retry_or_finish_by_the_drive_status) {
    // state_before is joined with the base bits before the command runs, while state_after is the
    // full expected word. A finished pre-seek or stop leaves 0, and a retry normally leaves the
    // stream's bits in place.
    struct row {
        const char* name;
        u32 command, state_before;
        u8 drive;
        bool retry;
        u32 state_after;
    };
    const u32 base = sb::active | stream_bits::music_track;  // a music track plays
    const row rows[] = {
        {"pre-seek done", 1, 0, 0x02, false, 0},
        {"pre-seek still seeking", 1, 0, 0x42, true, base | sb::seeking},
        {"pause done", 3, 0, 0x02, false, base | sb::paused},
        {"pause while still reading", 3, 0, 0x22, true, base},
        {"resume clears paused", 4, sb::paused, 0x22, false, base},
        {"resume with a seek error", 4, sb::paused, 0x04, true, base | sb::paused},
        {"stop done", 6, sb::paused, 0x02, false, 0},
        {"stop while reading", 6, 0, 0x20, true, base},
        {"channel done", 5, 0, 0x20, false, base},
        {"hold", 15, 0, 0x02, false, base | sb::hold},
        {"release", 16, sb::hold, 0x02, false, base},
        {"reading query, reading", 17, stream_bits::query_pending, 0x22, false,
         base | stream_bits::drive_reading | stream_bits::answer_ready},
        {"reading query, seeking: no retry", 17, stream_bits::drive_reading, 0x40, false,
         base | stream_bits::answer_ready},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        music_machine m;
        stream_state.set(m.ctx, base | r.state_before);
        // Starting at 7 separates the two outcomes: a retry makes it 8, and a finished command
        // sets it to 0.
        stream_error_count.set(m.ctx, 7);
        m.post(r.command, music_file);
        m.frame();
        m.complete(r.drive);
        EXPECT_EQ(music_command_status(m.ctx), r.retry ? music_status::again : music_status::finished);
        EXPECT_EQ(music_command_count(m.ctx), r.retry ? 1 : 0);
        // A retry counts towards the drive reset; a finished command clears the count.
        EXPECT_EQ(stream_error_count(m.ctx), r.retry ? 8 : 0);
        EXPECT_EQ(m.state(), r.state_after) << std::hex << m.state();
        if (r.retry) {
            // Counts every recorded library call and not just issued drive commands, so the check
            // does not depend on how a given command repeats its work.
            const size_t before = m.rec.calls.size();
            m.frame();  // the same entry runs again
            EXPECT_GT(m.rec.calls.size(), before);
            // A retry does not move the read position on, so commands posted later cannot overtake
            // the one that failed.
            EXPECT_EQ(music_read_index(m.ctx), 0);
        }
    }
}

TEST(music_player, a_disc_error_runs_the_command_again_and_is_counted) {
    music_machine m;
    m.post(14);
    m.frame();
    m.complete(0x02, 5);
    EXPECT_EQ(music_command_status(m.ctx), music_status::again);
    EXPECT_EQ(stream_error_count(m.ctx), 1);
    // A late completion must not finish the entry: status again means that the next frame will
    // issue the command anew, and only that new attempt may be answered.
    m.complete(0x02, 2);  // not waiting any more: ignored
    EXPECT_EQ(music_command_count(m.ctx), 1);
    m.frame();
    EXPECT_EQ(m.issued().size(), 2u);
    m.complete(0x02, 3);  // other statuses are ignored
    EXPECT_EQ(music_command_status(m.ctx), music_status::waiting);
    m.complete(0x02);
    EXPECT_EQ(music_command_count(m.ctx), 0);
    EXPECT_EQ(stream_error_count(m.ctx), 0);
    EXPECT_EQ(stream_drive_status(m.ctx), 0x02);
}

TEST(music_player, commands_without_an_active_stream_or_an_empty_stack_are_consumed_at_once) {
    // These commands have nothing to work on and must not reach the drive. Each takes one frame,
    // so after as many frames as commands the queue is empty without a single completion.
    struct row {
        const char* name;
        cmd_list commands;
        u32 state_before, state_after;
    };
    const row rows[] = {
        {"pause", {{3, 0}}, 0, 0},
        {"resume", {{4, 0}}, 0, 0},
        {"stop", {{6, 0}}, sb::looping, sb::looping},
        {"location and push", {{7, 0}, {8, 0}}, 0, 0},
        {"push without a location", {{8, 0}}, sb::active, sb::active},
        {"pop and refilter on an empty stack", {{9, 0}, {10, 0}}, sb::restoring, 0},
        {"above 17", {{18, 0}, {0x7fffffff, 0}}, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        music_machine m;
        stream_state.set(m.ctx, r.state_before);
        for (const auto& c : r.commands) m.post(c.first, c.second);
        for (size_t i = 0; i < r.commands.size(); ++i) m.frame();
        EXPECT_EQ(music_command_count(m.ctx), 0);
        EXPECT_TRUE(m.issued().empty());
        EXPECT_TRUE(m.mixes.empty());
        EXPECT_EQ(saved_stream_depth(m.ctx), 0u);
        EXPECT_EQ(m.state(), r.state_after) << std::hex << m.state();
    }
}

// In stereo each side goes to its own output at twice the level, capped at 255: 64 gives 128 and
// 128 gives 255. In mono all four bytes take the level itself, capped at 127.
TEST(music_player, volume_levels_become_mixing_bytes) {
    struct row {
        u32 level;
        bool stereo;
        std::array<u8, 4> mix;
    };
    const row rows[] = {{64, true, {128, 0, 128, 0}},   {64, false, {64, 64, 64, 64}},   {128, true, {255, 0, 255, 0}},
                        {128, false, {127, 127, 127, 127}}, {500, true, {255, 0, 255, 0}}, {0, true, {0, 0, 0, 0}},
                        {127, true, {254, 0, 254, 0}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.level);
        music_machine m;
        m.levels().set_output_flags(r.stereo ? 1 : 0);
        call<music_volume_set>(m.ctx, r.level);
        ASSERT_EQ(m.mixes.size(), 1u);
        EXPECT_EQ(m.mixes[0], r.mix);
    }
}

TEST(music_player, a_music_fade_in_rises_over_60_frames_to_the_level_times_the_track_volume) {
    {
        music_machine m;
        // At 4096 the track volume leaves the music level of 90 unchanged, so the fade climbs by
        // 90 / 60 = 1.5 a frame.
        music_volume.set(m.ctx, 64 << 6);  // T = 4096
        m.levels().set_output_flags(0);   // mono: the mixing byte is the level
        stream_state.set(m.ctx, stream_bits::music_track | sb::fade_in);
        for (u32 i = 0; i < 60; ++i) m.frame();
        ASSERT_EQ(m.mixes.size(), 60u);
        // The steps 1.5, 3, 4.5 and 6, cut down to whole numbers.
        const u8 first[] = {1, 3, 4, 6};
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(m.mixes[i][0], first[i]) << i;
        EXPECT_EQ(m.mixes[59][0], 90);
        EXPECT_FALSE(m.state() & sb::fade_in);
        m.frame();
        // The fade bit is gone, so a further frame sends no new level.
        EXPECT_EQ(m.mixes.size(), 60u);
    }
    // A voice clip fades in at once to the voice level.
    music_machine v;
    v.levels().set_output_flags(0);
    // Voice does not use the 60-frame ramp: a single frame sets the full level of 80 and clears
    // the fade bit.
    stream_state.set(v.ctx, stream_bits::voice_clip | sb::fade_in);
    v.frame();
    ASSERT_EQ(v.mixes.size(), 1u);
    EXPECT_EQ(v.mixes[0][0], 80);
    EXPECT_EQ(v.state(), stream_bits::voice_clip);
}

TEST(music_player, a_music_fade_out_falls_to_silence_then_stops_and_restores) {
    music_machine m;
    music_volume.set(m.ctx, 64 << 6);
    m.levels().set_output_flags(0);
    stream_state.set(m.ctx, sb::active | stream_bits::music_track | sb::fade_out | sb::restore_after_fade);
    for (u32 i = 0; i < 60; ++i) m.frame();
    // One step of 1.5 below 90 is 88.5, and the byte expected is 89, not 88.
    EXPECT_EQ(m.mixes[0][0], 89);
    EXPECT_EQ(m.mixes[59][0], 0);
    EXPECT_FALSE(m.state() & (sb::fade_out | sb::restore_after_fade));
    // Restoring is left to the queue: stop the stream, pop the saved one, then set its channel
    // filter again. The order matters, since the pop starts a new read and the filter needs the
    // popped channel.
    EXPECT_EQ(m.queued(), (cmd_list{{6, 0}, {9, 0}, {10, 0}}));
}

TEST(music_player, the_end_marker_stops_loops_or_restores_by_channel_and_state) {
    // channel is the one the player is on, and marker_channel the one written into the sector. The
    // marker counts only when the two agree and the stream is not already being restored.
    struct row {
        const char* name;
        u32 state_before, channel, marker_channel;
        u16 marker;
        cmd_list posted;
        u32 state_after;
    };
    const u32 clip = sb::active | stream_bits::voice_clip;
    const row rows[] = {
        {"clip ends", clip, 4, 4, stream_end_marker, {{6, 0}}, clip | sb::restore_requested | sb::restoring},
        {"clip ends on hold", clip | sb::hold, 4, 4, stream_end_marker, {{6, 0}}, clip | sb::hold},
        {"looping stream restarts", clip | sb::looping, 4, 4, stream_end_marker, {{2, voice_file}}, clip | sb::looping},
        {"restore already under way", clip | sb::restoring, 4, 4, stream_end_marker, {}, clip | sb::restoring},
        {"marker of another channel", clip, 4, 5, stream_end_marker, {}, clip},
        {"channel argument 36 never matches", clip, 36, 4, stream_end_marker, {}, clip},
        {"not a marker", clip, 4, 4, 0x0161, {}, clip},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        music_machine m;
        stream_state.set(m.ctx, r.state_before);
        stream_current_channel.set(m.ctx, r.channel);
        stream_current_file.set(m.ctx, voice_file);
        m.marker(r.marker_channel, r.marker);
        EXPECT_EQ(m.queued(), r.posted);
        EXPECT_EQ(m.state(), r.state_after) << std::hex << m.state();
    }
}

TEST(music_player, a_start_posts_a_pre_seek_in_mode_1_and_a_play_in_every_other_mode) {
    // A start is two commands: a pre-seek (1) or play (2) with the file, then 5 with the bare
    // channel number. The 0x80 bit is removed from the channel; when it is absent, a play gets the
    // no-loop bit.
    struct row {
        u32 channel, mode, state;
        cmd_list posted;
    };
    const row rows[] = {
        {0x80 | 0x2b, 1, 0, {{1, voice_file}, {5, 0x2b}}},
        {0x80 | 0x2b, 0, 0, {{2, voice_file}, {5, 0x2b}}},
        {0x2b, 2, 0, {{2, voice_file | stream_file_no_loop}, {5, 0x2b}}},
        {0x80 | 0x2b, 3, 0, {{2, voice_file}, {5, 0x2b}}},
        // Keeping the music needs a music track to be current.
        {stream_channel_keep | 0x2b, 1, sb::active | stream_bits::voice_clip, {{1, voice_file}, {5, 0x2b}}},
        {stream_channel_keep | 0x2b, 1, sb::active | stream_bits::music_track,
         {{7, 0}, {8, 0}, {1, voice_file}, {5, 0x2b}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "channel " << r.channel << " mode " << r.mode);
        music_machine m;
        stream_state.set(m.ctx, r.state);
        call<stream_play>(m.ctx, voice_file, r.channel, r.mode);
        EXPECT_EQ(m.queued(), r.posted);
        EXPECT_EQ(stream_filter_channel(m.ctx), 0x2b);
    }
}

TEST(music_player, a_clip_keeping_the_music_pushes_it_and_brings_it_back_with_a_fade_from_silence) {
    music_machine m;
    // Music track 3 plays on channel 2.
    stream_state.set(m.ctx, sb::active | stream_bits::music_track | sb::looping);
    stream_current_file.set(m.ctx, music_file);
    stream_current_channel.set(m.ctx, 2);
    music_volume.set(m.ctx, 64 << 6);
    // A clip on channel 4 that keeps the music.
    call<stream_play>(m.ctx, voice_file, 4 | stream_channel_keep, 0);
    // The location and push must run before the play, because starting the clip replaces the
    // current file, channel and position that the stack entry needs.
    EXPECT_EQ(m.queued(), (cmd_list{{7, 0}, {8, 0}, {2, voice_file | stream_file_no_loop}, {5, 4}}));
    m.run();
    const saved_stream s = saved_streams(m.ctx, 0);
    EXPECT_EQ(saved_stream_depth(m.ctx), 1u);
    // The active bit is not part of the saved state. It returns when the pop starts the stream
    // again.
    EXPECT_EQ(s.state(), (u32)(stream_bits::music_track | sb::looping));
    EXPECT_EQ(s.file(), music_file);
    EXPECT_EQ(s.channel(), 2u);
    auto drive = m.issued();
    // Four queued commands make three drive commands, as the push only copies values in memory.
    ASSERT_EQ(drive.size(), 3u);
    // The drive writes its answer straight into the next free stack entry, so the position is
    // already there when the push raises the depth.
    EXPECT_EQ(drive[0], (std::array<u32, 3>{music_machine::getlocl, 0, s.location_address(0)}));
    EXPECT_EQ(drive[1], (std::array<u32, 3>{music_machine::reads, m.position_of(voice_file), stream_result.address}));
    EXPECT_EQ(drive[2][0], (u32)music_machine::setfilter);
    EXPECT_EQ(m.state(), (u32)(sb::active | stream_bits::voice_clip));
    // The clip's end marker: stop, then pop and refilter.
    m.clear();
    // The marker posts only the stop. The pop and the refilter come from the restore bits it sets,
    // and run works them off as well.
    m.marker(4);
    m.run();
    EXPECT_EQ(saved_stream_depth(m.ctx), 0u);
    drive = m.issued();
    ASSERT_EQ(drive.size(), 3u);
    EXPECT_EQ(drive[0][0], (u32)music_machine::pause);
    // Reading resumes from the position saved in the stack entry, not from the start of the file.
    // The entry keeps its contents after the pop, so its address can still be compared.
    EXPECT_EQ(drive[1], (std::array<u32, 3>{music_machine::reads, s.location_address(0), stream_result.address}));
    EXPECT_EQ(drive[2][0], (u32)music_machine::setfilter);
    EXPECT_EQ(stream_filter_channel(m.ctx), 2);
    EXPECT_EQ(stream_current_file(m.ctx), music_file);
    EXPECT_EQ(m.state(), (u32)(sb::active | stream_bits::music_track | sb::looping | sb::fade_in));
    // The restore starts from silence, then rises.
    ASSERT_FALSE(m.mixes.empty());
    // The level goes to zero before the music is heard again, so that it does not start at the
    // clip's volume.
    EXPECT_EQ(m.mixes[0], (std::array<u8, 4>{0, 0, 0, 0}));
    m.frame();
    // The first fade step is 1.5, cut to 1, and stereo doubles it to 2.
    EXPECT_EQ(m.mixes.back(), (std::array<u8, 4>{2, 0, 2, 0}));
}

TEST(music_player, the_drive_is_reset_after_301_errors_without_a_completion) {
    for (s32 errors : {300, 301}) {
        SCOPED_TRACE(errors);
        music_machine m;
        saved_stream_depth.set(m.ctx, 2);
        m.post(14);
        // The limit is exclusive: at 300 errors the command is still issued, and at 301 the frame
        // resets the drive in its place.
        stream_error_count.set(m.ctx, errors);
        m.frame();
        const bool reset = errors > stream_error_limit;
        EXPECT_EQ(m.rec.to(cd_init::address).size(), reset ? 1u : 0u);
        EXPECT_EQ(m.issued().size(), reset ? 0u : 1u);
        if (reset) {
            EXPECT_EQ(m.rec.to(spu_set_cd_volume::address)[0].a0, 0x7fffu);
            EXPECT_EQ(m.rec.to(spu_set_cd_audio::address)[0].a0, 1u);
            EXPECT_EQ(stream_error_count(m.ctx), 0);
            // A reset drops the waiting command and the saved streams instead of trying them
            // again, but leaves the player enabled.
            EXPECT_EQ(music_command_count(m.ctx), 0);
            EXPECT_EQ(saved_stream_depth(m.ctx), 0u);
            EXPECT_EQ(music_player_enabled(m.ctx), 1u);
        }
    }
}

TEST(music_player, a_drain_ends_when_the_drive_never_takes_or_never_finishes_a_command) {
    // Both rows keep one command from ever finishing. The drain has to get out by itself: each
    // failed frame adds to the error count until the reset empties the queue.
    struct row {
        const char* name;
        u32 issue_answer;
        u8 drive;  // the status each frame's completion shows
    };
    const row rows[] = {{"never issued", 0, 0}, {"always busy", 1, 0x40}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        music_machine m;
        m.issue_answer = r.issue_answer;
        // Completions are needed only if the drive took the command. In the first row it never
        // does, so the player never reaches the waiting status.
        if (r.issue_answer)
            m.on_vblank = [&m, &r] {
                if (music_command_status(m.ctx) == music_status::waiting) m.complete(r.drive);
            };
        m.post(14);
        call<music_queue_drain>(m.ctx);
        EXPECT_EQ(music_command_count(m.ctx), 0);
        EXPECT_EQ(m.rec.to(cd_init::address).size(), 1u);
        // The reset needs 301 errors at about one a frame, so 310 leaves a small margin while
        // still catching a drain that runs on much longer.
        EXPECT_LE(m.vblanks, 310u);
    }
}

TEST(music_player, the_ring_drops_posts_beyond_32_and_the_stack_keeps_at_most_its_depth) {
    {
        music_machine m;
        // The argument numbers each post. After 32 posts the write position has wrapped to entry
        // 0, so a 33rd that was let through would replace argument 0 with 32.
        for (u32 i = 0; i < 33; ++i) m.post(14, i);
        EXPECT_EQ(music_command_count(m.ctx), 32);
        EXPECT_EQ(music_ring(m.ctx, 0).argument(), 0u);  // not overwritten by the 33rd
        EXPECT_EQ(music_write_index(m.ctx), 0u);
    }

    music_machine s;
    // Starts with a full stack. The location command must refuse too, and not just the push,
    // because the drive would write its answer into the entry past the end.
    saved_stream_depth.set(s.ctx, saved_stream_limit);
    const u32 past = saved_streams.address + saved_stream::record_size * saved_stream_limit;
    // A known word placed right behind the last stack entry, which shows whether anything was
    // written out of bounds.
    poke32(past, 0x12345678);
    stream_state.set(s.ctx, sb::active | stream_bits::music_track);
    s.post(7);
    s.post(8);
    s.run();
    EXPECT_TRUE(s.issued().empty());
    EXPECT_EQ(saved_stream_depth(s.ctx), saved_stream_limit);
    EXPECT_EQ(peek32(past), 0x12345678u);
}

TEST(music_player, a_frozen_game_asks_whether_the_drive_reads_and_pauses_it) {
    // The pause takes two stages: with no answer yet, a frozen game posts the query (17), and once
    // the reading bit is set it posts the pause (3) and clears that bit. The voice page of the
    // inventory is exempt, so clips can play there.
    struct row {
        const char* name;
        s32 world_mode;
        u32 page, state_before;
        cmd_list posted;
        u32 state_after;
    };
    const row rows[] = {
        {"frozen, no answer yet", 1, 0, 0, {{17, 0}}, 0},
        {"frozen, drive reading", 1, 0, stream_bits::drive_reading, {{3, 0}}, 0},
        {"voice page of the inventory", 1, inventory_voice_page, 0, {}, 0},
        {"not frozen", 0, 0, stream_bits::drive_reading, {}, stream_bits::drive_reading},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        music_machine m;
        game_flow(m.ctx).set_world_mode(r.world_mode);
        inventory_page_word.set(m.ctx, r.page);
        stream_state.set(m.ctx, r.state_before);
        m.frame();
        EXPECT_EQ(m.queued(), r.posted);
        EXPECT_EQ(m.state(), r.state_after);
    }
}

TEST(music_player, the_wait_gate_holds_the_player_while_a_sound_handle_is_set) {
    music_machine m;
    m.post(0);
    m.post(14);
    // Command 0 raises the gate and accounts for the first drive command. Command 14 stays queued
    // behind it.
    m.step();
    EXPECT_TRUE(m.state() & sb::wait_gate);
    music_wait_handle.set(m.ctx, 0x01000005);
    m.frame();
    EXPECT_EQ(m.issued().size(), 1u);  // held
    // All ones means no sound. The same frame then lowers the gate and goes on to command 14,
    // without a frame lost between.
    music_wait_handle.set(m.ctx, 0xffffffffu);
    m.frame();
    EXPECT_FALSE(m.state() & sb::wait_gate);
    EXPECT_EQ(m.issued().size(), 2u);
}

TEST(music_player, shutdown_keeps_or_stops_the_stream_and_waits_out_an_open_lid) {
    // drained lists only command numbers, with 0 as the second value. Mode 1 pauses the drive, and
    // mode 0 asks for its location so that the stream can be pushed.
    struct row {
        const char* name;
        u32 mode;
        u8 drive;
        cmd_list drained;  // the drive commands issued while draining
    };
    const row rows[] = {{"stop", 1, 0x02, {{music_machine::pause, 0}}},
                        {"keep", 0, 0x02, {{music_machine::getlocl, 0}}},
                        {"lid open", 1, 0x10, {}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        music_machine m;
        stream_state.set(m.ctx, sb::active | stream_bits::music_track);
        music_pause_latch.set(m.ctx, 1);
        // Replaces the fixture's plain answer: shutdown asks for the drive status with a waited
        // getstat, and the row's byte is written to the result address in a2.
        m.rec.watch(cd_command_wait::address, 1, [&r](guest_context& c) {
            if (c.a0() == music_machine::getstat) guest_write8(c, c.a2(), r.drive);
        });
        // Shutdown drains the queue inside one call, so the completions have to come from within
        // its vertical-blank waits. Without them the drain would end in a drive reset.
        m.on_vblank = [&m] {
            if (music_command_status(m.ctx) == music_status::waiting) m.complete(0x02);
        };
        call<music_shutdown>(m.ctx, r.mode);
        cmd_list drive;
        for (const auto& c : m.issued()) drive.push_back({c[0], 0});
        EXPECT_EQ(drive, r.drained);
        // With the lid open no command can be served, so nothing is queued and the ready check is
        // used instead. The stream is then neither paused nor saved.
        EXPECT_EQ(m.rec.to(cd_check_ready::address).size(), r.drive == 0x10 ? 2u : 0u);
        EXPECT_EQ(music_pause_latch(m.ctx), r.mode == 1 && r.drive != 0x10 ? 0u : 1u);
        EXPECT_EQ(saved_stream_depth(m.ctx), r.mode == 0 && r.drive != 0x10 ? 1u : 0u);
        EXPECT_EQ(m.rec.to(cd_busy_clear::address).size(), 1u);
        EXPECT_EQ(music_player_enabled(m.ctx), 0u);
    }
}

TEST(music_player, data_ready_fetches_the_sector_head) {
    music_machine m;
    call<stream_data_ready>(m.ctx, 2, music_machine::result_bytes);  // complete: no data
    EXPECT_TRUE(m.rec.to(cd_get_sector::address).empty());
    // Interrupt status 1 announces a sector, and only then is its head fetched to
    // stream_sector_head.
    call<stream_data_ready>(m.ctx, 1, music_machine::result_bytes);
    const auto gets = m.rec.to(cd_get_sector::address);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].a0, stream_sector_head);
    EXPECT_EQ(gets[0].a1, 8u);
}

TEST(stream_files_locate, searches_each_file_until_found_then_sets_the_level_defaults) {
    music_machine m;
    u32 misses = 2;  // file 0 is found at the third try
    m.rec.watch(cd_file_search::address, 1, [&misses](guest_context& c) {
        if (misses) {
            --misses;
            c.v0() = 0;
        }
    });
    // Cleared first, so that the 1 expected at the end can only have been written by the call.
    m.levels().set_output_flags(0);
    call<stream_files_locate>(m.ctx, audio_options + 12);
    // Eight files are found once each and file 0 misses twice, making ten searches. The fixture's
    // null path at entry 8 ends the table. Each miss reports a failed read, and each file that is
    // found resets the failure count.
    EXPECT_EQ(m.rec.to(cd_file_search::address).size(), 8u + 2u);
    EXPECT_EQ(m.rec.to(archive_read_failed::address).size(), 2u);
    EXPECT_EQ(m.rec.to(archive_failures_reset::address).size(), 8u);
    EXPECT_EQ(m.levels().voice_level(), 80);
    EXPECT_EQ(m.levels().music_level(), 90);
    EXPECT_EQ(m.levels().music_setting(), 90);
    EXPECT_EQ(m.levels().output_flags(), 1u);
}
