// Level 4a's three event tasks, run frame by frame against stand-in
// objects, conditions and items.
#include <gtest/gtest.h>

#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/records/entity_record.h"
#include "tests/game/overlays/area4/area4_fixture.h"

using namespace area4_test;

namespace {

// Runs the three event tasks from a chosen state and compares the calls they make, frame by frame,
// with an expected list. The machine scripts the outside world: answers_from, condition_from and
// near_from give the first frame in which a poll succeeds, and a message with no entry is never
// answered. run() returns true when the task ends by itself and false when frame_limit cuts it
// off. The slot's state then shows how far the task got.
constexpr u32 near = object_near_player_test::address;

// One run of the key sequence. The calls list leaves out the message polls, which have tests of
// their own, and finished is what run() must return.
struct sequence_case {
    const char* name;
    u16 from;
    std::map<std::pair<s32, u32>, int> answers;
    int near_from;
    std::vector<timed_call> calls;  // gifts, removals, scenes, near tests
    u16 state;
    bool finished;
};

}  // namespace

TEST(tovak4a_key_sequence, each_state_against_the_frame_its_poll_passes) {
    // With these answers nothing has to wait, so a run from state 0 passes through states 0 to 3
    // within frame 0 and ends in state 4.
    const std::map<std::pair<s32, u32>, int> all_at_once = {{{2260, 0}, 0}, {{2125, 0}, 0}, {{2126, 0}, 0},
                                                            {{2127, 0}, 0}, {{2128, 0}, 0}, {{2084, 1}, 0}};
    const std::vector<timed_call> state_2 = {
        {scene, at(0xef70), 0, 0, 0}, {take, 182, 0, 0, 0}, {take, 181, 0, 0, 0}, {give, 183, 0, 0, 0}};
    // State 3 makes its near test before anything else, and the scene and the two removals follow
    // only once it passes.
    const std::vector<timed_call> state_3 = {
        {near, 2064, 4000000, 0, 0}, {scene, at(0xf038), 0, 0, 0}, {take, 183, 0, 0, 0}, {take, 180, 0, 0, 0}};
    auto join = [](std::vector<timed_call> a, const std::vector<timed_call>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // In "2 at frame 3" the near test appears once, because it is not made until state 2 has
    // finished. In the waiting case near_from is far beyond the frame limit, so the test repeats
    // in frames 0 to 3 and the state stays 3. State 9 shows that a state past the sequence returns
    // at once and is left as it was.
    const std::vector<sequence_case> cases = {
        {"0 in one frame", 0, all_at_once, 0, join(join({{give, 182, 0, 0, 0}}, state_2), state_3), 4, true},
        {"2 at frame 3",
         2,
         {{{2084, 1}, 3}},
         3,
         {{scene, at(0xef70), 0, 0, 3},
          {take, 182, 0, 0, 3},
          {take, 181, 0, 0, 3},
          {give, 183, 0, 0, 3},
          {near, 2064, 4000000, 0, 3},
          {scene, at(0xf038), 0, 0, 3},
          {take, 183, 0, 0, 3},
          {take, 180, 0, 0, 3}},
         4,
         true},
        {"3 waits for the player",
         3,
         {},
         1 << 30,
         {{near, 2064, 4000000, 0, 0},
          {near, 2064, 4000000, 0, 1},
          {near, 2064, 4000000, 0, 2},
          {near, 2064, 4000000, 0, 3}},
         3,
         false},
        {"4 returns", 4, all_at_once, 0, {}, 4, true},
        {"9 returns", 9, all_at_once, 0, {}, 9, true},
    };
    for (const sequence_case& c : cases) {
        area4_machine m;
        m.frame_limit = 4;
        m.answers_from = c.answers;
        m.near_from = c.near_from;
        EXPECT_EQ(m.run<tovak4a_key_sequence_task>(c.from), c.finished) << c.name;
        EXPECT_EQ(m.to({give, take, scene, near}), c.calls) << c.name;
        EXPECT_EQ(m.slot().state(), c.state) << c.name;
    }
}

TEST(tovak4a_key_sequence, state_2_asks_only_2084_with_message_1) {
    area4_machine m;
    // 2260 and 2125 would answer at once, so a send to either would show up below. 2084 answers in
    // frame 2, which gives sends in frames 0, 1 and 2; state 3 then sends nothing and waits for
    // the player.
    m.answers_from = {{{2084, 1}, 2}, {{2260, 0}, 0}, {{2125, 0}, 0}};
    m.frame_limit = 3;
    EXPECT_FALSE(m.run<tovak4a_key_sequence_task>(2));
    for (const timed_call& s : m.to({send})) EXPECT_EQ(std::make_pair(s.a0, s.a1), std::make_pair(2084u, 1u));
    EXPECT_EQ(m.to({send}).size(), 3u);
}

TEST(tovak4a_key_sequence, the_four_objects_answer_strictly_in_order) {
    area4_machine m;
    m.frame_limit = 20;
    // 2126 to 2128 would answer at once; 2125 only from frame 4.
    m.answers_from = {{{2125, 0}, 4}, {{2126, 0}, 0}, {{2127, 0}, 0}, {{2128, 0}, 6}};
    EXPECT_FALSE(m.run<tovak4a_key_sequence_task>(1));
    std::vector<timed_call> expected;
    // An object is asked again each frame until it answers, and the next one is asked in that same
    // frame. So 2125 takes frames 0 to 4, 2126 and 2127 pass in frame 4, and 2128 holds the
    // sequence until frame 6.
    for (int f = 0; f <= 4; ++f) expected.push_back({send, 2125, 0, 0, f});
    expected.push_back({send, 2126, 0, 0, 4});
    expected.push_back({send, 2127, 0, 0, 4});
    for (int f = 4; f <= 6; ++f) expected.push_back({send, 2128, 0, 0, f});
    expected.push_back({send, 2084, 0, 0, 6});  // once, whatever it answers
    // No answer is scripted for message 1 to 2084, so state 2 asks until the limit of 20 frames.
    for (int f = 6; f < 20; ++f) expected.push_back({send, 2084, 1, 0, f});
    std::vector<timed_call> got = m.to({send});
    // The third argument of a send is left out of the comparison.
    for (timed_call& g : got) g.a2 = 0;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(m.slot().state(), 2);
}

TEST(tovak4a_wait_scene, the_scene_starts_when_condition_1_holds_whatever_the_state) {
    for (u16 state : {0, 5}) {
        area4_machine m;
        // Condition 1 holds from frame 2, so it is tested in frames 0, 1 and 2 and the scene
        // starts in the third.
        m.condition_from = {{1, 2}};
        EXPECT_TRUE(m.run<tovak4a_wait_scene_task>(state));
        EXPECT_EQ(m.to({scene}), (std::vector<timed_call>{{scene, at(0xed64), 0, 0, 2}}));
        EXPECT_EQ(m.to({event_condition_test::address}).size(), 3u);
        // The task adds one to the state it was given instead of setting a fixed value: 0 becomes
        // 1 and 5 becomes 6.
        EXPECT_EQ(m.slot().state(), state + 1);
    }
}

namespace {

constexpr u32 records_at = 0x80160000;

struct restore_record {
    s32 id;
    u32 kind;     // 1: a live object
    u32 flags_b;  // entity +44
    // -1 means the item is missing. 0 is owned but empty, which still counts as owned and blocks
    // the restore.
    s32 owned;    // item_query of its item
};

struct restore_case {
    const char* name;
    restore_record r;
    bool restored;
};

}  // namespace

TEST(tovak4a_pickup_restore, makes_marked_records_spawnable_while_the_item_is_missing) {
    const std::vector<restore_case> cases = {
        {"marked, item missing", {2076, 0, 0x41, -1}, true}, {"marked without bit 1", {2092, 0, 0x40, -1}, true},
        {"live object", {2395, 1, 0x41, -1}, false},         {"not marked", {2076, 0, 0x01, -1}, false},
        {"item owned, empty", {2092, 0, 0x41, 0}, false},    {"item owned", {2395, 0, 0x41, 1}, false},
    };
    const u32 item_of[3] = {44, 45, 46};
    const s32 ids[3] = {2076, 2092, 2395};
    for (const restore_case& c : cases) {
        area4_machine m;
        m.frame_limit = 100;
        const entity_record e(m.ctx, records_at);
        // The extra bits here, 0x10, 0x100 below and 0x4 in the manager flags, are there to show
        // that a restore leaves its neighbours alone.
        e.set_flags(0x11);
        e.set_flags_b(c.r.flags_b | 0x100);
        m.objects[c.r.id] = {records_at, c.r.kind};
        for (u32 i = 0; i < 3; ++i)
            if (ids[i] == c.r.id) m.owned[item_of[i]] = c.r.owned;
        object_manager_flags.set(m.ctx, 0x4);
        // The second frame ends the task.
        stub_at<task_yield>([&](guest_context&) {
            if (++m.frames == 2) m.slot().set_state(1);
        });
        EXPECT_TRUE(m.run<tovak4a_pickup_restore_task>(0)) << c.name;
        EXPECT_EQ(m.frames, 2) << c.name;
        EXPECT_EQ(m.to({lookup}).size(), 6u) << c.name;
        EXPECT_EQ(e.flags(), c.restored ? 0x10u : 0x11u) << c.name;
        // A restore clears both 0x40 and 0x01, so 0x141 and 0x140 each end as 0x100. It also
        // clears bit 0 of the flags and sets bit 0 of the manager flags.
        EXPECT_EQ(e.flags_b(), c.restored ? 0x100u : (c.r.flags_b | 0x100)) << c.name;
        EXPECT_EQ(object_manager_flags(m.ctx), c.restored ? 0x5u : 0x4u) << c.name;
    }
}

TEST(tovak4a_pickup_restore, looks_up_its_three_ids_with_the_image_word_and_ends_at_a_set_state) {
    {
        area4_machine m;
        // Any state but 0 on entry ends the task before its first lookup; 3 stands for such a
        // state.
        EXPECT_TRUE(m.run<tovak4a_pickup_restore_task>(3));
        EXPECT_TRUE(m.calls.empty());
    }
    area4_machine n;
    n.frame_limit = 2;
    // With no objects to find, the task keeps looking up the same three ids in the same order each
    // frame until the limit stops it.
    EXPECT_FALSE(n.run<tovak4a_pickup_restore_task>(0));
    std::vector<timed_call> expected;
    for (int f = 0; f < 2; ++f)
        for (u32 id : {2076u, 2092u, 2395u}) expected.push_back({lookup, id, 0, at(0x117f0), f});
    EXPECT_EQ(n.to({lookup}), expected);
}
