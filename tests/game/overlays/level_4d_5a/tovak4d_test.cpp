// Level 4d's script head, its shared area hooks and its three event scripts.
#include <gtest/gtest.h>

#include "game/records/game_progress.h"
#include "tests/game/overlays/level_4d_5a/level_4d_5a_fixture.h"

using namespace level_4d_5a_test;

namespace {

// Who holds the music, as the cases below show: 0 is free, 1 is script A, 2 is script B.
constexpr u32 owner_word = image_4d + 0xf7b4;
constexpr u32 music = stream_request::address, state_set = event_state_set::address;
// A request number that no script case expects to be written, so finding it afterwards proves that
// the script left the request alone.
constexpr s16 untouched_music = 5;

struct script_case {
    const char* name;
    u16 counter;
    u32 owner;                                            // the owner word before the run
    std::function<u32(script_machine&, u32, u32, int)> answer;  // 0: the defaults
    std::vector<timed_call> calls;                        // messages, music_select, event_state_set
    int frames;
    u16 final_counter;
    u32 final_owner;
    s16 music_request;
};

// Runs one script over its cases, each on a fresh machine so that no owner word, counter or
// recorded call carries over. The owner word, the music request and the answer function must be in
// place before the call, because the script runs through its waits inside it.
template <class Script>
void run_cases(const std::vector<script_case>& cases) {
    for (const script_case& c : cases) {
        script_machine m;
        // Fills the words at image_4d + 0x1c with image_4d plus each offset, one word per stage.
        // Script C's tests set up the same table.
        m.case_table(image_4d, 0x1c, {0x904u, 0x974u, 0x9f0u, 0xa50u, 0xa80u});
        guest_write32(m.ctx, owner_word, c.owner);
        game_flow(m.ctx).set_music_request(untouched_music);
        if (c.answer) {
            // Copied before m.answer is replaced. Calling m.answer from inside the new function
            // would call that function again without end.
            auto base = m.answer;
            m.answer = [&m, &c, base](u32 s, u32 a0, u32 a1, int f) {
                const u32 r = c.answer(m, s, a0, f);
                // The literal is `keep`, which is declared further down. A case therefore cannot
                // use 0xffffffff as a real answer.
                return r == 0xffffffffu ? base(s, a0, a1, f) : r;
            };
        }
        const level_event_slot slot = m.slot(c.counter);
        call<Script>(m.ctx, slot);
        // Compares three services, with arguments and frames. The object and condition tests that
        // a script polls while waiting are left out of the comparison, so a case doesn't have to
        // list them.
        EXPECT_EQ(m.to({message, music, state_set}), c.calls) << c.name;
        EXPECT_EQ(m.frame, c.frames) << c.name;
        EXPECT_EQ(slot.state(), c.final_counter) << c.name;
        EXPECT_EQ(guest_read32(m.ctx, owner_word), c.final_owner) << c.name;
        EXPECT_EQ(game_flow(m.ctx).music_request(), c.music_request) << c.name;
    }
}

constexpr u32 keep = 0xffffffffu;  // an answer function's "take the default"

// Object `id`'s test fails before frame `from` and holds from then on.
auto object_from(u32 id, int from) {
    // Captures by value, because the returned function outlives the parameters. Tests of other
    // objects fall through to the machine's default answer.
    return [id, from](script_machine&, u32 s, u32 a0, int f) -> u32 {
        if (s == event_object_test::address && a0 == id) return f >= from ? 1 : 0;
        return keep;
    };
}

// Object `id`'s test fails in frame 0, while script B takes the music word
// (owner 2), and holds from frame 1.
auto object_after_script_b(u32 id) {
    return [id](script_machine& m, u32 s, u32 a0, int f) -> u32 {
        if (s != event_object_test::address || a0 != id) return keep;
        // Written while the script is in the middle of its wait, so the owner changes after the
        // script has started. Setting it before the run would not do: the "finished" and "beyond"
        // cases show that an owner of 2 found at the start is cleared.
        if (f == 0) guest_write32(m.ctx, owner_word, 2);
        return f >= 1 ? 1 : 0;
    };
}

}  // namespace

