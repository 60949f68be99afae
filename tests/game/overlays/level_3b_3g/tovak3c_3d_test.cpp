// Level 3c's routines and the two-button control in all four images; level
// 3d's scene routines, level start, altitude ambience and event scripts.
#include "game/kernel/heap.h"
#include "game/overlays/level_3b_3g/tovak3c.h"
#include "game/overlays/level_3b_3g/tovak3d.h"
#include "game/records/ambient_emitter.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "tests/game/overlays/level_3b_3g/level_3b_3d_fixture.h"

using namespace level_3b_3d_test;

namespace {
// These are hand-picked guest addresses where the tests lay out their records. A new record needs
// a gap of its own, or filling it would change the fields of a neighbour.
constexpr u32 object_at = 0x80150000, block_at = 0x80150200, record_at = 0x80151000, actor_at = 0x80152000,
              player_at = 0x80153000, emitters_at = 0x80154000;
}

TEST(tovak3c_level_start, the_first_visit_gives_170_and_the_opening_and_every_visit_prepares_169_and_track_21) {
    // Byte 127 of the level state table tells a first visit (0) from a later one (1). Both runs
    // must leave it at 1, so the opening plays once.
    for (u8 byte_127 : {0, 1}) {
        level_machine m("tovak3c", 0x196ec);
        int buffers = 0;
        // Each allocation gets its own buffer, 0x2000 bytes after the last, so the counter also
        // gives the number of allocations.
        stub_at<heap_alloc_zeroed>([&](guest_context& c) { c.v0() = 0x80170000 + 0x2000 * (u32)buffers++; });
        level_state_table.set(m.ctx, 127, byte_127);
        call<tovak3c_level_start>(m.ctx);
        EXPECT_EQ(buffers, 3);
        // The last number of a timed_call is the frame it was made in; the ones before it are the
        // arguments. The list is ordered, so a first visit must prepare 169, then give 170, then
        // start the scene.
        std::vector<timed_call> expected = {{prepare, 169, 0, 0, 0}};
        if (byte_127 != 1) expected.insert(expected.end(), {{give, 170, 0, 0, 0}, {scene, image + 0x11a74, 0, 0, 0}});
        EXPECT_EQ(m.to({prepare, give, scene}), expected) << (int)byte_127;
        EXPECT_EQ(level_state_table(m.ctx, 127), 1);
        EXPECT_EQ(game_flow(m.ctx).music_request(), 21);
    }
    level_machine m("tovak3c", 0x196ec);
    call<tovak3c_pickup_notify>(m.ctx);
    EXPECT_EQ(m.to({pickup_apply::address, send}),
              (std::vector<timed_call>{{pickup_apply::address, 30, 0, 0, 0}, {send, 1738, 0, 0, 0}}));
}

