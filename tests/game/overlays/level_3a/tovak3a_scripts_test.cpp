// Level 3a's entry routine, event scripts and condition routine, run against
// stand-in triggers, kill marks, replies and one-shot bytes.
#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/entity_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/interact_point.h"
#include "tests/game/overlays/level_3a/level_3a_fixture.h"

using namespace level_3a_test;

namespace {

// Drives the level's event scripts frame by frame against conditions that start to hold at a
// chosen frame, and checks which calls they make and in which frame. The fixture's maps give that
// first frame for triggers, kill marks and deliveries; a reply function, a distance function and a
// per-frame hook cover the rest. Progress lives in the slot's step number and in one-shot bytes
// 125 to 127 of level_state_table, so a test sets these before the run to imitate a restored game
// and reads them afterwards.
constexpr u32 toggle = event_state_set::address, near_test = object_near_player_test::address;
const u32 cart_scene = at(0xbe48), delivery_scene = at(0xc074), final_scene = at(0xc380);

struct objective_case {
    const char* name;
    u16 from;
    // Maps a trigger number to the first frame in which it holds; a trigger left out does not hold
    // during the run.
    std::map<u32, int> triggers;
    std::map<s32, int> killed;
    bool cart_used, delivered;  // saved_group_table bytes 126 and 127 at the start
    calls_t calls;              // cues, scenes, items given and taken
    u16 state;
    // The value run returns: true in the case that reaches step 5, false where the script is still
    // waiting.
    bool finished;
};

const std::map<s32, int> all_killed = {{136, 0}, {138, 0}, {133, 0}, {134, 0}, {1755, 0}};

}  // namespace

TEST(tovak3a_objective_script, steps_restores_and_one_shot_bytes) {
    // In the first case trigger 1 holds from frame 2 and the scene starts in frame 3, one frame
    // later. In the second, the later kill mark holds from frame 2 and the delivery starts in that
    // same frame.
    const std::vector<objective_case> cases = {
        {"0 waits for trigger 1, then one frame", 0, {{1, 2}}, {}, false, false,
         {{scene, cart_scene, 0, 0, 3}, {give, 162, 0, 0, 3}}, 1, false},
        {"1 opens the delivery", 1, {}, {{136, 1}, {138, 2}}, false, false,
         {{give, 164, 0, 0, 2}, {scene, delivery_scene, 0, 0, 2}}, 2, false},
        {"1 with the cart used: no cutscene", 1, {}, {{136, 0}, {138, 0}}, true, false,
         {{give, 164, 0, 0, 0}, {cue, 0, 120, 0, 0}}, 3, false},
        {"1 with the goals delivered: nothing", 1, {}, {{136, 0}, {138, 0}}, false, true, {}, 2, false},
        {"2 restored with the cart used goes on at once", 2, {}, {}, true, false, {{cue, 0, 120, 0, 0}}, 3, false},
        {"3 with 133 and 134 killed: no cue, no item; 4 takes 163 anyway", 3, {}, all_killed, true, true,
         {{take, 163, 0, 0, 0}, {scene, final_scene, 0, 0, 0}}, 5, true},
        {"3 with 134 alive", 3, {}, {{133, 0}}, true, true, {{cue, 0, 121, 0, 0}, {give, 163, 0, 0, 0}}, 4, false},
        {"5 restarts at step 0", 5, {{1, 0}}, {}, false, false,
         {{scene, cart_scene, 0, 0, 1}, {give, 162, 0, 0, 1}}, 1, false},
        {"40 restarts at step 0", 40, {}, {}, false, false, {}, 0, false},
    };
    for (const objective_case& c : cases) {
        // A new machine per case keeps the saved bytes and the call log of one case out of the
        // next.
        tovak3a_machine m;
        m.trigger_from = c.triggers, m.killed_from = c.killed;
        // With both kills done in step 1, byte 126 skips the delivery scene and leads on to step
        // 3, while byte 127 alone suppresses the item and the scene and stops at step 2.
        level_state_table.set(m.ctx, 126, c.cart_used ? 1 : 0);
        level_state_table.set(m.ctx, 127, c.delivered ? 1 : 0);
        // This answer and the distance one below hold from frame 0, but only for these exact
        // arguments. A script that asked about another object, message or distance would not get
        // past the last wait.
        m.reply = [](s32 id, u32 message, int) { return id == 1559 && message == 0 ? 1u : 0u; };
        m.near = [](s32 id, u32 d) { return id == 1714 && d == 2560000 ? 1u : 0u; };
        m.slot().set_state(c.from);
        const bool done = m.run<tovak3a_objective_script>(m.slot());
        EXPECT_EQ(m.to({cue, scene, give, take}), c.calls) << c.name;
        EXPECT_EQ(m.slot().state(), c.state) << c.name;
        EXPECT_EQ(done, c.finished) << c.name;
    }
}

