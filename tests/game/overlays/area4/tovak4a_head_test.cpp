// Level 4a's head routines, cutscene callbacks, music choice and side
// triggers, against stand-in services.
#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/entity_table.h"
#include "game/records/game_object.h"
#include "tests/game/overlays/area4/area4_fixture.h"
#include "tests/support/general_turn.h"

using namespace area4_test;

namespace {

// These two are full guest addresses of neighbouring bytes. The state byte holds the enable bit
// 0x10 above the switch bits 0x0f; the byte before it marks the opening scene as played.
constexpr u32 state_at = 0x800f149b, opening_at = 0x800f149a;
constexpr u32 music_at = 0x800f1b90;
// Unlike the addresses above, these are offsets into the level's image and need at() before use.
// Both hold 32-bit frame counters that tovak4a_music_select reads and writes.
constexpr u32 quiet_at = 0xe498, pause_at = 0xe494;
// The two tables lie 0x14 bytes apart, so the id list has room for five words, its closing 0
// included. The word after that is already the first side flag.
constexpr u32 ids_at = 0xf164, sides_at = 0xf178;
constexpr u32 record_at = 0x80160000;

// The read is signed so that the 0xffff the tests store beforehand comes back as -1, meaning that
// no track was requested.
s16 music(guest_context& ctx) { return (s16)guest_read16(ctx, music_at); }

}  // namespace

TEST(tovak4a_head, gifts_opening_and_reset) {
    struct opening_case {
        u8 played;
        std::vector<timed_call> calls;
    };
    // The played value 2 is here because just the exact value 1 holds the scene back; a plain test
    // for non-zero would fail that row. The call with 180 is expected in all three rows.
    for (const opening_case& c : std::vector<opening_case>{
             {0, {{item_state_routine::address, 180, 0, 0, 0}, {scene, at(0xeb80), 0, 0, 0}}},
             {1, {{item_state_routine::address, 180, 0, 0, 0}}},
             {2, {{item_state_routine::address, 180, 0, 0, 0}, {scene, at(0xeb80), 0, 0, 0}}},
         }) {
        area4_machine m;
        guest_write8(m.ctx, opening_at, c.played);
        call<tovak4a_opening>(m.ctx);
        EXPECT_EQ(m.calls, c.calls) << (int)c.played;
        // Two calls mean that the scene was started, and the byte must then be 1, even where it
        // was 2 before. With one call it keeps its old value.
        EXPECT_EQ(guest_read8(m.ctx, opening_at), c.calls.size() == 2 ? 1 : c.played);
    }
    area4_machine m;
    call<tovak4a_give_180>(m.ctx);
    call<tovak4a_give_181>(m.ctx);
    EXPECT_EQ(m.to({give}), (std::vector<timed_call>{{give, 180, 0, 0, 0}, {give, 181, 0, 0, 0}}));
    // Starting from 0xff shows that the reset assigns the whole byte: the result is exactly 2, so
    // switch bit 1 is set and the enable bit is clear. The counters likewise start at values other
    // than the 0 and 60 they must end with.
    guest_write8(m.ctx, state_at, 0xff);
    guest_write32(m.ctx, at(pause_at), 7), guest_write32(m.ctx, at(quiet_at), 3);
    call<tovak4a_state_reset>(m.ctx);
    EXPECT_EQ(guest_read8(m.ctx, state_at), 2);
    EXPECT_EQ(guest_read32(m.ctx, at(pause_at)), 0u);
    EXPECT_EQ(guest_read32(m.ctx, at(quiet_at)), 60u);
}

