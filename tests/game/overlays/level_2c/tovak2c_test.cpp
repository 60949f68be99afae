// Level 2c's small modules, event scripts and patrol task on a tovak2c image
// of the listed size and word sum (so the game's own descriptor binds the
// rows), against recording stand-ins. Each frame is a stand-in task_yield; a
// script still waiting at the frame limit is left (the stand-in throws).
#include <gtest/gtest.h>

#include <functional>
#include <array>
#include <map>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/declarations/overlays/level_2c/level_2c.h"
#include "game/overlays/level_6/level_6_copies.h"
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/records/actor_record.h"
#include "game/records/character_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "runtime/core/guest_entry.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/guest_stub.h"

namespace {

constexpr u32 image = 0x80100000, spare_word = 0x1c6cc;
// Guest addresses for the script slot and the records the constructor links together, well beyond
// the highest image offset used here, 0x1c6cc.
constexpr u32 slot_at = 0x80140000;
constexpr u32 object_at = 0x80150000, block_at = 0x80150100, entity_at = 0x80150200, actor_at = 0x80150300,
              parts_at = 0x80150400, motion_at = 0x80150800, player_at = 0x80151000, player_char_at = 0x80151200;
// Turns an image offset into a guest address. It also serves the tovak4a test that loads its image
// at this same base.
u32 at(u32 offset) { return image + offset; }
struct frames_over {};

// A game machine whose clock is the count of yields. A test says from which frame each condition
// holds, runs a script in one call, then compares the recorded calls, the frame count and the
// slot's state.
struct c_machine : game_machine {
    call_recorder rec;
    int frames = 0, frame_limit = 100;
    std::function<void(int)> each_frame;
    // Each map gives the first frame at which a condition holds, keyed by the tested argument.
    // {35, 8} answers 0 through frame 7 and 1 from frame 8 on; a key without an entry never holds.
    std::map<u32, int> trigger_from, near_from;
    std::map<s32, int> killed_from;
    std::function<u32(s32, u32)> reply = [](s32, u32) { return 0u; };
    c_machine() {
        EXPECT_TRUE(listed_overlay_load("tovak2c", image, spare_word));
        // Generic because the maps differ in key type. It is local to the constructor, so the
        // stubs below must capture it by copy.
        auto holds = [this](const auto& map, auto key) {
            auto it = map.find(key);
            return it != map.end() && frames >= it->second;
        };
        // The counter goes up first, so each_frame sees the new frame number and can change what
        // the script reads right after this yield. The limit is tested last, so the hook also runs
        // on the frame that ends the run.
        stub_at<task_yield>([this](guest_context&) {
            ++frames;
            if (each_frame) each_frame(frames);
            if (frames >= frame_limit) throw frames_over{};
        });
        stub_at<event_condition_test>([=, this](guest_context& c) { c.v0() = holds(trigger_from, c.a0()); });
        stub_at<event_object_test>([=, this](guest_context& c) { c.v0() = holds(killed_from, (s32)c.a0()); });
        // A call with a second argument other than 1000000 answers 0, whatever near_from says.
        stub_at<object_near_player_test>(
            [=, this](guest_context& c) { c.v0() = c.a1() == 1000000 && holds(near_from, c.a0()); });
        rec.watch(object_send_message::address, 0, [this](guest_context& c) { c.v0() = reply((s32)c.a0(), c.a1()); });
        // Fixed answers let a test follow a result: 0x80180000 must turn up as the player's
        // cutscene zone and 77 in the word at block_at + 104.
        rec.watch(zone_find_by_id::address, 0x80180000);
        rec.watch(sound_play::address, 77);
        rec.watch_all({cutscene_start::address, screen_fade_start::address, item_acquire::address, item_remove::address,
                       message_cue_push::address, event_state_set::address, level_toggle_store::address,
                       interact_point_place::address, interact_point_unregister::address,
                       mesh_instance_release_chain::address, spawn_template_set::address,
                       object_spawn_from_template::address, object_track_start::address, task_exit::address});
        current_object.set(ctx, object_at);
        player_object.set(ctx, player_at);
        const game_object o(ctx, object_at);
        o.set_private_block(block_at);
        o.set_entity(entity_at);
        o.set_actor(actor_at);
        o.set_part_set(parts_at);
        o.set_motion(motion_at);
        // The parts follow the part set directly, so part n is at parts_at + part_set::record_size
        // + n * anim_part::record_size, the sum the tests use.
        part_set(ctx, parts_at).set_first_part(parts_at + part_set::record_size);
        game_object(ctx, player_at).set_character(player_char_at);
    }
    level_event_slot slot() { return level_event_slot(ctx, slot_at); }
    // Runs `script` from `state`; false when it still waited at the frame limit.
    // Runs `body`; false when it still waited at the frame limit.
    template <class Body>
    bool until_done(Body body) {
        // The throw skips the returns that would restore the call depth and the guest stack
        // pointer, so both are saved here and put back in the handler. Without that, a later call
        // on this machine would start from the abandoned frame.
        const u32 depth = shadow_depth, sp = ctx.sp();
        try {
            body();
        } catch (const frames_over&) {
            shadow_depth = depth;
            ctx.sp() = sp;
            return false;
        }
        return true;
    }
    // Runs `script` from `state`.
    template <class Script>
    bool run(u16 state) {
        // Stored before the call, because the script picks its stage from the slot.
        slot().set_state(state);
        return until_done([&] { call<Script>(ctx, slot()); });
    }
    std::vector<recorded_call> to(u32 address) const { return rec.to(address); }
    // The first argument of each call to `address`.
    std::vector<u32> firsts(u32 address) const {
        std::vector<u32> out;
        for (const recorded_call& c : rec.to(address)) out.push_back(c.a0);
        return out;
    }
    // Each message sent: id, message, argument.
    std::vector<std::array<u32, 3>> messages() const {
        std::vector<std::array<u32, 3>> out;
        for (const recorded_call& c : rec.to(object_send_message::address)) out.push_back({c.a0, c.a1, c.a2});
        return out;
    }
    std::vector<s32> sent_ids() const {
        std::vector<s32> out;
        for (const recorded_call& c : rec.to(object_send_message::address)) out.push_back((s32)c.a0);
        return out;
    }
};

constexpr u32 send = object_send_message::address, scene = cutscene_start::address;

}  // namespace

