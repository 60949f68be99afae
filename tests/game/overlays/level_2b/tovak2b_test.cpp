// Level 2b's head hooks and event scripts against stand-in triggers, kill
// marks and objects; each frame is a stand-in task_yield.
#include <gtest/gtest.h>

#include <map>

#include "game/kernel/heap.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level1/level1_copies.h"
#include "game/overlays/level_2b/level_2b.h"
#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/records/game_flow_record.h"
#include "game/records/item_definition.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

constexpr u32 slot_at = 0x80140000;
// Thrown by the task_yield stub to get out of a script that is still waiting, since such a script
// would otherwise loop forever.
struct frames_over {};

// Runs event scripts against a timetable. Each map gives the first frame in which a trigger, a
// kill mark, an object state or an answer holds, and the frame count rises by one at each
// task_yield. The stubs look the maps up when they are called, so a test fills them after
// construction and before run.
struct level_machine : panel_machine {
    int frames = 0, frame_limit = 12;
    std::map<u32, int> trigger_from;
    std::map<s32, int> killed_from, gate_from;  // gate: object trigger 15
    std::map<std::pair<s32, u32>, int> answer_from;
    level_machine() : panel_machine("tovak2b", 0x233d4) {
        // An entry holds from its frame onward, and a key with no entry never holds. With {32, 1},
        // trigger 32 is false in frame 0 and true from frame 1.
        auto holds = [this](const auto& map, auto key) {
            auto it = map.find(key);
            return it != map.end() && frames >= it->second;
        };
        stub_at<task_yield>([this](guest_context&) {
            if (++frames >= frame_limit) throw frames_over{};
        });
        stub_at<event_condition_test>([=, this](guest_context& c) { c.v0() = holds(trigger_from, c.a0()); });
        stub_at<event_object_test>([=, this](guest_context& c) { c.v0() = holds(killed_from, (s32)c.a0()); });
        // Answers for state 15 alone; a script that asked about another state would get 0 and keep
        // waiting.
        stub_at<event_object_state_test>([=, this](guest_context& c) {
            c.v0() = c.a1() == 15 && holds(gate_from, (s32)c.a0());
        });
        // Answers are keyed by receiver and message together, so {125, 1} leaves other messages to
        // 125 answered with 0.
        reply = [=, this](s32 id, u32 message) { return (u32)holds(answer_from, std::pair{id, message}); };
        watch<message_cue_push, cutscene_start, level_toggle_store, reverb_depth_set, resource_set_load,
              resource_set_release, object_refresh, stream_stop, heap_free, item_query>();
    }
    level_event_slot slot() { return level_event_slot(ctx, slot_at); }
    // True means the script returned by itself, false that it was still waiting at the frame
    // limit.
    template <class Script, class... A>
    bool run(A... a) {
        // The exception leaves the guest calls without their normal returns, so the call depth and
        // guest stack pointer are saved here and put back by hand. Otherwise later calls on the
        // same machine would start from a shifted stack.
        const u32 depth = shadow_depth, sp = ctx.sp();
        try {
            call<Script>(ctx, a...);
        } catch (const frames_over&) {
            shadow_depth = depth;
            ctx.sp() = sp;
            return false;
        }
        return true;
    }
};

constexpr u32 cue = message_cue_push::address, start = cutscene_start::address, give = item_acquire::address;

}  // namespace

TEST(tovak2b_hooks, resource_sets_by_area_word) {
    for (s32 area : {0, 1, 2, -1}) {
        level_machine m;
        game_progress(m.ctx).set_start_area(area);
        // The other area word gets a different value so that mixing up the two would fail. Load
        // goes by the start area: 0 and 1 pick different sets. Release goes by the current area:
        // it acts in the case where that is 0.
        game_progress(m.ctx).set_area(area == 2 ? 0 : 2);
        call<tovak2b_resources_load>(m.ctx);
        call<tovak2b_resources_release>(m.ctx);
        std::vector<call5> expect;
        if (area == 0 || area == 1) expect.push_back({resource_set_load::address, image + (area ? 0x16658u : 0x15cacu), 0, 0, 0});
        if (area == 2) expect.push_back({resource_set_release::address, image + 0x15cac, 0, 0, 0});
        EXPECT_EQ(m.to({resource_set_load::address, resource_set_release::address}), expect) << area;
    }
}

