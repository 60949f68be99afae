// Level 2a's four event scripts and the two small scripts of its image, run
// step by step against stand-in triggers, kill marks and objects.
#include <gtest/gtest.h>

#include "game/records/escort_route_entry.h"
#include "game/records/game_flow_record.h"
#include "tests/game/overlays/level_2a/level_2a_fixture.h"

using namespace level_2a_test;

namespace {

constexpr u32 escort_a_at = 0x80150000, escort_b_at = 0x80150400, escort_b_entity = 0x80150800;
// The tables adjoin: 21 entries of 8 bytes are 0xa8, and 0x14b40 + 0xa8 = 0x14be8. An entry
// written past the end of the first would land in the second.
constexpr u32 route_a = 0x14b40, route_b = 0x14be8, entries = 21;
constexpr u32 take = item_remove::address, failed = item_remove_failed::address;

escort_route_entry route_entry(guest_context& ctx, u32 table, u32 k) {
    return escort_route_entry(ctx, at(table) + escort_route_entry::record_size * k);
}

// Starts with both escorts live and both route tables in a known state. Twenty frames are enough
// for the short waits of the cases; a script still waiting then is left, and its run returns
// false.
struct script_machine : tovak2a_machine {
    script_machine() {
        frame_limit = 20;
        objects[53] = {escort_a_at, 1};
        objects[54] = {escort_b_at, 1};
        // Both route tables: marks 7, targets by entry.
        for (u32 table : {route_a, route_b})
            for (u32 k = 0; k < entries; ++k) {
                const escort_route_entry e = route_entry(ctx, table, k);
                // Opening a route writes marks of 0 and -1, so 7 shows an entry it did not touch.
                // Targets differ by entry, so a copied one can be traced to its source.
                e.set_target(0x1000 + k), e.set_target_extra((u16)(0x100 + k)), e.set_mark(7);
            }
    }
    // The route the table is open to: the entry before the first mark -1 (0 when untouched).
    u32 route_open_to(u32 table) {
        for (u32 k = 1; k < entries; ++k)
            if (route_entry(ctx, table, k).mark() == -1) return k - 1;
        return 0;
    }
    std::vector<timed_call> key_calls() const { return to({cue, scene, restart, take, failed}); }
};

// One run of an escort script from a given state. The maps give the first frame in which a
// condition holds, and the last number of an expected call is the frame it was made in. Finished
// false means that the script was still waiting at the frame limit, normally in the step named by
// state.
struct step_case {
    const char* name;
    u16 from;
    std::map<u32, int> triggers;
    std::map<s32, int> killed, lost, arrived;
    std::vector<timed_call> calls;  // cues, scenes, restarts, item removals
    u32 route;                      // the route the escort's table is open to afterwards (0 untouched)
    u16 state;
    bool finished;
};

// Runs each case on a machine of its own, since marks and calls left by one would show up in the
// next.
void run_cases(const std::vector<step_case>& cases, bool escort_b, u32 table) {
    for (const step_case& c : cases) {
        script_machine m;
        m.trigger_from = c.triggers, m.killed_from = c.killed, m.lost_from = c.lost, m.arrived_from = c.arrived;
        // Used by the countdown of escort A's step 1: a value of 3 runs out in frame 2, where the
        // case named 1 expects its cue.
        m.slot().set_value(3);
        const bool done = escort_b ? m.run<tovak2a_escort_b_script>(c.from) : m.run<tovak2a_escort_a_script>(c.from);
        EXPECT_EQ(m.key_calls(), c.calls) << c.name;
        EXPECT_EQ(m.route_open_to(table), c.route) << c.name;
        EXPECT_EQ(m.slot().state(), c.state) << c.name;
        EXPECT_EQ(done, c.finished) << c.name;
    }
}

const u32 script_a = at(0x14d94), script_b = at(0x14e20);
const u32 one_escort = at(0x13ad8), both_escorts = at(0x13c80);
// Kill marks that hold from the first frame, so that steps 8 and 10 wait for trigger 30 alone.
const std::map<s32, int> guards_dead = {{81, 0}, {51, 0}, {50, 0}};

}  // namespace