TEST(tovak2c_rows, the_level_rows_are_listed_in_their_images) {
    for (u32 row : {0xfc8u, 0x17dcu, 0x1840u, 0x1a7cu, 0x1b10u, 0x1df4u, 0x1e44u, 0x20a4u, 0x2104u, 0x7d64u, 0x7d90u,
                    0x7e64u, 0x103f4u, 0x10464u, 0x10968u, 0x10af0u})
        EXPECT_NE(std::find(tovak2c_rows.begin(), tovak2c_rows.end(), row), tovak2c_rows.end()) << std::hex << row;
    EXPECT_NE(std::find(tovak4a_rows.begin(), tovak4a_rows.end(), 0x868u), tovak4a_rows.end());
}

// ---- Small modules
// ---------------------------------------------------------------

TEST(tovak2c_small, flag_word_activation_mark_and_variant_requests) {
    c_machine m;
    call<level_flag_word_set>(m.ctx, 0x1234u);
    EXPECT_EQ(guest_read32(m.ctx, at(0x12c24)), 0x1234u);

    // Of the messages tried, only 0 answers 1 and adds 0x4000000. With object 0 it still answers 1
    // but marks nothing, so the current object keeps 0x1.
    struct mark_case {
        s32 message;
        u32 object, answer, flags_e;
    };
    for (const mark_case& k : {mark_case{0, object_at, 1, 0x4000001}, mark_case{1, object_at, 0, 0x1},
                               mark_case{-1, object_at, 0, 0x1}, mark_case{0, 0, 1, 0x1}}) {
        // Both copies take the same cases. The flags are reset on each pass, since a bit left by
        // the first copy would hide a second one that sets nothing.
        for (bool second : {false, true}) {
            game_object(m.ctx, object_at).set_flags_e(0x1);
            const entity_record e(m.ctx, entity_at);
            const u32 answer = second ? call<message_mark_object_tovak2c_b>(m.ctx, e, k.object, k.message)
                                      : call<message_mark_object_tovak2c>(m.ctx, e, k.object, k.message);
            EXPECT_EQ(answer, k.answer) << k.message << " " << k.object;
            EXPECT_EQ(game_object(m.ctx, object_at).flags_e(), k.flags_e) << k.message << " " << k.object;
        }
    }

    // Variants 0 and 1 ask for animations 42 and 43, and the larger ones tried ask for 0. The
    // request starts at 0x5555 so that a written 0 differs from an untouched one.
    for (auto [variant, anim] : {std::pair{0, 42}, std::pair{1, 43}, std::pair{2, 0}, std::pair{200, 0}}) {
        const game_object o(m.ctx, object_at);
        entity_record(m.ctx, entity_at).set_variant((u8)variant);
        // Starting with the high bits set shows what is cleared: 0xfffffff0 becomes 0xfff6fff0, so
        // 0x90000 goes and the rest stays. The request flags gain bit 0 instead, 0x80 to 0x81.
        o.set_flags_e(0xfffffff0);
        o.set_anim_request_flags(0x80);
        o.set_anim_request(0, 0x5555);
        anim_part first(m.ctx, parts_at + part_set::record_size);
        first.set_play_state(16);
        call<variant_anim_request>(m.ctx);
        EXPECT_EQ(o.anim_request(0), anim) << variant;
        EXPECT_EQ(o.flags_e(), 0xfff6fff0u) << variant;
        EXPECT_EQ(first.play_state(), 0) << variant;
        EXPECT_EQ(o.anim_request_flags(), 0x81) << variant;
    }
}

