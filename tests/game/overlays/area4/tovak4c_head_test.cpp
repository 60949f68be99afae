// Level 4c's head routines, cutscene callbacks and event tasks against
// stand-in services.
#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_object.h"
#include "tests/game/overlays/area4/area4_fixture.h"

using namespace area4_test;

namespace {

constexpr u32 played_at = 0x800f1497, music_at = 0x800f1b90;
// Places the tests pick in guest memory for the cutscene record and the player object, 0x1000
// bytes apart so that writes through one view do not disturb the other.
constexpr u32 record_at = 0x801d0000, player_at = 0x801d1000;
constexpr u32 reverb = reverb_depth_set::address, place = object_set_position::address;
constexpr u32 cue = message_cue_push::address, ret = actor_script_return::address;

// The area machine with the level's extra services watched and a current cutscene record in place.
// Callbacks therefore find a record at record_at unless a test sets cutscene_current to 0
// afterwards.
struct level_4c : area4_machine {
    level_4c() : area4_machine("tovak4c", spare_4c) {
        // Calls to these services are logged in calls. Tests that compare the whole log also fail
        // on an extra call or a changed order, not just on an absent one.
        watch<resource_set_load, resource_set_release, reverb_depth_set, object_set_position, actor_script_return,
              message_cue_push>();
        cutscene_current.set(ctx, record_at);
    }
    // Replaces the whole flags word of the record; the end callbacks look at bit 0x800000 of it.
    void flags(u32 v) { cutscene_record(ctx, record_at).set_flags(v); }
};

}  // namespace

// The item routine runs with 189 on every entry, while the scene and the gift follow only if the
// played byte is not 1. The value 5 shows that the check is for exactly 1, not for non-zero.
TEST(tovak4c_head, opening_once_per_save) {
    for (u8 played : {0, 1, 5}) {
        level_4c m;
        guest_write8(m.ctx, played_at, played);
        call<tovak4c_opening>(m.ctx);
        // A timed_call lists the service address, the first three arguments and the frame of the
        // call. Here the frame is 0 throughout because no task is run.
        std::vector<timed_call> expected = {{item_state_routine::address, 189, 0, 0, 0}};
        if (played != 1) expected.push_back({scene, at(0x19e8c), 0, 0, 0}), expected.push_back({give, 189, 0, 0, 0});
        EXPECT_EQ(m.calls, expected) << (int)played;
        EXPECT_EQ(guest_read8(m.ctx, played_at), played == 1 ? 1 : 1);
    }
}

TEST(tovak4c_head, resource_sets_by_area) {
    // Image offsets of the resource sets, indexed by area number 0 to 3.
    const u32 sets[4] = {0x186f4, 0x18a90, 0x190c0, 0x194a4};
    for (s32 area : {-1, 0, 1, 2, 3, 4}) {
        level_4c m;
        // Load goes by the start area and release by the current area. Giving them mirrored values
        // tells the two apart: area 0 must load sets[0] and release sets[3], and area -1 pairs
        // with 4, so neither call is made.
        game_progress(m.ctx).set_start_area(area);
        game_progress(m.ctx).set_area(3 - area);
        call<tovak4c_resources_load>(m.ctx);
        call<tovak4c_resources_release>(m.ctx);
        std::vector<timed_call> expected;
        if (area >= 0 && area <= 3) expected.push_back({resource_set_load::address, at(sets[area]), 0, 0, 0});
        if (3 - area >= 0 && 3 - area <= 3)
            expected.push_back({resource_set_release::address, at(sets[3 - area]), 0, 0, 0});
        EXPECT_EQ(m.calls, expected) << area;
    }
}

TEST(tovak4c_head, reverb_by_the_player_and_the_world) {
    struct reverb_case {
        u32 player_d;
        u16 world;
        u32 depth;
    };
    // Bit 0x40000000 of the player's flags wins over world bit 0x8 and gives 120. World bit 0x8
    // alone gives 0, and with neither set the depth is 32. The third case sets every other bit in
    // both words to show that none of them matters.
    for (const reverb_case& c : std::vector<reverb_case>{
             {0x40000000, 0x8, 120}, {0, 0x8, 0}, {0xbfffffff, 0xfff7, 32}, {0, 0, 32}}) {
        level_4c m;
        player_object.set(m.ctx, player_at);
        game_object(m.ctx, player_at).set_flags_d(c.player_d);
        world_render_params(m.ctx).set_world_flags(c.world);
        call<tovak4c_reverb_select>(m.ctx);
        EXPECT_EQ(m.calls, (std::vector<timed_call>{{reverb, c.depth, 0, 0, 0}})) << c.player_d << " " << c.world;
    }
}

