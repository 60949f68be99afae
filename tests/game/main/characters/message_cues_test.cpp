/*
 * Runs the message cue queue one update at a time in a guest machine whose neighbouring calls are
 * stubs, and judges it by when those calls happen. A test pushes cues, advances the updates, then
 * reads the logged calls together with the queue's own links and counters. The log stamps each
 * call with the fixture's frame number, so expectations are frame arithmetic: a cue shown on frame
 * 1 is normally freed on frame 122. The stubs and the item data have to be in place before the
 * first push.
 */
#include <gtest/gtest.h>

#include <map>

#include "game/kernel/heap.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/item_definition.h"
#include "tests/game/main/call_recorder.h"

namespace {

// An emptied queue, blocks handed out from a pool, the items the player holds
// in `held`, and every neighbour call stamped with the update it came from.
struct cue_fixture {
    game_machine m;
    // heap_alloc and item_query are answered but not logged, so an empty `events` says nothing
    // about those two.
    struct event { u32 frame, address, a0, a1; };
    std::vector<event> events;
    std::map<u32, u32> held;
    // Blocks are handed out 0x20 apart and not reused, so an address tells which push it belongs
    // to: the third push gets 0x80180040.
    u32 frame = 0, next_block = 0x80180000;
    bool out_of_memory = false;

