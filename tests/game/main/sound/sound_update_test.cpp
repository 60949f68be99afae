/*
 * Checks what one frame of the sound engine does: tests start instances on a simulated machine,
 * run s.update(), then read back instance fields, engine state and the recorded chip calls. play()
 * returns a handle and voice_of() turns it into the instance, whose address reads 0 once it has
 * ended. Starting an instance gives it no chip voice; the next update hands out voices, works out
 * pitch and levels and flushes the key and reverb masks. Many checks therefore depend on the exact
 * number of updates since a sound was started or a setting changed. Expected levels are integer
 * arithmetic, so rounding counts.
 */
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "tests/game/main/sound/sound_fixture.h"

namespace {
// Instances of one definition at priority 4 x p + 1, started in order.
std::vector<s32> start_many(sound_machine& s, u32 def_index, u8 p, u32 n) {
    // The handles come back in starting order, so out[0] is the oldest instance. The update visits
    // the newest first, which means the last handle gets the first pick of the chip voices.
    sound_definition d = s.new_def(def_index);
    d.set_priority(p);
    std::vector<s32> out;
    for (u32 i = 0; i < n; ++i) out.push_back(s.play(d.at));
    return out;
}

// The listener at the origin with an identity matrix.
void listener_at_origin(sound_machine& s) {
    // 4096 is 1.0 in the matrix's fixed-point format. Just the diagonal is written, so the other
    // terms and the listener's own point rely on still being zero in a newly built sound_machine.
    gte_matrix m(s.ctx, sound_machine::listener_matrix);
    for (u32 i = 0; i < 3; ++i) m.set_rc(i, i, 4096);
    call<sound_listener_set>(s.ctx, sound_machine::listener, sound_machine::listener_matrix);
}

// Fills the three table entries the distance tests need. The angle counts 4096 steps to a full
// turn, so 512 is 45 degrees (4096 x 0.7071 = 2896) and 1024 is 90 degrees. The cosine sits in the
// upper half of the word, hence the shift. A test that lands on another angle must add its own
// entry.
void cosines(sound_machine& s) {
    for (u32 a : {0u, 512u, 1024u}) {
        const s32 c = a == 0 ? 4096 : a == 512 ? 2896 : 0;
        sine_cosine_table.set(s.ctx, a, (u32)c << 16);
    }
}

// Gives an empty record when no volume was sent, because back() on an empty vector is undefined. A
// test expecting a non-zero level still fails in that case.
recorded_call last_volume(sound_machine& s) {
    const auto v = s.rec.to(spu_set_voice_volume::address);
    return v.empty() ? recorded_call{} : v.back();
}
}  // namespace

TEST(sound_update, voices_go_to_the_newest_and_a_frame_keys_them_on_in_one_flush) {
    sound_machine s;
    const auto h = start_many(s, 0, 1, 3);
    s.update();
    // The newest instance is visited first and takes voice 0, the oldest is visited last and takes
    // voice 2. The link runs both ways: the engine's table holds the instance's address, and the
    // instance's owner word holds the address of its table entry.
    EXPECT_EQ(s.engine().hw_voice_owner(0), s.voice_of(h[2]).at);
    EXPECT_EQ(s.engine().hw_voice_owner(2), s.voice_of(h[0]).at);
    EXPECT_EQ(s.voice_of(h[0]).owner_word(), s.engine().hw_voice_owner_address(2));
    EXPECT_NE(s.voice_of(h[0]).flags() & sound_flags::keyed_on, 0u);
    const auto start = s.rec.to(spu_set_voice_start_address::address);
    ASSERT_EQ(start.size(), 3u);
    EXPECT_EQ(start[0].a0, 0u);
    EXPECT_EQ(start[0].a1, 0x1000u);
    // The chip's voice states are read before any instance is handled, then the first instance
    // sends its pitch, start address and volume. Keying on has to wait until these are set, so it
    // comes at the end of the frame.
    const std::vector<u32> order = {spu_get_voice_states::address, spu_set_voice_pitch::address,
                                    spu_set_voice_start_address::address, spu_set_voice_volume::address};
    const std::vector<u32> all = s.rec.order();
    EXPECT_EQ(std::vector<u32>(all.begin(), all.begin() + 4), order);
    // The last three calls are the flush. Mask 7 has bits 0 to 2 set, one for each of the three
    // voices, so one call keys them on together instead of one after the other.
    const std::vector<recorded_call> tail(s.rec.calls.end() - 3, s.rec.calls.end());
    const std::vector<std::vector<u32>> flush = {{spu_set_key::address, 1, 7},
                                                 {spu_set_voice_reverb::address, 0, 7},  // reverb is off
                                                 {spu_flush_voice_flags::address, 0}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(tail[i].address, flush[i][0]);
        EXPECT_EQ(tail[i].a0, flush[i][1]);
        // The row for the flush call holds two words, so reading a third one would run past its
        // end.
        if (i < 2) { EXPECT_EQ(tail[i].a1, flush[i][2]); }
    }
    EXPECT_EQ(sound_key_on_mask(s.ctx), 0u);
    EXPECT_EQ(sound_reverb_off_mask(s.ctx), 0u);
    EXPECT_EQ(s.voice_of(h[0]).priority(), 4);  // 5, one frame spent
}

