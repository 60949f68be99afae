// Level 5a's script head: the drain, the once-per-game cutscenes, the music
// shuffle, the area resource sets and the cast routines.
#include <gtest/gtest.h>

#include "game/kernel/display.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_object.h"
#include "game/records/game_progress.h"
#include "game/records/hud_gauge.h"
#include "game/records/render_view.h"
#include "tests/game/overlays/level_4d_5a/level_4d_5a_fixture.h"

using namespace level_4d_5a_test;

namespace {

// The drain's words in the level image. The level is the fine value, the gauge is the level >> 4,
// and the handle is -1 when no sound is held.
constexpr u32 gauge = image_5a + 0x1f084, level = image_5a + 0x1f088, step = image_5a + 0x1f08c,
              handle = image_5a + 0x1f090, countdown = image_5a + 0x1f094;
constexpr u32 view = 0x801a0000, table = 0x801a1000, packets = 0x801a2000, player = 0x801a3000;

// A machine prepared for one drain update: level, drop per call, held sound, the on switch in
// entry 24 of the level state table, and a small drawing list and packet buffer for the tint.
struct drain : script_machine {
    std::vector<timed_call> played;
    drain(s32 start_level, u16 drop, s32 held, u8 on = 1) {
        guest_write32(ctx, level, (u32)start_level);
        guest_write16(ctx, step, drop);
        guest_write32(ctx, handle, (u32)held);
        level_state_table.set(ctx, 24, on);
        main_view.set(ctx, view);
        render_view(ctx, view).set_ot_entry(table);
        // Eight entries with different links, so the tests can tell which entry the packet was put
        // into and that its old link was passed on.
        for (u32 i = 0; i < 8; ++i) guest_write32(ctx, table + 4 * i, 0x04000000u | (0x1000 + i));
        packet_write_ptr.set(ctx, packets);
        packet_limit.set(ctx, packets + 0x100);
        player_object.set(ctx, player);
        // Sound starts are kept in `played`, apart from `calls`. The stub captures `this`, so a
        // drain must stay where it was built and not be copied. The handle it returns is 9.
        stub_at<sound_play>([this](guest_context& c) {
            played.push_back({sound_play::address, c.a0(), c.a3(), (u32)guest_read32(c, c.sp() + 16), frame});
            c.v0() = 9;
        });
    }
};

}  // namespace

// With entry 24 at 0 the update stops a held sound and sets the handle to -1. The level and the
// packet pointer must not move.
TEST(tovak5a_drain_update, off_stops_a_held_sound_and_nothing_else) {
    drain d(0x2000, 0x100, 5, 0);
    call<tovak5a_drain_update>(d.ctx);
    EXPECT_EQ(d.calls, (std::vector<timed_call>{{sound_stop::address, 5, 1, 0, 0}}));
    EXPECT_EQ(guest_read32(d.ctx, handle), 0xffffffffu);
    EXPECT_EQ(guest_read32(d.ctx, level), 0x2000u);
    EXPECT_EQ(packet_write_ptr(d.ctx), packets);
}

