// Level 6a's event scripts run a frame at a time against stand-in answers,
// and task_exit_stub in the three images that carry it.
#include <gtest/gtest.h>

#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "tests/game/overlays/level_6/level_6_fixture.h"

using namespace level_6_test;

namespace {

// Turns an offset within the image into a guest address, so an expected argument such as
// at(0x15280) moves with the load base.
u32 at(u32 offset) { return image + offset; }

// Runs the scripts at the fixture's default base. The exit stub test builds level_6_machine
// directly instead, because it needs another base for each image.
struct script_machine : level_6_machine {
    script_machine() : level_6_machine("tovak6a", 0x1fc40) {}
};

}  // namespace

TEST(tovak6a_scripts, item_wait_asks_in_order_until_one_is_available) {
    struct row {
        const char* name;
        std::map<u32, s32> answers;
        std::vector<u32> asked;
        u32 verdict;
    };
    // Only a positive answer ends the search: 0, -1 and an unlisted item all let it go on. In
    // "item 17" the script asks 0, 1, 18 and 17, then stops, so the 1 listed for item 15 is never
    // reached.
    const std::vector<row> rows = {
        {"none", {{0, 0}, {15, -1}}, {0, 1, 18, 17, 16, 15}, failed},
        {"first", {{0, 1}}, {0}, take},
        {"item 17", {{1, 0}, {17, 1}, {15, 1}}, {0, 1, 18, 17}, take},
        {"last", {{15, 1}}, {0, 1, 18, 17, 16, 15}, take},
    };
    for (const row& r : rows) {
        script_machine m;
        m.item_answers = r.answers;
        // Condition 1 holds from frame 3. The verdict is still due in frame 0, and only the scene
        // call waits, which separates the two halves of the script.
        m.condition_from = {{1, 3}};
        EXPECT_TRUE(m.run<level6a_script_item_wait>(0)) << r.name;
        std::vector<u32> asked;
        for (const timed_call& c : m.to({query})) asked.push_back(c.a0);
        EXPECT_EQ(asked, r.asked) << r.name;
        EXPECT_EQ(m.to({take, failed, scene}),
                  (std::vector<timed_call>{{r.verdict, 203, 0, 0, 0}, {scene, at(0x15280), 0, 0, 3}}))
            << r.name;
        // One try of condition 1 a frame.
        EXPECT_EQ(m.to({condition}).size(), 4u) << r.name;
        // Waiting through frames 0, 1 and 2 and passing in frame 3 gives four condition calls but
        // a frame count of 3.
        EXPECT_EQ(m.frames, 3) << r.name;
    }
}

TEST(tovak6a_scripts, triple_wait_starts_again_at_4270_after_any_zero_answer) {
    script_machine m;
    // One more object answers in each frame. Frame 0 stops at 4271, so 4272 is not asked; frame 1
    // gets as far as 4272; frame 2 has all three answers together, which is what lets the script
    // finish.
    m.reply = [](s32 id, u32, int frame) { return (u32)(id == 4270 || (id == 4271 && frame >= 1) || (id == 4272 && frame >= 2)); };
    EXPECT_TRUE(m.run<level6a_script_triple_wait>(0));
    // Item 204 is given once, before the first round, and taken once after the last. A restart
    // goes back to the 4270 message and not to the give.
    EXPECT_EQ(m.to({give, take, send}),
              (std::vector<timed_call>{{give, 204, 0, 0, 0},
                                       {send, 4270, 0, 0, 0}, {send, 4271, 0, 0, 0},
                                       {send, 4270, 0, 0, 1}, {send, 4271, 0, 0, 1}, {send, 4272, 0, 0, 1},
                                       {send, 4270, 0, 0, 2}, {send, 4271, 0, 0, 2}, {send, 4272, 0, 0, 2},
                                       {take, 204, 0, 0, 2}}));
}

TEST(tovak6a_scripts, triple_wait_waits_without_time_out) {
    script_machine m;
    // The script would wait for ever on 4272, so the frame limit is what ends the run, and run()
    // reports that as false.
    m.frame_limit = 30;
    m.reply = [](s32 id, u32, int) { return (u32)(id != 4272); };
    EXPECT_FALSE(m.run<level6a_script_triple_wait>(0));
    EXPECT_TRUE(m.to({take}).empty());
}