TEST(sound_update, only_strictly_weaker_voices_not_keyed_this_frame_are_displaced) {
    sound_machine s;
    // One strong and 24 weak instances compete for 24 voices, so exactly one has to wait. Because
    // the weak ones are newer, they are visited first and fill the voices before the strong one
    // gets its turn.
    const auto strong = start_many(s, 1, 9, 1);  // priority 37, the oldest: visited last
    const auto weak = start_many(s, 0, 1, 24);   // priority 5
    s.update();
    EXPECT_EQ(s.voice_of(strong[0]).owner_word(), 0u);  // every voice was keyed on in this frame
    s.update();  // now the weakest, lowest-numbered voice goes
    // By the second frame the weak instances have aged equally, so the lowest voice decides. Voice
    // 0 belongs to weak[23], the newest of them, which is why that one loses its place.
    EXPECT_EQ(s.voice_of(strong[0]).owner_word(), s.engine().hw_voice_owner_address(0));
    // weak[23] had already been visited in this pass when the strong instance took its voice. It
    // is therefore marked, and its removal waits for its visit in the next frame.
    EXPECT_NE(s.voice_of(weak[23]).flags() & sound_flags::stop_requested, 0u);
    s.update();
    EXPECT_EQ(s.voice_of(weak[23]).at, 0u);  // stopped on its own visit
}

TEST(sound_update, equal_priorities_never_displace_each_other) {
    sound_machine e;
    // 25 instances of the same priority for 24 voices: the oldest is left over. Waiting instances
    // age at the same rate as playing ones, so the priorities stay equal and the second frame
    // brings no displacement either.
    const auto older = start_many(e, 0, 1, 1);
    start_many(e, 0, 1, 24);
    e.update();
    e.update();
    EXPECT_EQ(e.voice_of(older[0]).owner_word(), 0u);
}

TEST(sound_update, silent_voices_end_their_instances_and_a_spent_priority_stops_a_waiting_one) {
    sound_machine s;
    const auto h = start_many(s, 0, 0, 24);  // priority 1; the oldest gets voice 23
    s.update();
    ASSERT_EQ(s.voice_of(h[0]).owner_word(), s.engine().hw_voice_owner_address(23));
    // The states are changed after the keying frame on purpose. The next update skips voices that
    // were keyed on in the frame before, so the silent voice 23 ends its instance one frame later
    // than it could be seen.
    s.voice_states[23] = 3;  // keyed on but silent
    s.voice_states[22] = 2;  // released, still sounding
    s.update();  // keyed on last frame: not looked at yet
    EXPECT_NE(s.voice_of(h[0]).at, 0u);
    s.update();
    EXPECT_EQ(s.voice_of(h[0]).at, 0u);
    EXPECT_EQ(s.engine().hw_voice_owner(23), 0u);
    // These instances have also used up their priority of 1, yet they go on. A spent priority
    // stops an instance that waits for a voice, not one that holds one. Voice 22, released but
    // still sounding, keeps its instance too.
    EXPECT_NE(s.voice_of(h[1]).at, 0u);
    EXPECT_NE(s.voice_of(h[2]).at, 0u);
}