// This copy ignores its argument: given 7 it still stores 0. The word first holds 0xdead so that
// the store is visible.
TEST(tovak2c_small, tovak4a_copy_stores_zero_into_its_own_word) {
    fresh_machine m;
    ASSERT_TRUE(listed_overlay_load("tovak4a", image, 0x12780));
    guest_write32(m.ctx, at(0x115ec), 0xdead);
    call<level_flag_word_set_tovak4a>(m.ctx, 7u);
    EXPECT_EQ(guest_read32(m.ctx, at(0x115ec)), 0u);
}

TEST(tovak2c_small, item_callbacks_act_once_per_game) {
    c_machine m;
    // The request is put back to -1 before each pass. The first pass leaves it there; the second
    // starts no scene and sets 13.
    for (int n = 0; n < 2; ++n) {
        game_flow(m.ctx).set_music_request(-1);
        call<item_gift_first_visit>(m.ctx);
        call<item_take_first_visit>(m.ctx);
        EXPECT_EQ(game_flow(m.ctx).music_request(), n == 0 ? -1 : 13) << n;
    }
    // Four calls for two passes show that the second adds none, and that each scene starts before
    // its item changes hands.
    const std::vector<u32> order = m.rec.order();
    EXPECT_EQ(order, (std::vector<u32>{scene, item_acquire::address, scene, item_remove::address}));
    EXPECT_EQ(m.to(scene)[0].a0, at(0x13178));
    EXPECT_EQ(m.to(scene)[1].a0, at(0x12f44));
    EXPECT_EQ(m.to(item_acquire::address)[0].a0, 157u);
    EXPECT_EQ(m.to(item_remove::address)[0].a0, 157u);
    // The test never writes bytes 118 and 117 itself, so the callbacks set them.
    EXPECT_EQ(level_state_table(m.ctx, 118), 1);
    EXPECT_EQ(level_state_table(m.ctx, 117), 1);
}