// With the handle at -1 the update starts the sound and sets no pitch in that call. It lowers the
// level by the drop, 0x4000 - 0x100 = 0x3f00, stores 0x3f00 >> 4 = 0x3f0 as the gauge and draws
// the tint from the new level.
TEST(tovak5a_drain_update, first_call_starts_the_sound_and_draws_the_tint) {
    drain d(0x4000, 0x100, -1);
    call<tovak5a_drain_update>(d.ctx);
    EXPECT_EQ(d.played, (std::vector<timed_call>{{sound_play::address, image_5a + 0x208f0, handle, 0, 0}}));
    EXPECT_TRUE(d.to({sound_pitch_set::address}).empty());
    EXPECT_EQ(guest_read32(d.ctx, handle), 9u);
    EXPECT_EQ(guest_read32(d.ctx, level), 0x3f00u);
    EXPECT_EQ(guest_read32(d.ctx, gauge), 0x3f0u);
    // F = 0x3f00 >> 6 = 252, k = 4: R = 187 * 4 >> 8 = 2, G = 3, B = 2.
    EXPECT_EQ(packet_write_ptr(d.ctx), packets + 20);
    // The packet takes 20 bytes, a link word and four data words, and the top byte of the link
    // word counts those four.
    EXPECT_EQ(guest_read32(d.ctx, packets) >> 24, 4u);
    EXPECT_EQ(guest_read32(d.ctx, packets) & 0xffffff, 0x1005u);  // the entry's old link
    EXPECT_EQ(guest_read32(d.ctx, packets + 4), 0xe1000260u);
    // The colour sits in the low three bytes, red lowest: blue 2, green 3, red 2 give 0x020302
    // below the 0x62 command byte.
    EXPECT_EQ(guest_read32(d.ctx, packets + 8), 0x62020302u);
    EXPECT_EQ(guest_read32(d.ctx, packets + 12), 0u);
    EXPECT_EQ(guest_read16(d.ctx, packets + 16), 512u);
    EXPECT_EQ(guest_read16(d.ctx, packets + 18), 240u);
    // The packet is inserted at the front of entry 5. The entry now points to the packet and the
    // packet to the old 0x1005, and the entry's own top byte is kept. Without the old link,
    // whatever was already in that entry would drop out of the drawing list.
    EXPECT_EQ(guest_read32(d.ctx, table + 20), 0x04000000u | (packets & 0xffffff));
    EXPECT_EQ(guest_read32(d.ctx, table + 16), 0x04001004u);  // the other entries stay
    EXPECT_TRUE(d.to({character_kill::address}).empty());
}

// The pitch is taken before the drop is applied. The level 0x3000 gives 0x1b00, whereas the
// lowered 0x2ff0 would give 0x1010 >> 4 = 0x101 and so 0x1b01.
TEST(tovak5a_drain_update, a_held_sound_rises_in_pitch_from_the_old_level) {
    drain d(0x3000, 0x10, 9);
    call<tovak5a_drain_update>(d.ctx);
    EXPECT_TRUE(d.played.empty());
    // ((0x4000 - 0x3000) >> 4) + 0x1a00
    EXPECT_EQ(d.to({sound_pitch_set::address}), (std::vector<timed_call>{{sound_pitch_set::address, 9, 1, 0x1b00, 0}}));
    EXPECT_EQ(guest_read32(d.ctx, level), 0x2ff0u);
}

TEST(tovak5a_drain_update, the_level_at_15_kills_the_player_and_stops_the_sound) {
    // 31 - 16 leaves 15, and 15 >> 4 is 0. The player therefore dies when the gauge reaches 0,
    // although the level itself is not yet 0.
    drain d(31, 16, 9);
    call<tovak5a_drain_update>(d.ctx);
    EXPECT_EQ(guest_read32(d.ctx, gauge), 0u);
    EXPECT_EQ(d.to({character_kill::address, sound_stop::address}),
              (std::vector<timed_call>{{character_kill::address, player, 0, 0, 0}, {sound_stop::address, 9, 1, 0, 0}}));
    EXPECT_EQ(guest_read32(d.ctx, handle), 0xffffffffu);
    EXPECT_EQ(packet_write_ptr(d.ctx), packets);  // no tint
    // Every further call kills again, starting and stopping the sound.
    d.calls.clear();
    call<tovak5a_drain_update>(d.ctx);
    // The first call already had handle 9 and started nothing. It left -1 behind, so the second
    // call starts a sound, the single entry here, and stops it again in the same call.
    EXPECT_EQ(d.played.size(), 1u);
    EXPECT_EQ(d.to({character_kill::address, sound_stop::address}),
              (std::vector<timed_call>{{character_kill::address, player, 0, 0, 0}, {sound_stop::address, 9, 1, 0, 0}}));
}