TEST(sound_update, a_waiting_instance_whose_priority_is_spent_stops) {
    sound_machine w;
    sound_definition d = w.new_def(0);
    d.set_priority(0);
    // Priority 0 gives 4 x 0 + 1 = 1. The first update finds no voice for the instance and brings
    // it down to 0, and the second update stops it, so both frames are needed.
    const s32 waiting = w.play(d.at);  // the oldest: visited after the others took every voice
    start_many(w, 1, 9, 24);
    w.update();  // keyed this frame: no voice to take
    EXPECT_EQ(w.voice_of(waiting).priority(), 0);
    w.update();
    EXPECT_EQ(w.voice_of(waiting).at, 0u);
}

// The distance, after the definition's shift, is halved to give the cosine table's angle: 2048
// becomes 1024, a cosine of 0. From there up to 8192 the instance runs silently, and from 8193 it
// ends. The shift comes before the range check, so 16386 >> 1 = 8193 ends as well.
TEST(sound_update, distance_attenuates_by_the_cosine_and_ends_beyond_8192) {
    struct distance_case {
        s32 x;
        u8 shift;
        bool runs;
        s16 level;
    };
    const distance_case cases[] = {
        {0, 0, true, 100},      // cosine(0) = 4096
        {2048, 1, true, 100},   // shifted to 1024: cosine(512)
        {2048, 0, true, 0},     // cosine(1024) = 0, silent but running
        {8192, 0, true, 0},
        {8193, 0, false, 0},
        {16386, 1, false, 0},
    };
    for (const distance_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " >> " << (int)c.shift);
        sound_machine s;
        cosines(s);
        listener_at_origin(s);
        sound_definition d = s.new_def(0);
        d.set_distance_shift(c.shift);
        poke32(sound_machine::position, (u32)c.x);
        // 50000 would put the sound out of range if the fourth word were taken for a coordinate,
        // so a wrong read shows up as an ended instance.
        poke32(sound_machine::position + 12, 50000);  // the words after the two points are no coordinates
        poke32(sound_machine::listener + 12, 7);
        const s32 h = s.play(d.at, 0, sound_machine::position, sound_machine::handles);
        // With the panned flag off, distance alone sets the level and both sides must match. The
        // flag has to go before the update, which is where the levels are worked out.
        s.voice_of(h).set_flags(s.voice_of(h).flags() & ~sound_flags::panned);
        s.update();
        ASSERT_EQ(s.voice_of(h).at != 0, c.runs);
        // An ended instance has no fields left to read.
        if (!c.runs) continue;
        // At 45 degrees the level is 2896 x 100 = 289600, and >> 12 gives 70. This case works it
        // out here in place of the 100 in its row.
        const s16 expect = c.x == 2048 && c.shift == 1 ? (s16)((2896 * 100) >> 12) : c.level;
        EXPECT_EQ(s.voice_of(h).level_left(), expect);
        EXPECT_EQ(s.voice_of(h).level_right(), expect);
    }
}

TEST(sound_update, panning_against_the_listener_and_the_mono_average) {
    struct pan_case {
        s32 x, z;
        bool mono;
        s16 left, right;
        u32 chip_left, chip_right;
    };
    // 9216 is the effects volume the machine starts with, so a level of 100 reaches the chip as
    // 921600 >> 7 = 7200. In mono the two sides are averaged: (7200 + 0) / 2 = 3600 on each. The
    // instance's own levels stay 0 and 100, because the averaging happens on the way to the chip.
    const u32 full = (100 * 9216) >> 7;
    const pan_case cases[] = {
        {0, 1000, false, 100, 100, full, full},    // straight ahead
        {1000, 0, false, 0, 100, 0, full},         // to the right
        {-1000, 0, false, 100, 0, full, 0},        // to the left
        {1000, 0, true, 0, 100, full / 2, full / 2},
    };
    for (const pan_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z << (c.mono ? " mono" : ""));
        sound_machine s;
        cosines(s);
        listener_at_origin(s);
        sound_definition d = s.new_def(0);
        // 1000 >> 16 is 0, so the cosine is 1.0 and the direction alone changes the levels.
        d.set_distance_shift(16);  // near enough for full level
        poke32(sound_machine::position, (u32)c.x);
        poke32(sound_machine::position + 8, (u32)c.z);
        if (c.mono) call<sound_output_mono>(s.ctx);
        const s32 h = s.play(d.at, 0, sound_machine::position, sound_machine::handles);
        s.update();
        EXPECT_EQ(s.voice_of(h).level_left(), c.left);
        EXPECT_EQ(s.voice_of(h).level_right(), c.right);
        EXPECT_EQ(last_volume(s).a1, c.chip_left);
        EXPECT_EQ(last_volume(s).a2, c.chip_right);
    }
}