TEST(tovak2c_small, releases_respawn_and_sound) {
    c_machine m;
    // The block's first word heads the chain. Both functions pass it on for release, but only the
    // second then zeroes it.
    guest_write32(m.ctx, block_at, 0x80170000);
    call<model_chain_release>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, block_at), 0x80170000u);  // left as it stands
    call<model_chain_release_clear>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, block_at), 0u);
    ASSERT_EQ(m.to(mesh_instance_release_chain::address).size(), 2u);
    EXPECT_EQ(m.to(mesh_instance_release_chain::address)[1].a0, 0x80170000u);

    const game_object o(m.ctx, object_at);
    // Positions wider than 16 bits show the cut: x 0x12345678 arrives as 0x5678, while y -2
    // survives it.
    o.set_position_x(0x12345678), o.set_position_y(-2), o.set_position_z(0x7fff8000);
    o.set_flags_b(0x10);
    // The word goes from 5 to 0x205, so 0x200 is added and the bits already there are kept.
    guest_write32(m.ctx, 0x800f1300, 0x5);
    call<template_respawn>(m.ctx);
    // Besides asking for a new object, the call changes the current one: bit 0 joins the 0x10
    // already set, and health becomes -1.
    EXPECT_EQ(o.flags_b(), 0x11u);
    EXPECT_EQ(o.health(), -1);
    ASSERT_EQ(m.to(spawn_template_set::address).size(), 1u);
    const recorded_call t = m.to(spawn_template_set::address)[0];
    EXPECT_EQ((u16)t.a0, 2u);
    EXPECT_EQ((u8)t.a1, 3u);
    EXPECT_EQ((s16)t.a2, 0x5678);
    EXPECT_EQ((s16)t.a3, -2);
    EXPECT_EQ(guest_read32(m.ctx, 0x800f1300), 0x205u);
    ASSERT_EQ(m.to(object_spawn_from_template::address).size(), 1u);
    EXPECT_EQ(m.to(object_spawn_from_template::address)[0].a0, 0u);

    call<object_sound_start>(m.ctx);
    ASSERT_EQ(m.to(sound_play::address).size(), 1u);
    const recorded_call s = m.to(sound_play::address)[0];
    EXPECT_EQ(s.a0, at(0x137a8));
    EXPECT_EQ(s.a1, 0u);
    EXPECT_EQ(s.a2, object_at + 40);
    EXPECT_EQ(s.a3, block_at + 104);
    EXPECT_EQ(guest_read32(m.ctx, block_at + 104), 77u);
}

// ---- Event scripts
// ---------------------------------------------------------------

TEST(tovak2c_scripts, exit_script_stages) {
    // Each id gets one message, in this order: 783 gets message 3, the others 0.
    const std::vector<s32> released = {319, 341, 326, 348, 327, 355, 334, 362, 783};
    // What a run from a given state still has to do. Starting at 2 repeats the messages, toggles
    // and cue of a start at 0, starting at 3 leaves only the cue of these, and starting at 4 none.
    struct stage_case {
        u16 from;
        std::vector<s32> sent;  // besides the queries to 706
        size_t toggles, cues;
    };
    for (const stage_case& k : {stage_case{0, released, 2, 1}, stage_case{2, released, 2, 1}, stage_case{3, {}, 0, 1},
                                stage_case{4, {}, 0, 0}}) {
        c_machine m;
        // Byte 119 and both triggers hold from frame 0, so the only wait left is for 706 to
        // answer.
        level_state_table.set(m.ctx, 119, 1);
        m.trigger_from = {{35, 0}, {47, 0}};
        m.near_from[706] = 0;
        // Only 706 answers yes, only to message 2 and only from frame 3 on, so the script has to
        // keep asking and yields three times.
        m.reply = [&m](s32 id, u32 message) { return (u32)(id == 706 && message == 2 && m.frames >= 3); };
        ASSERT_TRUE(m.run<tovak2c_exit_script>(k.from)) << k.from;
        std::vector<s32> sent;
        size_t queries = 0;
        // Queries to 706 are counted apart because their number depends on the wait. The comma
        // expression only gives both branches a value.
        for (s32 id : m.sent_ids()) (id == 706 ? ++queries : (sent.push_back(id), 0));
        EXPECT_EQ(sent, k.sent) << k.from;
        EXPECT_EQ(queries, 4u) << k.from;  // frames 0..3: sent again on every test
        // A script resumed at 2 or later must not set the event state again.
        EXPECT_EQ(m.to(event_state_set::address).size(), k.from <= 1 ? 1u : 0u) << k.from;
        EXPECT_EQ(m.to(level_toggle_store::address).size(), k.toggles) << k.from;
        EXPECT_EQ(m.to(message_cue_push::address),
                  std::vector<recorded_call>(k.cues, {message_cue_push::address, 0, 119, 0, 0}))
            << k.from;
        for (const auto& msg : m.messages()) {
            EXPECT_EQ(msg[1], msg[0] == 706 ? 2u : msg[0] == 783 ? 3u : 0u) << msg[0];
            EXPECT_EQ(msg[2], 0u) << msg[0];
        }
        EXPECT_EQ(m.to(zone_find_by_id::address),
                  (std::vector<recorded_call>{{zone_find_by_id::address, 803, 4, 0, 0}}));
        // The lookup's answer must have been stored in the player's character record.
        EXPECT_EQ(character_record(m.ctx, player_char_at).cutscene_zone(), 0x80180000u);
        EXPECT_EQ(m.to(scene)[0].a0, 0x800cfedcu);
        EXPECT_EQ(m.to(screen_fade_start::address)[0].a0, 0x800cfe74u);
        EXPECT_EQ(m.slot().state(), 5);
    }
    // From 5 upward the script is finished. 0xffff counts as a large state, not as -1, so it too
    // returns at once with the state kept.
    for (u16 stored : {5, 6, 0xffff}) {
        c_machine m;
        ASSERT_TRUE(m.run<tovak2c_exit_script>(stored));
        EXPECT_TRUE(m.rec.calls.empty()) << stored;
        EXPECT_EQ(m.frames, 0);
        EXPECT_EQ(m.slot().state(), stored);
    }
}

