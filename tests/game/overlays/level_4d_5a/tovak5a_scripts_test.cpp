// Level 5a's two event scripts.
#include <gtest/gtest.h>

#include "game/records/interact_point.h"
#include "tests/game/overlays/level_4d_5a/level_4d_5a_fixture.h"

using namespace level_4d_5a_test;

namespace {

// Runs two event scripts on a simulated guest machine and compares the service calls they make,
// with arguments and frame numbers, against written-out lists. Each machine puts the script's case
// table into guest memory and answers the script's questions through a replaceable function, which
// tests wrap to hold a stage back for chosen frames. A test takes a slot at some counter, prepares
// guest words or flags, calls the script once, then reads the recorded calls, the slot and the
// frame count. One call runs through several stages, so a wait shows up only as later frame
// numbers.
constexpr u32 point = image_5a + 0x2b5d4;
constexpr u32 lookout = 0x801a0000;
constexpr u32 cue = message_cue_push::address, start = cutscene_start::address, state_test = event_object_state_test::address;

// By default nothing holds this script up except the countdown: the state tests give the answers
// it waits for and the exit point already counts as used. A test that wants a wait must take one
// of these defaults away.
struct script_a : script_machine {
    // Kept apart from calls, so call lists filtered by service are not mixed with these polls.
    std::vector<timed_call> tests;  // event_object_state_test calls
    script_a() {
        // One word for each counter from 0 to 7. Counter 8 therefore lies past the table, and it
        // is the value the script leaves when it finishes.
        case_table(image_5a, 0x98, {0x2978u, 0x29d4u, 0x2a0cu, 0x2ab4u, 0x2b1cu, 0x2b88u, 0x2bccu, 0x2bf4u});
        stub_at<object_lookup>([this](guest_context& c) {
            calls.push_back({object_lookup::address, c.a0(), c.a1(), 0, frame});
            // The third argument is an optional place for the kind word, so it is written only
            // when it is not null.
            if (c.a2()) guest_write32(c, c.a2(), 1);
            c.v0() = lookout;
        });
        auto base = answer;
        // State tests are answered here and everything else falls through to the earlier function.
        // That function is captured by value because the local variable ends with the constructor.
        // The lambda also holds this, so a copied machine would still record into the first one.
        answer = [this, base](u32 s, u32 a0, u32 a1, int f) {
            if (s == state_test) {
                tests.push_back({s, a0, a1, 0, f});
                return a1 == 34 ? 1u : 0u;  // the lookout has arrived; no object is active
            }
            return base(s, a0, a1, f);
        };
        // The exit point is used at once.
        interact_point(ctx, point).set_flags(interact_bits::used);
    }
};

}  // namespace

TEST(tovak5a_script_a, countdown_from_the_saved_value) {
    struct countdown_case {
        s32 saved;
        int frames;
        s32 final_value;
    };
    // From 210 the countdown passes 209 frames; from 1 or below none.
    const countdown_case cases[] = {{1, 0, 0}, {0, 0, -1}, {-5, 0, -6}, {4, 3, 0}};
    // The value is lowered before it is tested, and a frame passes while the result is above zero.
    // Saved 4 becomes 3, 2 and 1 with a yield after each, then 0 ends the wait after 3 frames.
    // Saved 0 becomes -1 at once, so no frame passes.
    for (const countdown_case& c : cases) {
        script_a m;
        const level_event_slot slot = m.slot(4);
        slot.set_value((u32)c.saved);
        call<tovak5a_script_a>(m.ctx, slot);
        // Cue 138 comes before the countdown and so stays at frame 0, while both messages come
        // after it and carry the countdown's length as their frame.
        const std::vector<timed_call> expected = {
            {cue, 0, 138, 0, 0},
            {message, 2178, 6, 4, c.frames},
            {message, 2178, 3, 0, c.frames},
        };
        std::vector<timed_call> got = m.to({cue, message});
        // The rest of the run: cue 139 after condition 28, then the exit point.
        ASSERT_EQ(got.size(), 4u) << c.saved;
        EXPECT_EQ(got[0], expected[0]) << c.saved;
        EXPECT_EQ(got[1], expected[1]) << c.saved;
        EXPECT_EQ(got[2], expected[2]) << c.saved;
        EXPECT_EQ(got[3], (timed_call{cue, 9, 139, 0, c.frames})) << c.saved;
        EXPECT_EQ((s32)slot.value(), c.final_value) << c.saved;
        EXPECT_EQ(m.frame, c.frames) << c.saved;
        EXPECT_EQ(slot.state(), 8) << c.saved;
        // As a signed 16-bit value 0x802e is -32722; the cast makes the literal negative like the
        // value it is compared with.
        EXPECT_EQ(game_flow(m.ctx).music_request(), (s16)0x802e) << c.saved;
        // A used point is unregistered and the cutscene asked for in the frame
        // the point was registered.
        EXPECT_EQ(m.to({interact_point_place::address, interact_point_unregister::address, start}),
                  (std::vector<timed_call>{{interact_point_place::address, point, 423, 82, c.frames},
                                           {interact_point_unregister::address, point, 0, 0, c.frames},
                                           {start, image_5a + 0x2038c, 0, 0, c.frames}}))
            << c.saved;
        EXPECT_EQ(level_state_table(m.ctx, 30), 1) << c.saved;
    }
}