    cue_fixture() {
        // The stubs capture `this`, so a fixture has to stay where it was built; a copy would
        // leave them writing to the first one.
        auto record = [this](u32 address, u32 result) {
            stub_at(address, [this, address, result](guest_context& c) {
                events.push_back({frame, address, c.a0(), c.a1()});
                c.v0() = result;
            });
        };
        for (u32 a : {item_add::address, hud_element_open::address, voice_clip_play::address, heap_free::address})
            record(a, 0);
        // A refused allocation returns 0 and does not advance next_block, so the addresses of
        // later pushes stay predictable.
        stub_at<heap_alloc>([this](guest_context& c) {
            EXPECT_EQ(c.a0(), 12u);
            EXPECT_EQ(c.a1(), message_cue_tag);
            c.v0() = out_of_memory ? 0 : next_block;
            if (!out_of_memory) next_block += 0x20;
        });
        stub_at<item_query>([this](guest_context& c) {
            auto it = held.find(c.a0());
            c.v0() = it == held.end() ? 0 : it->second;
        });
        // Each clip number is its item plus 1000, so a logged 1085 can be traced back to item 85.
        for (u32 item = 85; item < 145; ++item)
            item_definitions(m.ctx, item).set_voice_clip((u16)(item + 1000));
        call<message_cues_init>(m.ctx);
    }
    u32 push(u32 flags, u32 item) { return call<message_cue_push>(m.ctx, flags, item); }
    // The number goes up before the update, so the first update is frame 1, and calls made between
    // runs carry the last frame reached.
    void run(u32 frames) {
        for (u32 i = 0; i < frames; ++i) {
            ++frame;
            call<message_cues_update>(m.ctx);
        }
    }
    std::vector<event> calls_to(u32 address) const {
        std::vector<event> out;
        for (const auto& e : events)
            if (e.address == address) out.push_back(e);
        return out;
    }
    // The list is circular through its head record, so the walk ends on returning to the head. The
    // limit of 16 keeps a broken link from looping forever.
    std::vector<u32> queued_items() {
        std::vector<u32> out;
        const message_cue s = message_cue_list(m.ctx);
        for (u32 at = s.next(); at != s.at && out.size() < 16; at = message_cue(m.ctx, at).next())
            out.push_back(message_cue(m.ctx, at).item());
        return out;
    }
};

TEST(message_cues, pushes_queue_in_order_unless_refused) {
    cue_fixture f;
    f.held[90] = 1;
    f.held[91] = (u32)-1;  // an item that cannot be held counts as not held
    EXPECT_EQ(f.push(4, 85), 1u);  // the queue is empty
    EXPECT_EQ(f.push(4, 86), 0u);  // only into an empty queue
    EXPECT_EQ(f.push(0, 90), 0u);  // held already
    EXPECT_EQ(f.push(2, 90), 1u);  // unless given always
    EXPECT_EQ(f.push(9, 91), 1u);
    EXPECT_EQ(f.queued_items(), (std::vector<u32>{85, 90, 91}));
    const message_cue s = message_cue_list(f.m.ctx);
    // Starting from the head's prev checks the backward links, which queued_items does not follow.
    const message_cue last(f.m.ctx, s.prev());
    EXPECT_EQ(message_cue(f.m.ctx, s.next()).flags(), 4);
    EXPECT_EQ(last.flags(), 9);
    EXPECT_EQ(last.next(), s.at);
    EXPECT_EQ(message_cue(f.m.ctx, last.prev()).item(), 90);
}

TEST(message_cues, a_push_without_memory_is_refused_and_leaves_the_queue) {
    cue_fixture f;
    EXPECT_EQ(f.push(0, 85), 1u);
    f.out_of_memory = true;
    EXPECT_EQ(f.push(0, 86), 0u);
    EXPECT_EQ(f.queued_items(), (std::vector<u32>{85}));
    // A push that went on with the zero block would write through guest address 0, so the two
    // lowest words must still be 0.
    EXPECT_EQ(guest_read32(f.m.ctx, 0), 0u);
    EXPECT_EQ(guest_read32(f.m.ctx, 4), 0u);
}

TEST(message_cues, two_cues_are_shown_one_after_the_other) {
    cue_fixture f;
    f.push(0, 85);
    f.push(2, 86);
    f.run(300);
    const auto hud = f.calls_to(hud_element_open::address);
    ASSERT_EQ(hud.size(), 2u);
    EXPECT_EQ(hud[0].a0, 9u);
    EXPECT_EQ(hud[0].frame, 1u);
    EXPECT_EQ(hud[1].frame, 123u);  // the frame after the first is freed
    const auto voice = f.calls_to(voice_clip_play::address);
    ASSERT_EQ(voice.size(), 4u);
    // The columns are frame, clip and second argument. Each cue calls once with 1 when it is shown
    // and once with 0 after 91 more frames: 1 + 91 = 92 and 123 + 91 = 214.
    const u32 voice_want[4][3] = {{1, 1085, 1}, {92, 1085, 0}, {123, 1086, 1}, {214, 1086, 0}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(voice[i].frame, voice_want[i][0]) << i;
        EXPECT_EQ(voice[i].a0, voice_want[i][1]) << i;
        EXPECT_EQ(voice[i].a1, voice_want[i][2]) << i;
    }
    const auto freed = f.calls_to(heap_free::address);
    ASSERT_EQ(freed.size(), 2u);
    EXPECT_EQ(freed[0].frame, 122u);  // 121 counted frames after the show
    // The second cue lasts as long as the first: 123 + 121 = 244.
    EXPECT_EQ(freed[1].frame, 244u);
    const auto given = f.calls_to(item_add::address);
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[0].a0, 85u);
    EXPECT_EQ(given[0].a1, 1u);
    EXPECT_TRUE(f.queued_items().empty());
    EXPECT_EQ(message_cue_list(f.m.ctx).show_state(), 0);
}

TEST(message_cues, flags_change_what_a_show_does) {
    struct row {
        const char* name;
        u32 flags;
        bool held;
        u32 given, elements, clips, freed_at;
    };
    // The cue is taken up on frame 1, so a full show is freed on 1 + 121 = 122 and the quiet one
    // on 1 + 31 = 32.
    const row rows[] = {
        {"quiet", 8, false, 1, 0, 2, 32},            // the whole cue lasts 31 frames
        {"show only", 1, true, 0, 1, 2, 122},        // no item test, no item given
        {"given always", 2, true, 1, 1, 2, 122},     // given again
        {"held at show time", 0, true, 0, 0, 0, 2},  // nothing shown, freed on the next frame
    };
    for (const row& r : rows) {
        cue_fixture f;
        f.push(r.flags | 2, 85);  // queued whatever the player holds
        // The row's own flags replace the pushed ones before an update reads them, so the added 2
        // has no effect on the show.
        message_cue(f.m.ctx, message_cue_list(f.m.ctx).next()).set_flags((u16)r.flags);
        // The item turns up after the push, so it is the check at show time that meets it.
        if (r.held) f.held[85] = 1;
        f.run(200);
        EXPECT_EQ(f.calls_to(item_add::address).size(), r.given) << r.name;
        EXPECT_EQ(f.calls_to(hud_element_open::address).size(), r.elements) << r.name;
        EXPECT_EQ(f.calls_to(voice_clip_play::address).size(), r.clips) << r.name;
        const auto freed = f.calls_to(heap_free::address);
        ASSERT_EQ(freed.size(), 1u) << r.name;
        EXPECT_EQ(freed[0].frame, r.freed_at) << r.name;
    }
}