TEST(tovak2c_scripts, exit_script_waits_for_byte_119_then_toggles) {
    c_machine m;
    // Byte 119 changes at frame 5 and trigger 35 holds from frame 8. Neither trigger 47 nor
    // nearness to 706 is ever given, so the run gets no further than state 2 and frame 20 ends it.
    m.each_frame = [&m](int f) {
        if (f == 5) level_state_table.set(m.ctx, 119, 1);
    };
    m.trigger_from[35] = 8;
    m.frame_limit = 20;
    EXPECT_FALSE(m.run<tovak2c_exit_script>(0));
    EXPECT_EQ(m.to(event_state_set::address), (std::vector<recorded_call>{{event_state_set::address, 1, 0, 0, 0}}));
    EXPECT_EQ(m.slot().state(), 2);
}

TEST(tovak2c_scripts, objective_script_stages_and_kill_order) {
    {
        c_machine m;
        m.trigger_from[6] = 0;
        // 4487 and 4486 fall first; the wait still takes 4468 and 4485 in turn.
        m.killed_from = {{4487, 0}, {4486, 0}, {4468, 4}, {4485, 9}, {4490, 0}, {4896, 0}};
        // The point lies in the image itself. Its flags are cleared so that the last wait cannot
        // pass on old contents; the 4 written at frame 12 ends it.
        const interact_point point(m.ctx, at(0x1b284));
        point.set_flags(0);
        m.each_frame = [&](int f) {
            if (f == 12) point.set_flags(4);
        };
        ASSERT_TRUE(m.run<tovak2c_objective_script>(0));
        EXPECT_EQ(m.sent_ids(), (std::vector<s32>{4468, 4485, 4119, 5015}));
        EXPECT_EQ(m.messages(), (std::vector<std::array<u32, 3>>{{4468, 0, 0}, {4485, 0, 0}, {4119, 4, 0}, {5015, 0, 0}}));
        ASSERT_EQ(m.to(scene).size(), 2u);
        EXPECT_EQ(m.to(scene)[0].a0, at(0x12830));
        EXPECT_EQ(m.to(scene)[1].a0, at(0x12b20));
        // Item 158 is in both lists: this one run acquires it and also removes it.
        EXPECT_EQ(m.firsts(item_remove::address), (std::vector<u32>{156, 158}));
        EXPECT_EQ(m.firsts(item_acquire::address), (std::vector<u32>{158, 159}));
        const std::vector<recorded_call> place = m.to(interact_point_place::address);
        ASSERT_EQ(place.size(), 1u);
        EXPECT_EQ(place[0].a0, at(0x1b284));
        EXPECT_EQ(place[0].a1, 5209u);
        EXPECT_EQ(place[0].a2, 29u);
        EXPECT_EQ(place[0].a3, 800u);
        EXPECT_EQ(m.to(interact_point_unregister::address)[0].a0, at(0x1b284));
        EXPECT_EQ(m.frames, 12);  // 9 for the kills in turn, then the point
        EXPECT_EQ(m.slot().state(), 4);
    }
    // State 4 is the end of this script, and a larger one such as 9 counts as finished too.
    for (u16 stored : {4, 9}) {
        c_machine n;
        ASSERT_TRUE(n.run<tovak2c_objective_script>(stored));
        EXPECT_TRUE(n.rec.calls.empty()) << stored;
        EXPECT_EQ(n.slot().state(), stored);
    }
    // A kill in turn passes at once: the later wait costs no frame.
    {
        c_machine k;
        // 4468 falls at frame 3 and the other three are already down. If each of those cost a
        // yield, the script would need frame 6, past the limit of 5. Instead it reaches state 2
        // and waits there on the cleared point.
        k.killed_from = {{4468, 3}, {4485, 0}, {4486, 0}, {4487, 0}};
        k.frame_limit = 5;
        interact_point(k.ctx, at(0x1b284)).set_flags(0);
        // Trigger 6 is not given here, so a start at state 1 must not wait for it.
        EXPECT_FALSE(k.run<tovak2c_objective_script>(1));
        EXPECT_EQ(k.frames, 5);
        EXPECT_EQ(k.slot().state(), 2);
        EXPECT_EQ(k.to(scene).size(), 1u);
    }
}