TEST(tovak2a_escort_a, each_step_and_both_failures) {
    // Takes the map by value, so the caller's map stays as it is; the comma expression sets the
    // entry and then returns the changed copy.
    auto with = [](std::map<s32, int> m, s32 id, int f) { return m[id] = f, m; };
    // Steps 0 to 8 are the way with escort A. A failure there leads to 9, which waits for escort B
    // to arrive; 10 then ends with one escort, and 11 is the failure of both, with cue 111 and the
    // failed removal of item 153. All endings leave state 12. Escort B's fate does not stop the
    // way of A: it lets step 7 go on and makes step 8 choose the scene for one. An unlisted state
    // such as 40 ends at once and is kept.
    const std::vector<step_case> cases = {
        {"0", 0, {{14, 2}}, {}, {}, {}, {{cue, 9, 95, 0, 2}, {restart, escort_a_at, script_a, 0, 2}}, 3, 1, false},
        {"0 lost", 0, {}, {}, {{53, 2}}, {}, {}, 0, 9, false},
        {"1", 1, {}, {}, {}, {}, {{cue, 9, 96, 0, 2}}, 0, 2, false},
        {"1 killed", 1, {}, {{53, 1}}, {}, {}, {}, 0, 9, false},
        {"2", 2, {{9, 2}}, {}, {}, {}, {{cue, 9, 100, 0, 2}, {restart, escort_a_at, script_a, 0, 2}}, 5, 3, false},
        {"2 killed", 2, {{9, 4}}, {{53, 2}}, {}, {}, {}, 0, 9, false},
        // From step 3 on only a kill fails escort A.
        {"3 lost", 3, {{10, 2}}, {}, {{53, 0}}, {}, {{restart, escort_a_at, script_a, 0, 2}}, 8, 4, false},
        {"4", 4, {{11, 2}}, {}, {}, {}, {{restart, escort_a_at, script_a, 0, 2}}, 14, 5, false},
        {"5", 5, {{12, 2}}, {}, {}, {}, {{restart, escort_a_at, script_a, 0, 2}}, 18, 6, false},
        {"5 killed", 5, {}, {{53, 3}}, {}, {}, {}, 0, 9, false},
        {"6", 6, {}, {}, {}, {{53, 2}}, {}, 0, 7, false},
        {"7 arrived", 7, {}, {}, {}, {{54, 2}}, {}, 0, 8, false},
        {"7 escort B killed", 7, {}, {{54, 2}}, {}, {}, {}, 0, 8, false},
        {"8 both", 8, {{30, 2}}, guards_dead, {}, {}, {{scene, both_escorts, 0, 0, 2}, {take, 153, 0, 0, 2}}, 0, 12, true},
        {"8 escort B lost", 8, {{30, 2}}, guards_dead, {{54, 0}}, {},
         {{scene, one_escort, 0, 0, 2}, {take, 153, 0, 0, 2}}, 0, 12, true},
        {"8 lost at trigger 30", 8, {}, guards_dead, {{53, 2}}, {}, {}, 0, 9, false},
        {"9", 9, {}, {}, {}, {{54, 2}}, {}, 0, 10, false},
        {"9 failure B", 9, {}, {}, {{54, 2}}, {}, {{cue, 0, 111, 0, 2}, {failed, 153, 0, 0, 2}}, 0, 12, true},
        {"10", 10, {{30, 2}}, guards_dead, {}, {}, {{scene, one_escort, 0, 0, 2}, {take, 153, 0, 0, 2}}, 0, 12, true},
        // Lost counts only in the trigger-30 wait, killed in all four.
        {"10 lost", 10, {}, guards_dead, {{54, 0}}, {}, {{cue, 0, 111, 0, 0}, {failed, 153, 0, 0, 0}}, 0, 12, true},
        {"10 killed", 10, {{30, 0}}, with({{81, 0}}, 54, 3), {}, {}, {{cue, 0, 111, 0, 3}, {failed, 153, 0, 0, 3}}, 0, 12, true},
        {"11", 11, {}, {}, {}, {}, {{cue, 0, 111, 0, 0}, {failed, 153, 0, 0, 0}}, 0, 12, true},
        {"12", 12, {{14, 0}}, {}, {}, {}, {}, 0, 12, true},
        {"40", 40, {{14, 0}}, {}, {}, {}, {}, 0, 40, true},
    };
    run_cases(cases, false, route_a);
}