TEST(tovak3c_scripts, the_switch_pair_and_the_flag_scene_wait_then_act_once) {
    // a_from and b_from are the first frames in which 1740 and 1743 answer yes; 99 stands for an
    // answer that does not come during the run.
    struct pair_case {
        int a_from, b_from;
        std::vector<timed_call> sent;
    };
    // The second case polls both objects in frames 0 and 1 without success. In frame 2 object 1743
    // answers, and both objects get message 2 in that same frame, after which the script ends.
    const pair_case cases[] = {
        {0, 99, {{send, 1740, 0, 0, 0}, {send, 1740, 2, 0, 0}, {send, 1743, 2, 0, 0}}},  // 1743 never asked
        {99, 2, {{send, 1740, 0, 0, 0}, {send, 1743, 0, 0, 0}, {send, 1740, 0, 0, 1}, {send, 1743, 0, 0, 1},
                 {send, 1740, 0, 0, 2}, {send, 1743, 0, 0, 2}, {send, 1740, 2, 0, 2}, {send, 1743, 2, 0, 2}}},
    };
    for (const pair_case& c : cases) {
        level_machine m("tovak3c", 0x196ec);
        const int a = c.a_from, b = c.b_from;
        // Only message 0 is a question here. Message 2, the closing one, gets 0 back like anything
        // else.
        m.reply = [a, b](s32 id, u32 message, int frame) {
            return (u32)(message == 0 && ((id == 1740 && frame >= a) || (id == 1743 && frame >= b)));
        };
        EXPECT_TRUE(m.run<tovak3c_switch_pair_watch>(0));
        EXPECT_EQ(m.to({send}), c.sent);
    }
    // The scene waits for byte 2 to be exactly 1: the value 2 keeps it waiting until the limit of
    // 3 frames stops the run. tovak3c_two_button_update writes that 1 when it refuses a press.
    level_machine m("tovak3c", 0x196ec);
    m.frame_limit = 3;
    level_state_table.set(m.ctx, 2, 2);
    EXPECT_FALSE(m.run<tovak3c_flag_scene>(0));
    EXPECT_TRUE(m.to({scene}).empty());
    level_state_table.set(m.ctx, 2, 1);
    // The frame count starts again, so that the earlier wait neither uses up the limit of the
    // second run nor shows in the expected frame number.
    m.frames = 0;
    EXPECT_TRUE(m.run<tovak3c_flag_scene>(0));
    EXPECT_EQ(m.to({scene}), (std::vector<timed_call>{{scene, image + 0x11cbc, 0, 0, 0}}));
}

TEST(two_button_update, each_image_drives_1625_with_its_own_block_or_refuses_and_sets_byte_2) {
    struct image_case {
        const char* name;
        u32 spare, block;
        void (*run)(guest_context&);
    };
    // The routine is the same in all four images apart from the place of its data block, so each
    // row pairs an image with the block offset and a call to its own copy.
    const image_case images[] = {
        {"tovak3c", 0x196ec, 0x578, [](guest_context& c) { call<tovak3c_two_button_update>(c); }},
        {"tovak3d", 0x1d014, 0x4e0, [](guest_context& c) { call<tovak3d_two_button_update>(c); }},
        {"tovak3f", 0x11118, 0x47c, [](guest_context& c) { call<tovak3f_two_button_update>(c); }},
        {"tovak3g", 0xfbf4, 0x308, [](guest_context& c) { call<tovak3g_two_button_update>(c); }},
    };
    struct button_case {
        bool a, b, on;
        int half;  // -1 none served, 0 A, 1 B
    };
    // With both buttons down A wins and B is not served. With neither down nothing happens, even
    // though 1740 would answer yes.
    const button_case buttons[] = {{true, false, true, 0}, {false, true, true, 1}, {true, true, true, 0},
                                   {false, false, true, -1}, {true, false, false, 0}, {false, true, false, 1}};
    for (const image_case& im : images) {
        for (const button_case& c : buttons) {
            level_machine m(im.name, im.spare);
            current_object.set(m.ctx, object_at);
            game_object(m.ctx, object_at).set_private_block(block_at);
            // The pressed state is bit 2 of a word at +12 for A and +60 for B. The released value
            // 0xfb has the other seven low bits set, so a test of a wrong bit would see a press.
            guest_write32(m.ctx, block_at + 12, c.a ? 0x4 : 0xfb);
            guest_write32(m.ctx, block_at + 60, c.b ? 0x4 : 0xfb);
            // Four marked words make the choice visible: A must hand over words 0 and 1, B words 2
            // and 3.
            for (u32 i = 0; i < 4; ++i) guest_write32(m.ctx, image + im.block + 4 * i, 0x11110000 + i);
            const bool on = c.on;
            std::vector<u32> handed;
            m.reply = [on](s32 id, u32, int) { return (u32)(id == 1740 && on); };
            // The two words behind a2 are read during the call, because they may lie in memory
            // that is reused once the routine goes on.
            stub_at<object_send_message>([&](guest_context& g) {
                m.record(send, g);
                if (g.a0() == 1625 && g.a1() == 3)
                    for (u32 i = 0; i < 2; ++i) handed.push_back(guest_read32(g, g.a2() + 4 * i));
                g.v0() = g.a0() == 1740 && on;
            });
            int sounds = 0;
            stub_at<sound_play>([&](guest_context& g) {
                EXPECT_EQ(g.a0(), 237u);
                ++sounds;
            });
            level_state_table.set(m.ctx, 2, 0);
            im.run(m.ctx);
            const auto sent = m.to({send});
            if (c.half < 0) {
                EXPECT_TRUE(sent.empty()) << im.name;
                EXPECT_EQ(sounds, 0);
                continue;
            }
            EXPECT_EQ(sounds, 1) << im.name;
            // A served press sends two messages, first the question to 1740 and then the order to
            // 1625. The size is asserted because sent[1] is read below.
            ASSERT_EQ(sent.size(), 2u) << im.name;
            EXPECT_EQ(sent[0].a0, 1740u);
            // When 1740 says yes, 1625 gets message 3 with the pair of words, and byte 2 stays 0.
            // For B that is 0x11110002 and 0x11110003. When it says no, 1625 gets message 1 with
            // 30, and byte 2 becomes 1.
            if (c.on) {
                EXPECT_EQ(handed, (std::vector<u32>{0x11110000u + 2 * c.half, 0x11110001u + 2 * c.half})) << im.name;
                EXPECT_EQ(level_state_table(m.ctx, 2), 0);
            } else {
                EXPECT_EQ(sent[1], (timed_call{send, 1625, 1, 30, 0})) << im.name;
                EXPECT_EQ(level_state_table(m.ctx, 2), 1);
            }
        }
    }
}