TEST(tovak3a_objective_script, step_0_switches_toggles_off_and_waits_for_the_bytes_yielding_first) {
    tovak3a_machine m;
    m.trigger_from = {{1, 0}};
    m.killed_from = {{136, 0}, {138, 0}};
    // Byte 126 changes in the middle of the run. The script sees it in the same frame, which is
    // why cue 120 is expected in frame 3.
    m.each_frame = [&](int f) {
        if (f == 3) level_state_table.set(m.ctx, 126, 1);
    };
    m.slot().set_state(0);
    EXPECT_FALSE(m.run<tovak3a_objective_script>(m.slot()));
    // Trigger 1 holds from frame 0, yet the toggles go off in frame 1, because the script yields
    // once before it acts.
    EXPECT_EQ(m.to({toggle}), (calls_t{{toggle, 3, 0, 0, 1}, {toggle, 4, 0, 0, 1}, {toggle, 5, 0, 0, 1}}));
    EXPECT_EQ(m.to({cue}), (calls_t{{cue, 0, 120, 0, 3}}));
    // 133 and 134 have no kill marks here, so the script stays in step 3.
    EXPECT_EQ(m.slot().state(), 3);
}

TEST(tovak3a_objective_script, the_last_wait_asks_the_distance_only_once_1559_answers) {
    tovak3a_machine m;
    m.killed_from = all_killed;
    m.reply = [](s32 id, u32, int f) { return id == 1559 && f >= 4 ? 1u : 0u; };
    m.near = [&](s32, u32) { return m.frames >= 6 ? 1u : 0u; };
    m.slot().set_state(4);
    EXPECT_TRUE(m.run<tovak3a_objective_script>(m.slot()));
    const calls_t asked = m.to({near_test});
    // 1559 answers from frame 4 and the distance test passes in frame 6, so it is asked in frames
    // 4, 5 and 6. Asking from frame 0 would give seven calls.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked.front(), (timed_call{near_test, 1714, 2560000, 0, 4}));
    EXPECT_EQ(m.to({scene}), (calls_t{{scene, final_scene, 0, 0, 6}}));
    EXPECT_EQ(m.slot().state(), 5);
}

TEST(tovak3a_scripts, delivered_trigger_two_point_and_switch) {
    {
        tovak3a_machine m;
        m.delivered_from = {{1665, 2}, {1666, 3}};
        EXPECT_TRUE(m.run<tovak3a_carts_delivered_script>());
        EXPECT_EQ(m.to({scene, take}), (calls_t{{scene, at(0xbf4c), 0, 0, 3}, {take, 164, 0, 0, 3}}));
        // This is the byte that the objective script's cases above start with to stand for
        // delivered goals.
        EXPECT_EQ(level_state_table(m.ctx, 127), 1);
        // 1666 is asked only in the frames where 1665 holds.
        for (const timed_call& c : m.to({event_object_state_test::address}))
            if (c.a0 == 1666) { EXPECT_GE(c.frame, 2); }
    }
    {
        tovak3a_machine m;
        // Trigger 2 holds from frame 1 and the item is given in frame 2. It is taken back in frame
        // 4, as soon as 1755 carries its kill mark.
        m.trigger_from = {{2, 1}};
        m.killed_from = {{1755, 4}};
        EXPECT_TRUE(m.run<tovak3a_trigger_two_script>());
        EXPECT_EQ(m.to({give, scene, take}),
                  (calls_t{{give, 165, 0, 0, 2}, {scene, at(0xbe90), 0, 0, 2}, {take, 165, 0, 0, 4}}));
    }
    for (bool used_before : {false, true}) {
        tovak3a_machine m;
        const interact_point point(m.ctx, at(0x12048));
        point.set_flags(used_before ? interact_bits::used : 0);
        m.each_frame = [&](int f) {
            if (f == 3) point.set_flags(interact_bits::used);
        };
        EXPECT_TRUE(m.run<tovak3a_use_point_script>());
        // A point already used is released in frame 0; otherwise the script waits for the hook to
        // set the bit in frame 3. The point is placed in frame 0 either way.
        const int when = used_before ? 0 : 3;
        EXPECT_EQ(m.to({interact_point_place::address, interact_point_unregister::address, send}),
                  (calls_t{{interact_point_place::address, point.at, 1563, 48, 0},
                           {interact_point_unregister::address, point.at, 0, 0, when},
                           {send, 1563, 6, 0, when}}))
            << used_before;
    }
    {
        tovak3a_machine m;
        m.reply = [](s32 id, u32 message, int f) { return id == 1560 && message == 0 && f >= 2 ? 1u : 0u; };
        EXPECT_TRUE(m.run<tovak3a_switch_cutscene_script>());
        EXPECT_EQ(m.to({scene}), (calls_t{{scene, at(0xc3c8), 0, 0, 2}}));
    }
}