TEST(tovak5a_script_a, from_the_start_with_short_circuits) {
    script_a m;
    // 2166 answers non-zero in frames 0 and 1; 2173 in frame 2; 2165 in frame 3.
    auto base = m.answer;
    // A non-zero answer makes the script yield before it reaches the state tests that follow, so
    // the expected test list has no entry for frames 0, 1 and 3. Other questions go to the
    // machine's usual answers.
    m.answer = [&, base](u32 s, u32 a0, u32 a1, int f) -> u32 {
        if (s == message && a0 == 2166) return f < 2 ? 1 : 0;
        if (s == message && a0 == 2173) return f == 2 ? 1 : 0;
        if (s == message && a0 == 2165) return f == 3 ? 1 : 0;
        return base(s, a0, a1, f);
    };
    u32 point_args[2] = {};
    // This stub takes the place of the machine's own recorder for the service, so it must add the
    // call to the log itself.
    stub_at<interact_point_place>([&](guest_context& c) {
        m.calls.push_back({interact_point_place::address, c.a0(), c.a1(), c.a2(), m.frame});
        point_args[0] = c.a3();
        // The calling convention passes four arguments in registers and the fifth on the stack, 16
        // bytes above sp, after the space kept for those four.
        point_args[1] = guest_read32(c, c.sp() + 16);
    });
    const level_event_slot slot = m.slot(0);
    call<tovak5a_script_a>(m.ctx, slot);
    // Stage 0: no state test while 2166 answers; stage 1 holds at frame 3;
    // stage 2 yields (frame 4) before its cue; stage 3 yields again (frame 5).
    const std::vector<timed_call> tests = {
        {state_test, 2181, 33, 0, 2},
        {state_test, 2137, 33, 0, 4}, {state_test, 2138, 33, 0, 4}, {state_test, 2139, 33, 0, 4},
        {state_test, 2132, 34, 0, 5},
    };
    EXPECT_EQ(m.tests, tests);
    EXPECT_EQ(m.to({cue, object_lookup::address, actor_script_start::address}),
              (std::vector<timed_call>{{cue, 0, 137, 0, 4},
                                       {object_lookup::address, 2132, 28, 0, 4},
                                       {actor_script_start::address, lookout, image_5a + 0x2334c, 0, 4},
                                       {object_lookup::address, 2132, 28, 0, 5},
                                       {actor_script_start::address, lookout, image_5a + 0x233c4, 0, 5},
                                       {cue, 0, 138, 0, 5},
                                       {cue, 9, 139, 0, 5 + 209}}));
    // Five frames go to the waits in the early stages. The countdown then starts from 210 and adds
    // 209, because its last step reaches zero without a yield.
    EXPECT_EQ(m.frame, 5 + 209);
    EXPECT_EQ(slot.state(), 8);
    EXPECT_EQ(point_args[0], 800u);
    EXPECT_EQ(point_args[1], 16u);
}

TEST(tovak5a_script_a, finished_or_unknown_case_word_does_nothing) {
    // Counters 8 and 20 lie past the eight-word table. Counter 3 lies inside it, but its word, at
    // 3 * 4 = 12 bytes, is cleared. In each case the script must return without a call, a yield or
    // a change to the counter.
    for (u16 counter : {8, 20, 3}) {
        script_a m;
        if (counter == 3) guest_write32(m.ctx, image_5a + 0x98 + 12, 0);  // stage 3's word names nothing
        const level_event_slot slot = m.slot(counter);
        call<tovak5a_script_a>(m.ctx, slot);
        EXPECT_TRUE(m.calls.empty()) << counter;
        EXPECT_EQ(slot.state(), counter) << counter;
        EXPECT_EQ(m.frame, 0) << counter;
    }
}