// Script A goes through stages 0 to 3 and ends at counter 4. Started at 0 with free music it
// requests 36, later gives the music back through music_select and leaves the owner at 0. Counters
// 4 and 9 make no calls and stay as they are, yet the owner word is still cleared from 2 to 0.
TEST(tovak4d_script_a, stages_by_counter_and_music_owner) {
    const timed_call m32{message, 32, 0, 0, 0}, m48{message, 48, 0, 0, 0}, back{music, 1, 1, 0, 0},
        done{state_set, 2, 0, 0, 0};
    // Takes the call by value, so the shared constants keep frame 0 and each case can move its own
    // copy.
    const auto at = [](timed_call c, int f) { c.frame = f; return c; };
    // The order of `back` and `done` tells which stage served the music. With the script's own
    // claim, `back` comes first, from stage 2. When script B takes the word during the wait, stage
    // 2 sends `done` and leaves the word, and stage 3 sends `back` in the same frame.
    run_cases<tovak4d_script_a>({
        {"from 0, everything holds", 0, 0, nullptr, {m32, m48, back, done}, 0, 4, 0, 36},
        {"condition 1 from frame 3", 0, 0,
         [](script_machine&, u32 s, u32 a0, int f) -> u32 {
             // With condition 1 failing in frames 0 to 2, even the first message waits, so the
             // four calls all land in frame 3.
             return s == event_condition_test::address && a0 == 1 ? (f >= 3 ? 1 : 0) : keep;
         },
         {at(m32, 3), at(m48, 3), at(back, 3), at(done, 3)}, 3, 4, 0, 36},
        // A restart finds the owner cleared: no music_select at stage 2 or 3.
        {"from 1 with a stale owner", 1, 1, nullptr, {m48, done}, 0, 4, 0, untouched_music},
        {"stage 2 with owner 2 leaves it, stage 3 serves it", 2, 0, object_after_script_b(48), {at(done, 1), at(back, 1)},
         1, 4, 0, untouched_music},
        {"stage 3 with owner 2", 3, 0, object_after_script_b(33), {at(done, 1), at(back, 1)}, 1, 4, 0, untouched_music},
        {"stage 3 waits for 33, then for 35", 3, 0,
         [](script_machine&, u32 s, u32 a0, int f) -> u32 {
             // Both objects must hold. Object 33 does from frame 2, but `done` is expected at
             // frame 5, when 35 joins it.
             if (s != event_object_test::address) return keep;
             return a0 == 33 ? (f >= 2 ? 1 : 0) : a0 == 35 ? (f >= 5 ? 1 : 0) : keep;
         },
         {at(done, 5)}, 5, 4, 0, untouched_music},
        {"finished", 4, 2, nullptr, {}, 0, 4, 0, untouched_music},
        {"beyond", 9, 2, nullptr, {}, 0, 9, 0, untouched_music},
    });
}

// Stage 0 claims the music if the owner word is 0, writing 2 and requesting 37. With owner 1 both
// stay untouched, but the two messages still go out. A start at counter 1 skips the claim, so the
// owner stays 0.
TEST(tovak4d_script_b, takes_the_music_only_when_free) {
    const timed_call m33{message, 33, 0, 0, 0}, m35{message, 35, 0, 0, 0};
    // Message 33 is sent before the wait on object 33 and message 35 after it. With the object
    // holding from frame 4, the messages fall in frames 0 and 4.
    run_cases<tovak4d_script_b>({
        {"free", 0, 0, nullptr, {m33, m35}, 0, 2, 2, 37},
        {"script A holds it", 0, 1, nullptr, {m33, m35}, 0, 2, 1, untouched_music},
        {"object 33 from frame 4", 0, 0, object_from(33, 4), {m33, {message, 35, 0, 0, 4}}, 4, 2, 2, 37},
        {"from 1", 1, 0, nullptr, {m35}, 0, 2, 0, untouched_music},
        {"finished", 2, 0, nullptr, {}, 0, 2, 0, untouched_music},
    });
}

TEST(tovak4d_script_c, stages_through_the_case_table) {
    struct c_case {
        u16 counter;
        int signal_from;  // object 2205 answers non-zero from this frame
        std::vector<timed_call> calls;
        int frames;
        u16 final_counter;
    };
    const u32 start = cutscene_start::address, take = item_remove::address, give = item_acquire::address,
              cue = message_cue_push::address;
    // Message 2205 is repeated once a frame until its answer is non-zero. Here that happens in
    // frame 2, so the cue follows in the same frame and the closing message, cutscene and item
    // removal come one frame later.
    std::vector<timed_call> from_3 = {{message, 2205, 0, 0, 0}, {message, 2205, 0, 0, 1}, {message, 2205, 0, 0, 2},
                                      {cue, 9, 131, 0, 2},       {message, 22, 1, 0x7fffffff, 3},
                                      {start, image_4d + 0xf404, 0, 0, 3}, {take, 194, 0, 0, 3}};
    std::vector<timed_call> from_0 = {{message, 28, 0, 0x7fffffff, 0}, {message, 56, 0, 0x7fffffff, 0},
                                      {message, 66, 1, 0, 0}, {message, 55, 0, 0, 0}, {message, 67, 1, 0, 0},
                                      {message, 79, 0, 0, 0}, {message, 16, 0, 0, 0}, {message, 62, 0, 0x3c00, 0},
                                      {start, image_4d + 0xf184, 0, 0, 1}, {take, 189, 0, 0, 1}, {give, 194, 0, 0, 1}};
    // A start from 0 spends one frame before it reaches stage 3, so the rest is the same list one
    // frame later. That is why its signal comes from frame 3 and not 2: the polls fall in frames
    // 1, 2 and 3 and the ending in frame 4.
    for (timed_call c : from_3) from_0.push_back({c.address, c.a0, c.a1, c.a2, c.frame + 1});
    const c_case cases[] = {
        {0, 3, from_0, 4, 5},
        {3, 2, from_3, 3, 5},  // no wait for condition 4, no first cutscene or items
        {5, 0, {}, 0, 5},
        {7, 0, {}, 0, 7},
    };
    for (const c_case& c : cases) {
        script_machine m;
        m.case_table(image_4d, 0x1c, {0x904u, 0x974u, 0x9f0u, 0xa50u, 0xa80u});
        auto base = m.answer;
        m.answer = [&, base](u32 s, u32 a0, u32 a1, int f) {
            // Replaces the answer to this one message. The other calls, among them the remaining
            // messages, get the default.
            if (s == message && a0 == 2205) return f >= c.signal_from ? 1u : 0u;
            return base(s, a0, a1, f);
        };
        const level_event_slot slot = m.slot(c.counter);
        call<tovak4d_script_c>(m.ctx, slot);
        EXPECT_EQ(m.to({message, start, take, give, cue}), c.calls) << c.counter;
        EXPECT_EQ(m.frame, c.frames) << c.counter;
        EXPECT_EQ(slot.state(), c.final_counter) << c.counter;
    }
}