TEST(tovak2c_scripts, trio_pair_and_killed_notifier) {
    {
        c_machine m;
        // The three may fall in any order; the script goes on once the last of them, 284, is down
        // at frame 5.
        m.killed_from = {{278, 2}, {281, 0}, {284, 5}};
        m.slot().set_state(3);
        ASSERT_TRUE(m.run<tovak2c_trio_script>(3));
        EXPECT_EQ(m.messages(), (std::vector<std::array<u32, 3>>{{2345, 0, 0}}));
        EXPECT_EQ(m.frames, 5);
        EXPECT_EQ(m.slot().state(), 4);
    }
    {
        c_machine p;
        p.trigger_from[7] = 2;
        ASSERT_TRUE(p.run<trigger_message_pair_script>(0));
        EXPECT_EQ(p.messages(), (std::vector<std::array<u32, 3>>{{2723, 0, 0}, {2726, 0, 0}}));
        EXPECT_EQ(p.frames, 2);
    }

    struct notify_case {
        std::map<s32, int> killed;
        std::vector<s32> sent;
    };
    // The script yields once and then looks at each id a single time. 4465 down at frame 1 still
    // counts, 4466 down at frame 2 comes too late, and with nothing down it ends without a
    // message. 4466 leads to 4106 and 4465 to 4107.
    for (const notify_case& k : {notify_case{{{4466, 0}, {4465, 0}}, {4106, 4107}}, notify_case{{{4465, 1}}, {4107}},
                                 notify_case{{{4466, 2}}, {}}, notify_case{{}, {}}}) {
        c_machine n;
        n.killed_from = k.killed;
        ASSERT_TRUE(n.run<tovak2c_killed_notify_script>(0));
        EXPECT_EQ(n.frames, 1);
        EXPECT_EQ(n.sent_ids(), k.sent);
        for (const recorded_call& c : n.to(send)) {
            EXPECT_EQ(c.a1, 1u);
            EXPECT_EQ(c.a2, 0x4000c000u);
        }
    }
}

// ---- Patrol task
// -----------------------------------------------------------------

namespace {

// Runs the patrol task on two made-up points. The frame hook stands in for the animation system:
// it raises the flag that ends a motion, and it can raise the abort bit on a chosen frame.
struct patrol_machine : c_machine {
    u32 start_index = 0;
    int abort_frame = -1;                       // the frame that raises the abort bit
    std::vector<std::pair<int, s16>> requests;  // frame, animation at each track start
    patrol_machine() {
        stub_at<actor_point_index>([this](guest_context& c) { c.v0() = start_index; });
        // Points are 8 bytes apart with three halfwords written in each: 100, 101, 102 and 200,
        // 201, 202. A target value therefore tells which point and axis it came from.
        for (u32 i = 0; i < 2; ++i)
            for (u32 k = 0; k < 3; ++k) guest_write16(ctx, at(0x140ec + 8 * i + 2 * k), (u16)(100 * (i + 1) + k));
        each_frame = [this](int f) {
            if (f == abort_frame) block_flags(block_flags() | 0x8);
            // The walk and turn finish two frames after each request.
            const game_object o(ctx, object_at);
            // The flag raised depends on the animation asked for: request 7 gives 0x400000,
            // request 3 gives 0x200000, others nothing.
            const s16 a = actor_record(ctx, actor_at).primary_request();
            if (f - last_request >= 2) o.set_flags_e(o.flags_e() | (a == 7 ? 0x400000u : a == 3 ? 0x200000u : 0u));
        };
        rec.watch(object_track_start::address, 0, [this](guest_context&) { requests.push_back({frames, 0}); });
    }
    // Frame of the latest track start, written by the watch each patrol test installs. Turns do
    // not move it: the first is counted from 0 and ends at frame 2, while the second begins at 34,
    // long after the start at 2, and ends on the next frame, 35.
    int last_request = 0;
    // Flag word at offset 28 of the private block; 0x8 is the abort bit.
    u32 block_flags() { return guest_read32(ctx, block_at + 28); }
    void block_flags(u32 v) { guest_write32(ctx, block_at + 28, v); }
    // 0xabc is an arbitrary argument that must reappear in task_exit.
    bool start() {
        return until_done([&] { call<tovak2c_patrol_task>(ctx, 0xabcu); });
    }
    std::vector<recorded_call> exits() const { return to(task_exit::address); }
};

}  // namespace

