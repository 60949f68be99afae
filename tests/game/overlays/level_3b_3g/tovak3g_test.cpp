// Level 3g's event script and the routine that ends its first scene, in a
// synthetic image with recording stand-ins.
#include <gtest/gtest.h>

#include <map>

#include "game/library/format.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/overlays/level_3b_3g/tovak3g.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "tests/game/main/call_recorder.h"

namespace {

// Runs the event script, the end of scene A and the set-ups of scenes A and B against stubbed
// services, then compares the calls they make, with arguments and order. For the script a stubbed
// task_yield is the clock: a yield adds one frame and the condition and object tests start to hold
// at a chosen frame, so a single call carries the script through its waits. For the end of the
// scene, finish_scene writes the id list and the case table into the image before the routine
// runs. Each test builds its own machine, so neither guest memory nor recorded calls carry over.
constexpr u32 image = 0x80100000;
// Lies past the image, which ends at 0x80100000 + 0xfc00 = 0x8010fc00, so writing the slot
// overwrites none of the overlay.
constexpr u32 slot_at = 0x80130000;

// The constructor loads the image, so a derived fixture or a test can write tables into it as soon
// as the machine exists.
struct level_3g : game_machine {
    call_recorder rec;
    level_3g() { synthetic_overlay_load("tovak3g", &overlay_base_tovak3g, image, 0xfc00); }
};

// --- the event script ---

struct timed_call {
    u32 address, a0;
    // Yields made before the call; 0 means the script got there without waiting.
    int frame;
    bool operator==(const timed_call&) const = default;
};

struct script_run {
    std::vector<timed_call> calls;
    u16 final_state = 0;
    int frames = 0;
};

// Runs the script with every test holding from the frame `holds_from` gives
// (0 when not listed); task_yield counts the frames.
script_run run_script(u16 state, std::map<u32, int> holds_from) {
    level_3g h;
    script_run out;
    stub_at<task_yield>([&](guest_context&) { ++out.frames; });
    auto test = [&](u32 key) {
        return [&, key](guest_context& c) {
            auto it = holds_from.find(key + c.a0());
            // An id not in the map holds from frame 0. With {1748, 4} the answer is 0 at frames 2
            // and 3 and 1 from frame 4 on.
            c.v0() = out.frames >= (it == holds_from.end() ? 0 : it->second) ? 1 : 0;
        };
    };
    stub_at<event_condition_test>(test(0x10000));
    stub_at<event_object_test>(test(0));
    for (u32 a : {cutscene_start::address, item_acquire::address, item_remove::address, object_send_message::address,
                  print_formatted::address})
        stub_at(a, [&, a](guest_context& c) { out.calls.push_back({a, c.a0(), out.frames}); });
    const level_event_slot slot(h.ctx, slot_at);
    slot.set_state(state);
    call<tovak3g_event_script>(h.ctx, slot);
    out.final_state = slot.state();
    return out;
}

constexpr u32 scene_a = image + 0xa4b8, closing = image + 0xa6c8, text = image + 0x3c;

}  // namespace

// The start state picks where the script enters its steps: 1 skips the first cutscene and the
// item, 2 also skips the message, and the other values tried (0, 3, 9) run everything.
TEST(tovak3g_event_script, each_start_state_runs_its_steps_with_tests_that_already_hold) {
    const u32 start = cutscene_start::address, give = item_acquire::address, take = item_remove::address,
              message = object_send_message::address, print = print_formatted::address;
    struct script_case {
        u16 state;
        std::vector<timed_call> calls;
        u16 final_state;
    };
    const std::vector<timed_call> from_b = {{message, 12, 0}, {print, text, 0}, {take, 179, 0}, {start, closing, 0}};
    const std::vector<timed_call> from_c = {{print, text, 0}, {take, 179, 0}, {start, closing, 0}};
    // State 0's steps are two calls followed by all of state 1's, so the longer list is built from
    // the shorter one.
    std::vector<timed_call> from_a = {{start, scene_a, 0}, {give, 179, 0}};
    from_a.insert(from_a.end(), from_b.begin(), from_b.end());
    // The state is counted up rather than set: a full run adds 2 whatever the start (0 to 2, 3 to
    // 5, 9 to 11), a start at 1 adds 1, and a start at 2 adds nothing.
    const script_case cases[] = {{0, from_a, 2}, {1, from_b, 2}, {2, from_c, 2}, {3, from_a, 5}, {9, from_a, 11}};
    for (const script_case& c : cases) {
        const script_run r = run_script(c.state, {});
        EXPECT_EQ(r.calls, c.calls) << c.state;
        EXPECT_EQ(r.final_state, c.final_state) << c.state;
        EXPECT_EQ(r.frames, 0) << c.state;  // a test that holds costs no frame
    }
}

