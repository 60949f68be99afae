// Level 1's event scripts on a synthetic tovak1 image, against stand-in
// conditions, objects and items; each frame is a stand-in task_yield.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/overlays/keyframe_track/keyframe_track_decl.h"
#include "game/records/game_flow_record.h"
#include "game/records/interact_point.h"
#include "runtime/core/guest_entry.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

constexpr u32 image = level_image_machine::image;
constexpr u32 slot_at = 0x80150000;
u32 at(u32 offset) { return image + offset; }

// Equality is defaulted over the four fields, so comparing two vectors of these checks the order
// of the calls, their arguments and the frame each one happened in.
struct timed_call {
    u32 address, a0, a1;
    int frame;
    bool operator==(const timed_call&) const = default;
};

// Thrown by the frame stand-in to leave a script that never returns.
struct frames_over {};

// Runs one event script as a plain function call and turns time into a counter. The script's
// yields advance `frames`, the stubbed tests compare that counter with a threshold per key, and
// the stubbed actions append to `calls` with the current frame. A test sets the thresholds,
// `reply`, `query` and `each_frame`, calls `run`, then compares the calls, the slot state and the
// frame count. The stubs hold `this`, so a machine must stay at its address. `run` resets neither
// `frames` nor `calls`, so a second run carries on from the first.
struct script_machine : tovak1_machine {
    int frames = 0, frame_limit = 1000;
    std::function<void(int)> each_frame;
    std::map<u32, int> condition_from;  // condition -> first frame it holds (0 when not listed)
    std::map<s32, int> entity_from;     // entity test -> first frame it holds
    std::map<s32, int> busy_until;      // entity -> first frame it is no longer busy
    // Answers a message from its target and its second argument. The default of 1 lets a script
    // that waits for an answer go straight on.
    std::function<u32(s32, u32)> reply = [](s32, u32) { return 1u; };
    // Answers -1 for an item that is not held; the tests below return 1 for one that is.
    std::function<s32(u32)> query = [](u32) { return -1; };
    std::vector<timed_call> calls;

    script_machine() {
        // A key without an entry gets threshold 0 and so holds from the start. With {51, 2},
        // condition 51 fails on frames 0 and 1 and holds from frame 2. The busy test negates the
        // result, so an entity without an entry is not busy.
        auto holds = [this](const auto& map, auto key) {
            auto it = map.find(key);
            return frames >= (it == map.end() ? 0 : it->second);
        };
        stub_at<task_yield>([this](guest_context&) {
            // The count goes up before the limit is checked, so a limit of 96 gives `each_frame`
            // the values 1 to 95 and the 96th yield throws. `each_frame` runs inside the yield, so
            // what it sets for frame f is in place when the script resumes in frame f.
            if (++frames >= frame_limit) throw frames_over{};
            if (each_frame) each_frame(frames);
        });
        stub_at<event_condition_test>([=, this](guest_context& c) { c.v0() = holds(condition_from, c.a0()); });
        stub_at<event_object_test>([=, this](guest_context& c) { c.v0() = holds(entity_from, (s32)c.a0()); });
        stub_at<entity_busy_test>([=, this](guest_context& c) { c.v0() = !holds(busy_until, (s32)c.a0()); });
        stub_at<object_send_message>([this](guest_context& c) {
            // The message is recorded before the reply is worked out, so a message that is
            // answered with 0 also shows up in `calls`.
            record(object_send_message::address, c.a0(), c.a1());
            c.v0() = reply((s32)c.a0(), c.a1());
        });
        stub_at<item_query>([this](guest_context& c) { c.v0() = (u32)query(c.a0()); });
        // The cue number is in the second argument of this call. It is stored as a0 so that
        // `a0s(cue)` lists cue numbers.
        stub_at<message_cue_push>([this](guest_context& c) { record(message_cue_push::address, c.a1(), 0); });
        // The second argument is kept just for the two calls whose tests compare it. For the
        // others it is stored as 0, so that whatever the register holds at that moment cannot
        // upset a comparison.
        for (u32 a : {cutscene_start::address, item_acquire::address, item_remove::address, item_use::address,
                      help_hint_show::address, pickup_apply::address, interact_point_place::address,
                      interact_point_unregister::address, stream_request::address, entity_cond_start::address})
            stub_at(a, [this, a](guest_context& c) { record(a, c.a0(), a == item_use::address || a == interact_point_place::address ? c.a1() : 0); });
        // The synthetic image's words are not zero: the points start unused.
        for (u32 point : {0x30604u, 0x30634u}) interact_point(ctx, at(point)).set_flags(0);
        // Offset and entry count of each script's stage table. The loop below fills entry k with
        // the guest address of label k, which is what the script looks up for its stage. The wave
        // table takes 6 words from 0x16c and ends at 0x184, where the switch table starts, so a
        // wrong count would spill into the next table.
        const u32 tables[][2] = {{0x16c, 6}, {0x184, 5}, {0x19c, 6}};
        const u32* labels[] = {tovak1_wave_labels, tovak1_switch_labels, tovak1_track_labels};
        for (u32 t = 0; t < 3; ++t)
            for (u32 k = 0; k < tables[t][1]; ++k) guest_write32(ctx, at(tables[t][0] + 4 * k), at(labels[t][k]));
    }
    void record(u32 address, u32 a0, u32 a1) { calls.push_back({address, a0, a1, frames}); }
    level_event_slot slot() { return level_event_slot(ctx, slot_at); }