TEST(tovak4c_head, level_begin_allocates_the_buffers_then_asks_music_31) {
    level_4c m;
    guest_write16(m.ctx, music_at, 0);
    std::vector<u16> music_during;
    // Samples the music halfword at each allocation. Three zeros in the result prove both that
    // three buffers are asked for and that 31 is stored only after the last one.
    stub_at<heap_alloc_zeroed>([&](guest_context& c) {
        music_during.push_back(guest_read16(c, music_at));
        // The size is already counted up by the push, so the buffers come out at 0x801e2000,
        // 0x801e4000 and 0x801e6000, distinct and never 0.
        c.v0() = 0x801e0000 + 0x2000 * (u32)music_during.size();
    });
    call<tovak4c_level_begin>(m.ctx);
    EXPECT_EQ(music_during, (std::vector<u16>{0, 0, 0}));
    EXPECT_EQ(guest_read16(m.ctx, music_at), 31);
}

// Each callback first looks up its focus id, then binds its slots in the listed order. The binds
// are the same whether or not the focus is found.
TEST(tovak4c_scenes, begin_callbacks_cast_their_slots_and_set_the_focus) {
    struct cast_case {
        void (*entry)(guest_context&);
        s32 focus_id;
        std::vector<timed_call> binds;
    };
    const std::vector<cast_case> cases = {
        {&tovak4c_scene_cast_105::entry, 105, {{bind, 1, 105, 0, 0}, {actor_slot_bind_zero::address, 0, 0, 0, 0}}},
        {&tovak4c_scene_cast_4412::entry, 4412, {{bind, 0, 4405, 0, 0}, {bind, 1, 4412, 0, 0}, {bind, 2, 4399, 0, 0}}},
        {&tovak4c_scene_cast_4410::entry, 4410, {{bind, 0, 4410, 0, 0}, {bind, 1, 4400, 0, 0}}},
        {&tovak4c_scene_cast_4414::entry, 4414, {{bind, 0, 4411, 0, 0}, {bind, 1, 4414, 0, 0}, {bind, 2, 4401, 0, 0}}},
    };
    for (const cast_case& c : cases) {
        for (u32 found : {0x801d2000u, 0u}) {  // an unfound focus is stored as 0
            level_4c m;
            // A marker that is neither of the expected values, so that a stored 0 can be told from
            // a focus that was not written at all.
            cutscene_record(m.ctx, record_at).set_focus(0xdead);
            // Without an entry in objects the lookup finds nothing for the id, which is the second
            // round of the loop.
            if (found != 0) m.objects[c.focus_id] = {found, 1};
            c.entry(m.ctx);
            std::vector<timed_call> expected = {{lookup, (u32)c.focus_id, 28, 0, 0}};
            expected.insert(expected.end(), c.binds.begin(), c.binds.end());
            EXPECT_EQ(m.calls, expected) << c.focus_id;
            EXPECT_EQ(cutscene_record(m.ctx, record_at).focus(), found) << c.focus_id;
        }
    }
}

TEST(tovak4c_scenes, end_callbacks_with_the_skip_bit_set_and_clear) {
    struct end_case {
        void (*entry)(guest_context&);
        // when_set holds the calls expected only with the skip bit set; always holds those
        // expected in both rounds, after the others.
        std::vector<timed_call> when_set, always;
    };
    const std::vector<end_case> cases = {
        {&tovak4c_scene_end_4412::entry, {{send, 4405, 2, 0, 0}, {send, 4412, 2, 0, 0}, {send, 4399, 2, 0, 0}}, {}},
        {&tovak4c_scene_end_4410::entry, {{send, 4410, 2, 0, 0}, {send, 4400, 2, 0, 0}}, {}},
        {&tovak4c_scene_end_4414::entry, {{send, 4411, 2, 0, 0}, {send, 4414, 2, 0, 0}, {send, 4401, 2, 0, 0}}, {}},
        {&tovak4c_scene_end_player::entry, {{place, player_at, 0, 1, 0}}, {{reverb, 96, 0, 0, 0}}},
    };
    for (const end_case& c : cases) {
        // The skip bit alone, then every bit except it, so that no other flag can trigger or block
        // the skip work.
        for (u32 flags : {0x800000u, 0xff7fffffu}) {
            level_4c m;
            player_object.set(m.ctx, player_at);
            m.flags(flags);
            std::vector<s32> placed;
            // The second argument points to three position words, which must be read during the
            // call. Its address is no part of the expectation, so it is zeroed in the log and the
            // coordinates are compared separately.
            stub_at<object_set_position>([&](guest_context& cx) {
                m.record(place, cx);
                m.calls.back().a1 = 0;
                for (u32 k = 0; k < 3; ++k) placed.push_back((s32)guest_read32(cx, cx.a1() + 4 * k));
            });
            c.entry(m.ctx);
            std::vector<timed_call> expected = flags == 0x800000u ? c.when_set : std::vector<timed_call>{};
            expected.insert(expected.end(), c.always.begin(), c.always.end());
            EXPECT_EQ(m.calls, expected) << flags;
            // Only the player's callback places anything, and only with the skip bit set; in the
            // other rounds the list stays empty.
            if (!placed.empty()) { EXPECT_EQ(placed, (std::vector<s32>{-19857, 9466, 326})); }
        }
    }
}