// Each wait starts where the one before it ended. The yields are 2 for condition 1, 2 more for
// object 1748, none for 1750 and 3 for 1733, which gives the 7 frames checked at the end. The
// frame stored with each call shows which wait came before it.
TEST(tovak3g_event_script, waits_one_frame_per_failed_try_in_order) {
    // Condition 1 holds from frame 2, object 1748 from 4, 1750 from 3 (already
    // by the time it is asked), 1733 from 7.
    const script_run r = run_script(0, {{0x10001, 2}, {1748, 4}, {1750, 3}, {1733, 7}});
    const std::vector<timed_call> expected = {
        {cutscene_start::address, scene_a, 2}, {item_acquire::address, 179, 2},   {object_send_message::address, 12, 4},
        {print_formatted::address, text, 4},  {item_remove::address, 179, 7},    {cutscene_start::address, closing, 7}};
    EXPECT_EQ(r.calls, expected);
    EXPECT_EQ(r.frames, 7);
    EXPECT_EQ(r.final_state, 2);
}

// --- the end of scene A ---

namespace {

// Adds a scripted object_lookup to the machine and records the services the routine calls. Ids,
// labels and lookups must be set before the routine is called, since it reads them while it runs.
struct finish_scene : level_3g {
    // id -> (object or entity address, found)
    std::map<s32, std::pair<u32, u32>> lookups;
    finish_scene() {
        // An id missing from the map answers address 0 and found 0. An entry with an address but
        // found 0 stands for an object that is gone while its entity remains.
        stub_at<object_lookup>([this](guest_context& c) {
            auto it = lookups.find((s32)c.a0());
            const auto [v, found] = it == lookups.end() ? std::pair<u32, u32>{0, 0} : it->second;
            rec.calls.push_back({object_lookup::address, c.a0(), c.a1(), 0, 0});
            // The found word goes out through the pointer in a2, and a null pointer is skipped so
            // that a caller may leave it out.
            if (c.a2()) guest_write32(c, c.a2(), found);
            c.v0() = v;
        });
        rec.watch_all({actor_slot_clear::address, actor_script_return::address, object_set_position::address,
                       object_post_delete::address, object_anim_start::address, object_send_message::address});
    }
    // Writes the ids as words and ends them with -1, which stops the routine's walk. Ten ids put
    // that -1 at 0xa450 + 40 = 0xa478, also the address handed over as the first position; the
    // tests compare only the address, not the words there.
    void ids(std::vector<s32> list) {
        list.push_back(-1);
        for (u32 k = 0; k < list.size(); ++k) guest_write32(ctx, image + 0xa450 + 4 * k, (u32)list[k]);
    }
    // Word k of the table serves the id at index k, and labels are given as offsets into the
    // image. Nine labels fill 0xc up to 0x30.
    void cases(std::vector<u32> labels) {
        for (u32 k = 0; k < labels.size(); ++k) guest_write32(ctx, image + 0xc + 4 * k, image + labels[k]);
    }
    // The calls but the lookups, each with the arguments its callee takes
    // (a2 only for object_set_position; the rest are left-overs).
    std::vector<recorded_call> without_lookups() const {
        std::vector<recorded_call> out;
        // Works on a copy of each record, so clearing the left-over registers does not alter what
        // the recorder holds.
        for (recorded_call c : rec.calls) {
            if (c.address == object_lookup::address) continue;
            if (c.address != object_set_position::address) c.a2 = 0;
            if (c.address != object_anim_start::address) c.a3 = 0;
            out.push_back(c);
        }
        return out;
    }
};

constexpr u32 clear = actor_slot_clear::address, script_return = actor_script_return::address,
              set_position = object_set_position::address, post_delete = object_post_delete::address,
              anim_start = object_anim_start::address, message = object_send_message::address;

}  // namespace