TEST(tovak4a_head, the_2269_cast_sets_the_enable_bit_and_keeps_the_switches) {
    // The start values cover no bits, switches alone, the enable bit with switches, and all bits.
    // For 0x1a the bind calls must see 0x0a, and the byte must be 0x1a again afterwards.
    for (u8 before : {0x00, 0x05, 0x1a, 0xff}) {
        area4_machine m;
        guest_write8(m.ctx, state_at, before);
        // None of the four expected readings (0x00, 0x05, 0x0a, 0xef) equals 0xee, so this value
        // would remain visible if the stub never ran.
        u8 seen_in_slot_calls = 0xee;
        // The stub samples the state byte in the middle of the cast, which a check after the
        // return could not do. It must also record the call itself, or the list of bindings
        // compared below would stay empty. A later call overwrites the sample of an earlier one.
        stub_at<actor_slot_bind>([&](guest_context& c) {
            m.record(actor_slot_bind::address, c);
            seen_in_slot_calls = guest_read8(c, state_at);
        });
        // With the request cleared to -1 first, the 28 found at the end must come from the cast.
        guest_write16(m.ctx, music_at, 0xffff);
        call<tovak4a_scene_cast_2269>(m.ctx);
        const s32 ids[10] = {2269, 2156, 2258, 2090, 2071, 2080, 2064, 2263, 2385, 2387};
        std::vector<timed_call> expected;
        // Slot k takes ids[k], so both the ids and their order count: slot 0 gets 2269 and slot 9
        // gets 2387.
        for (u32 k = 0; k < 10; ++k) expected.push_back({bind, k, (u32)ids[k], 0, 0});
        EXPECT_EQ(m.to({bind}), expected);
        EXPECT_EQ(seen_in_slot_calls, before & ~0x10) << (int)before;
        EXPECT_EQ(guest_read8(m.ctx, state_at), before | 0x10) << (int)before;
        EXPECT_EQ(music(m.ctx), 28);
    }
}

TEST(tovak4a_head, cast_callbacks_and_the_focus) {
    {
        area4_machine m;
        cutscene_current.set(m.ctx, record_at);
        const cutscene_record r(m.ctx, record_at);
        // The focus is expected to take the actor pointer held in slot 0, so that pointer is put
        // there before the callback runs.
        r.set_actors(0, 0x80150000);
        call<tovak4a_scene_cast_6>(m.ctx);
        EXPECT_EQ(m.calls, (std::vector<timed_call>{{actor_slot_bind_zero::address, 0, 0, 0, 0}, {bind, 1, 6, 0, 0}}));
        EXPECT_EQ(r.focus(), 0x80150000u);
        // Clearing the recorded calls lets the next comparison cover the pair callback alone. That
        // one binds slots 1 and 2 and leaves slot 0 as it is.
        m.calls.clear();
        call<tovak4a_scene_cast_pair>(m.ctx);
        EXPECT_EQ(m.calls, (std::vector<timed_call>{{bind, 1, 2385, 0, 0}, {bind, 2, 2387, 0, 0}}));
    }
    // Without a cutscene record nothing is written for the focus.
    area4_machine n;
    cutscene_current.set(n.ctx, 0);
    // This word marks where a focus write through a record pointer of 0 would land in low guest
    // memory. It must still hold 0x1234 after the call, and the log must name the reason.
    guest_write32(n.ctx, 80, 0x1234);
    call<tovak4a_scene_cast_6>(n.ctx);
    EXPECT_EQ(guest_read32(n.ctx, 80), 0x1234u);
    EXPECT_NE(n.read_file("qel.log").find("no cutscene record"), std::string::npos);
}

TEST(tovak4a_head, message_pair_answers_the_second_send) {
    area4_machine m;
    // An entry is made for message 2 to 2387 and none for 2385, so the result 1 below has to come
    // from the second send. Both sends must still happen, 2385 first.
    m.answers_from[{2387, 2}] = 0;
    EXPECT_EQ(call<tovak4a_message_pair>(m.ctx), 1u);
    EXPECT_EQ(m.calls, (std::vector<timed_call>{{send, 2385, 2, 0, 0}, {send, 2387, 2, 0, 0}}));
}