    // Runs the script from `counter`; false when it was still running at the frame limit.
    template <class Script>
    bool run(u16 counter) {
        // The state is written before the call because the script picks its starting stage from
        // the slot, as it would after a restored game.
        slot().set_state(counter);
        // Leaving by exception skips the normal returns of the guest calls, so the shadow depth
        // and guest stack pointer are saved here and put back in the handler. Otherwise later
        // calls on this machine would start from the depth at which the script was cut off.
        const u32 depth = shadow_depth, sp = ctx.sp();
        try {
            call<Script>(ctx, slot());
        } catch (const frames_over&) {
            shadow_depth = depth;
            ctx.sp() = sp;
            return false;
        }
        return true;
    }
    // Keeps the calls to one address in the order they were made, so `front` and `back` on the
    // result mean the earliest and the latest.
    std::vector<timed_call> to(u32 address) const {
        std::vector<timed_call> out;
        for (const timed_call& c : calls)
            if (c.address == address) out.push_back(c);
        return out;
    }
    std::vector<u32> a0s(u32 address) const {
        std::vector<u32> out;
        for (const timed_call& c : to(address)) out.push_back(c.a0);
        return out;
    }
};

const u32 send = object_send_message::address, cue = message_cue_push::address, scene = cutscene_start::address,
          give = item_acquire::address, take = item_remove::address;

}  // namespace