// With only the -1 in the list no case runs, which leaves the routine's fixed steps: clear slot
// 11, message 1730, then delete object 5 if the lookup finds it.
TEST(tovak3g_scene_a_finish, an_empty_list_still_signals_deletes_and_sets_the_music) {
    for (bool object_5 : {true, false}) {
        finish_scene h;
        h.ids({});
        if (object_5) h.lookups[5] = {0x80150000, 1};
        call<tovak3g_scene_a_finish>(h.ctx);
        std::vector<recorded_call> expected = {{clear, 11, 0, 0, 0}, {message, 1730, 0, 0, 0}};
        if (object_5) expected.push_back({post_delete, 0x80150000, 1, 0, 0});
        EXPECT_EQ(h.without_lookups(), expected);
        EXPECT_EQ(game_flow(h.ctx).music_request(), 24);
    }
}

// Ten live objects go through the nine table entries. The object at index 9 is looked up, but no
// call is made for it.
TEST(tovak3g_scene_a_finish, each_label_runs_its_case_and_index_9_gets_none) {
    finish_scene h;
    std::vector<s32> list;
    for (s32 k = 0; k < 10; ++k) {
        list.push_back(100 + k);
        h.lookups[100 + k] = {0x80150000 + 0x100 * (u32)k, 1};
    }
    h.ids(list);
    // Labels 0x59c and 0x600 are used more than once, at indices 0 and 5 and at 3, 6, 7 and 8,
    // which shows that the table word and not the index picks the case.
    h.cases({0x59c, 0x5b4, 0x5cc, 0x600, 0x614, 0x59c, 0x600, 0x600, 0x600});
    // Bit 0x10000 is set among others, so the check below proves that this bit alone is cleared.
    game_object(h.ctx, 0x80150000).set_flags_e(0x12345);
    call<tovak3g_scene_a_finish>(h.ctx);
    const u32 o0 = 0x80150000;
    auto o = [](u32 k) { return 0x80150000 + 0x100 * k; };
    std::vector<recorded_call> expected = {
        {clear, 11, 0, 0, 0},
        {script_return, o0, 0, 0, 0}, {set_position, o0, image + 0xa478, 1, 0},
        {script_return, o(1), 0, 0, 0}, {set_position, o(1), image + 0xa488, 1, 0},
        {script_return, o(2), 0, 0, 0}, {set_position, o(2), image + 0xa498, 1, 0},
        {post_delete, o(3), 1, 0, 0},
        {set_position, o(4), image + 0xa4a8, 0, 0}, {anim_start, o(4), 0, 0, 0},
        {script_return, o(5), 0, 0, 0}, {set_position, o(5), image + 0xa478, 1, 0},
        {post_delete, o(6), 1, 0, 0}, {post_delete, o(7), 1, 0, 0}, {post_delete, o(8), 1, 0, 0},
        {message, 1730, 0, 0, 0}};
    EXPECT_EQ(h.without_lookups(), expected);
    EXPECT_EQ(game_object(h.ctx, o0).flags_e(), 0x02345u);  // the track stopped
    // Ten lookups for the list and one for object 5 at the end, which is not in the map and so
    // adds no delete.
    EXPECT_EQ(h.rec.to(object_lookup::address).size(), 11u);
}