TEST(tovak4a_head, track_refresh_messages_by_class) {
    struct refresh_case {
        std::vector<std::pair<s32, u16>> entities;  // id, class
        std::vector<timed_call> sends;
    };
    // Classes 39, 115, 116 and 133 get message 0 and class 37 gets message 6, while 38 and 0 are
    // passed over. The sends follow the table's order, and 2259 gets message 2 last, even when the
    // table is empty.
    const std::vector<refresh_case> cases = {
        {{}, {{send, 2259, 2, 0, 0}}},
        {{{10, 39}, {11, 37}, {12, 38}, {13, 115}, {14, 116}, {15, 133}, {16, 0}},
         {{send, 10, 0, 0, 0},
          {send, 11, 6, 0, 0},
          {send, 13, 0, 0, 0},
          {send, 14, 0, 0, 0},
          {send, 15, 0, 0, 0},
          {send, 2259, 2, 0, 0}}},
    };
    for (const refresh_case& c : cases) {
        area4_machine m;
        constexpr u32 level = 0x80160000, table = 0x80160100, records = 0x80160200;
        // The routine is given no table, so the whole pointer chain has to exist: level pointer,
        // map data, object table, then the records.
        level_data_pointer.set(m.ctx, level);
        map_data(m.ctx, level).set_object_defs(table);
        const entity_table t(m.ctx, table);
        t.set_count((u16)c.entities.size());
        t.set_records(records);
        for (u32 i = 0; i < c.entities.size(); ++i) {
            // Records lie back to back, record_size bytes apart, and the count set above bounds
            // the walk; there is no end marker.
            const entity_record e(m.ctx, records + entity_record::record_size * i);
            e.set_id(c.entities[i].first);
            e.set_type(c.entities[i].second);
        }
        call<tovak4a_track_refresh>(m.ctx);
        EXPECT_EQ(m.to({send}), c.sends);
    }
}

namespace {

// Repeats the game's random step so that a test can predict the draws. The product wraps at 32
// bits and the result is bits 16 to 30 of the new seed. From seed 2 the new seed is 0x838ccd13 and
// the draw 0x038c, or 908. The seed is advanced in place, so the order of calls matters.
u32 lcg(u32& seed) {
    seed = seed * 0x41c64e6du + 12345u;
    return (seed >> 16) & 0x7fff;
}

// The inputs of one tovak4a_music_select call: whether a stream is playing, and whether 2084
// answers.
struct music_frame {
    bool playing;
    bool answer;  // 2084's answer to message 1
};

// Runs the frames from the reset values; returns the frames (1-based) at
// which a track was requested, with the track.
std::vector<std::pair<int, s16>> run_music(area4_machine& m, const std::vector<music_frame>& frames) {
    // The reset leaves a quiet gap of 60 and a pause of 0, and the frame numbers expected by the
    // callers count from there. It does not set the random seed, which a caller must do before
    // this.
    call<tovak4a_state_reset>(m.ctx);
    std::vector<std::pair<int, s16>> out;
    for (int f = 0; f < (int)frames.size(); ++f) {
        stream_state.set(m.ctx, frames[f].playing ? 0x20 : 0);
        // The answers are rebuilt for each frame, as an entry left from the frame before would
        // make 2084 answer again.
        m.answers_from.clear();
        if (frames[f].answer) m.answers_from[{2084, 1}] = 0;
        // Without this reset to -1, a request from an earlier frame would be counted again in each
        // later one.
        guest_write16(m.ctx, music_at, 0xffff);
        call<tovak4a_music_select>(m.ctx);
        if (music(m.ctx) != -1) out.push_back({f + 1, music(m.ctx)});
    }
    return out;
}

}  // namespace