// On an untouched machine the conditions hold at frame 0, messages are answered with 1 and items
// with -1. Each row therefore shows what remains to be done from a given counter.
TEST(level1_scripts, each_script_runs_from_each_counter_when_its_tests_hold) {
    struct run_case {
        const char* name;
        // A pointer to one instance of the `run` template, so that a single table can drive
        // different scripts.
        bool (script_machine::*run)(u16);
        u16 counter;
        std::vector<timed_call> calls;  // without the frame
        u16 final_counter;
    };
    // The expected lists are built up from the later stage to the earlier one. Counter 1 gives the
    // three sends and the scene, counter 0 puts cue 85 in front of them, and counter 2 leaves the
    // scene alone.
    const std::vector<timed_call> hint_1 = {{send, 1472, 1, 0}, {send, 1474, 1, 0}, {send, 1673, 2, 0}};
    std::vector<timed_call> hint_0 = {{cue, 85, 0, 0}};
    hint_0.insert(hint_0.end(), hint_1.begin(), hint_1.end());
    hint_0.push_back({scene, at(0x22a2c), 0, 0});
    std::vector<timed_call> hint_1_on = hint_1;
    hint_1_on.push_back({scene, at(0x22a2c), 0, 0});
    // With no item held the script ends on the scene at 0x23688. The next test holds item 3 and
    // gets the one at 0x23910 instead.
    const std::vector<timed_call> wave_3 = {{send, 5275, 0, 0},
                                            {entity_cond_start::address, 4307, 0, 0},
                                            {entity_cond_start::address, 4308, 0, 0},
                                            {send, 4873, 0, 0},
                                            {send, 4155, 2, 0},
                                            {send, 5273, 0, 0},
                                            {send, 4194, 0, 0},
                                            {scene, at(0x23688), 0, 0},
                                            {take, 149, 0, 0}};
    const std::vector<timed_call> pair_1 = {{send, 13670, 2, 0}, {send, 12378, 2, 0}};
    std::vector<timed_call> pair_0 = {{send, 12938, 1, 0}, {send, 13217, 1, 0}};
    pair_0.insert(pair_0.end(), pair_1.begin(), pair_1.end());
    // Rows that start at their final counter with no calls check that a finished script does
    // nothing when run again. Wave 9 lies beyond the six table entries and must also come back
    // unchanged. The item swap row starts at 7 and ends at 7, which shows that this script leaves
    // the counter alone.
    const run_case cases[] = {
        {"hint 0", &script_machine::run<script_hint_wake_scene>, 0, hint_0, 3},
        {"hint 1", &script_machine::run<script_hint_wake_scene>, 1, hint_1_on, 3},
        {"hint 2", &script_machine::run<script_hint_wake_scene>, 2, {{scene, at(0x22a2c), 0, 0}}, 3},
        {"hint 3", &script_machine::run<script_hint_wake_scene>, 3, {}, 3},
        {"wave 3", &script_machine::run<script_wave_sequence>, 3, wave_3, 6},
        {"wave 6", &script_machine::run<script_wave_sequence>, 6, {}, 6},
        {"wave 9", &script_machine::run<script_wave_sequence>, 9, {}, 9},
        {"switch 5", &script_machine::run<script_switch_sequence>, 5, {}, 5},
        {"track 6", &script_machine::run<script_track_sequence>, 6, {}, 6},
        {"item swap", &script_machine::run<script_item_swap_scene>, 7, {{take, 145, 0, 0}, {give, 152, 0, 0}, {scene, at(0x24350), 0, 0}}, 7},
        {"release", &script_machine::run<script_release_scene>, 0,
         {{send, 8774, 1, 0}, {stream_request::address, 1, 0, 0}, {take, 152, 0, 0}, {scene, at(0x24954), 0, 0}}, 0},
        {"cond scene", &script_machine::run<script_cond_scene>, 0, {{scene, at(0x22b44), 0, 0}}, 0},
        {"cond cue 0", &script_machine::run<script_cond_cue>, 0, {{cue, 89, 0, 0}}, 1},
        {"cond cue 1", &script_machine::run<script_cond_cue>, 1, {}, 1},
        {"combine 2", &script_machine::run<script_combine_item_point>, 2, {}, 2},
        {"point 2", &script_machine::run<script_scene_point>, 2, {}, 2},
        {"pair 0", &script_machine::run<script_pair_wake>, 0, pair_0, 2},
        {"pair 1", &script_machine::run<script_pair_wake>, 1, pair_1, 2},
        {"pair 2", &script_machine::run<script_pair_wake>, 2, {}, 2},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.name);
        script_machine h;
        EXPECT_TRUE((h.*c.run)(c.counter));
        EXPECT_EQ(h.calls, c.calls);
        EXPECT_EQ(h.slot().state(), c.final_counter);
        // Zero yields: a test that already holds must not cost a frame. This is also why every
        // expected call above carries frame 0.
        EXPECT_EQ(h.frames, 0);
    }
}