TEST(tovak2b_hooks, first_visit_writes_once_and_the_small_hooks) {
    level_machine m;
    call<tovak2b_first_visit_flags>(m.ctx);
    // Bit 7 plus the bits of all three panel switches, so the panel begins with every switch on.
    EXPECT_EQ(level_state_table(m.ctx, 121), 0x87);
    for (u32 k = 122; k < 125; ++k) EXPECT_EQ(level_state_table(m.ctx, k), 1) << k;
    // Second visit: other code changed the bytes; they stay.
    level_state_table.set(m.ctx, 121, 0x82), level_state_table.set(m.ctx, 123, 3);
    call<tovak2b_first_visit_flags>(m.ctx);
    EXPECT_EQ(level_state_table(m.ctx, 121), 0x82);
    EXPECT_EQ(level_state_table(m.ctx, 123), 3);

    call<level_refresh_hook>(m.ctx);
    EXPECT_EQ(m.to({object_refresh::address}), (std::vector<call5>{{object_refresh::address, 41, 0, 0, 0}}));
    call<level_music_hook>(m.ctx);
    EXPECT_EQ(game_flow(m.ctx).music_request(), 12);
    // Runs after the music hook left 12 in the request, which shows that the level start
    // overwrites it with 10.
    call<tovak2b_level_start>(m.ctx);
    EXPECT_EQ(game_flow(m.ctx).music_request(), 10);
    EXPECT_EQ(m.to({cue}), (std::vector<call5>{{cue, 0, 112, 0, 0}}));
    // All three pointers are made nonzero so that each buffer needs a free.
    for (u32 i = 0; i < 3; ++i) guest_write32(m.ctx, image + level_buffers_in_tovak2b.pointer(i), 0x80170000 + 0x100 * i);
    call<level_buffers_free_hook_tovak2b>(m.ctx);
    EXPECT_EQ(m.to({heap_free::address}).size(), 3u);
    call<tovak2b_stream_stop>(m.ctx);
    EXPECT_EQ(m.to({stream_stop::address}), (std::vector<call5>{{stream_stop::address, 0, 0, 0, 0}}));
}

TEST(tovak2b_hooks, item_29_is_marked_only_when_available_and_2d_sets_flag_127) {
    // An answer of -1 is nonzero but must not mark the item, so the hook has to compare with 1.
    // When it does mark, bit 2 is added to the flags already there: 0x10 becomes 0x14.
    for (s32 answer : {1, 0, -1}) {
        level_machine m;
        stub_at<item_query>((u32)answer);
        item_states(m.ctx, 29).set_flags(0x10);
        call<tovak2b_item29_mark>(m.ctx);
        EXPECT_EQ(item_states(m.ctx, 29).flags(), answer == 1 ? 0x14 : 0x10) << answer;
    }
    level_machine m;
    // The value 2 is both returned and stored in byte 127. The countdown's expiry test starts from
    // this same value.
    EXPECT_EQ(call<game_flag_127_set_tovak2d>(m.ctx), 2u);
    EXPECT_EQ(level_state_table(m.ctx, 127), 2);
}