TEST(tovak4a_music, quiet_gap_then_random_tracks_and_pauses) {
    for (u32 seed0 : {0x12345678u, 0x2u, 0xdeadbeefu}) {
        area4_machine m;
        game_random_seed.set(m.ctx, seed0);
        u32 seed = seed0;
        // The draws must be made in the order the game makes them, track first and pause second.
        // An odd first draw gives 25, an even one 26; seed 2 draws 908 and so gives 26.
        const s16 first = (lcg(seed) & 1) ? 25 : 26;
        // The remainder 0 to 9 becomes 3 to 12 steps of 30 frames. A remainder of 4 gives 210
        // frames, and the ends of the range are 90 and 360.
        const int pause = (int)(lcg(seed) % 10 + 3) * 30;
        const s16 second = (lcg(seed) & 1) ? 25 : 26;
        // The run is just long enough for two picks. Sixty quiet frames pass and frame 61 picks;
        // the new pause then covers frames 62 to 61 + pause, and the next frame picks again. With
        // a pause of 90 the second pick falls on frame 152.
        const std::vector<music_frame> off(61 + pause + 1, {false, false});
        const auto picks = run_music(m, off);
        EXPECT_EQ(picks, (std::vector<std::pair<int, s16>>{{61, first}, {62 + pause, second}})) << seed0;
        EXPECT_GE(pause, 90);
        EXPECT_LE(pause, 360);
        // Two picks take four draws. The local seed has made three of them, so one more step must
        // give the game's seed.
        EXPECT_EQ(game_random_seed(m.ctx), seed * 0x41c64e6du + 12345u) << "two draws a pick";
    }
}

TEST(tovak4a_music, a_track_the_machine_asks_for_follows_on_the_third_quiet_frame) {
    {
        area4_machine m;
        const u32 seed0 = 99;
        game_random_seed.set(m.ctx, seed0);
        // Three frames of a track while 2084 answers, then silence.
        std::vector<music_frame> frames = {{true, true},  {true, true},  {true, true},
                                           {false, true}, {false, true}, {false, true}};
        // Frames 1 to 3 play and request nothing, frames 4 and 5 are the shortened gap, and frame
        // 6 asks for track 27. The usual gap of 60 would have left this run without a request.
        EXPECT_EQ(run_music(m, frames), (std::vector<std::pair<int, s16>>{{6, 27}}));
        EXPECT_EQ(guest_read32(m.ctx, at(quiet_at)), 0u);
        EXPECT_EQ(guest_read32(m.ctx, at(pause_at)), 0u);
        EXPECT_EQ(game_random_seed(m.ctx), seed0) << "no draw for track 27";
    }

    // A track without the machine's answer sets the full gap and keeps the pause.
    area4_machine n;
    call<tovak4a_state_reset>(n.ctx);
    // The values 45 and 3 differ from those the reset leaves. A 60 in the gap is then a fresh
    // write, and a 45 in the pause shows that it was neither cleared nor counted down.
    guest_write32(n.ctx, at(pause_at), 45);
    guest_write32(n.ctx, at(quiet_at), 3);
    // Here 0x40 marks the stream as playing, where run_music uses 0x20; both must count as a
    // track.
    stream_state.set(n.ctx, 0x40);
    call<tovak4a_music_select>(n.ctx);
    EXPECT_EQ(guest_read32(n.ctx, at(quiet_at)), 60u);
    EXPECT_EQ(guest_read32(n.ctx, at(pause_at)), 45u);
    // 2084 is asked once, even though a track is already playing, because its answer decides which
    // gap is stored.
    EXPECT_EQ(n.to({send}), (std::vector<timed_call>{{send, 2084, 1, 0, 0}}));
}

namespace {

constexpr u32 player_at = 0x80158000;

// One entry of the trigger list with the object it names. side 1 wants the player in front, where
// the dot product with the normal is positive, and side 0 wants him behind. The normal is in units
// of 4096.
struct trigger_object {
    s32 id;
    u32 kind;  // 1 live, 0 only a record
    s32 side;
    s32 x, y, z;  // position
    s16 nx, ny, nz;
    s32 radius_squared;
};

struct trigger_case {
    const char* name;
    std::vector<trigger_object> list;  // ended by a 0 id after the last
    s32 px, py, pz;
    std::vector<s32> sent;
};

}  // namespace