TEST(sound_update, positions_without_a_listener_play_unplaced) {
    sound_machine s;
    poke32(sound_machine::position, 100000);  // far beyond range had there been a listener
    const s32 h = s.play(s.new_def(0).at, 0, sound_machine::position, sound_machine::handles);
    s.update();
    ASSERT_NE(s.voice_of(h).at, 0u);
    EXPECT_EQ(s.voice_of(h).level_left(), 100);
    // A listener point without a matrix still counts as no listener. If the distance were checked
    // now, the position at 100000 would end the instance.
    call<sound_listener_set>(s.ctx, sound_machine::listener, 0);  // a position but no matrix yet
    s.update();
    EXPECT_NE(s.voice_of(h).at, 0u);
}

TEST(sound_update, levels_follow_the_effects_volume_ducking_and_fixed_levels) {
    struct level_case {
        const char* what;
        u32 flags, status, stream;
        s32 fifth;
        u32 chip;
    };
    // From a base of 7200, silencing gives 5040, a voice clip gives 4320 and both give 5040 x 60 /
    // 100 = 3024, with a division after each factor. Fixed levels skip the effects volume: the
    // fifth play argument of 50 becomes 50 x 128 = 6400.
    const level_case cases[] = {
        {"effects volume", 0, 0, 0, 0, (100 * 9216) >> 7},
        {"silenced: 70 %", 0, audio_status::silenced, 0, 0, ((100 * 9216) >> 7) * 70 / 100},
        {"voice clip: 60 %", 0, 0, stream_bits::voice_clip, 0, ((100 * 9216) >> 7) * 60 / 100},
        {"both", 0, audio_status::silenced, stream_bits::voice_clip, 0, ((100 * 9216) >> 7) * 70 / 100 * 60 / 100},
        {"fixed levels", sound_flags::fixed_levels, 0, 0, 50, 50 * 128},
    };
    for (const level_case& c : cases) {
        SCOPED_TRACE(c.what);
        sound_machine s;
        s.options().set_status(c.status);
        stream_state.set(s.ctx, c.stream);
        s.play(s.new_def(0).at, c.flags, 0, 0, c.fifth);
        s.update();
        EXPECT_EQ(last_volume(s).a1, c.chip);
        EXPECT_EQ(last_volume(s).a2, c.chip);
    }
    // A changed effects volume rewrites every playing instance in the next frame.
    sound_machine s;
    s.play(s.new_def(0).at);
    // Plays definition 0 a second time, so two instances share one definition and a rewrite of the
    // volumes must send two calls.
    s.play(s.def_address(0));
    s.update();
    // After two frames nothing is left to send, so the third one, measured below, must be free of
    // volume calls. That shows volumes are sent on change and not in each frame.
    s.update();
    s.rec.calls.clear();
    s.update();
    EXPECT_TRUE(s.rec.to(spu_set_voice_volume::address).empty());
    // With a volume of 128 the level passes through unchanged: 100 x 128 >> 7 = 100.
    s.options().set_effects_volume(128);
    s.update();
    const auto v = s.rec.to(spu_set_voice_volume::address);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].a1, 100u);
}