TEST(tovak4d_script_c, a_case_word_naming_no_stage_does_nothing) {
    script_machine m;
    m.case_table(image_4d, 0x1c, {0x904u, 0x974u, 0x9f0u, 0xa50u, 0xa80u});
    // Stage 2's word is the third in the table, at 0x1c + 4 * 2. The write has to follow
    // case_table, which would put the good word back.
    guest_write32(m.ctx, image_4d + 0x1c + 8, image_4d + 0x9f4);  // stage 2's word off by one instruction
    const level_event_slot slot = m.slot(2);
    call<tovak4d_script_c>(m.ctx, slot);
    EXPECT_TRUE(m.calls.empty());
    EXPECT_EQ(m.frame, 0);
    EXPECT_EQ(slot.state(), 2);
}

TEST(tovak4d_head, slot_zero_with_and_without_the_parameter_block) {
    script_machine m;
    std::vector<u32> seen;
    // Records the slot, whether a block was passed, and then the block's four words. They are read
    // during the call, while the block is sure to be valid, and the a1 test keeps a null block
    // from being read.
    stub_at<actor_slot_bind_zero>([&](guest_context& c) {
        seen.push_back(c.a0());
        seen.push_back(c.a1() == 0 ? 0 : 1);
        for (u32 i = 0; c.a1() != 0 && i < 4; ++i) seen.push_back(guest_read32(c, c.a1() + 4 * i));
    });
    call<tovak4d_default_setup>(m.ctx);
    EXPECT_EQ(seen, (std::vector<u32>{0, 0}));
    seen.clear();
    // Four different values, so a swapped, repeated or shifted word in the passed block would
    // show.
    for (u32 i = 0; i < 4; ++i) guest_write32(m.ctx, image_4d + 0xc + 4 * i, 0x1110 + i);
    call<tovak4d_block_setup>(m.ctx);
    EXPECT_EQ(seen, (std::vector<u32>{0, 1, 0x1110, 0x1111, 0x1112, 0x1113}));
}

// Area word 0 picks the first set and 1 the second, while 2 and -1 cause no call. The load hook
// goes by the start area and the release hook by the current area.
TEST(tovak4d_head, shared_hooks_pick_a_resource_set_by_area_word) {
    const u32 first = image_4d + 0xe754, second = image_4d + 0xeab4;
    struct area_case {
        s32 word;
        std::vector<timed_call> load, release;
    };
    const area_case cases[] = {
        {0, {{resource_set_load::address, first, 0, 0, 0}}, {{resource_set_release::address, first, 0, 0, 0}}},
        {1, {{resource_set_load::address, second, 0, 0, 0}}, {{resource_set_release::address, second, 0, 0, 0}}},
        {2, {}, {}},
        {-1, {}, {}},
    };
    for (const area_case& c : cases) {
        script_machine m;
        game_progress(m.ctx).set_start_area(c.word);
        // The word that the hook should ignore holds 7, which is in none of the cases. A hook that
        // read the wrong word would miss the set expected for 0 or 1. The roles are swapped before
        // the release.
        game_progress(m.ctx).set_area(7);
        call<area_resources_load_tovak4d>(m.ctx);
        EXPECT_EQ(m.to({resource_set_load::address, resource_set_release::address}), c.load) << c.word;
        m.calls.clear();
        game_progress(m.ctx).set_start_area(7);
        game_progress(m.ctx).set_area(c.word);
        call<area_resources_release_tovak4d>(m.ctx);
        EXPECT_EQ(m.to({resource_set_load::address, resource_set_release::address}), c.release) << c.word;
    }
    script_machine m;
    call<letterbox_call_tovak4d>(m.ctx);
    EXPECT_EQ(m.to({letterbox_aux::address}), (std::vector<timed_call>{{letterbox_aux::address, 1, 0, 0, 0}}));
}