TEST(tovak4a_triggers, range_and_side_of_each_listed_object) {
    // A message needs both the range and the side to fit. In the second row the player is 10 away,
    // 100 is below 101, and 10 * 4096 is positive as side 1 wants, so 5 is sent. With a squared
    // radius of exactly 100 nothing is sent, and a dot product of 0 does not count as in front.
    const std::vector<trigger_case> cases = {
        {"empty list", {}, 0, 0, 0, {}},
        {"in front", {{5, 1, 1, 0, 0, 0, 0, 0, 4096, 101}}, 0, 0, 10, {5}},
        {"behind, side 0", {{5, 1, 0, 0, 0, 0, 0, 0, 4096, 101}}, 0, 0, -10, {5}},
        {"wrong side", {{5, 1, 0, 0, 0, 0, 0, 0, 4096, 101}}, 0, 0, 10, {}},
        {"in the plane", {{5, 1, 1, 0, 0, 0, 0, 0, 4096, 1000}}, 10, 0, 0, {}},
        {"on the radius", {{5, 1, 1, 0, 0, 0, 0, 0, 4096, 100}}, 0, 0, 10, {}},
        {"record only", {{5, 0, 1, 0, 0, 0, 0, 0, 4096, 101}}, 0, 0, 10, {}},
        {"a record is skipped",
         {{7, 0, 1, 0, 0, 0, 0, 0, 4096, 101}, {9, 1, 1, 0, 0, 0, 0, 0, 4096, 101}},
         0,
         0,
         10,
         {9}},
        // Differences are cut to 16 bits.
        {"cut to 16 bits", {{5, 1, 1, 0x10000, 0, 0, 4096, 0, 0, 101}}, 10, 0, 0, {5}},
        // 2 x 32768 squared is 0x80000000: not below 0x7fffffff as unsigned
        // values.
        {"squares sum unsigned", {{5, 1, 1, 32768, 32768, 0, 0, 0, 4096, 0x7fffffff}}, 0, 0, 1, {}},
        {"radius unsigned", {{5, 1, 1, 0, 0, 0, 0, 0, 4096, (s32)0x80000002}}, 0, 0, 10, {5}},
        {"four in order",
         {{1, 1, 1, 0, 0, 0, 0, 0, 4096, 101},
          {2, 1, 1, 0, 0, 0, 0, 0, -4096, 101},
          {3, 1, 0, 0, 0, 0, 0, 0, -4096, 101},
          {4, 1, 1, 0, 0, 0, 0, 4096, 0, 101}},
         0,
         0,
         10,
         {1, 3}},
    };
    // In the 16-bit row, 10 - 0x10000 is cut to 10, which is in range and in front. In the last
    // row the player is at z 10: object 1 has him in front, 2 and 3 behind, and 4 in its plane, so
    // the wanted sides leave 1 and 3.
    for (const trigger_case& c : cases) {
        area4_machine m;
        player_object.set(m.ctx, player_at);
        const game_object p(m.ctx, player_at);
        p.set_position_x(c.px), p.set_position_y(c.py), p.set_position_z(c.pz);
        for (u32 i = 0; i < c.list.size(); ++i) {
            const trigger_object& t = c.list[i];
            const u32 o = 0x80150000 + 0x400 * i;
            guest_write32(m.ctx, at(ids_at + 4 * i), (u32)t.id);
            guest_write32(m.ctx, at(sides_at + 4 * i), (u32)t.side);
            // The lookup stub finds its answer here by id: the object's address and whether it is
            // live. An entry of kind 0 is still looked up but must get no message.
            m.objects[t.id] = {o, t.kind};
            const game_object g(m.ctx, o);
            g.set_position_x(t.x), g.set_position_y(t.y), g.set_position_z(t.z);
            // Elements 2, 5 and 8 form the third column of the row-by-row 3x3 matrix, the
            // direction the object faces. The other elements are not set here.
            g.set_rotation(2, t.nx), g.set_rotation(5, t.ny), g.set_rotation(8, t.nz);
            g.set_radius_squared(t.radius_squared);
        }
        // The closing 0 goes straight after the last entry, at the first word for an empty list.
        // Four entries are the most that fit, since a fifth would put this 0 onto the first side
        // flag.
        guest_write32(m.ctx, at(ids_at + 4 * (u32)c.list.size()), 0);
        call<tovak4a_side_triggers>(m.ctx);
        std::vector<timed_call> expected;
        for (s32 id : c.sent) expected.push_back({send, (u32)id, 2, 0, 0});
        EXPECT_EQ(m.to({send}), expected) << c.name;
        for (const timed_call& l : m.to({lookup})) EXPECT_EQ(l.a1, 4u) << c.name;
        // One lookup per entry shows that an object out of range, on the wrong side or not live
        // does not end the walk.
        EXPECT_EQ(m.to({lookup}).size(), c.list.size()) << c.name;
    }
}