TEST(sound_update, pause_marks_hold_instances_at_pitch_0_until_the_condition_ends) {
    sound_machine s;
    sound_definition plain = s.new_def(0), on = s.new_def(1);
    on.set_flags(sound_flags::plays_on_frozen);
    const s32 a = s.play(plain.at), b = s.play(on.at);
    s.update();
    // Freezing pauses the plain sound by sending pitch 0, which holds the chip voice at its place
    // in the sample without keying it off. The other definition opts out by its flag, so exactly
    // one pitch call is expected.
    s.options().set_status(audio_status::frozen);
    s.rec.calls.clear();
    s.update();
    EXPECT_NE(s.voice_of(a).flags() & sound_flags::paused, 0u);
    EXPECT_EQ(s.voice_of(b).flags() & sound_flags::paused, 0u);
    const auto p = s.rec.to(spu_set_voice_pitch::address);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].a1, 0u);
    // The latch remembers that a pause is in force. It drops back to 0 in the frame that finds the
    // condition gone, the same frame that sends the old pitch of 0x1000 again.
    EXPECT_EQ(sound_pause_latch(s.ctx), 1u);
    s.options().set_status(0);
    s.rec.calls.clear();
    s.update();
    EXPECT_EQ(s.voice_of(a).flags() & sound_flags::paused, 0u);
    EXPECT_EQ(s.rec.to(spu_set_voice_pitch::address).at(0).a1, 0x1000u);
    EXPECT_EQ(sound_pause_latch(s.ctx), 0u);
}

TEST(sound_update, a_delayed_echo_starts_delay_plus_one_frames_later) {
    sound_machine s;
    sound_definition d = s.new_def(0);
    d.set_echo_count(1);
    // A delay of 2 lets two updates pass and starts the echo in the third. Its volume is the
    // definition's 100 with the step of -10 added, so 90.
    d.set_echo_delay(2);
    d.set_echo_volume_step(-10);
    s.play(d.at);
    for (int frame = 1; frame <= 2; ++frame) {
        s.update();
        EXPECT_EQ(sounds_playing(s.ctx), 1u) << frame;
    }
    s.update();
    EXPECT_EQ(sounds_playing(s.ctx), 2u);
    // New instances are linked in directly behind the list's sentinel, so its next entry is the
    // echo that was just started.
    EXPECT_EQ(sound_voice(s.ctx, s.engine().sentinel().next()).volume(), 90);
    // Four frames are more than the three an echo needs to appear, so a further echo would show up
    // in the count.
    for (int frame = 0; frame < 4; ++frame) s.update();  // the last echo carries no further echo
    EXPECT_EQ(sounds_playing(s.ctx), 2u);
}

TEST(sound_update, reverb_volume_comes_60_frames_after_the_preset) {
    sound_machine s;
    const u32 preset = sound_machine::data;
    sound_reverb_preset(s.ctx, preset).set_type(3);
    sound_reverb_preset(s.ctx, preset).set_depth(127);
    EXPECT_EQ(call<reverb_preset_apply>(s.ctx, preset), 0u);
    s.rec.calls.clear();
    // Applying the preset starts a wait counted in updates: 59 frames send nothing and the 60th
    // sends the volume once, the same for left and right.
    for (int i = 0; i < 59; ++i) s.update();
    EXPECT_TRUE(s.rec.to(spu_set_reverb_volume::address).empty());
    s.update();
    const auto r = s.rec.to(spu_set_reverb_volume::address);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].a0, 32511u);
    EXPECT_EQ(r[0].a1, 32511u);
    // Voices keyed with reverb on join the reverb.
    s.play(s.new_def(0).at);
    s.update();
    // The sound is alone and holds voice 0, so its mask is 1. The first argument of 1 means
    // switching reverb on, where the flush with reverb off passes 0.
    EXPECT_EQ(s.rec.to(spu_set_voice_reverb::address).back().a0, 1u);
    EXPECT_EQ(s.rec.to(spu_set_voice_reverb::address).back().a1, 1u);
}