TEST(tovak2c_patrol, walks_both_points_and_starts_above_one_at_zero) {
    patrol_machine m;
    // 5 is past the two points, so the task has to begin at the first one.
    m.start_index = 5;
    // The second walk ends at 37 and its pause of 30 frames lasts to 67, so 60 stops the run after
    // two track starts.
    m.frame_limit = 60;
    anim_part(m.ctx, parts_at + part_set::record_size + anim_part::record_size).set_previous_id(3);
    std::vector<u32> track_points;
    std::vector<int> track_frames;
    // The checks run inside the call because the next walk overwrites the target. Halfwords 0 and
    // 2 of the point must already be in the motion record, along with command bit 0x200.
    m.rec.watch(object_track_start::address, 0, [&](guest_context& c) {
        track_points.push_back(c.a1());
        track_frames.push_back(m.frames);
        EXPECT_EQ(c.a0(), 0u);
        EXPECT_EQ(c.a2(), 1u);
        const motion_record mo(m.ctx, motion_at);
        EXPECT_EQ(mo.walk_target(0), (s32)(c.a1() == at(0x140ec) ? 100 : 200));
        EXPECT_EQ(mo.walk_target(2), (s32)(c.a1() == at(0x140ec) ? 102 : 202));
        EXPECT_NE(mo.commands() & 0x200, 0u);
        m.last_request = m.frames;
    });
    // Bit 0x1 is there to be kept; the task adds 0x50, which makes 0x51.
    m.block_flags(0x1);
    // The fourth part gets the same id as the second. The task must reset the second and third to
    // 0xffff and leave this one at 3.
    anim_part(m.ctx, parts_at + part_set::record_size + 3 * anim_part::record_size).set_previous_id(3);
    // The patrol goes round without end, so the frame limit is the expected way out.
    EXPECT_FALSE(m.start());
    EXPECT_EQ(track_frames, (std::vector<int>{2, 35}));  // each turn ends two frames after its request
    EXPECT_EQ(anim_part(m.ctx, parts_at + part_set::record_size + 3 * anim_part::record_size).previous_id(), 3);
    EXPECT_EQ(track_points, (std::vector<u32>{at(0x140ec), at(0x140f4)}));
    EXPECT_EQ(m.block_flags(), 0x51u);
    EXPECT_EQ(anim_part(m.ctx, parts_at + part_set::record_size + anim_part::record_size).previous_id(), 0xffff);
    EXPECT_EQ(anim_part(m.ctx, parts_at + part_set::record_size + 2 * anim_part::record_size).previous_id(), 0xffff);
    EXPECT_TRUE(m.exits().empty());
}