// The packet needs 20 bytes, but exactly 20 are not enough: its end must lie below the limit, so
// 21 is the smallest room that draws. If there is no room, the pointer and the list entry stay as
// they were.
TEST(tovak5a_drain_update, the_tint_needs_room_below_the_limit) {
    for (u32 room : {19u, 20u, 21u}) {
        drain d(0x2000, 0x100, 9);
        packet_limit.set(d.ctx, packets + room);
        call<tovak5a_drain_update>(d.ctx);
        EXPECT_EQ(packet_write_ptr(d.ctx), room > 20 ? packets + 20 : packets) << room;
        EXPECT_EQ(guest_read32(d.ctx, table + 20), room > 20 ? 0x04000000u | (packets & 0xffffff) : 0x04001005u) << room;
        EXPECT_EQ(guest_read32(d.ctx, level), 0x1f00u) << room;  // the level drops either way
    }
}

// Entry 1 of the level state table tells whether the cutscene and items 196 and 197 were already
// given. If so, the start only picks music, by entry 23: 44 if it is set, 39 if not.
TEST(tovak5a_drain_start, first_and_second_play) {
    struct start_case {
        u8 given, later;
        bool scene;
        s16 music;
    };
    // The last case shows that the test is for exactly 1. A value of 2 plays the cutscene again,
    // leaves the music request at 5 and puts the entry back to 1.
    const start_case cases[] = {{0, 0, true, 5}, {1, 1, false, 44}, {1, 0, false, 39}, {2, 1, true, 5}};
    for (const start_case& c : cases) {
        script_machine m;
        game_flow(m.ctx).set_music_request(5);
        level_state_table.set(m.ctx, 1, c.given);
        level_state_table.set(m.ctx, 23, c.later);
        // The third of the 56-byte gauge records, 112 bytes from the table's start. The raw reads
        // at 128, 132 and 136 below are therefore its offsets 16, 20 and 24.
        const hud_gauge g(m.ctx, 0x800cca24 + 2 * 56);
        g.set_weights(0x1234);
        call<tovak5a_drain_start>(m.ctx);
        // This call for item 196 comes first in each of the four cases, with or without the
        // cutscene.
        std::vector<timed_call> expected = {{item_state_routine::address, 196, 0, 0, 0}};
        if (c.scene) {
            expected.push_back({cutscene_start::address, image_5a + 0x1f24c, 0, 0, 0});
            expected.push_back({item_acquire::address, 196, 0, 0, 0});
            expected.push_back({item_acquire::address, 197, 0, 0, 0});
        }
        EXPECT_EQ(m.calls, expected) << (int)c.given;
        EXPECT_EQ(game_flow(m.ctx).music_request(), c.music) << (int)c.given;
        EXPECT_EQ(level_state_table(m.ctx, 1), c.scene ? 1 : c.given) << (int)c.given;
        // The record receives the address of the drain's gauge word, not a copy of its value, so
        // later updates of that word can be seen through it. The 1024 below equals 0x4000 >> 4,
        // the gauge for a level of 0x4000.
        EXPECT_EQ(guest_read32(m.ctx, 0x800cca24 + 128), gauge) << (int)c.given;
        EXPECT_EQ(guest_read32(m.ctx, 0x800cca24 + 132), 0u) << (int)c.given;
        EXPECT_EQ(guest_read32(m.ctx, 0x800cca24 + 136), 1024u) << (int)c.given;
    }
}

// Entry 32 is the mark. The first call plays the cutscene, sets the mark and leaves the music
// request alone. The second finds the mark and requests music 44 instead.
TEST(tovak5a_cutscene_once, plays_once_then_music_44) {
    script_machine m;
    game_flow(m.ctx).set_music_request(5);
    call<tovak5a_cutscene_once>(m.ctx);
    EXPECT_EQ(m.calls, (std::vector<timed_call>{{cutscene_start::address, image_5a + 0x1fbf0, 0, 0, 0}}));
    EXPECT_EQ(level_state_table(m.ctx, 32), 1);
    EXPECT_EQ(game_flow(m.ctx).music_request(), 5);
    m.calls.clear();
    call<tovak5a_cutscene_once>(m.ctx);
    EXPECT_TRUE(m.calls.empty());
    EXPECT_EQ(game_flow(m.ctx).music_request(), 44);
}