TEST(tovak3a_level_entry, opening_only_on_the_first_visit) {
    for (bool shown : {false, true}) {
        tovak3a_machine m;
        level_state_table.set(m.ctx, 125, shown ? 1 : 0);
        EXPECT_TRUE(m.run<tovak3a_level_entry>());
        calls_t expected = {{item_state_routine::address, 160, 0, 0, 0}};
        // The item and the opening scene belong to the first visit alone; the item_state_routine
        // call and the music request are made on both.
        if (!shown) expected.insert(expected.end(), {{give, 160, 0, 0, 0}, {scene, at(0xbd10), 0, 0, 0}});
        EXPECT_EQ(m.to({item_state_routine::address, give, scene}), expected) << shown;
        EXPECT_EQ(game_flow(m.ctx).music_request(), 17);
        EXPECT_EQ(level_state_table(m.ctx, 125), 1);
    }
}

TEST(tovak3a_trio_killed_test, entity_marks_of_126_to_128) {
    constexpr u32 object_127 = 0x80150000, entity_127 = 0x80150400, entity_126 = 0x80150800, entity_128 = 0x80150c00;
    struct trio_case {
        const char* name;
        // Only bit 0x1 counts as killed: the 0x40 given to 127 in one case must still read as
        // alive.
        u32 marks[3];         // entity flags B of 126, 127, 128
        bool present_128;
        u32 answer;
        // The objects are asked in the order 126, 127, 128 and the first one alive ends the
        // search, so the count shows where it stopped.
        std::size_t lookups;
    };
    const trio_case cases[] = {
        {"all killed", {1, 1, 1}, true, 1, 3},
        {"126 alive: stops there", {0, 1, 1}, true, 0, 1},
        {"127 alive", {1, 0x40, 1}, true, 0, 2},
        {"128 has no entity", {1, 1, 1}, false, 0, 3},
    };
    for (const trio_case& c : cases) {
        tovak3a_machine m;
        m.objects = {{126, entity_126}, {127, object_127}};
        if (c.present_128) m.objects[128] = entity_128;
        // 127 is reached as a live object whose entity is a separate record, while the lookups of
        // 126 and 128 lead straight to an entity. Both routes are covered this way.
        m.live[127] = true;
        game_object(m.ctx, object_127).set_entity(entity_127);
        entity_record(m.ctx, entity_126).set_flags_b(c.marks[0]);
        entity_record(m.ctx, entity_127).set_flags_b(c.marks[1]);
        entity_record(m.ctx, entity_128).set_flags_b(c.marks[2]);
        // The word at 44 would make a missing entity look killed, so a read through address 0
        // would turn the expected 0 of the last case into 1.
        guest_write32(m.ctx, 44, 1);  // what an entity at 0 would show
        const u32 answer = call<tovak3a_trio_killed_test>(m.ctx);
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(m.to({lookup}).size(), c.lookups) << c.name;
        for (const timed_call& l : m.to({lookup})) EXPECT_EQ(l.a1, 4u) << c.name;
    }
}