TEST(sound_envelope_evaluate, runs_the_curve_the_table_names_for_the_kind) {
    sound_machine s;
    // Kinds count from 1 and the table from 0, so kind k runs entry k - 1. The entries are guest
    // addresses of the curve routines.
    const u32 routines[6] = {envelope_curve::bspline, envelope_curve::quadratic, envelope_curve::cubic,
                             envelope_curve::hermite, envelope_curve::catmull_rom, envelope_curve::cardinal};
    for (u32 k = 0; k < 6; ++k) envelope_curve_table.set(s.ctx, k, routines[k]);
    sound_envelope_state st(s.ctx, sound_machine::envelopes);
    const s16 p[4] = {100, 900, -300, 2000};
    for (u32 i = 0; i < 4; ++i) st.set_control(i, p[i]);
    st.set_tension(3000);
    st.set_position(1500);
    const u32 q = sound_machine::envelopes + 64, out = sound_machine::envelopes + 96;
    // The four control points with both end points written three times, as the B-spline needs to
    // reach its ends. Starting one value later (q + 2 bytes) with six values leaves the ends
    // doubled, which is what the two Catmull-Rom routines are given.
    const s16 qv[8] = {100, 100, 100, 900, -300, 2000, 2000, 2000};
    for (u32 i = 0; i < 8; ++i) guest_write16(s.ctx, q + 2 * i, (u16)qv[i]);
    // The spline routines write their result to guest memory instead of returning it. Clearing the
    // word first keeps an earlier result from passing for a new one, and the s16 cast restores the
    // sign.
    auto spline = [&](auto f) {
        guest_write16(s.ctx, out, 0);
        f();
        return (s32)(s16)guest_read16(s.ctx, out);
    };
    // The quadratic curve has three points and skips control 2: it runs from 100 by way of 900 to
    // 2000.
    const s32 expected[6] = {
        spline([&] { call<spline_path_bspline>(s.ctx, q, out, 8, 1500, 1); }),
        call<bezier_quadratic>(s.ctx, 100, 900, 2000, 1500),
        call<bezier_cubic>(s.ctx, 100, 900, -300, 2000, 1500),
        call<hermite_cubic>(s.ctx, 100, 900, -300, 2000, 1500),
        spline([&] { call<spline_path_catmull_rom>(s.ctx, q + 2, out, 6, 1500, 1); }),
        spline([&] { call<spline_path_catmull_rom_ex>(s.ctx, q + 2, out, 6, 3000, 1500, 1); }),
    };
    for (u32 k = 1; k <= 6; ++k) {
        st.set_kind((u8)k);
        EXPECT_EQ(call<sound_envelope_evaluate>(s.ctx, st.at), expected[k - 1]) << "kind " << k;
    }
    // Puts a valid routine where kind 7 would look, so the result of 0 must come from the check of
    // the kind and not from an empty table word.
    poke32(envelope_curve_table.address + 24, envelope_curve::quadratic);  // the word after the table
    for (u8 kind : {0, 7}) {
        st.set_kind(kind);
        EXPECT_EQ(call<sound_envelope_evaluate>(s.ctx, st.at), 0);
    }
    envelope_curve_table.set(s.ctx, 0, 0x80061400);  // no curve routine
    st.set_kind(1);
    EXPECT_EQ(call<sound_envelope_evaluate>(s.ctx, st.at), 0);
}