TEST(tovak3d_scene_frame, counts_down_binds_1630_at_minus_1_and_sets_the_look_point_at_minus_15) {
    struct frame_case {
        s32 counter;
        bool actor;
        s32 after;
        bool bound, looked;
    };
    // The cutscene signal doubles as a frame counter. Zero and positive values are left alone.
    // From -1 it falls by one a call, so the look point comes fourteen calls after the bind, and
    // the counter then returns to 0.
    const frame_case cases[] = {{0, true, 0, false, false},  {5, true, 5, false, false}, {-1, true, -2, true, false},
                                {-2, true, -3, false, false}, {-15, true, 0, false, true},
                                {-15, false, 0, false, false}};  // no slot-0 object: the counter still resets
    for (const frame_case& c : cases) {
        level_machine m("tovak3d", 0x1d014);
        cutscene_current.set(m.ctx, record_at);
        const cutscene_record r(m.ctx, record_at);
        r.set_signal(c.counter);
        r.set_actors(0, c.actor ? actor_at : 0);
        game_object(m.ctx, actor_at).set_position_x(0x12345);  // low half 0x2345
        game_object(m.ctx, actor_at).set_position_y(100);
        game_object(m.ctx, actor_at).set_position_z(-7);
        call<tovak3d_scene_frame>(m.ctx);
        EXPECT_EQ(r.signal(), c.after) << c.counter;
        EXPECT_EQ(m.to({actor_slot_bind::address}).size(), c.bound ? 1u : 0u) << c.counter;
        if (c.bound) { EXPECT_EQ(m.to({actor_slot_bind::address})[0], (timed_call{actor_slot_bind::address, 0, 1630, 0, 0})); }
        EXPECT_EQ((r.flags() & 0x100000) != 0, c.looked) << c.counter;
        // The look point is 16.16 fixed point made from the low half of each coordinate: 0x12345
        // loses its top digit and becomes 0x23450000. Height changes sign, so 100 becomes -100 *
        // 65536.
        EXPECT_EQ((s32)guest_read32(m.ctx, record_at + 148), c.looked ? 0x23450000 : 0);
        EXPECT_EQ((s32)guest_read32(m.ctx, record_at + 152), c.looked ? -100 * 65536 : 0);
        EXPECT_EQ((s32)guest_read32(m.ctx, record_at + 156), c.looked ? -7 * 65536 : 0);
    }
}