TEST(tovak2a_escort_a, countdown_ends_in_the_240th_frame_of_step_1) {
    script_machine m;
    // The default limit of 20 frames would leave the script in the middle of the countdown.
    m.frame_limit = 400;
    m.trigger_from = {{14, 0}};
    EXPECT_FALSE(m.run<tovak2a_escort_a_script>(0));
    // Step 0 ends in frame 0 and the countdown already uses that frame, so its 240 frames are 0 to
    // 239 and the second cue falls in 239, not 240.
    EXPECT_EQ(m.to({cue}), (std::vector<timed_call>{{cue, 9, 95, 0, 0}, {cue, 9, 96, 0, 239}}));
    EXPECT_EQ((s32)m.slot().value(), 0);
    EXPECT_EQ(m.slot().state(), 2);
}

TEST(tovak2a_escort_a, a_resumed_script_repeats_nothing_of_its_earlier_steps) {
    script_machine m;
    // Triggers 14 and 9 belong to steps 0 and 2 and hold from the start. A script that ran through
    // its earlier steps again would repeat their cues and open routes 3 and 5 before route 8.
    m.trigger_from = {{14, 0}, {9, 0}, {10, 2}};
    EXPECT_FALSE(m.run<tovak2a_escort_a_script>(3));
    EXPECT_EQ(m.key_calls(), (std::vector<timed_call>{{restart, escort_a_at, script_a, 0, 2}}));
    EXPECT_EQ(m.route_open_to(route_a), 8u);
    EXPECT_EQ(m.slot().state(), 4);
}

TEST(tovak2a_escort_a, killed_in_step_8_waits_again_for_escort_b_then_ends_with_one) {
    script_machine m;
    m.trigger_from = {{30, 0}};
    // Escort A dies in frame 2, while step 8 still waits for 51, which is killed in frame 4. The
    // script goes to step 9 until escort B arrives in frame 5. By then all conditions of step 10
    // hold, so the scene for one escort starts in that same frame.
    m.killed_from = {{81, 0}, {51, 4}, {50, 0}, {53, 2}};
    m.arrived_from = {{54, 5}};
    EXPECT_TRUE(m.run<tovak2a_escort_a_script>(8));
    EXPECT_EQ(m.key_calls(), (std::vector<timed_call>{{scene, one_escort, 0, 0, 5}, {take, 153, 0, 0, 5}}));
    EXPECT_EQ(m.slot().state(), 12);
}

TEST(tovak2a_escort_a, an_escort_that_is_not_live_keeps_its_route_but_the_state_advances) {
    script_machine m;
    m.objects[53] = {0x80150c00, 0};  // only its entity record
    m.trigger_from = {{9, 1}};
    EXPECT_FALSE(m.run<tovak2a_escort_a_script>(2));
    EXPECT_EQ(m.key_calls(), (std::vector<timed_call>{{cue, 9, 100, 0, 1}}));
    // Flag 2 asks for live objects alone, so an entity record is answered with 0 and no kind word
    // is needed. Without an object there is neither a route nor a restart, but the cue and the
    // step to state 3 do not depend on it.
    EXPECT_EQ(m.to({lookup}), (std::vector<timed_call>{{lookup, 53, 2, 0, 1}}));
    EXPECT_EQ(m.route_open_to(route_a), 0u);
    EXPECT_EQ(m.slot().state(), 3);
}