// When the lookup at index 5 gives an entity but no live object, the entity gets bit 0x1 in flags
// (0x100 to 0x101) and bits 0x41 in flags_b (0x2 to 0x43). With address 0 nothing is written.
TEST(tovak3g_scene_a_finish, a_dead_object_at_index_5_has_its_entity_marked) {
    constexpr u32 entity_at = 0x80160000, other_entity = 0x80160100;
    for (bool entity : {true, false}) {
        finish_scene h;
        h.ids({1, 2, 3, 4, 5, 6});
        h.lookups[6] = {entity ? entity_at : 0, 0};
        h.lookups[5] = {other_entity, 0};  // index 4, dead: left alone
        // Label 0x600 deletes a live object, so the zero deletes expected below show that objects
        // not found do not reach their case.
        h.cases({0x600, 0x600, 0x600, 0x600, 0x600, 0x600});
        entity_record(h.ctx, entity_at).set_flags(0x100);
        entity_record(h.ctx, entity_at).set_flags_b(0x2);
        call<tovak3g_scene_a_finish>(h.ctx);
        EXPECT_EQ(entity_record(h.ctx, entity_at).flags(), entity ? 0x101u : 0x100u);
        EXPECT_EQ(entity_record(h.ctx, entity_at).flags_b(), entity ? 0x43u : 0x2u);
        EXPECT_EQ(entity_record(h.ctx, other_entity).flags(), 0u);
        EXPECT_EQ(h.rec.to(post_delete).size(), 0u);
    }
}

// The routine handles the labels it knows itself and jumps to any other word in the table. Index 0
// is deleted as usual, then index 1 leaves for the other address and the routine does nothing
// more.
TEST(tovak3g_scene_a_finish, a_case_word_that_is_no_label_hands_over_to_the_games_code) {
    finish_scene h;
    h.ids({40, 41});
    h.lookups[40] = {0x80150000, 1};
    h.lookups[41] = {0x80150100, 1};
    constexpr u32 elsewhere = 0x80170000;
    auto& rest = stub_at(elsewhere);
    // Written directly because cases() adds the image base, while the second target lies outside
    // the image.
    guest_write32(h.ctx, image + 0xc, image + 0x600);
    guest_write32(h.ctx, image + 0x10, elsewhere);
    call<tovak3g_scene_a_finish>(h.ctx);
    EXPECT_EQ(rest.calls.size(), 1u);
    // The code there runs the rest: the signal and the music are not done here.
    EXPECT_EQ(h.without_lookups(), (std::vector<recorded_call>{{clear, 11, 0, 0, 0}, {post_delete, 0x80150000, 1, 0, 0}}));
    EXPECT_NE(game_flow(h.ctx).music_request(), 24);
}

// --- the scene set-ups ---