// The countdown drops by one a call. At 0 or below it goes back to 60 and a random step picks
// music 40 or 41.
TEST(tovak5a_music_shuffle, countdown_option_bits_and_seeded_pick) {
    struct shuffle_case {
        const char* name;
        u16 before;
        u32 option_bits;
        u32 seed;
        u16 after;
        s16 music;  // 5: no pick
    };
    // 1103515245 x seed + 12345: bit 16 of the result picks 40 or 41.
    const auto pick = [](u32 seed) { return (s16)(40 + (((seed * 1103515245u + 12345u) >> 16) & 1)); };
    // A countdown of 0 becomes -1 and still picks, so the check cannot be for 0 alone. Bits 0x20
    // and 0x40 do not freeze the countdown but put it back to 60, even from 30, so a full wait
    // follows once they clear.
    const shuffle_case cases[] = {
        {"at 1: picks and restarts", 1, 0, 0, 60, pick(0)},
        {"at 1, other seed", 1, 0, 0x12345678, 60, pick(0x12345678)},
        {"at 0: wraps to -1 and picks", 0, 0, 7, 60, pick(7)},
        {"counting", 5, 0, 7, 4, 5},
        {"option 0x20 holds", 1, 0x20, 7, 60, 5},
        {"option 0x40 holds", 30, 0x40, 7, 60, 5},
        {"other options count", 1, 0x10, 7, 60, pick(7)},
    };
    for (const shuffle_case& c : cases) {
        script_machine m;
        game_flow(m.ctx).set_music_request(5);
        guest_write16(m.ctx, countdown, c.before);
        stream_state.set(m.ctx, c.option_bits);
        game_random_seed.set(m.ctx, c.seed);
        call<tovak5a_music_shuffle_update>(m.ctx);
        EXPECT_EQ(guest_read16(m.ctx, countdown), c.after) << c.name;
        EXPECT_EQ(game_flow(m.ctx).music_request(), c.music) << c.name;
    }
    script_machine m;
    game_random_seed.set(m.ctx, 0x31337);
    call<tovak5a_music_shuffle_start>(m.ctx);
    // The start routine picks at once and then waits 150 calls, longer than the 60 between later
    // picks.
    EXPECT_EQ(guest_read16(m.ctx, countdown), 150u);
    EXPECT_EQ(game_flow(m.ctx).music_request(), pick(0x31337));
    // The seed has advanced by exactly one step, and the whole 32-bit result is stored, not just
    // the bit used for the pick.
    EXPECT_EQ(game_random_seed(m.ctx), 0x31337u * 1103515245u + 12345u);
}

// The load and release routines each pick one of five resource sets by the area word, through a
// case table of their own. A word outside 0 to 4, or a table entry that names none of the
// routine's cases, leads to no call.
TEST(tovak5a_area_resources, sets_by_area_word_through_the_case_tables) {
    constexpr u32 sets[5] = {0x207c0, 0x20944, 0x20c78, 0x20f58, 0x21278};
    // 0 and 4 are the ends of the valid range, 5 and -1 lie just outside it, and 2 is within it
    // but has its table entries spoiled below.
    for (s32 word : {0, 4, 5, -1, 2}) {
        script_machine m;
        m.case_table(image_5a, 0x2c, {0x1724u, 0x1738u, 0x174cu, 0x1760u, 0x1774u});
        m.case_table(image_5a, 0x44, {0x17c8u, 0x17dcu, 0x17f0u, 0x1804u, 0x1818u});
        if (word == 2) {  // a word that names no case
            guest_write32(m.ctx, image_5a + 0x2c + 8, 0x80000000);
            // An address that is a case in the first table but not in the second, so the release
            // routine must compare with its own cases and not accept just any known one.
            guest_write32(m.ctx, image_5a + 0x44 + 8, image_5a + 0x1724);
        }
        // Both area words get the same value, so this test does not show which of the two each
        // routine reads.
        game_progress(m.ctx).set_start_area(word);
        game_progress(m.ctx).set_area(word);
        call<tovak5a_area_resources_load>(m.ctx);
        call<tovak5a_area_resources_release>(m.ctx);
        std::vector<timed_call> expected;
        if (word >= 0 && word < 5 && word != 2) {
            expected.push_back({resource_set_load::address, image_5a + sets[word], 0, 0, 0});
            expected.push_back({resource_set_release::address, image_5a + sets[word], 0, 0, 0});
        }
        EXPECT_EQ(m.calls, expected) << word;
    }
}