TEST(tovak2a_escort_b, each_step_and_ending_e) {
    // Success and failure both end in state 5, and failing makes no call of its own; escort A's
    // script is the one that reports the loss. In step 2, cue 98 depends on escort A: it is left
    // out when A is killed but not lost, and played when both marks hold or neither does.
    const std::vector<step_case> cases = {
        {"0", 0, {{14, 2}}, {}, {}, {}, {{restart, escort_b_at, script_b, 0, 2}}, 3, 1, false},
        {"0 killed", 0, {}, {{54, 2}}, {}, {}, {}, 0, 5, true},
        // Step 0 fails only on a kill; step 1 then fails on the loss at once.
        {"0 lost", 0, {{14, 3}}, {}, {{54, 0}}, {}, {{restart, escort_b_at, script_b, 0, 3}}, 3, 5, true},
        {"1", 1, {{9, 2}}, {}, {}, {}, {{cue, 9, 108, 0, 2}, {restart, escort_b_at, script_b, 0, 2}}, 6, 2, false},
        {"1 lost", 1, {}, {}, {{54, 2}}, {}, {}, 0, 5, true},
        {"2", 2, {{10, 2}}, {}, {}, {}, {{cue, 9, 107, 0, 2}, {cue, 9, 98, 0, 2}, {restart, escort_b_at, script_b, 0, 2}},
         10, 3, false},
        {"2 escort A killed", 2, {{10, 2}}, {{53, 0}}, {}, {}, {{cue, 9, 107, 0, 2}, {restart, escort_b_at, script_b, 0, 2}},
         10, 3, false},
        {"2 escort A killed and lost", 2, {{10, 2}}, {{53, 0}}, {{53, 0}}, {},
         {{cue, 9, 107, 0, 2}, {cue, 9, 98, 0, 2}, {restart, escort_b_at, script_b, 0, 2}}, 10, 3, false},
        {"3", 3, {{11, 2}}, {}, {}, {}, {{restart, escort_b_at, script_b, 0, 2}}, 14, 4, false},
        {"4", 4, {{12, 2}}, {}, {}, {}, {{restart, escort_b_at, script_b, 0, 2}}, 18, 5, true},
        {"4 killed", 4, {{12, 3}}, {{54, 2}}, {}, {}, {}, 0, 5, true},
        {"5", 5, {{12, 0}}, {}, {}, {}, {}, 0, 5, true},
        {"9", 9, {{12, 0}}, {}, {}, {}, {}, 0, 9, true},
    };
    run_cases(cases, true, route_b);
}

TEST(tovak2a_escort_b, an_entity_record_gets_its_route_without_a_restart) {
    for (u32 kind : {0u, 2u}) {
        script_machine m;
        // Unlike escort A's script, this one accepts an entity record: its route is opened, and
        // just the restart is left out because there is no live object to run it. With nothing
        // found the table stays untouched. The state moves to 1 both times.
        m.objects[54] = kind == 0 ? found{escort_b_entity, 0} : found{0, 0};
        m.trigger_from = {{14, 0}};
        EXPECT_FALSE(m.run<tovak2a_escort_b_script>(0)) << kind;
        EXPECT_TRUE(m.key_calls().empty()) << kind;
        EXPECT_EQ(m.route_open_to(route_b), kind == 0 ? 3u : 0u) << kind;
        const std::vector<timed_call> lookups = m.to({lookup});
        ASSERT_EQ(lookups.size(), 1u) << kind;
        EXPECT_EQ(lookups[0].a0, 54u) << kind;
        EXPECT_EQ(lookups[0].a1, 0u) << kind;
        EXPECT_NE(lookups[0].a2, 0u) << "a kind word is handed over";
        EXPECT_EQ(m.slot().state(), 1) << kind;
    }
}