TEST(tovak5a_script_a, waits_for_the_point_to_be_used) {
    script_a m;
    interact_point(m.ctx, point).set_flags(0);
    // Replaces the machine's yield, so it has to advance the frame count itself; the recorded
    // frame numbers depend on it.
    stub_at<task_yield>([&](guest_context& c) {
        ++m.frame;
        // The extra bit 0x80 shows that the script tests the used bit alone and does not compare
        // the whole flag word.
        if (m.frame == 6) interact_point(c, point).set_flags(interact_bits::used | 0x80);
        ASSERT_LT(m.frame, 100);
    });
    const level_event_slot slot = m.slot(7);
    call<tovak5a_script_a>(m.ctx, slot);
    EXPECT_EQ(m.to({interact_point_unregister::address}),
              (std::vector<timed_call>{{interact_point_unregister::address, point, 0, 0, 6}}));
    EXPECT_EQ(slot.state(), 8);
}

namespace {

// Sets up a machine on which each wait of the second script is already satisfied, so a full run
// takes no frames. Byte 27 is set and the five polled ids answer 1; tests undo one of these to see
// the matching wait.
struct script_b : script_machine {
    script_b() {
        case_table(image_5a, 0xb8, {0x2d6cu, 0x2dd0u, 0x2e34u, 0x2ec4u, 0x2fa4u, 0x303cu});
        level_state_table.set(ctx, 27, 1);
        auto base = answer;
        answer = [base](u32 s, u32 a0, u32 a1, int f) -> u32 {
            if (s == message) {
                for (u32 id : {4265u, 4263u, 4264u, 4605u, 4428u})
                    if (a0 == id) return 1;
            }
            return base(s, a0, a1, f);
        };
    }
};

// The calls of the first stage alone, shared by the full-run list and by the test that redirects a
// table word to this stage.
std::vector<timed_call> stage_0() {
    return {{message, 4136, 0, 0, 0}, {entity_cond_start::address, 4149, 0, 0, 0}, {message, 4451, 0, 0, 0}};
}

}  // namespace

TEST(tovak5a_script_b, runs_from_each_counter_and_replays_when_finished) {
    const u32 a = entity_cond_prepare::address, b = entity_cond_start::address, give = item_acquire::address,
              take = item_remove::address;
    // The lists are built from the last stage backwards. Each one is a stage's own calls followed
    // by the whole list of the next stage, because a run started at any counter continues to the
    // end.
    std::vector<timed_call> from_5 = {{a, 4132, 0, 0, 0}, {a, 4133, 0, 0, 0}, {start, image_5a + 0x2022c, 0, 0, 0}};
    std::vector<timed_call> from_4 = {{message, 4266, 2, 0, 0}, {message, 4428, 0, 20, 0},
                                      {start, image_5a + 0x1fe84, 0, 0, 0}, {take, 202, 0, 0, 0}, {take, 196, 0, 0, 0}};
    from_4.insert(from_4.end(), from_5.begin(), from_5.end());
    std::vector<timed_call> from_3 = {{message, 4136, 0, 0, 0}, {message, 4605, 0, 0, 0}, {message, 4136, 1, 0, 0},
                                      {cue, 0, 135, 0, 0},      {take, 198, 0, 0, 0},       {give, 199, 0, 0, 0},
                                      {message, 4404, 2, 0, 0}, {message, 4440, 2, 0, 0},   {message, 4441, 2, 0, 0},
                                      {a, 8209, 0, 0, 0},       {a, 8210, 0, 0, 0},         {a, 8211, 0, 0, 0}};
    from_3.insert(from_3.end(), from_4.begin(), from_4.end());
    std::vector<timed_call> from_2 = {{message, 4263, 0, 0, 0}, {message, 4264, 0, 0, 0}, {cue, 0, 134, 0, 0},
                                      {take, 197, 0, 0, 0},     {give, 198, 0, 0, 0},     {message, 4440, 0, 0, 0},
                                      {message, 4441, 0, 0, 0}, {b, 4152, 0, 0, 0}};
    from_2.insert(from_2.end(), from_3.begin(), from_3.end());
    std::vector<timed_call> from_1 = {{message, 4265, 0, 0, 0}, {a, 4129, 0, 0, 0}, {a, 4130, 0, 0, 0},
                                      {a, 4131, 0, 0, 0},       {message, 4451, 2, 0, 0}, {a, 4149, 0, 0, 0}};
    from_1.insert(from_1.end(), from_2.begin(), from_2.end());
    std::vector<timed_call> from_0 = stage_0();
    from_0.insert(from_0.end(), from_1.begin(), from_1.end());
    struct b_case {
        u16 counter, final_counter;
        const std::vector<timed_call>* calls;
    };
    // Each stage adds one to the counter instead of storing a fixed number. A start at 6 or above
    // replays all six stages from the first, so 6 ends at 12 and 40 at 46, while 3 runs three
    // stages and ends at 6.
    const b_case cases[] = {{0, 6, &from_0}, {3, 6, &from_3}, {5, 6, &from_5}, {6, 12, &from_0}, {40, 46, &from_0}};
    for (const b_case& c : cases) {
        script_b m;
        const level_event_slot slot = m.slot(c.counter);
        call<tovak5a_script_b>(m.ctx, slot);
        EXPECT_EQ(m.to({message, cue, start, give, take, a, b}), *c.calls) << c.counter;
        EXPECT_EQ(slot.state(), c.final_counter) << c.counter;
        EXPECT_EQ(m.frame, 0) << c.counter;
        // Byte 23 is expected only after runs that pass through stage 3; the run from 5 skips it
        // and leaves 0.
        EXPECT_EQ(level_state_table(m.ctx, 23), c.counter <= 3 || c.counter >= 6 ? 1 : 0) << c.counter;
    }
}