// The release hands back objects 1 and 6 only if each still runs the script expected of it:
// image_5a + 0x24080 for object 1 and + 0x240dc for object 6. Returning an object without that
// check would end a script started elsewhere.
TEST(tovak5a_cast_release_a, returns_only_the_scripts_it_started) {
    struct release_case {
        u32 script_1, script_6;
        bool live_1;
        std::vector<u32> returned;
    };
    constexpr u32 o1 = 0x801a4000, o6 = 0x801a5000, a1 = 0x801a6000, a6 = 0x801a7000;
    const release_case cases[] = {
        {image_5a + 0x24080, image_5a + 0x240dc, true, {o1, o6}},
        {image_5a + 0x240dc, image_5a + 0x240dc, true, {o6}},  // object 1 runs another script
        {image_5a + 0x24080, image_5a + 0x24080, true, {o1}},
        {image_5a + 0x24080, image_5a + 0x240dc, false, {o6}},  // object 1 has no live object
    };
    for (const release_case& c : cases) {
        script_machine m;
        game_object(m.ctx, o1).set_actor(a1);
        game_object(m.ctx, o6).set_actor(a6);
        actor_record(m.ctx, a1).set_script(c.script_1);
        actor_record(m.ctx, a6).set_script(c.script_6);
        stub_at<object_lookup>([&](guest_context& x) {
            const bool live = x.a0() == 6 || c.live_1;
            if (x.a2()) guest_write32(x, x.a2(), live ? 1 : 0);
            // The record comes back even when object 1 is not live, and it carries the expected
            // script. In the last case the live flag is thus the only thing that keeps object 1
            // out.
            x.v0() = x.a0() == 1 ? o1 : o6;
        });
        call<tovak5a_cast_release_a>(m.ctx);
        std::vector<u32> returned;
        for (const timed_call& r : m.to({actor_script_return::address})) returned.push_back(r.a0);
        EXPECT_EQ(returned, c.returned);
        // Music 39 and the view value 380 are set in each case, whichever objects were returned.
        EXPECT_EQ(game_flow(m.ctx).music_request(), 39);
        EXPECT_EQ(guest_read16(m.ctx, world_render_params.address + 40), 380u);
    }
}

TEST(tovak5a_player_slot_setup, writes_the_player_only_into_a_running_cutscene) {
    for (bool running : {true, false}) {
        script_machine m;
        constexpr u32 record = 0x801b0000;
        player_object.set(m.ctx, player);
        cutscene_current.set(m.ctx, running ? record : 0);
        call<tovak5a_player_slot_setup>(m.ctx);
        EXPECT_EQ(m.calls, (std::vector<timed_call>{{actor_slot_bind_zero::address, 0, 0, 0, 0}}));
        // Without a running cutscene the record is not the current one, so its focus must stay 0
        // although the player object exists.
        EXPECT_EQ(cutscene_record(m.ctx, record).focus(), running ? player : 0u);
        EXPECT_EQ(guest_read32(m.ctx, 80), 0u);  // nothing written through a record address of 0
    }
}