TEST(tovak6a_scripts, three_steps_resume_at_their_saved_step) {
    // Object 8318 answers from frame 1, 8370 from frame 2, object 8383 is
    // marked from frame 3.
    const timed_call a = {cue, 9, 143, 0, 1}, b = {cue, 9, 144, 0, 2};
    struct row {
        u16 from;
        bool a, b;
        u16 step_after;
    };
    // Starting at 1 skips phase A and starting at 2 skips both. A saved step of 3 or 7 runs both
    // phases and ends three further on, at 6 and 10, so the step is counted up from its saved
    // value and not set to a fixed number.
    for (const row r : {row{0, true, true, 3}, row{1, false, true, 3}, row{2, false, false, 3}, row{3, true, true, 6},
                        row{7, true, true, 10}}) {
        script_machine m;
        m.reply = [](s32 id, u32, int frame) { return (u32)((id == 8318 && frame >= 1) || (id == 8370 && frame >= 2)); };
        // This last wait holds all the rows until frame 3, so the closing calls carry the same
        // frame however many phases were skipped.
        m.object_from = {{8383, 3}};
        EXPECT_TRUE(m.run<level6a_script_three_steps>(r.from)) << r.from;
        std::vector<timed_call> expected;
        if (r.a) expected.push_back(a);
        if (r.b) expected.push_back(b);
        expected.insert(expected.end(), {{stream, 1, 1, 0, 3}, {scene, at(0x157b8), 0, 0, 3}, {take, 205, 0, 0, 3}});
        EXPECT_EQ(m.to({cue, stream, scene, take}), expected) << r.from;
        EXPECT_EQ(m.slot().state(), r.step_after) << r.from;
        // The skipped phases ask nothing.
        bool asked_a = false, asked_b = false;
        for (const timed_call& c : m.to({send})) asked_a |= c.a0 == 8318, asked_b |= c.a0 == 8370;
        EXPECT_EQ(asked_a, r.a) << r.from;
        EXPECT_EQ(asked_b, r.b) << r.from;
        EXPECT_EQ(m.to({killed}).front().a0, 8383u) << r.from;
    }
}

TEST(tovak6a_scripts, three_steps_keep_each_step_while_waiting) {
    script_machine m;
    m.frame_limit = 5;
    m.reply = [](s32 id, u32, int) { return (u32)(id == 8318); };
    EXPECT_FALSE(m.run<level6a_script_three_steps>(0));
    // The limit leaves the script suspended in phase B. The saved step must already count phase A,
    // or a resume would play cue 143 again.
    EXPECT_EQ(m.slot().state(), 1);  // phase A done, still waiting on 8370
}

// Each image at its own load address: the hand-over follows the image's base.
TEST(tovak6a_scripts, task_exit_stub_hands_over_to_each_images_machine_behaviour) {
    constexpr u32 object = 0x80150000, actor = 0x80150400;
    struct row {
        const char* image;
        u32 spare;
        // Each image has its own stub type, so a lambda without captures wraps each one and
        // converts to a plain function pointer that the table can hold.
        void (*stub)(guest_context&, u32);
        // The behaviour is an offset from the base: tovak6b expects 0x80170000 + 0x7aa4 =
        // 0x80177aa4 as the first argument of task_exit.
        u32 base, behaviour;
    };
    const row rows[] = {
        {"tovak6a", 0x1fc40, [](guest_context& c, u32 a) { call<task_exit_stub_tovak6a>(c, a); }, 0x80100000, 0x8910},
        {"tovak6b", 0x23c74, [](guest_context& c, u32 a) { call<task_exit_stub_tovak6b>(c, a); }, 0x80170000, 0x7aa4},
        {"tovak6c", 0x145cc, [](guest_context& c, u32 a) { call<task_exit_stub_tovak6c>(c, a); }, 0x801a0000, 0x5810},
    };
    for (const row& r : rows) {
        // 0: an object with its actor; 1: an object without one; 2: no current object.
        for (int with : {0, 1, 2}) {
            const bool with_actor = with == 0;
            level_6_machine m(r.image, r.spare, r.base);
            game_object(m.ctx, object).set_actor(with_actor ? actor : 0);
            // The 5 is a marker: it must survive when the object has no actor or there is no
            // current object, and become 0x7fffffff otherwise.
            actor_record(m.ctx, actor).set_target_ref(5);
            // A store through a null record would land in the first bytes of memory, so a known
            // pattern is laid there before the stub runs.
            for (u32 low = 0; low < 32; low += 4) guest_write32(m.ctx, 0x80000000 + low, 0x5a5a5a5a);
            current_object.set(m.ctx, with == 2 ? 0 : object);
            // The argument 0x1234 has to come out unchanged as the second argument of task_exit in
            // all three cases.
            r.stub(m.ctx, 0x1234);
            EXPECT_EQ(m.to({task_exit::address}),
                      (std::vector<timed_call>{{task_exit::address, r.base + r.behaviour, 0x1234, 0, 0}}))
                << r.image << " " << with;
            EXPECT_EQ(actor_record(m.ctx, actor).target_ref(), with_actor ? 0x7fffffffu : 5u) << r.image;
            // Without an actor record nothing is written at the bottom of memory.
            for (u32 low = 0; low < 32; low += 4)
                EXPECT_EQ(guest_read32(m.ctx, 0x80000000 + low), 0x5a5a5a5au) << r.image << " " << with;
        }
    }
}