TEST(message_cues, a_playing_voice_clip_holds_the_cue_for_as_long_as_it_plays) {
    cue_fixture f;
    f.push(0, 85);
    music_state.set(f.m.ctx, music_bits::playing);
    // 2000 updates go far past frame 122, where the cue would be freed without the playing bit.
    f.run(2000);
    EXPECT_TRUE(f.calls_to(heap_free::address).empty());
    EXPECT_EQ(f.queued_items(), (std::vector<u32>{85}));
    music_state.set(f.m.ctx, 0);
    // The wait is long over, so the first update with the bit clear frees the cue.
    f.run(1);
    EXPECT_EQ(f.calls_to(heap_free::address).size(), 1u);
}

TEST(message_cues, the_pause_menu_stops_the_count_and_a_pending_cutscene_stops_everything) {
    cue_fixture f;
    f.push(0, 85);
    game_progress(f.m.ctx).set_flags(progress_bits::cutscene_pending);
    f.run(50);
    EXPECT_TRUE(f.events.empty());
    // The counter stands still too, although it otherwise runs even while nothing is shown.
    EXPECT_EQ(message_cue_list(f.m.ctx).frame_counter(), 0);

    game_progress(f.m.ctx).set_flags(0);
    f.run(1);  // shown at frame 51
    game_flow(f.m.ctx).set_world_mode(1);
    f.run(500);
    // World mode 1 keeps the counter at 0, where the show left it, so the 500 updates do not age
    // the cue.
    EXPECT_EQ(message_cue_list(f.m.ctx).frame_counter(), 0);
    EXPECT_EQ(f.calls_to(voice_clip_play::address).size(), 1u);
    game_flow(f.m.ctx).set_world_mode(0);
    f.run(91);
    EXPECT_EQ(f.calls_to(voice_clip_play::address).size(), 2u);
    // The paused updates move the second voice call back one for one: 51 + 500 + 91 = 642.
    EXPECT_EQ(f.calls_to(voice_clip_play::address)[1].frame, 51u + 500 + 91);
}

TEST(message_cues, the_counter_runs_while_empty_and_wraps) {
    cue_fixture f;
    message_cue_list(f.m.ctx).set_frame_counter(0xfffe);
    f.run(3);
    // The counter is 16 bits wide, so three updates take 0xfffe to 0xffff, 0 and 1.
    EXPECT_EQ(message_cue_list(f.m.ctx).frame_counter(), 1);
}

TEST(message_cues, shutdown_frees_every_cue_and_keeps_the_show_state) {
    cue_fixture f;
    f.push(0, 85);
    f.push(0, 86);
    f.push(0, 87);
    // Five updates leave the first cue on show and still linked, so the clear meets three blocks
    // and a show in progress.
    f.run(5);
    const message_cue s = message_cue_list(f.m.ctx);
    const u16 state = s.show_state(), counter = s.frame_counter();
    call<message_cues_clear>(f.m.ctx);
    const auto freed = f.calls_to(heap_free::address);
    ASSERT_EQ(freed.size(), 3u);
    EXPECT_EQ(freed[0].a0, 0x80180000u);
    // Blocks are freed from the front of the queue; the third lies 2 * 0x20 above the first.
    EXPECT_EQ(freed[2].a0, 0x80180040u);
    // In an empty queue the head points to itself in both directions.
    EXPECT_EQ(s.next(), s.at);
    EXPECT_EQ(s.prev(), s.at);
    EXPECT_EQ(s.show_state(), state);
    EXPECT_EQ(s.frame_counter(), counter);
    // Unlike the clear, init also resets the show state and the counter.
    call<message_cues_init>(f.m.ctx);
    EXPECT_EQ(s.show_state(), 0);
    EXPECT_EQ(s.frame_counter(), 0);
}

}  // namespace