TEST(level1_scripts, waits_cost_one_frame_per_failed_test_and_a_restored_stage_starts_over) {
    {
        script_machine h;
        // Thresholds are absolute frames, not delays. Condition 51 passes after two yields,
        // condition 3 after two more and condition 2 after one more, so the script ends at frame 5
        // and not at 2 + 4 + 5.
        h.condition_from = {{51, 2}, {3, 4}, {2, 5}};
        EXPECT_TRUE(h.run<script_hint_wake_scene>(0));
        EXPECT_EQ(h.to(cue), (std::vector<timed_call>{{cue, 85, 0, 2}}));
        EXPECT_EQ(h.to(send).front().frame, 4);
        EXPECT_EQ(h.to(scene), (std::vector<timed_call>{{scene, at(0x22a2c), 0, 5}}));
        EXPECT_EQ(h.frames, 5);
    }

    // The wave script restored at stage 3 waits on 5080 before its sends.
    script_machine w;
    w.entity_from = {{5080, 3}, {4297, 4}};
    // The last wait of this run: 4308 is busy through frame 5, so the scene starts at frame 6
    // although 4297 already passed at 4.
    w.busy_until = {{4308, 6}};
    w.query = [](u32 item) { return item == 3 ? 1 : -1; };
    EXPECT_TRUE(w.run<script_wave_sequence>(3));
    EXPECT_EQ(w.to(send).front(), (timed_call{send, 5275, 0, 3}));
    EXPECT_EQ(w.to(entity_cond_start::address).front().frame, 3);
    EXPECT_EQ(w.to(scene), (std::vector<timed_call>{{scene, at(0x23910), 0, 6}}));  // item 3 held
    EXPECT_EQ(w.frames, 6);
}

TEST(level1_scripts, the_wave_script_from_the_start) {
    script_machine h;
    h.condition_from = {{60, 1}, {64, 2}};
    EXPECT_TRUE(h.run<script_wave_sequence>(0));
    EXPECT_EQ(h.a0s(cue), (std::vector<u32>{92, 93, 94}));
    EXPECT_EQ(h.a0s(give), (std::vector<u32>{149}));
    EXPECT_EQ(h.a0s(send), (std::vector<u32>{4155, 5281, 5280, 5274, 5290, 5080, 5275, 4873, 4155, 5273, 4194}));
    // The sixth send is the one to 5080, and it has to wait for condition 64 at frame 2. The five
    // sends after it are the ones that a run from stage 3 makes.
    EXPECT_EQ(h.to(send)[5].frame, 2);
    EXPECT_EQ(h.slot().state(), 6);
}

TEST(level1_scripts, a_stage_word_that_is_no_label_runs_the_image_code_and_the_script_ends) {
    script_machine h;
    // Replaces the entry for stage 2, at 0x16c + 8 = 0x174, with an address that is not one of the
    // script's labels.
    guest_write32(h.ctx, at(0x16c + 4 * 2), at(0x5000));
    h.calls.clear();
    // The code at that address must be entered once with the slot in a0, and the script must
    // return afterwards without running a stage of its own.
    stub_at(at(0x5000), [&](guest_context& c) { h.record(at(0x5000), c.a0(), 0); });
    EXPECT_TRUE(h.run<script_wave_sequence>(2));
    EXPECT_EQ(h.calls, (std::vector<timed_call>{{at(0x5000), slot_at, 0, 0}}));
}