TEST(tovak3d_scenes, view_settings_bind_focus_and_the_end_message) {
    for (bool skipped : {false, true}) {
        level_machine m("tovak3d", 0x1d014);
        main_view.set(m.ctx, 0x80160000);
        cutscene_current.set(m.ctx, record_at);
        const cutscene_record r(m.ctx, record_at);
        // A counter left over from an earlier scene must be cleared by the start routine, or
        // tovak3d_scene_frame would go on counting from -4.
        r.set_signal(-4);
        r.set_actors(0, actor_at);
        // Flag 0x800000 marks a skipped scene. In that case the end routine sends message 0 to
        // 1630 before it restores the view.
        r.set_flags(skipped ? 0x800000u : 0u);
        call<tovak3d_scene_start_view>(m.ctx);
        EXPECT_EQ(r.signal(), 0);
        EXPECT_EQ(r.focus(), actor_at);
        call<tovak3d_scene_end_view>(m.ctx);
        const u32 shift = view_set_depth_shift::address, fog = view_set_fog_range::address;
        EXPECT_EQ(m.to({actor_slot_bind::address}), (std::vector<timed_call>{{actor_slot_bind::address, 0, 1722, 0, 0}}));
        const auto end = m.to({send, shift, fog});
        std::vector<timed_call> expected;
        // The start doubles the fog range that the end puts back: 0x3000 is 2 * 6144 and 16380 is
        // 2 * 8190. The depth shift goes from 1 back to 2.
        expected.push_back({shift, 0x80160000, 1, 0, 0});
        expected.push_back({fog, 0x80160000, 0x3000, 16380, 0});
        if (skipped) expected.push_back({send, 1630, 0, 0, 0});
        expected.push_back({shift, 0x80160000, 2, 0, 0});
        expected.push_back({fog, 0x80160000, 6144, 8190, 0});
        EXPECT_EQ(end, expected) << skipped;
    }
    for (const char* name : {"tovak3d", "tovak6a"}) {
        // Character 5 of the name is the level digit; it picks the constructor value and, below,
        // which image's copy of the routine runs.
        level_machine m(name, name[5] == '3' ? 0x1d014 : 0x1fc40);
        cutscene_current.set(m.ctx, record_at);
        player_object.set(m.ctx, player_at);
        if (name[5] == '3') call<cutscene_focus_player>(m.ctx);
        else call<cutscene_focus_player_tovak6a>(m.ctx);
        EXPECT_EQ(cutscene_record(m.ctx, record_at).focus(), player_at) << name;
    }
}

TEST(tovak3d_level_start, the_first_visit_plays_the_opening_and_every_visit_allocates) {
    for (u8 byte_127 : {0, 1}) {
        level_machine m("tovak3d", 0x1d014);
        int buffers = 0;
        stub_at<heap_alloc_zeroed>([&](guest_context& c) { c.v0() = 0x80170000 + 0x2000 * (u32)buffers++; });
        level_state_table.set(m.ctx, 127, byte_127);
        call<tovak3d_level_start>(m.ctx);
        EXPECT_EQ(buffers, 3);
        std::vector<timed_call> expected;
        // Here the scene starts before item 172 is given, the reverse of level 3c, and the
        // comparison keeps that order.
        if (byte_127 != 1) expected = {{scene, image + 0x14e00, 0, 0, 0}, {give, 172, 0, 0, 0}};
        EXPECT_EQ(m.to({scene, give}), expected) << (int)byte_127;
        EXPECT_EQ(level_state_table(m.ctx, 127), 1);
    }
}