TEST(escort_route, opening_writes_the_marks_downwards_and_copies_the_next_target) {
    fresh_machine m;
    constexpr u32 table = 0x80120000;
    for (u32 k = 0; k < 6; ++k) {
        const escort_route_entry e(m.ctx, table + 8 * k);
        e.set_target(0xa0 + k), e.set_target_extra((u16)(0xb0 + k)), e.set_mark(5);
    }
    // A guard word right after the six entries of 8 bytes, to show a write beyond the table.
    guest_write32(m.ctx, table + 48, 0x12345678);  // past the table
    // Route 3 clears marks 1 to 3, puts -1 on entry 4 and copies the target of entry 5 into entry
    // 0. Marks 0 and 5 keep their 5.
    escort_route_open(m.ctx, table, 6, 3);
    const s16 marks[6] = {5, 0, 0, 0, -1, 5};
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(escort_route_entry(m.ctx, table + 8 * k).mark(), marks[k]) << k;
    EXPECT_EQ(escort_route_entry(m.ctx, table).target(), 0xa5u);
    EXPECT_EQ(escort_route_entry(m.ctx, table).target_extra(), 0xb5);
    // A route whose next target lies past the table changes nothing.
    escort_route_open(m.ctx, table, 6, 4);
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(escort_route_entry(m.ctx, table + 8 * k).mark(), marks[k]) << k;
    EXPECT_EQ(guest_read32(m.ctx, table + 48), 0x12345678u);
}

TEST(tovak2a_alarm, wakes_the_alarm_objects_and_retires_2171_unless_it_is_killed) {
    // Objects 2088 and 2161 get their messages in both runs. A kill mark on 2171 leaves out its
    // own retirement and also the message to 2159, while music request 9 is still made.
    for (bool dead : {false, true}) {
        script_machine m;
        m.trigger_from = {{36, 3}};
        if (dead) m.killed_from = {{2171, 0}};
        game_flow(m.ctx).set_music_request(-1);
        // Starting from 7 shows that the alarm neither reads nor changes the slot's state: it
        // still waits for trigger 36 and runs to its end.
        EXPECT_TRUE(m.run<tovak2a_alarm_script>(7));
        std::vector<timed_call> expected = {{send, 2088, 2, 0, 3}, {send, 2161, 0, 0, 3}};
        if (!dead) expected.insert(expected.end(), {{send, 2159, 1, 0, 3}, {entity_cond_prepare::address, 2171, 0, 0, 3}});
        EXPECT_EQ(m.to({send, entity_cond_prepare::address}), expected) << dead;
        EXPECT_EQ(game_flow(m.ctx).music_request(), 9) << dead;
        EXPECT_EQ(m.slot().state(), 7) << "the alarm keeps no state";
    }
}