TEST(tovak5a_cast_setup, slots_faces_and_spawns) {
    script_machine m;
    std::vector<std::array<s32, 6>> spawned;
    stub_at<object_spawn_to_slot>([&](guest_context& c) {
        // Slot and object id come from a0 and a1, and the first position value from a3. The other
        // two positions and the last halfword are on the stack. Signed halfwords bring back
        // negative positions such as -1000.
        spawned.push_back({(s32)c.a0(), (s32)c.a1(), (s16)c.a3(), (s16)guest_read32(c, c.sp() + 16),
                           (s16)guest_read32(c, c.sp() + 20), (s32)(guest_read32(c, c.sp() + 24) & 0xffff)});
        EXPECT_EQ(c.a2() & 0xff, 1u);
    });
    // The two setups spawn the same three objects at the same positions, but into slots 4 to 6 for
    // the first and 1 to 3 for the second.
    call<tovak5a_cast_setup_e>(m.ctx);
    call<tovak5a_cast_setup_f>(m.ctx);
    const std::vector<std::array<s32, 6>> expected = {
        {4, 10, 6210, -1000, -1830, 1024}, {5, 10, 7010, -1000, -1500, 2730}, {6, 10, 6900, -1000, -2100, 3412},
        {1, 10, 6210, -1000, -1830, 1024}, {2, 10, 7010, -1000, -1500, 2730}, {3, 10, 6900, -1000, -2100, 3412}};
    EXPECT_EQ(spawned, expected);
    // Drops the binds made by the two setups above, so that the lists below belong to the next
    // setup alone.
    m.calls.clear();
    call<tovak5a_cast_setup_b>(m.ctx);
    // Start of five 32-byte blocks, one for each of slots 0 to 4. Slots 5, 6 and 10 are bound
    // without a block.
    const u32 b = image_5a + 0x1f2d4;
    EXPECT_EQ(m.to({actor_slot_bind::address}),
              (std::vector<timed_call>{{actor_slot_bind::address, 0, 6, b, 0}, {actor_slot_bind::address, 1, 395, b + 32, 0},
                                       {actor_slot_bind::address, 2, 394, b + 64, 0}, {actor_slot_bind::address, 3, 64, b + 96, 0},
                                       {actor_slot_bind::address, 4, 63, b + 128, 0}, {actor_slot_bind::address, 5, 66, 0, 0},
                                       {actor_slot_bind::address, 6, 67, 0, 0}, {actor_slot_bind::address, 10, 341, 0, 0}}));
    EXPECT_EQ(m.to({object_face_point::address}).size(), 5u);
    // Each face point lies 16 bytes into its block, so the fifth and last is at b + 4 * 32 + 16.
    EXPECT_EQ(m.to({object_face_point::address}).back().a0, b + 128 + 16);
    EXPECT_EQ(game_random_seed(m.ctx), 0xffffffffu);
}

TEST(tovak5a_head, shared_copies) {
    script_machine m;
    call<music_44_tovak5a>(m.ctx);
    EXPECT_EQ(game_flow(m.ctx).music_request(), 44);
    call<music_45_tovak5a>(m.ctx);
    EXPECT_EQ(game_flow(m.ctx).music_request(), 45);
    call<letterbox_call_tovak5a>(m.ctx);
    call<stream_stop_call_tovak5a_a>(m.ctx);
    call<stream_stop_call_tovak5a_b>(m.ctx);
    call<stream_stop_call_tovak5a_c>(m.ctx);
    // The whole list is compared, so the two music hooks must have set their request without any
    // recorded call.
    EXPECT_EQ(m.calls, (std::vector<timed_call>{{letterbox_aux::address, 1, 0, 0, 0}, {stream_stop::address, 0, 0, 0, 0},
                                                {stream_stop::address, 0, 0, 0, 0}, {stream_stop::address, 0, 0, 0, 0}}));
}