TEST(tovak3g_scene_setup, scene_a_binds_eleven_slots_spawns_the_twelfth_and_starts_ten_scripts) {
    for (bool object_20 : {true, false}) {
        level_3g h;
        h.rec.watch_all({actor_slot_bind::address, object_spawn_to_slot::address, object_script_call::address});
        stub_at<object_lookup>([&](guest_context& c) {
            h.rec.calls.push_back({object_lookup::address, c.a0(), c.a1(), 0, 0});
            // Object 20 is the one looked up here; the found word alternates with the loop so that
            // both outcomes run.
            guest_write32(c, c.a2(), object_20 ? 1 : 0);
            c.v0() = object_20 ? 0x80150000 : 0;
        });
        game_object(h.ctx, 0x80150000).set_flags_c(0x101);
        // Given its own stub because the call has seven arguments, and this record also keeps the
        // three passed on the stack.
        auto& spawn = stub_at<object_spawn_to_slot>();
        call<tovak3g_scene_a_setup>(h.ctx);
        const s32 ids[11] = {215, 1641, 20, 1747, 1748, 1750, 1735, 1736, 214, 1728, 1};
        const auto binds = h.rec.to(actor_slot_bind::address);
        ASSERT_EQ(binds.size(), 11u);
        for (u32 slot = 0; slot < 11; ++slot) {
            EXPECT_EQ(binds[slot].a0, slot);
            EXPECT_EQ(binds[slot].a1, (u32)ids[slot]);
            EXPECT_EQ(binds[slot].a2, 0u);
        }
        ASSERT_EQ(spawn.calls.size(), 1u);
        EXPECT_EQ(spawn.calls[0].a[0], 11u);
        EXPECT_EQ(spawn.calls[0].a[1], 67u);
        EXPECT_EQ(spawn.calls[0].a[2], 0u);
        // Compared as s16, so the check does not depend on what the upper half of the word holds.
        EXPECT_EQ((s16)spawn.calls[0].a[3], -5823);
        EXPECT_EQ((s16)spawn.calls[0].stack[0], 6895);
        EXPECT_EQ((s16)spawn.calls[0].stack[1], -4573);
        EXPECT_EQ(spawn.calls[0].stack[2], 1024u);
        const auto scripts = h.rec.to(object_script_call::address);
        ASSERT_EQ(scripts.size(), 10u);
        // The scripts lie 12 bytes apart, from 0x9f80 to 0x9f80 + 108 = 0x9fec, and must start in
        // that order.
        for (u32 i = 0; i < 10; ++i) EXPECT_EQ(scripts[i].a0, image + 0x9f80 + 12 * i);
        EXPECT_EQ(h.rec.to(object_lookup::address)[0].a0, 20u);
        // Bits 0x30 are added to what was there (0x101 to 0x131), and only when object 20 was
        // found.
        EXPECT_EQ(game_object(h.ctx, 0x80150000).flags_c(), object_20 ? 0x131u : 0x101u);
    }
}

TEST(tovak3g_scene_setup, scene_b_binds_its_slots_starts_two_scripts_and_focuses_the_player) {
    constexpr u32 record_at = 0x80160000;
    level_3g h;
    h.rec.watch_all({actor_slot_bind_zero::address, actor_slot_bind::address, object_script_call::address});
    cutscene_current.set(h.ctx, record_at);
    player_object.set(h.ctx, 0x80170000);
    call<tovak3g_scene_b_setup>(h.ctx);
    std::vector<recorded_call> calls;
    for (recorded_call c : h.rec.calls) {
        // Clears registers the callee does not take, so that left-over values cannot fail the
        // comparison. The third argument matters for the binds: slot 3 gets a position pointer
        // there and the others 0.
        if (c.address != actor_slot_bind::address) c.a2 = 0;
        if (c.address == object_script_call::address) c.a1 = 0;
        c.a3 = 0;
        calls.push_back(c);
    }
    const u32 bind = actor_slot_bind::address, script = object_script_call::address;
    EXPECT_EQ(calls, (std::vector<recorded_call>{{actor_slot_bind_zero::address, 0, image + 0xa6a8, 0, 0},
                                                 {bind, 1, 1641, 0, 0},
                                                 {bind, 2, 20, 0, 0},
                                                 {bind, 3, 1735, image + 0xa6b8, 0},
                                                 {bind, 4, 1, 0, 0},
                                                 {script, image + 0xa4ec, 0, 0, 0},
                                                 {script, image + 0xa4f8, 0, 0, 0}}));
    EXPECT_EQ(cutscene_record(h.ctx, record_at).focus(), 0x80170000u);
    // Without a running cutscene nothing is written through 0.
    cutscene_current.set(h.ctx, 0);
    // A marker near the start of memory; it must survive the second run, made with no current
    // cutscene.
    guest_write32(h.ctx, 0x80000000 + 80, 0x5a5a5a5a);
    call<tovak3g_scene_b_setup>(h.ctx);
    EXPECT_EQ(guest_read32(h.ctx, 0x80000000 + 80), 0x5a5a5a5au);
}