TEST(tovak5a_script_b, waits_for_byte_27_and_the_answers) {
    script_b m;
    level_state_table.set(m.ctx, 27, 0);
    stub_at<task_yield>([&](guest_context& c) {
        ++m.frame;
        // The two waits follow each other: message 4266 is not sent until this byte is set at
        // frame 4, and the cutscene then waits for 4428 until frame 6.
        if (m.frame == 4) level_state_table.set(c, 27, 1);
        ASSERT_LT(m.frame, 100);
    });
    auto base = m.answer;
    m.answer = [&, base](u32 s, u32 a0, u32 a1, int f) -> u32 {
        if (s == message && a0 == 4428) return f >= 6 ? 1 : 0;
        return base(s, a0, a1, f);
    };
    const level_event_slot slot = m.slot(4);
    call<tovak5a_script_b>(m.ctx, slot);
    EXPECT_EQ(m.to({message}).front(), (timed_call{message, 4266, 2, 0, 4}));
    EXPECT_EQ(m.to({start}).front(), (timed_call{start, image_5a + 0x1fe84, 0, 0, 6}));
    EXPECT_EQ(slot.state(), 6);
}

TEST(tovak5a_script_b, stage_1_waits_for_object_4265) {
    script_b m;
    auto base = m.answer;
    m.answer = [&, base](u32 s, u32 a0, u32 a1, int f) -> u32 {
        if (s == message && a0 == 4265) return f >= 3 ? 1 : 0;
        return base(s, a0, a1, f);
    };
    const level_event_slot slot = m.slot(1);
    call<tovak5a_script_b>(m.ctx, slot);
    const std::vector<timed_call> asked = m.to({message});
    // The loop and the line after it index entries 0 to 4, so five calls must exist.
    ASSERT_GE(asked.size(), 5u);
    // The question is repeated once a frame: three refusals at frames 0 to 2, then the accepted
    // one at frame 3. The stage's next calls fall in that same frame.
    for (int f = 0; f <= 3; ++f) EXPECT_EQ(asked[f], (timed_call{message, 4265, 0, 0, f}));
    EXPECT_EQ(asked[4], (timed_call{message, 4451, 2, 0, 3}));
    EXPECT_EQ(m.to({entity_cond_prepare::address}).front(), (timed_call{entity_cond_prepare::address, 4129, 0, 0, 3}));
}

TEST(tovak5a_script_b, unknown_case_word_does_nothing) {
    script_b m;
    // Table words are full guest addresses, so the image base is added. The stage is chosen by the
    // word and not by the counter, which is why counter 1 now begins with stage 0's calls.
    guest_write32(m.ctx, image_5a + 0xb8 + 4, image_5a + 0x2d6c);  // counter 1 names stage 0's entry
    guest_write32(m.ctx, image_5a + 0xb8 + 8, 0x1234);
    const level_event_slot slot = m.slot(2);
    call<tovak5a_script_b>(m.ctx, slot);
    EXPECT_TRUE(m.calls.empty());
    EXPECT_EQ(slot.state(), 2);
    // A word naming another stage's entry runs from that stage.
    const level_event_slot again = m.slot(1);
    call<tovak5a_script_b>(m.ctx, again);
    EXPECT_EQ(std::vector<timed_call>(m.calls.begin(), m.calls.begin() + 3), stage_0());
}