// Runs ten cases of the setup, release and pickup routines, comparing calls, one view value and
// the music request. Blocks are 32 bytes apart, with the face point 16 bytes in, which gives the +
// 16, + 48 and + 80 in the lists.
TEST(tovak5a_cast_routines, slots_faces_scripts_and_items_of_each_routine) {
    constexpr u32 o1 = 0x801a4000, o6 = 0x801a5000, a1 = 0x801a6000, a6 = 0x801a7000;
    const u32 bind_zero = actor_slot_bind_zero::address, bind = actor_slot_bind::address,
              face = object_face_point::address, back = actor_script_return::address, use = item_use::address,
              pick = pickup_apply::address, spawn = object_spawn_to_slot::address;
    const u32 a = image_5a + 0x1f0b0, c = image_5a + 0x1f828, d = image_5a + 0x1f924;
    struct cast_case {
        const char* name;
        // A plain function pointer, so that one table can hold different routines. `call` takes
        // the routine as a template argument and could not be driven from a table.
        void (*entry)(guest_context&);
        u32 script_1, script_6;  // what objects 1 and 6 run
        std::vector<timed_call> calls;
        bool view_values;
        s16 music;  // 5: untouched
    };
    // The releases hand back object 6 before object 1, and each one only if it runs the script
    // that this routine expects. A script belonging to another routine leaves the object alone,
    // but the other calls of the routine still happen.
    const cast_case cases[] = {
        {"setup a", &tovak5a_cast_setup_a::entry, 0, 0,
         {{bind_zero, 0, a, 0, 0}, {bind, 1, 6, a + 32, 0}, {bind, 2, 1, a + 64, 0}, {face, a + 16, 0, 0, 0},
          {face, a + 48, 0, 0, 0}, {face, a + 80, 0, 0, 0}},
         false, 5},
        {"setup c", &tovak5a_cast_setup_c::entry, 0, 0,
         {{bind_zero, 1, c, 0, 0}, {bind, 0, 6, c + 32, 0}, {face, c + 16, 0, 0, 0}, {face, c + 48, 0, 0, 0}},
         false, 5},
        {"setup d", &tovak5a_cast_setup_d::entry, 0, 0,
         {{bind_zero, 1, d, 0, 0}, {bind, 0, 6, d + 32, 0}, {bind, 2, 1, d + 64, 0}, {face, d + 16, 0, 0, 0},
          {face, d + 48, 0, 0, 0}, {face, d + 80, 0, 0, 0}, {use, 83, 1, 0, 0}, {use, 84, 1, 0, 0}},
         false, 5},
        {"setup e", &tovak5a_cast_setup_e::entry, 0, 0,
         {{bind_zero, 0, 0, 0, 0}, {bind, 1, 4395, 0, 0}, {bind, 2, 4398, 0, 0}, {bind, 3, 4401, 0, 0},
          {spawn, 4, 10, 1, 0}, {spawn, 5, 10, 1, 0}, {spawn, 6, 10, 1, 0}},
         false, 5},
        {"release c", &tovak5a_cast_release_c::entry, 0, image_5a + 0x244dc, {{back, o6, 0, 0, 0}, {pick, 62, 0, 0, 0}},
         true, 39},
        {"release c, another script", &tovak5a_cast_release_c::entry, 0, image_5a + 0x244f4, {{pick, 62, 0, 0, 0}},
         true, 39},
        {"release d", &tovak5a_cast_release_d::entry, image_5a + 0x2450c, image_5a + 0x244f4,
         {{back, o6, 0, 0, 0}, {back, o1, 0, 0, 0}}, false, 5},
        {"release d, object 1 elsewhere", &tovak5a_cast_release_d::entry, image_5a + 0x244f4, image_5a + 0x244f4,
         {{back, o6, 0, 0, 0}}, false, 5},
        {"release e", &tovak5a_cast_release_e::entry, 0, 0,
         {{message, 4395, 1, 0, 0}, {message, 4398, 1, 0, 0}, {message, 4401, 1, 0, 0}}, true, 5},
        {"pickups", &tovak5a_pickups_grant::entry, 0, 0,
         {{pick, 64, 0, 0, 0}, {pick, 65, 0, 0, 0}, {message, 423, 1, 0, 0}}, false, 5},
    };
    for (const cast_case& k : cases) {
        SCOPED_TRACE(k.name);
        script_machine m;
        game_flow(m.ctx).set_music_request(5);
        game_object(m.ctx, o1).set_actor(a1);
        game_object(m.ctx, o6).set_actor(a6);
        actor_record(m.ctx, a1).set_script(k.script_1);
        actor_record(m.ctx, a6).set_script(k.script_6);
        // Both objects are live here, so the script address alone decides what is returned.
        stub_at<object_lookup>([&](guest_context& x) {
            if (x.a2()) guest_write32(x, x.a2(), 1);
            x.v0() = x.a0() == 1 ? o1 : o6;
        });
        k.entry(m.ctx);
        EXPECT_EQ(m.to({bind_zero, bind, face, back, use, pick, spawn, message}), k.calls);
        // Offset 40 reads 0 on a fresh machine, so 380 shows that the routine wrote the view
        // values and 0 that it did not.
        EXPECT_EQ(guest_read16(m.ctx, world_render_params.address + 40), k.view_values ? 380u : 0u);
        EXPECT_EQ(game_flow(m.ctx).music_request(), k.music);
    }
}