TEST(tovak4c_scenes, end_pair_moves_only_live_objects_and_always_returns_them) {
    struct pair_case {
        u32 flags;
        // The second half of each objects entry. With 0 the object still has an address but counts
        // as not live, so it is neither moved nor returned.
        u32 kind_first, kind_second;
        std::vector<std::vector<s32>> places;
        u32 returns, signals;
    };
    const std::vector<pair_case> cases = {
        {0x800000, 1, 1, {{-1107, 1492, 10290}, {-1727, 1492, 10333}}, 2, 1},
        {0x800000, 0, 1, {{-1727, 1492, 10333}}, 1, 1},
        {0x800000, 0, 0, {}, 0, 1},
        {0, 1, 1, {}, 2, 0},
    };
    for (const pair_case& c : cases) {
        level_4c m;
        m.flags(c.flags);
        m.objects[6269] = {0x801d2000, c.kind_first};
        m.objects[6270] = {0x801d3000, c.kind_second};
        std::vector<std::vector<s32>> placed;
        stub_at<object_set_position>([&](guest_context& cx) {
            std::vector<s32> p;
            for (u32 k = 0; k < 3; ++k) p.push_back((s32)guest_read32(cx, cx.a1() + 4 * k));
            placed.push_back(p);
        });
        call<tovak4c_scene_end_pair>(m.ctx);
        EXPECT_EQ(placed, c.places) << c.flags << c.kind_first << c.kind_second;
        EXPECT_EQ(m.to({ret}).size(), c.returns);
        std::vector<u32> asked;
        for (const timed_call& l : m.to({lookup})) asked.push_back(l.a0);
        // With the skip bit set each id is looked up twice, first for the move and again for the
        // return. Without it only the return pass asks, and it still returns both live objects.
        const std::vector<u32> both = {6269, 6270, 6269, 6270}, returns_only = {6269, 6270};
        EXPECT_EQ(asked, c.flags ? both : returns_only);
        // Object 6647 gets message 3 once whenever the skip bit is set, even in the third case,
        // where neither object is live.
        const std::vector<timed_call> signal = {{send, 6647, 3, 0, 0}};
        EXPECT_EQ(m.to({send}), c.signals ? signal : std::vector<timed_call>());
    }
}

TEST(tovak4c_scenes, without_a_cutscene_record_no_focus_and_no_skip) {
    level_4c m;
    cutscene_current.set(m.ctx, 0);
    // With the record pointer at 0, a focus store would land at address 80 and a flags read would
    // come from 84. The first word must stay as it is, and the skip bit planted in the second must
    // not cause any sends.
    guest_write32(m.ctx, 80, 0x1234);
    guest_write32(m.ctx, 84, 0x800000);
    call<tovak4c_scene_cast_4410>(m.ctx);
    call<tovak4c_scene_end_4410>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, 80), 0x1234u);
    EXPECT_TRUE(m.to({send}).empty());
}

TEST(tovak4c_tasks, switch_chain_short_circuits_and_fires_once) {
    struct chain_case {
        u16 from;
        // Maps an object id and message to the first frame in which it answers yes; a pair that is
        // not listed does not answer yes.
        std::map<std::pair<s32, u32>, int> answers;
        std::vector<timed_call> sends;
        u16 state;
        bool finished;
    };
    // In the last case 4480 answers in frame 0 but 4481 does not, so 4505 is not asked. In frame 1
    // all three answer, 4532 gets message 4 and the state becomes 1. Starting from state 1 the
    // task ends without asking anything.
    const std::vector<chain_case> cases = {
        {1, {{{4480, 0}, 0}, {{4481, 0}, 0}, {{4505, 0}, 0}}, {}, 1, true},
        {0, {{{4481, 0}, 0}, {{4505, 0}, 0}}, {{send, 4480, 0, 0, 0}, {send, 4480, 0, 0, 1}, {send, 4480, 0, 0, 2}}, 0, false},
        {0, {{{4480, 0}, 0}, {{4481, 0}, 1}, {{4505, 0}, 0}},
         {{send, 4480, 0, 0, 0}, {send, 4481, 0, 0, 0}, {send, 4480, 0, 0, 1}, {send, 4481, 0, 0, 1},
          {send, 4505, 0, 0, 1}, {send, 4532, 4, 0, 1}},
         1, true},
    };
    for (const chain_case& c : cases) {
        level_4c m;
        // Cuts off a task that keeps waiting, as in the second case, where 4480 is asked in frames
        // 0, 1 and 2 and the state stays 0.
        m.frame_limit = 3;
        m.answers_from = c.answers;
        EXPECT_EQ(m.run<tovak4c_switch_chain_task>(c.from), c.finished) << c.from;
        EXPECT_EQ(m.to({send}), c.sends) << c.from;
        EXPECT_EQ(m.slot().state(), c.state);
        if (c.finished && c.from == 0) { EXPECT_EQ(m.frames, 2); }  // one more yield after the message
    }
}