TEST(tovak2c_patrol, an_abort_at_each_wait_hands_over_at_once) {
    // Without an abort: turn until frame 2, walk until 4, pause 30 frames.
    struct abort_case {
        const char* where;
        int frame;   // the frame that raises the bit (0: before the start)
        int frames;  // frames run in all
        size_t tracks;
    };
    // The frame count equals the abort frame, so the bit is seen on the very frame that raises it.
    // Tracks start at 2 and 35: an abort at 1 has none, at 3 or 10 one, at 36 two.
    for (const abort_case& k : {abort_case{"start", 0, 0, 0}, abort_case{"turn", 1, 1, 0}, abort_case{"walk", 3, 3, 1},
                                abort_case{"pause", 10, 10, 1}, abort_case{"second walk", 36, 36, 2}}) {
        patrol_machine m;
        m.rec.watch(object_track_start::address, 0, [&m](guest_context&) { m.last_request = m.frames; });
        // each_frame first runs at frame 1, so an abort before the start has to be written by
        // hand.
        if (k.frame == 0) m.block_flags(0x8);
        m.abort_frame = k.frame;
        ASSERT_TRUE(m.start()) << k.where;
        EXPECT_EQ(m.frames, k.frames) << k.where;
        EXPECT_EQ(m.to(object_track_start::address).size(), k.tracks) << k.where;
        EXPECT_EQ(m.block_flags(), 0x8u) << k.where;
        ASSERT_EQ(m.exits().size(), 1u) << k.where;
        EXPECT_EQ(m.exits()[0].a0, at(0x246c)) << k.where;
        EXPECT_EQ(m.exits()[0].a1, 0xabcu) << k.where;
        if (k.frame == 0) { EXPECT_EQ(actor_record(m.ctx, actor_at).primary_request(), 0) << k.where; }
    }
}

// ---- Copies in later images
// ------------------------------------------------------

TEST(tovak2c_small, copies_in_later_images_do_the_same) {
    for (u32 row : {0x3528u, 0x36c8u})
        EXPECT_NE(std::find(tovak4a_rows.begin(), tovak4a_rows.end(), row), tovak4a_rows.end()) << std::hex << row;
    for (u32 row : {0x10accu, 0x10b3cu})
        EXPECT_NE(std::find(tovak6a_rows.begin(), tovak6a_rows.end(), row), tovak6a_rows.end()) << std::hex << row;
    for (u32 row : {0x10858u, 0x10af8u})
        EXPECT_NE(std::find(tovak6b_rows.begin(), tovak6b_rows.end(), row), tovak6b_rows.end()) << std::hex << row;

    c_machine m;
    // The later images sit at bases of their own beside tovak2c, and their copies share the one
    // object and block.
    ASSERT_TRUE(listed_overlay_load("tovak4a", 0x80200000, 0x12780));
    ASSERT_TRUE(listed_overlay_load("tovak6a", 0x80230000, 0x1fc40));
    ASSERT_TRUE(listed_overlay_load("tovak6b", 0x80260000, 0x23c74));
    guest_write32(m.ctx, block_at, 0x80170000);
    call<model_chain_release_tovak4a>(m.ctx);
    call<model_chain_release_tovak4a_b>(m.ctx);
    call<model_chain_release_tovak6b>(m.ctx);
    call<model_chain_release_tovak6b_b>(m.ctx);
    // The same head four times: had one copy cleared the word, the next would have passed 0.
    EXPECT_EQ(m.firsts(mesh_instance_release_chain::address), std::vector<u32>(4, 0x80170000u));
    EXPECT_EQ(guest_read32(m.ctx, block_at), 0x80170000u);  // each leaves the word

    const game_object o(m.ctx, object_at);
    // 70000 does not fit in 16 bits and arrives as 4464.
    o.set_position_x(70000), o.set_position_y(5), o.set_position_z(-6);
    call<template_respawn_tovak6a>(m.ctx);
    EXPECT_EQ(o.flags_b() & 1, 1u);
    EXPECT_EQ(o.health(), -1);
    ASSERT_EQ(m.to(spawn_template_set::address).size(), 1u);
    EXPECT_EQ((s16)m.to(spawn_template_set::address)[0].a2, (s16)70000);
    EXPECT_EQ(m.to(object_spawn_from_template::address).size(), 1u);

    o.set_flags_e(0);
    EXPECT_EQ(call<message_mark_object_tovak6a_b>(m.ctx, entity_record(m.ctx, entity_at), object_at, 0), 1u);
    EXPECT_EQ(o.flags_e(), 0x4000000u);
    EXPECT_EQ(call<message_mark_object_tovak6a_b>(m.ctx, entity_record(m.ctx, entity_at), object_at, 2), 0u);
}