TEST(tovak5a_cast_routines, the_stack_blocks_copy_the_images_four_words) {
    script_machine m;
    // The two source blocks get different values, so a routine that copied from the wrong one
    // would be noticed.
    for (u32 i = 0; i < 4; ++i) {
        guest_write32(m.ctx, image_5a + 0xc + 4 * i, 0xc00 + i);
        guest_write32(m.ctx, image_5a + 0x1c + 4 * i, 0x1c00 + i);
    }
    std::vector<u32> seen;
    // Reads the block while the service is being called. It lies on the routine's stack and may be
    // overwritten once the routine has returned.
    const auto block = [&](u32 at) {
        for (u32 i = 0; i < 4; ++i) seen.push_back(guest_read32(m.ctx, at + 4 * i));
    };
    stub_at<scene_point_apply>([&](guest_context& c) { block(c.a0()); });
    stub_at<actor_slot_bind_zero>([&](guest_context& c) {
        seen.push_back(c.a0());
        block(c.a1());
    });
    constexpr u32 o6 = 0x801a5000;
    stub_at<object_lookup>([&](guest_context& x) {
        if (x.a2()) guest_write32(x, x.a2(), 1);
        x.v0() = o6;
    });
    call<tovak5a_actor6_script_start>(m.ctx);
    EXPECT_EQ(seen, (std::vector<u32>{0xc00, 0xc01, 0xc02, 0xc03}));
    EXPECT_EQ(m.to({actor_script_start::address}),
              (std::vector<timed_call>{{actor_script_start::address, o6, image_5a + 0x29630, 0, 0}}));
    // Without a live object 6 no script starts; the block is still applied.
    stub_at<object_lookup>([&](guest_context& x) {
        if (x.a2()) guest_write32(x, x.a2(), 0);
        // The result is non-zero although the live flag is 0, so a routine that checked the
        // returned address alone would start the script here.
        x.v0() = 0x801a5800;  // its entity record
    });
    seen.clear();
    call<tovak5a_actor6_script_start>(m.ctx);
    EXPECT_EQ(seen.size(), 4u);
    // The calls were not cleared, so this one entry is the start from the first run. The second
    // run added none.
    EXPECT_EQ(m.to({actor_script_start::address}).size(), 1u);
    seen.clear();
    call<tovak5a_cast_setup_f>(m.ctx);
    // The leading 0 is the slot number, and the four words after it come from image_5a + 0x1c.
    EXPECT_EQ(seen, (std::vector<u32>{0, 0x1c00, 0x1c01, 0x1c02, 0x1c03}));
    EXPECT_EQ(m.to({actor_slot_bind::address}), (std::vector<timed_call>{{actor_slot_bind::address, 4, 4398, 0, 0}}));
}

// Handle 5 is stopped once and replaced by -1. A word already at -1 causes no call and stays, so
// calling the routine twice does no harm.
TEST(tovak5a_drain_sound_stop, stops_only_a_held_sound) {
    for (s32 held : {5, -1}) {
        script_machine m;
        guest_write32(m.ctx, handle, (u32)held);
        call<tovak5a_drain_sound_stop>(m.ctx);
        const std::vector<timed_call> stopped = {{sound_stop::address, 5, 1, 0, 0}};
        EXPECT_EQ(m.calls, held == -1 ? std::vector<timed_call>{} : stopped);
        EXPECT_EQ(guest_read32(m.ctx, handle), 0xffffffffu);
    }
}