TEST(tovak3d_altitude_ambience, follows_the_players_height_below_0) {
    struct height_case {
        s32 y;
        u32 value;
        int volume;  // -1 not set
    };
    // Below 0 the value is 7680 - (y >> 1) and the volume is -(y >> 6), at most 60. At -3776 that
    // gives 7680 + 1888 = 9568 and 59; at -4000 the 63 is cut to 60. The shifts round down, so -1
    // already gives 7681 and 1.
    const height_case cases[] = {{-256, 7808, 4}, {-4000, 9680, 60}, {-3840, 9600, 60}, {-3776, 9568, 59},
                                 {-1, 7681, 1}, {0, 0, -1}, {5000, 0, -1}};
    for (const height_case& c : cases) {
        level_machine m("tovak3d", 0x1d014);
        player_object.set(m.ctx, player_at);
        game_object(m.ctx, player_at).set_position_y(c.y);
        ambient_emitters.set(m.ctx, emitters_at);
        ambient_emitter(m.ctx, emitters_at).set_handle(0x77);
        call<tovak3d_altitude_ambience>(m.ctx);
        // The value is set at any height and is 0 from ground level up, but the volume is not
        // touched there.
        std::vector<timed_call> expected = {{sound_handle_value_set::address, 0x77, 1, c.value, 0}};
        if (c.volume >= 0) expected.push_back({sound_volume_set::address, 0x77, 1, (u32)c.volume, 0});
        EXPECT_EQ(m.to({sound_handle_value_set::address, sound_volume_set::address}), expected) << c.y;
    }
}

TEST(tovak3d_scripts, the_flag_scene_and_object_1579_advance_the_items) {
    {
        level_machine m("tovak3d", 0x1d014);
        level_state_table.set(m.ctx, 11, 1);
        EXPECT_TRUE(m.run<tovak3d_flag_scene>(0));
        EXPECT_EQ(m.to({scene, take, give}), (std::vector<timed_call>{{scene, image + 0x14f68, 0, 0, 0},
                                                                      {take, 171, 0, 0, 0}, {give, 173, 0, 0, 0}}));
    }
    {
        level_machine m("tovak3d", 0x1d014);
        player_object.set(m.ctx, player_at);
        // All bits start set, so the check below shows that just bit 21 (0x200000) was cleared.
        game_object(m.ctx, player_at).set_flags_d(0xffffffff);
        // Byte 10 starts at 1 on purpose. The script clears it before it moves to state 1; a
        // leftover 1 would let that state run its scene at once.
        level_state_table.set(m.ctx, 10, 1);
        m.reply = [](s32 id, u32 message, int frame) { return (u32)(id == 1579 && message == 1 && frame >= 2); };
        m.frame_limit = 6;
        EXPECT_FALSE(m.run<tovak3d_event_object_1579>(0));  // byte 10 was cleared: waits
        EXPECT_EQ(m.to({take, give, scene}),
                  (std::vector<timed_call>{{take, 173, 0, 0, 2}, {give, 174, 0, 0, 2}}));
        EXPECT_EQ(level_state_table(m.ctx, 10), 0);
        EXPECT_EQ(game_object(m.ctx, player_at).flags_d(), 0xffdfffffu);
        EXPECT_EQ(m.slot().state(), 1);
    }
    // Entered in state 1 with byte 10 set, the script plays its scene, takes 174 and ends without
    // waiting. In state 2 the work is done, so it ends with no calls.
    for (u16 state : {1, 2}) {
        level_machine m("tovak3d", 0x1d014);
        level_state_table.set(m.ctx, 10, 1);
        EXPECT_TRUE(m.run<tovak3d_event_object_1579>(state));
        const std::vector<timed_call> expected =
            state == 1 ? std::vector<timed_call>{{scene, image + 0x15140, 0, 0, 0}, {take, 174, 0, 0, 0}}
                       : std::vector<timed_call>{};
        EXPECT_EQ(m.to({take, give, scene, send}), expected);
        EXPECT_EQ(m.frames, 0);
        EXPECT_EQ(m.slot().state(), state);
    }
}