TEST(tovak4c_tasks, gate_scenes_each_bit_once_in_table_order) {
    struct gate_case {
        u16 from;
        std::map<std::pair<s32, u32>, int> answers;
        std::vector<timed_call> scenes;
        u16 state;
        bool finished;
    };
    // The state holds one bit per gate, and 7 means all are done. From 0 the two answering gates
    // bring it to 5, so the task keeps waiting for bit 2. From 2 that bit counts as done already,
    // and the other two complete 7.
    const std::vector<gate_case> cases = {
        {7, {}, {}, 7, true},
        {0, {{{4409, 0}, 1}, {{4403, 0}, 1}},
         {{scene, at(0x1a0e8), 0, 0, 1}, {scene, at(0x1a268), 0, 0, 1}}, 5, false},
        {2, {{{4409, 0}, 0}, {{4403, 0}, 2}}, {{scene, at(0x1a0e8), 0, 0, 0}, {scene, at(0x1a268), 0, 0, 2}}, 7, true},
    };
    for (const gate_case& c : cases) {
        level_4c m;
        m.frame_limit = 4;
        m.answers_from = c.answers;
        EXPECT_EQ(m.run<tovak4c_gate_scenes_task>(c.from), c.finished) << c.from;
        EXPECT_EQ(m.to({scene}), c.scenes) << c.from;
        EXPECT_EQ(m.slot().state(), c.state) << c.from;
        // A set bit's object is not asked again.
        for (const timed_call& s : m.to({send}))
            if (s.a0 == 4409) { EXPECT_LE(s.frame, c.from == 2 ? 0 : 1); }
    }
}

TEST(tovak4c_tasks, approach_and_cue_tasks_by_start_state) {
    struct wait_case {
        bool approach;
        u16 from;
        // The first frame in which the player counts as near; 1 << 30 lies beyond the frame limit,
        // so that the approach does not happen.
        int near_from;
        std::map<u32, int> conditions;
        std::vector<timed_call> calls;  // cues and scenes
        u16 state;
        bool finished;
    };
    // From state 0 the approach task waits for nearness, sends cue 130, then waits for condition 1
    // before the scene and state 2. The first case does this in frames 2 and 3. The cue 129 task
    // waits for condition 2 and ends with its state still 0, while from state 1 it ends without a
    // cue.
    const std::vector<wait_case> cases = {
        {true, 0, 2, {{1, 3}}, {{cue, 0, 130, 0, 2}, {scene, at(0x1a010), 0, 0, 3}}, 2, true},
        {true, 1, 0, {{1, 1}}, {{scene, at(0x1a010), 0, 0, 1}}, 2, true},  // no cue 130 again
        {true, 0, 1 << 30, {{1, 0}}, {}, 0, false},
        {true, 2, 0, {{1, 0}}, {}, 2, true},
        {false, 0, 0, {{2, 2}}, {{cue, 0, 129, 0, 2}}, 0, true},
        {false, 1, 0, {{2, 0}}, {}, 1, true},
    };
    for (const wait_case& c : cases) {
        level_4c m;
        m.frame_limit = 5;
        m.near_from = c.near_from;
        m.condition_from = c.conditions;
        const bool finished = c.approach ? m.run<tovak4c_approach_task>(c.from) : m.run<tovak4c_cue_129_task>(c.from);
        EXPECT_EQ(finished, c.finished) << c.approach << " " << c.from;
        EXPECT_EQ(m.to({cue, scene}), c.calls) << c.approach << " " << c.from;
        EXPECT_EQ(m.slot().state(), c.state);
    }
    // The nearness test is asked once, in frame 0, with object 6647 and 16000000; having answered
    // yes, it is not asked again.
    level_4c m;
    m.near_from = 0;
    m.condition_from = {{1, 0}};
    m.run<tovak4c_approach_task>(0);
    EXPECT_EQ(m.to({object_near_player_test::address}),
              (std::vector<timed_call>{{object_near_player_test::address, 6647, 16000000, 0, 0}}));
}