TEST(sound_update, envelopes_move_pitch_and_volume_and_a_zero_range_traps) {
    struct envelope_case {
        const char* what;
        s16 amplitude, low, high;
        u32 flags;
        u16 start;
        bool stops;
        u16 position;
    };
    // Positions run from 0 to 4095 and move by the step of 200. From 4000 they wrap to 4200 & 4095
    // = 104, or stay at 4095 when the envelope holds. The pitch end counts as reached at 4095
    // itself: 3895 + 200 stops the sound, 3894 + 200 = 4094 does not.
    const envelope_case cases[] = {
        {"wraps", 1, 0, 0, 0, 4000, false, (4000 + 200) & 4095},
        {"holds at 4095", 1, 0, 0, sound_flags::volume_envelope_holds | sound_flags::pitch_envelope_holds, 4000,
         false, 4095},
        {"stops at the pitch end", 1, 0, 0, sound_flags::stop_at_pitch_end, 4000, true, 0},
        {"reaches the pitch end exactly", 1, 0, 0, sound_flags::stop_at_pitch_end, 3895, true, 0},
        {"one short of the pitch end", 1, 0, 0, sound_flags::stop_at_pitch_end, 3894, false, 4094},
        {"range 4", 3, 2, 6, 0, 0, false, 200},
        {"zero divisor", 64, 5, 5, 0, 0, false, 200},
        {"loud, stops", -3, 0, 0, sound_flags::stop_when_loud, 0, true, 0},
        {"loud, plays on", -3, 0, 0, sound_flags::stop_when_quiet, 0, false, 200},
        {"quiet, stops", 3, 0, 0, sound_flags::stop_when_quiet, 0, true, 0},
        {"quiet, plays on", 3, 0, 0, sound_flags::stop_when_loud, 0, false, 200},
    };
    for (const envelope_case& c : cases) {
        SCOPED_TRACE(c.what);
        sound_machine s;
        envelope_curve_table.set(s.ctx, 1, envelope_curve::quadratic);
        sound_envelope e(s.ctx, sound_machine::envelopes);
        e.set_kind(2);
        for (u32 i = 0; i < 4; ++i) e.set_control(i, 100);  // a flat curve
        e.set_step(200);
        e.set_amplitude(c.amplitude);
        e.set_range_low(c.low);
        e.set_range_high(c.high);
        sound_definition d = s.new_def(0);
        d.set_flags(c.flags);
        // Both envelopes use the same settings but keep separate positions in the instance. Those
        // positions exist once play() has run, so the start values are written between play() and
        // the update.
        d.set_pitch_envelope(e.at);
        d.set_volume_envelope(e.at);
        const s32 h = s.play(d.at);
        s.voice_of(h).pitch_envelope().set_position(c.start);
        s.voice_of(h).volume_envelope().set_position(c.start);
        s.update();
        ASSERT_EQ(s.voice_of(h).at == 0, c.stops);
        if (c.stops) continue;
        const sound_voice v = s.voice_of(h);
        EXPECT_EQ(v.pitch_envelope().position(), c.position);
        EXPECT_EQ(v.volume_envelope().position(), c.position);
        // Multiplies as unsigned so that an overflow wraps at 32 bits, where a signed overflow
        // would be undefined in C++.
        auto mul = [](s32 a, s32 b) { return (s32)((u32)a * (u32)b); };
        // The curve is read at the start position, before the step is added, so this frame's
        // volume and pitch belong to c.start.
        const s32 y = call<bezier_quadratic>(s.ctx, 100, 100, 100, c.start);
        const s32 d_range = c.low == 0 && c.high == 0 ? 1 : c.high - c.low;
        // A low and high of 0 mean no range and divide by 1. Equal non-zero limits divide by zero:
        // the MIPS quotient for a positive dividend is then -1, and the break shows up in the log.
        const s32 q = d_range == 0 ? -1 : (c.amplitude << 16) / d_range;
        // With y at 100, an amplitude of 3 gives q = 196608 and 1966080000 >> 23 = 234, so the
        // volume is 100 - 234 = -134 and counts as quiet. An amplitude of -3 rounds down to -235
        // and gives 335, which counts as loud.
        const s32 volume = 100 - (mul(mul(y, q), 100) >> 23);
        EXPECT_EQ(v.level_left(), volume);
        const s32 offset = mul(y, q) >> 9;
        // Pitch counts 128 steps to a note, from note 60. In the zero divisor case y x q is -100,
        // and -100 >> 9 rounds down to -1, so p is 7679: note 59 with a fine part of 127.
        const s32 p = 60 * 128 + offset;
        EXPECT_EQ(s.rec.to(spu_set_voice_pitch::address).back().a1,
                  (u32)call<sound_pitch_from_note>(s.ctx, (s16)(p >> 7), (s16)(p & 0x7f), 60, 0) & 0xffff);
        EXPECT_EQ(s.read_file("qel.log").find("break at") != std::string::npos, c.low == c.high && c.low != 0);
    }
}