TEST(level1_scripts, combining_items_3_and_4_gives_pickup_69_in_one_frame) {
    script_machine h;
    constexpr u32 point = 0x30604;
    // Both items are held during frame 2 and at no other time, which pins the combination to that
    // one frame.
    h.query = [&](u32 item) { return (item == 3 || item == 4) && h.frames == 2 ? 1 : -1; };
    h.each_frame = [&](int f) {
        // Marking the point as used ends the stage, so the item logic runs on frames 0 to 3. Frame
        // 2 goes to the combination, which leaves three frames for the pairs 148 and 151 expected
        // below.
        if (f == 4) interact_point(h.ctx, at(point)).set_flags(interact_bits::used);
    };
    EXPECT_TRUE(h.run<script_combine_item_point>(0));
    EXPECT_EQ(game_flow(h.ctx).music_request(), 4);
    EXPECT_EQ(h.to(cue).front(), (timed_call{cue, 90, 0, 0}));
    EXPECT_EQ(h.to(interact_point_place::address), (std::vector<timed_call>{{interact_point_place::address, at(point), 3116, 0}}));
    EXPECT_EQ(h.to(pickup_apply::address), (std::vector<timed_call>{{pickup_apply::address, 69, 0, 2}}));
    EXPECT_EQ(h.to(item_use::address),
              (std::vector<timed_call>{{item_use::address, 4, 1, 2}, {item_use::address, 3, 1, 2}}));
    EXPECT_EQ(h.to(take).front(), (timed_call{take, 148, 0, 2}));
    // Condition 17 holds (not listed): items 148 and 151 are given on the other frames.
    EXPECT_EQ(h.a0s(give), (std::vector<u32>{148, 151, 148, 151, 148, 151}));
    EXPECT_EQ(h.to(interact_point_unregister::address).front().frame, 4);
    EXPECT_EQ(h.to(scene), (std::vector<timed_call>{{scene, at(0x23400), 0, 4}}));
    EXPECT_EQ(h.to(take).back(), (timed_call{take, 151, 0, 4}));
    EXPECT_EQ(h.slot().state(), 2);
}

TEST(level1_scripts, once_item_5_answers_the_item_logic_stops_for_the_stage) {
    script_machine h;
    // Item 5 answers on frame 1 and then stops answering. If the script did not remember the
    // answer, items 148 and 151 would be given again on frames 2 and 3.
    h.query = [&](u32 item) { return item == 5 && h.frames == 1 ? 1 : -1; };
    h.each_frame = [&](int f) {
        if (f == 4) interact_point(h.ctx, at(0x30604)).set_flags(interact_bits::used);
    };
    EXPECT_TRUE(h.run<script_combine_item_point>(1));
    EXPECT_EQ(h.a0s(cue), (std::vector<u32>{91}));  // stage 1: no cue 90; cue 91 on frame 0 only
    EXPECT_EQ(h.a0s(give), (std::vector<u32>{148, 151}));  // frame 0, before item 5 answered
}

TEST(level1_scripts, the_switch_script_from_the_start_and_from_a_restored_stage) {
    // Tests that pass at frames 1 to 5; 7272 answers at once, so the watch
    // ends in its first pass.
    const std::vector<timed_call> watch = {{send, 6232, 0, 5}, {send, 7272, 0, 5}, {scene, at(0x23de8), 0, 5},
                                           {take, 150, 0, 5}};
    // What a run from stage 2 does is also the tail of a run from stage 0, with the same frame
    // numbers. Conditions 90 and 18 pass at the fixed frames 4 and 5, however early the script
    // began to wait for them.
    std::vector<timed_call> from_2 = {{send, 7287, 1, 4}, {send, 7011, 1, 5}};
    from_2.insert(from_2.end(), watch.begin(), watch.end());
    std::vector<timed_call> from_0 = {{send, 6232, 1, 1}, {send, 7167, 1, 1}, {send, 6980, 1, 1},
                                      {give, 150, 0, 1},  {scene, at(0x23af0), 0, 3}};
    from_0.insert(from_0.end(), from_2.begin(), from_2.end());
    struct switch_case {
        u16 counter;
        const std::vector<timed_call>* calls;
    };
    for (const switch_case& c : {switch_case{0, &from_0}, switch_case{2, &from_2}}) {
        SCOPED_TRACE(c.counter);
        script_machine h;
        // Together with the entity tests below, these give the waits of a full run one frame each:
        // 25 at 1, 7167 at 2, 6980 at 3, 90 at 4 and 18 at 5.
        h.condition_from = {{25, 1}, {90, 4}, {18, 5}};
        h.entity_from = {{7167, 2}, {6980, 3}};
        h.reply = [](s32 id, u32 m) { return id == 7272 && m == 0 ? 1u : 0u; };
        EXPECT_TRUE(h.run<script_switch_sequence>(c.counter));
        EXPECT_EQ(h.calls, *c.calls);
        EXPECT_EQ(h.slot().state(), 5);
        EXPECT_EQ(h.frames, 5);
    }
}