TEST(tovak4a_triggers, a_turned_object_faces_along_its_third_column) {
    // Both objects turned about all three axes: third column (1924, -1401,
    // 3333), third row (-1343, 1965, 3333); both want the player in front.
    // Object 1 sees him at (100, 100, 0), 52300 in front (-1343 in place of
    // 1924 would put him behind); object 2 at (0, 100, 0), 140100 behind
    // (1965 in place of -1401 would put him in front).
    const auto turn = turned_degrees(30, 20, 25);
    area4_machine m;
    player_object.set(m.ctx, player_at);
    const game_object p(m.ctx, player_at);
    p.set_position_x(100), p.set_position_y(100), p.set_position_z(0);
    for (u32 i = 0; i < 2; ++i) {
        const u32 o = 0x80150000 + 0x400 * i;
        guest_write32(m.ctx, at(ids_at + 4 * i), i + 1);
        guest_write32(m.ctx, at(sides_at + 4 * i), 1);
        m.objects[(s32)i + 1] = {o, 1};
        const game_object g(m.ctx, o);
        g.set_position_x(100 * (s32)i), g.set_position_y(0), g.set_position_z(0);
        // The full matrix is copied, so rows and columns really differ. With just a third column
        // set, as in the test above, a mix-up of the two could go unseen.
        for (u32 k = 0; k < 9; ++k) g.set_rotation(k, turn[k]);
        // Object 1 is 100 away on two axes, a squared distance of 20000, so 20001 just takes it
        // in. Object 2 is at 10000, which leaves the side as the one reason for its silence.
        g.set_radius_squared(20001);
    }
    guest_write32(m.ctx, at(ids_at + 8), 0);
    call<tovak4a_side_triggers>(m.ctx);
    EXPECT_EQ(m.to({send}), (std::vector<timed_call>{{send, 1, 2, 0, 0}}));
}

TEST(tovak4a_triggers, the_list_ends_at_the_first_0_id) {
    area4_machine m;
    // The 2 behind the closing 0 must not be looked up, although it would be a usable id.
    const u32 ids[3] = {1, 0, 2};
    for (u32 i = 0; i < 3; ++i) guest_write32(m.ctx, at(ids_at + 4 * i), ids[i]);
    call<tovak4a_side_triggers>(m.ctx);
    ASSERT_EQ(m.to({lookup}).size(), 1u);
    EXPECT_EQ(m.to({lookup})[0].a0, 1u);
}

TEST(tovak4a_triggers, a_list_without_its_end_stops_at_the_side_flags) {
    area4_machine m;
    // Five ids fill the list up to the side flags and leave no room for the closing 0. The first
    // flag is 3, so a walk that waited for a 0 would take it for a sixth id; it has to stop by
    // position and log that.
    for (u32 i = 0; i < 5; ++i) guest_write32(m.ctx, at(ids_at + 4 * i), 100 + i);
    guest_write32(m.ctx, at(sides_at), 3);
    call<tovak4a_side_triggers>(m.ctx);
    EXPECT_EQ(m.to({lookup}).size(), 5u);
    EXPECT_NE(m.read_file("qel.log").find("no end before its side flags"), std::string::npos);
}