// "Quiet" stops below a volume of 6, "loud" above 124: with a flat envelope of amplitude 0 the
// enveloped volume is the definition's.
TEST(sound_update, quiet_and_loud_stops_start_past_6_and_124) {
    struct limit_case {
        u8 volume;
        u32 flags;
        bool stops;
    };
    const limit_case cases[] = {
        {6, sound_flags::stop_when_quiet, false},  {5, sound_flags::stop_when_quiet, true},
        {124, sound_flags::stop_when_loud, false}, {125, sound_flags::stop_when_loud, true},
    };
    for (auto c : cases) {
        sound_machine s;
        envelope_curve_table.set(s.ctx, 1, envelope_curve::quadratic);
        sound_envelope e(s.ctx, sound_machine::envelopes);
        e.set_kind(2);
        for (u32 i = 0; i < 4; ++i) e.set_control(i, 100);
        e.set_step(200);
        e.set_amplitude(0);
        sound_definition d = s.new_def(0);
        d.set_flags(c.flags);
        d.set_volume(c.volume);
        d.set_volume_envelope(e.at);
        const s32 h = s.play(d.at);
        // One frame is enough: the limit is tested on the volume worked out in that same update.
        s.update();
        EXPECT_EQ(s.voice_of(h).at == 0, c.stops) << (int)c.volume;
    }
}

TEST(sound_update, cutscene_and_never_positioned_instances_skip_the_listener) {
    sound_machine s;
    cosines(s);
    listener_at_origin(s);
    poke32(sound_machine::position, 2048);  // silent by distance
    const u32 cut = sound_machine::data + 0x100;
    cutscene_record(s.ctx, cut).set_flags(0x8000);
    cutscene_current.set(s.ctx, cut);
    sound_definition d = s.new_def(0);
    d.set_flags(sound_flags::cutscene_unpositioned);
    const s32 h = s.play(d.at, 0, sound_machine::position, sound_machine::handles);
    s.update();
    EXPECT_EQ(s.voice_of(h).level_left(), 100);
    // The cutscene is looked up afresh in each frame. The same instance plays at 100 while the
    // record is current and drops to 0 as soon as its position at 2048 counts again.
    cutscene_current.set(s.ctx, 0);
    s.update();
    EXPECT_EQ(s.voice_of(h).level_left(), 0);
    EXPECT_EQ(s.voice_of(h).level_right(), 0);
}

// The frame's flush sends each voice mask once and clears it: the next frame
// sends none of them again.
TEST(sound_update, the_flush_sends_each_voice_mask_once) {
    sound_machine s;
    // Four different bits, so a mask sent to the wrong call would be noticed. No sound is playing,
    // so the flush has nothing else to send.
    sound_key_off_mask.set(s.ctx, 0x10);
    sound_key_on_mask.set(s.ctx, 0x20);
    sound_reverb_off_mask.set(s.ctx, 0x40);
    sound_reverb_on_mask.set(s.ctx, 0x80);
    s.update();
    // Each row lists both calls as on/off word and mask. Off goes out before on, for the keys as
    // well as for the reverb.
    const std::pair<u32, std::vector<u32>> sent[] = {{spu_set_key::address, {0, 0x10, 1, 0x20}},
                                                     {spu_set_voice_reverb::address, {0, 0x40, 1, 0x80}}};
    for (const auto& [address, words] : sent) {
        const auto calls = s.rec.to(address);
        ASSERT_EQ(calls.size(), 2u) << std::hex << address;
        EXPECT_EQ((std::vector<u32>{calls[0].a0, calls[0].a1, calls[1].a0, calls[1].a1}), words) << std::hex << address;
    }
    for (u32 mask : {sound_key_off_mask(s.ctx), sound_key_on_mask(s.ctx), sound_reverb_off_mask(s.ctx),
                     sound_reverb_on_mask(s.ctx)})
        EXPECT_EQ(mask, 0u);
    s.rec.calls.clear();
    s.update();
    EXPECT_TRUE(s.rec.to(spu_set_key::address).empty());
    EXPECT_TRUE(s.rec.to(spu_set_voice_reverb::address).empty());
}