TEST(level1_scripts, the_switch_watch_replays_its_cutscene_after_each_one_played_out) {
    script_machine h;
    // A start every four frames puts the next one at frame 12, so the limit cuts the run off just
    // after the third has played out.
    h.frame_limit = 12;
    // 7458 is on; 6232 and 7272 answer 0; each cutscene is pending for two frames.
    h.reply = [](s32 id, u32 m) { return id == 7458 && m == 0 ? 1u : 0u; };
    // Stays below every frame number until a cutscene starts, so the pending flag is clear up to
    // then.
    int pending_until = -1;
    h.each_frame = [&](int f) {
        const game_progress_record p = game_progress(h.ctx);
        p.set_flags(f < pending_until ? progress_bits::cutscene_pending : 0u);
    };
    // Takes the place of the fixture's stub for this address, so it has to record the call itself.
    // A start at frame 4 sets the end to 7: frames 5 and 6 are pending and frame 7 is clear.
    stub_at<cutscene_start>([&](guest_context& c) {
        h.record(scene, c.a0(), 0);
        pending_until = h.frames + 3;
    });
    EXPECT_FALSE(h.run<script_switch_sequence>(4));
    std::vector<int> starts;
    for (const timed_call& c : h.to(scene)) {
        EXPECT_EQ(c.a0, at(0x23bd8));
        starts.push_back(c.frame);
    }
    // Started at 0, pending through 2, played out at 3; the watch's own yield
    // makes frame 4; again at 4, 8.
    EXPECT_EQ(starts, (std::vector<int>{0, 4, 8}));
}

TEST(level1_scripts, the_switch_watch_ends_when_7272_answers) {
    script_machine h;
    // 7272 keeps quiet on frames 0 and 1, so the watch makes two passes without starting a scene
    // and takes item 150 on the third.
    h.reply = [&](s32 id, u32 m) { return (id == 7272 && m == 0 && h.frames >= 2) ? 1u : 0u; };
    EXPECT_TRUE(h.run<script_switch_sequence>(4));
    EXPECT_EQ(h.to(scene), (std::vector<timed_call>{{scene, at(0x23de8), 0, 2}}));
    EXPECT_EQ(h.a0s(take), (std::vector<u32>{150}));
    EXPECT_EQ(h.slot().state(), 5);
}

TEST(level1_scripts, a_switch_that_answers_turns_7458_on_and_plays_the_off_scene) {
    script_machine s;
    s.frame_limit = 3;
    // 6999 is asked first and gets 0, then 7001 answers. That answer is what leads to message 1
    // for 7458 and the scene after it.
    s.reply = [](s32 id, u32 m) { return id == 7001 && m == 1 ? 1u : 0u; };
    EXPECT_FALSE(s.run<script_switch_sequence>(4));
    // The seven calls of the first pass, at frame 0. Calls from later passes are not compared.
    const std::vector<timed_call> first = {s.calls.begin(), s.calls.begin() + 7};
    EXPECT_EQ(first, (std::vector<timed_call>{{send, 6232, 0, 0},
                                              {send, 7272, 0, 0},
                                              {send, 7458, 0, 0},
                                              {send, 6999, 1, 0},
                                              {send, 7001, 1, 0},
                                              {send, 7458, 1, 0},
                                              {scene, at(0x23bd8), 0, 0}}));
}