TEST(tovak2a_finale, runs_from_each_state) {
    struct finale_case {
        const char* name;
        u16 from;
        std::map<s32, int> killed;
        int accepts_from;  // object 2088 answers message 1 from this frame
        std::vector<timed_call> calls;
        u16 state;
        bool finished;
    };
    const std::map<s32, int> all = {{2146, 0}, {2147, 0}, {2148, 0}, {2161, 0}};
    const u32 finale = at(0x13d8c), toggle = event_state_set::address;
    // State 2 plays cue 113 on entry and then needs all four kill marks and a yes from object
    // 2088, so a refusal just delays the scene until it accepts. State 3 does the same wait
    // without the cue, and state 4 ends at once. The run from 0 ends in state 2, the later scene
    // in state 4.
    const finale_case cases[] = {
        {"0", 0, all, 4, {{toggle, 0, 0, 0, 2}, {scene, finale, 0, 0, 4}}, 2, true},
        {"2 refused", 2, all, 3, {{cue, 9, 113, 0, 0}, {scene, finale, 0, 0, 3}}, 4, true},
        {"2 not all killed", 2, {{2146, 0}, {2147, 5}, {2148, 0}, {2161, 0}}, 0, {{cue, 9, 113, 0, 0}, {scene, finale, 0, 0, 5}},
         4, true},
        {"3 waits", 3, {{2146, 0}}, 0, {}, 3, false},
        {"4", 4, all, 0, {}, 4, true},
    };
    for (const finale_case& c : cases) {
        script_machine m;
        m.trigger_from = {{31, 2}};
        m.killed_from = c.killed;
        const int accepts = c.accepts_from;
        // Object 2274 accepts any message from frame 4, while 2088 accepts message 1 alone, from
        // the frame of the case.
        m.reply = [accepts](s32 id, u32 message, int f) -> u32 {
            if (id == 2274) return f >= 4 ? 1 : 0;
            return id == 2088 && message == 1 && f >= accepts ? 1 : 0;
        };
        EXPECT_EQ(m.run<tovak2a_finale_script>(c.from), c.finished) << c.name;
        EXPECT_EQ(m.to({toggle, cue, scene}), c.calls) << c.name;
        EXPECT_EQ(m.slot().state(), c.state) << c.name;
    }
}

TEST(tovak2a_finale, state_2_asks_object_2088_only_when_all_four_are_killed) {
    script_machine m;
    // The last kill mark comes in frame 1. As 2088 would accept at once, a question asked in frame
    // 0 would end the script a frame early; the single send in frame 1 rules that out.
    m.killed_from = {{2146, 0}, {2147, 1}, {2148, 0}, {2161, 0}};
    m.reply = [](s32 id, u32, int) { return id == 2088 ? 1u : 0u; };
    EXPECT_TRUE(m.run<tovak2a_finale_script>(2));
    const std::vector<timed_call> sends = m.to({send});
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0], (timed_call{send, 2088, 1, 0, 1}));
}

TEST(small_scripts, trigger_message_script_from_each_state) {
    struct trigger_case {
        u16 from;
        std::vector<timed_call> sends;
    };
    // Trigger 55 sends to object 44 and trigger 56 to object 52, one step each. A start in state 1
    // leaves out the first, and from 2 upwards nothing is sent and the state is kept, as 9 shows.
    const trigger_case cases[] = {
        {0, {{send, 44, 0, 0, 1}, {send, 52, 0, 0, 3}}},
        {1, {{send, 52, 0, 0, 3}}},
        {2, {}},
        {9, {}},
    };
    for (const trigger_case& c : cases) {
        script_machine m;
        m.trigger_from = {{55, 1}, {56, 3}};
        EXPECT_TRUE(m.run<trigger_message_script>(c.from)) << c.from;
        EXPECT_EQ(m.to({send}), c.sends) << c.from;
        EXPECT_EQ(m.slot().state(), c.from < 2 ? 2 : c.from) << c.from;
    }
}

TEST(small_scripts, message_retry_script_asks_every_frame_without_a_time_out) {
    // With 5 the question is asked in frames 0 to 5, six sends, and the stream request follows in
    // the accepting frame. With 1000 it is still refused at the limit: 50 frames give 50 sends, no
    // request and an unfinished script.
    for (int accepts : {5, 1000}) {
        script_machine m;
        m.frame_limit = 50;
        m.reply = [accepts](s32 id, u32 message, int f) { return id == 2088 && message == 1 && f >= accepts ? 1u : 0u; };
        const bool done = m.run<message_retry_script>(0);
        EXPECT_EQ(done, accepts == 5);
        EXPECT_EQ(m.to({send}).size(), accepts == 5 ? 6u : 50u);
        EXPECT_EQ(m.to({stream_request::address}),
                  accepts == 5 ? (std::vector<timed_call>{{stream_request::address, 1, 1, 0, 5}}) : std::vector<timed_call>{});
    }
}