TEST(tovak2b_pair_answer_script, either_answer_sends_the_pair_both_killed_ends_silently) {
    struct pair_case {
        const char* name;
        std::map<std::pair<s32, u32>, int> answers;
        std::map<s32, int> killed;
        bool done;
        std::vector<call5> sent;  // besides the questions
    };
    // One kill alone does not end the script: with 131 dead, an answer from 125 in frame 2 still
    // sends the pair. When both are dead, from frame 3 in the third case, it ends without sending.
    // In the last case neither happens, so the run stops at the frame limit.
    const pair_case cases[] = {
        {"125 answers while 131 is killed", {{{125, 1}, 2}}, {{131, 0}}, true, {{send, 132, 0, 0, 0}, {send, 141, 0, 0, 0}}},
        {"131 answers", {{{131, 1}, 0}}, {}, true, {{send, 132, 0, 0, 0}, {send, 141, 0, 0, 0}}},
        {"both killed", {}, {{125, 1}, {131, 3}}, true, {}},
        {"only one killed", {}, {{125, 0}}, false, {}},
    };
    for (const pair_case& c : cases) {
        level_machine m;
        m.answer_from = c.answers, m.killed_from = c.killed;
        EXPECT_EQ(m.run<tovak2b_pair_answer_script>(), c.done) << c.name;
        std::vector<call5> sent;
        // Message 1 is the question, repeated while the script waits; dropping it leaves just the
        // sends that result from an answer.
        for (const call5& s : m.to({send}))
            if (s.a1 == 0) sent.push_back(s);
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

TEST(tovak2b_objective_script, runs_the_chain_and_resumes_at_its_step) {
    {
    level_machine m;
    m.frame_limit = 40;
    // The first frames are staggered, so the script has to wait several times in one run: trigger
    // 32 in frame 1, kills from frame 2 to 6, an answer from 41 in frame 7, trigger 33 in frame 9
    // and an answer from 167 in frame 10.
    m.trigger_from = {{32, 1}, {33, 9}};
    m.killed_from = {{149, 2}, {151, 3}, {154, 3}, {163, 5}, {1168, 6}};
    m.answer_from = {{{41, 1}, 7}, {{167, 1}, 10}};
    m.slot().set_state(0);
    EXPECT_TRUE(m.run<tovak2b_objective_script>(m.slot()));
    std::vector<call5> sent;
    for (s32 id : {176, 183, 190, 197, 204, 205, 212, 219}) sent.push_back({send, (u32)id, 0, 0, 0});
    sent.push_back({send, 815, 3, 0, 0});
    for (auto [id, msg] : std::vector<std::pair<u32, u32>>{{41, 2}, {163, 0}, {807, 2}, {808, 2}, {809, 2}, {810, 2}})
        sent.push_back({send, id, msg, 0, 0});
    std::vector<call5> out;
    // Questions to 41 and 167 carry message 1 and their number depends on how long the script
    // waits, so they are left out of the comparison.
    for (const call5& s : m.to({send}))
        if (s.a1 != 1) out.push_back(s);
    EXPECT_EQ(out, sent);
    EXPECT_EQ(m.to({level_toggle_store::address}),
              (std::vector<call5>{{level_toggle_store::address, 0, 1, 0, 0}, {level_toggle_store::address, 1, 1, 0, 0}}));
    EXPECT_EQ(m.to({cue, start, give, take}),
              (std::vector<call5>{{start, image + 0x15694, 0, 0, 0}, {cue, 0, 114, 0, 0}, {give, 155, 0, 0, 0},
                                  {cue, 0, 115, 0, 0}, {take, 155, 0, 0, 0}}));
    EXPECT_EQ(m.to({reverb_depth_set::address}), (std::vector<call5>{{reverb_depth_set::address, 32, 0, 0, 0}}));
    EXPECT_EQ(game_flow(m.ctx).music_request(), (s16)0x800b);
    EXPECT_EQ(m.slot().state(), 5);
    // The script ends in frame 10, the first in which 167 answers, so no frame is spent after the
    // last condition is met.
    EXPECT_EQ(m.frames, 10);
    }

    // Restored at state 3: cue 115 in the first frame trigger 33 holds, then 167 polled in it.
    {
    level_machine r;
    r.trigger_from = {{33, 2}};
    // Entering at state 3 must not replay the earlier steps: neither cue 114 nor the opening sends
    // may appear. Object 167 never answers here, so the script stays in state 4 until the frame
    // limit.
    r.slot().set_state(3);
    EXPECT_FALSE(r.run<tovak2b_objective_script>(r.slot()));
    EXPECT_EQ(r.to({cue}), (std::vector<call5>{{cue, 0, 115, 0, 0}}));
    EXPECT_EQ(r.to({send}).front(), (call5{send, 167, 1, 0, 0}));
    EXPECT_EQ(r.slot().state(), 4);
    }
    // 5 is the state the full run ends in and 9 lies past it. Both must return at once without a
    // single recorded call.
    for (u16 s : {5, 9}) {
        level_machine e;
        e.slot().set_state(s);
        EXPECT_TRUE(e.run<tovak2b_objective_script>(e.slot()));
        EXPECT_TRUE(e.calls.empty());
    }
}

TEST(tovak2b_trigger_fifty_script, latch_gate_items_and_final_cutscene) {
    struct fifty_case {
        const char* name;
        u16 from;
        std::map<u32, int> triggers;
        int gate, byte_125;  // first frames; -1 never
        std::vector<call5> calls;
        u16 state;
        bool done;
    };
    const call5 early{scene, image + 0x15994, 0, 0, 0}, late{scene, image + 0x15c3c, 0, 0, 0};
    const call5 gate_2{send, 2750, 2, 0, 0}, master_1{send, 2324, 1, 0, 0}, took{take, 154, 0, 0, 0},
        gave{give, 156, 0, 0, 0}, cue_118{cue, 0, 118, 0, 0};
    // In the second case everything holds in frame 0, and the gate wins over trigger 50, so the
    // early cutscene is skipped. Starting at state 1 sends the two gate messages again before byte
    // 125 is looked at. State 2 waits for trigger 50 and plays the late cutscene, after which the
    // script returns with the state still at 2.
    const fifty_case cases[] = {
        {"trigger 50 once, then the gate", 0, {{50, 1}}, 4, -1, {early, cue_118, gate_2, master_1}, 1, false},
        {"gate met at once: no cutscene", 0, {{50, 0}}, 0, 0, {gate_2, master_1, took, gave, late}, 2, true},
        {"byte 125 already set", 1, {}, -1, 0, {gate_2, master_1, took, gave}, 2, false},
        {"byte 125 set later", 1, {}, -1, 3, {gate_2, master_1, took, gave}, 2, false},
        {"restored at 2", 2, {{50, 2}}, -1, -1, {late}, 2, true},
        {"past the last state", 3, {{50, 0}}, 0, 0, {}, 3, true},
    };
    for (const fifty_case& c : cases) {
        level_machine m;
        m.trigger_from = c.triggers;
        // Without an entry the gate never holds, which is what -1 stands for.
        if (c.gate >= 0) m.gate_from = {{2750, c.gate}};
        m.slot().set_state(c.from);
        if (c.byte_125 == 0) level_state_table.set(m.ctx, 125, 1);
        // Sets byte 125 in the middle of the run, as other code would between frames. This
        // replaces the fixture's yield stub, so it has to count frames and throw at the limit
        // itself, or the script waiting in state 2 would never be left.
        if (c.byte_125 > 0)
            stub_at<task_yield>([&m, &c](guest_context&) {
                if (++m.frames >= c.byte_125) level_state_table.set(m.ctx, 125, 1);
                if (m.frames >= m.frame_limit) throw frames_over{};
            });
        EXPECT_EQ(m.run<tovak2b_trigger_fifty_script>(m.slot()), c.done) << c.name;
        EXPECT_EQ(m.to({scene, send, take, give, cue}), c.calls) << c.name;
        EXPECT_EQ(m.slot().state(), c.state) << c.name;
    }
}