TEST(level1_scripts, the_track_script_yields_90_times_before_its_cue_and_refreshes_the_track_forever) {
    script_machine h;
    h.frame_limit = 96;
    constexpr u32 track = 0x80158000;
    const keyframe_track_record t(h.ctx, track);
    t.set_flags(0x2021);
    // Message 1 to 1988 returns the address of its track, and the script works on the record found
    // there.
    h.reply = [](s32 id, u32 m) { return id == 1988 && m == 1 ? track : 1u; };
    std::vector<int> refreshed;
    h.each_frame = [&](int f) {
        // A refresh leaves 0x501 in the flags. Putting 0x2021 back on each frame makes the next
        // refresh visible again. The check runs inside the yield, so an entry of 91 stands for a
        // write made during frame 90.
        if (t.flags() == 0x501) refreshed.push_back(f);
        t.set_flags(0x2021);
    };
    EXPECT_FALSE(h.run<script_track_sequence>(0));
    EXPECT_EQ(h.to(cue).front(), (timed_call{cue, 86, 0, 90}));
    EXPECT_EQ(h.a0s(cue), (std::vector<u32>{86, 87, 88}));
    EXPECT_EQ(h.a0s(give), (std::vector<u32>{146}));
    EXPECT_EQ(h.slot().state(), 5);
    EXPECT_EQ(h.a0s(help_hint_show::address), (std::vector<u32>{7}));
    const std::vector<timed_call> sends = h.to(send);
    // Stops the test here if there are fewer calls than the slice below reads.
    ASSERT_GE(sends.size(), 7u);
    EXPECT_EQ(std::vector<timed_call>(sends.begin(), sends.begin() + 7),
              (std::vector<timed_call>{{send, 11892, 1, 90}, {send, 1988, 1, 90}, {send, 11847, 0, 90},
                                       {send, 11914, 4, 91}, {send, 11915, 4, 91}, {send, 1988, 1, 91},
                                       {send, 1988, 1, 92}}));
    // Stage 1 sets the flags before frame 91; stage 5 again before every frame from 92.
    EXPECT_EQ(refreshed, (std::vector<int>{91, 92, 93, 94, 95}));
    EXPECT_EQ(tovak1_track_delay(h.ctx), 0xffffffffu);
}

TEST(level1_scripts, the_track_script_leaves_out_the_seek_while_1988_is_missing) {
    script_machine h;
    h.frame_limit = 5;
    h.reply = [](s32 id, u32) { return id == 1988 ? 0u : 1u; };
    // A seek on track 0 would change the word at guest address 14.
    guest_write16(h.ctx, 0x8000000e, 0x2021);
    EXPECT_FALSE(h.run<script_track_sequence>(1));
    EXPECT_EQ(guest_read16(h.ctx, 0x8000000e), 0x2021u);
    EXPECT_EQ(h.to(scene), (std::vector<timed_call>{{scene, at(0x22dac), 0, 0}}));
    EXPECT_EQ(h.slot().state(), 5);
}

TEST(level1_scripts, the_scene_point_waits_one_frame_before_placing_its_point) {
    script_machine h;
    h.each_frame = [&](int f) {
        // The point is placed at frame 1 and used at 3, so the second scene must wait for the use
        // and not merely for the placing.
        if (f == 3) interact_point(h.ctx, at(0x30634)).set_flags(interact_bits::used);
    };
    EXPECT_TRUE(h.run<script_scene_point>(0));
    EXPECT_EQ(h.to(scene), (std::vector<timed_call>{{scene, at(0x22f50), 0, 0}, {scene, at(0x230c4), 0, 3}}));
    EXPECT_EQ(h.to(interact_point_place::address),
              (std::vector<timed_call>{{interact_point_place::address, at(0x30634), 13184, 1}}));
    EXPECT_EQ(h.a0s(take), (std::vector<u32>{147}));
    EXPECT_EQ(h.slot().state(), 2);
}

TEST(level1_scripts, cue_89_is_pushed_once_per_saved_game) {
    script_machine h;
    h.condition_from = {{20, 2}};
    EXPECT_TRUE(h.run<script_cond_cue>(0));
    EXPECT_EQ(h.to(cue), (std::vector<timed_call>{{cue, 89, 0, 2}}));
    // Starts again from the counter that the first run left behind. The frame count is still 2, so
    // condition 20 already holds, and it is the counter alone that keeps the cue from being pushed
    // twice.
    EXPECT_TRUE(h.run<script_cond_cue>(h.slot().state()));
    EXPECT_EQ(h.to(cue).size(), 1u);
}
