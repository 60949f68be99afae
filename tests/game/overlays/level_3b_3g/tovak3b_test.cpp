// Level 3b's scene routines, level start, music, hint, event scripts and the
// collision routine, and the rows of levels 3b to 3d on images of the listed
// size and sum.
#include <algorithm>

#include "game/declarations/overlays/image_rows_decl.h"
#include "game/overlays/level_3b_3g/tovak3b.h"
#include "game/overlays/level_3b_3g/tovak3c.h"
#include "game/overlays/level_3b_3g/tovak3d.h"
#include "game/overlays/level_3b_3g/tovak3g.h"
#include "game/records/collision_body.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/help_hint.h"
#include "game/records/help_state.h"
#include "game/records/motion_record.h"
#include "tests/game/overlays/level_3b_3g/level_3b_3d_fixture.h"

using namespace level_3b_3d_test;

namespace {

// The image's spare offset, used both by the machine and by the row test, so the two load the same
// layout.
constexpr u32 spare_3b = 0x112ec;
constexpr u32 player_at = 0x80150000, motion_at = 0x80150400, record_at = 0x80151000, object_at = 0x80152000,
              entity_at = 0x80153000, hint_state_at = 0x80154000, hint_at = 0x80154100;

struct tovak3b_machine : level_machine {
    tovak3b_machine() : level_machine("tovak3b", spare_3b) {}
};

// Builds expected sends from id and message pairs. The remaining arguments and the frame are zero,
// so it fits routines that send at once and not those that wait for later frames.
std::vector<timed_call> messages(std::initializer_list<std::pair<s32, u32>> rows) {
    std::vector<timed_call> out;
    for (auto [id, message] : rows) out.push_back({send, (u32)id, message, 0, 0});
    return out;
}

}  // namespace

TEST(levels_3b_3d_rows, every_new_row_is_bound_on_images_of_the_listed_size_and_sum) {
    struct image_case {
        const char* name;
        u32 spare;
        const u32* rows;
        std::size_t count;
        // Just the rows this test asks about; the full table passed beside it may hold more, and
        // those are not checked.
        std::vector<u32> new_rows;
    };
    const image_case cases[] = {
        {"tovak3b", spare_3b, tovak3b_rows.data(), tovak3b_rows.size(),
         {0x578, 0x64c, 0x814, 0x860, 0x95c, 0x9c0, 0xb20, 0xc2c, 0xca8, 0xed0, 0xf44, 0x1040, 0x11b8, 0x7108,
          0x7228, 0x72a0, 0x741c, 0x7490}},
        {"tovak3c", 0x196ec, tovak3c_rows.data(), tovak3c_rows.size(), {0x7e0, 0x810, 0x920, 0x988, 0xa038, 0xa12c}},
        {"tovak3d", 0x1d014, tovak3d_rows.data(), tovak3d_rows.size(),
         {0x820, 0x860, 0x8c0, 0x970, 0x9d4, 0xa0c, 0xa68, 0xb44, 0xbbc, 0xbac8}},
        {"tovak3f", 0x11118, tovak3f_rows.data(), tovak3f_rows.size(), {0x8580}},
        {"tovak3g", 0xfbf4, tovak3g_rows.data(), tovak3g_rows.size(), {0x9808}},
        {"tovak6a", 0x1fc40, tovak6a_rows.data(), tovak6a_rows.size(), {0x670}},
    };
    for (const image_case& c : cases) {
        game_machine m;
        // The load has to succeed before the rows are looked up, so a failure stops the test
        // instead of producing a false error for each row.
        ASSERT_TRUE(listed_overlay_load(c.name, image, c.spare)) << c.name;
        for (u32 offset : c.new_rows) {
            // Two separate facts are checked: the offset stands in the level's row table, and a
            // host function is bound at the address where the image was loaded. A row could be
            // listed and still not be bound.
            EXPECT_TRUE(std::find(c.rows, c.rows + c.count, offset) != c.rows + c.count) << c.name << std::hex << offset;
            EXPECT_NE(host_function_for(image + offset), nullptr) << c.name << " +" << std::hex << offset;
        }
    }
}

TEST(tovak3b_scenes, prepare_finish_and_restore_send_their_sets_and_keep_byte_126) {
    struct scene_case {
        const char* name;
        void (*run)(guest_context&);
        bool skipped;
        std::vector<timed_call> sent;
        bool placed;
        u8 byte_126;
    };
    // Shared by the finish routine's skipped case. When the scene was played to its end the same
    // routine sends none of these, but it still sets byte 126, the music and the deletion.
    const std::vector<timed_call> finish_set =
        messages({{1565, 3}, {1716, 3}, {1576, 4}, {1570, 4}, {1577, 4}, {1566, 3}, {1572, 3}, {1571, 3}, {1795, 3},
                  {1796, 3}, {61, 3}, {63, 3}, {1808, 1}});
    // Byte 126 starts at 9, so 9 means untouched, 1 is what finish writes and 0 what restore
    // writes. Restore runs with the skip bit set and still must not move the player.
    const scene_case cases[] = {
        {"prepare", [](guest_context& c) { call<tovak3b_scene_prepare>(c); }, false,
         messages({{1565, 2}, {1716, 2}, {1576, 3}, {1570, 3}, {1577, 3}, {1566, 2}, {1572, 2}, {1571, 2}, {61, 2}, {63, 2}}),
         false, 9},
        {"finish, skipped", [](guest_context& c) { call<tovak3b_scene_finish>(c); }, true, finish_set, true, 1},
        {"finish, played", [](guest_context& c) { call<tovak3b_scene_finish>(c); }, false, {}, false, 1},
        {"restore", [](guest_context& c) { call<tovak3b_scene_restore>(c); }, true,
         messages({{1565, 2}, {1716, 2}, {1576, 5}, {1570, 5}, {1577, 5}, {1566, 2}, {1572, 2}, {1571, 2}, {1795, 2},
                   {1796, 2}, {61, 2}, {63, 2}, {1617, 1}, {1746, 1}}),
         false, 0},
    };
    for (const scene_case& c : cases) {
        tovak3b_machine m;
        level_state_table.set(m.ctx, 126, 9);
        cutscene_current.set(m.ctx, record_at);
        // The played case sets all bits below 0x800000, so a routine that looked at a wrong lower
        // bit would take it for skipped.
        cutscene_record(m.ctx, record_at).set_flags(c.skipped ? 0x800000u : 0x7fffffu);
        player_object.set(m.ctx, player_at);
        game_object(m.ctx, player_at).set_motion(motion_at);
        motion_record(m.ctx, motion_at).set_angle(1, 77);
        // Object 1808 is live: the finish deletes it either way.
        stub_at<object_lookup>([](guest_context& c) {
            // The caller may pass no address for the live flag, and writing through 0 would change
            // low guest memory.
            if (c.a2() != 0) guest_write32(c, c.a2(), c.a0() == 1808 ? 1 : 0);
            c.v0() = c.a0() == 1808 ? object_at : 0;
        });
        std::vector<s32> placed_at;
        stub_at<object_set_position>([&](guest_context& g) {
            m.record(object_set_position::address, g);
            // The three coordinates are read during the call, since a1 is an address whose
            // contents need not last beyond it. This handler also has to record the call itself.
            for (u32 i = 0; i < 3; ++i) placed_at.push_back((s32)guest_read32(g, g.a1() + 4 * i));
        });
        // The starting values -1, 7 and 1 differ from the 19, 150 and 0 that finish writes, so
        // both a missing write and an unwanted one show up.
        game_flow(m.ctx).set_music_request(-1);
        tovak3b_music_pause.set(m.ctx, 7);
        tovak3b_music_alternate.set(m.ctx, 1);
        c.run(m.ctx);
        EXPECT_EQ(m.to({send}), c.sent) << c.name;
        EXPECT_EQ(level_state_table(m.ctx, 126), c.byte_126) << c.name;
        EXPECT_EQ(m.to({object_set_position::address}).size(), c.placed ? 1u : 0u) << c.name;
        if (c.placed) {
            const timed_call p = m.to({object_set_position::address})[0];
            EXPECT_EQ(p.a0, player_at);
            EXPECT_EQ(placed_at, (std::vector<s32>{16915, 5142, -16633}));
            EXPECT_EQ(p.a2, 1u);
            // 2048 is half a turn in units of 4096. The angle begins at 77, so the cases that do
            // not place the player can prove that it stayed as it was.
            EXPECT_EQ(motion_record(m.ctx, motion_at).angle(1), 2048);
            EXPECT_EQ(motion_record(m.ctx, motion_at).commands() & 4, 4u);
        } else {
            EXPECT_EQ(motion_record(m.ctx, motion_at).angle(1), 77) << c.name;
        }
        // Byte 126 is 1 in the two finish rows alone, so it also selects the rows that expect a
        // deletion and a music change.
        const bool finish = c.byte_126 == 1;
        EXPECT_EQ(m.to({object_post_delete::address}),
                  (finish ? std::vector<timed_call>{{object_post_delete::address, object_at, 1, 0, 0}}
                          : std::vector<timed_call>{}))
            << c.name;
        EXPECT_EQ(game_flow(m.ctx).music_request(), finish ? 19 : -1) << c.name;
        EXPECT_EQ(tovak3b_music_pause(m.ctx), finish ? 150 : 7) << c.name;
        EXPECT_EQ(tovak3b_music_alternate(m.ctx), finish ? 0u : 1u) << c.name;
    }
}

TEST(tovak3b_scenes, prepare_binds_the_player_and_faces_the_point_and_the_pickup_end_notifies_when_skipped) {
    {
        tovak3b_machine m;
        call<tovak3b_scene_prepare>(m.ctx);
        // Both addresses are asked for in one list, so the order counts as well: the bind comes
        // before the turn towards the point.
        EXPECT_EQ(m.to({actor_slot_bind_zero::address, object_face_point::address}),
                  (std::vector<timed_call>{{actor_slot_bind_zero::address, 0, image + 0xade4, 0, 0},
                                           {object_face_point::address, image + 0xadf4, 0, 0, 0}}));
    }
    for (bool skipped : {false, true}) {
        tovak3b_machine p;
        cutscene_current.set(p.ctx, record_at);
        cutscene_record(p.ctx, record_at).set_flags(skipped ? 0x800000u : 0u);
        call<tovak3b_pickup_scene_end>(p.ctx);
        std::vector<timed_call> expected = {{pickup_apply::address, 29, 0, 0, 0}};
        // The pickup is applied in both cases; object 1717 gets its message just when the scene
        // was skipped, and after the pickup.
        if (skipped) expected.push_back({send, 1717, 1, 0, 0});
        EXPECT_EQ(p.to({pickup_apply::address, send}), expected) << skipped;
    }
}

TEST(tovak3b_level_start, the_opening_plays_once_and_both_items_are_given_every_time) {
    // Only the value 1 counts as already played. With 2 the opening runs again, so the routine
    // compares with 1 and does not merely test for nonzero. The byte ends at 1 in each case.
    for (u8 byte_127 : {0, 1, 2}) {
        tovak3b_machine m;
        level_state_table.set(m.ctx, 127, byte_127);
        call<tovak3b_level_start>(m.ctx);
        std::vector<timed_call> expected = {{prepare, 166, 0, 0, 0}};
        if (byte_127 != 1) expected.push_back({scene, image + 0xb52c, 0, 0, 0});
        // Item 166 is prepared before the scene starts and given last, after 168.
        expected.insert(expected.end(), {{give, 168, 0, 0, 0}, {give, 166, 0, 0, 0}});
        EXPECT_EQ(m.to({prepare, scene, give}), expected) << (int)byte_127;
        EXPECT_EQ(level_state_table(m.ctx, 127), 1) << (int)byte_127;
    }
}

TEST(tovak3b_music_and_reverb, alternates_the_tracks_after_a_random_pause) {
    struct music_case {
        u32 stream;
        s32 timer;
        u32 alternate;
        s16 music;      // -1 unchanged
        s32 new_timer;  // the seed 0x12345678 re-arms to 420
        u32 new_alternate;
        u32 new_seed;
    };
    constexpr u32 stepped = 0x0b719151;
    // Bit 0x20 or 0x40 in the stream word re-arms the pause whatever the timer holds, and steps
    // the random seed. Otherwise a positive timer only counts down: 1 becomes 0 without a request,
    // and the request comes on a call that finds 0 or less. Alternate 0 asks for track 20 and
    // becomes 1; any other value, such as 7, asks for 19 and becomes 0.
    const music_case cases[] = {
        {0x20, 5, 0, -1, 420, 0, stepped},  // a voice clip (the owner's bit 0x20)
        {0x40, 0, 1, -1, 420, 1, stepped},  // a music track
        {0x60, 3, 0, -1, 420, 0, stepped},
        {0x9f, 3, 0, -1, 2, 0, 0x12345678},  // other bits of the player's own
        {0x0, 3, 0, -1, 2, 0, 0x12345678},
        {0x0, 1, 0, -1, 0, 0, 0x12345678},
        {0x0, 0, 0, 20, 420, 1, stepped},
        {0x0, 0, 1, 19, 420, 0, stepped},
        {0x0, -3, 7, 19, 420, 0, stepped},
        {0xffffff9f, 0, 0, 20, 420, 1, stepped},
    };
    for (const music_case& c : cases) {
        tovak3b_machine m;
        stream_state.set(m.ctx, c.stream);
        tovak3b_music_pause.set(m.ctx, c.timer);
        tovak3b_music_alternate.set(m.ctx, c.alternate);
        game_random_seed.set(m.ctx, 0x12345678);
        game_flow(m.ctx).set_music_request(-1);
        call<tovak3b_music_and_reverb>(m.ctx);
        EXPECT_EQ(game_flow(m.ctx).music_request(), c.music) << c.stream << " " << c.timer;
        EXPECT_EQ(tovak3b_music_pause(m.ctx), c.new_timer) << c.stream << " " << c.timer;
        EXPECT_EQ(tovak3b_music_alternate(m.ctx), c.new_alternate) << c.stream << " " << c.timer;
        EXPECT_EQ(game_random_seed(m.ctx), c.new_seed) << c.stream << " " << c.timer;
    }
    // After the finish: 20 at the first run-out, 19 at the next.
    tovak3b_machine m;
    stream_state.set(m.ctx, 0);
    call<tovak3b_scene_finish>(m.ctx);
    std::vector<s16> asked;
    // Finish sets the pause to 150, so 150 calls count it down and the next one asks for 20. The
    // limit of 1000 frames ends the loop if the second request never comes.
    for (int frame = 0; frame < 1000 && asked.size() < 2; ++frame) {
        // The request is reset to -1 each frame so that an old one is not counted twice.
        game_flow(m.ctx).set_music_request(-1);
        call<tovak3b_music_and_reverb>(m.ctx);
        if (game_flow(m.ctx).music_request() != -1) asked.push_back(game_flow(m.ctx).music_request());
    }
    EXPECT_EQ(asked, (std::vector<s16>{20, 19}));
}

TEST(tovak3b_music_and_reverb, sets_the_reverb_from_the_players_flags_d) {
    // The values pair the tested bit alone with all the others: 0xbfffffff has every bit but
    // 0x40000000 and must still give depth 0.
    for (u32 flags : {0x0u, 0x40000000u, 0xbfffffffu, 0xffffffffu}) {
        tovak3b_machine m;
        player_object.set(m.ctx, player_at);
        game_object(m.ctx, player_at).set_flags_d(flags);
        call<tovak3b_music_and_reverb>(m.ctx);
        EXPECT_EQ(m.to({reverb_depth_set::address}),
                  (std::vector<timed_call>{{reverb_depth_set::address, (flags & 0x40000000u) ? 127u : 0u, 0, 0, 0}}))
            << flags;
    }
}

TEST(tovak3b_proximity_hint, shows_within_0x3ffff_and_dismisses_after_150_frames) {
    struct distance_case {
        s16 player[3], object[3];
        bool live;
        bool shown;
    };
    // 0x3ffff is no sum of three squares (it is 7 mod 8): 0x3fffe is the
    // nearest inside; 0x40000 is just outside.
    const distance_case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, true, true},
        {{100, 100, 100}, {610, 119, 141}, true, true},   // 510^2 + 19^2 + 41^2 = 0x3fffe
        {{100, 100, 100}, {-412, 100, 100}, true, false}, // 512^2 = 0x40000
        {{0, 0, 0}, {0, 0, 0}, false, false},             // the lookup found the record only
        // 46341 apart on one axis: the square wraps below 0 as on the guest.
        {{-23000, 0, 0}, {23341, 0, 0}, true, true},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const distance_case c = cases[k];
        tovak3b_machine m;
        player_object.set(m.ctx, player_at);
        for (int i = 0; i < 3; ++i) {
            game_object(m.ctx, player_at).set_centre(i, c.player[i]);
            game_object(m.ctx, object_at).set_centre(i, c.object[i]);
        }
        // The lookup returns the object's address in either case, so the routine must go by the
        // live word and not by a nonzero result.
        const bool live = c.live;
        stub_at<object_lookup>([live](guest_context& g) {
            EXPECT_EQ(g.a0(), 1667u);
            EXPECT_EQ(g.a1(), 4u);
            guest_write32(g, g.a2(), live ? 1 : 0);
            g.v0() = object_at;
        });
        help_hint(m.ctx, hint_at).set_index(33);
        // The last argument is 0 while the hint is not yet shown and 1 once it is; the two loops
        // cover one stage each.
        call<tovak3b_proximity_hint>(m.ctx, help_state_record(m.ctx, hint_state_at), help_hint(m.ctx, hint_at), 0u);
        EXPECT_EQ(m.to({help_hint_show::address}),
                  (c.shown ? std::vector<timed_call>{{help_hint_show::address, 33, 0, 0, 0}} : std::vector<timed_call>{}))
            << k;
    }
    // 150 itself already dismisses, and so does a later count such as 400, so a frame that was
    // missed cannot leave the hint up.
    for (u16 frames : {149, 150, 400}) {
        tovak3b_machine m;
        help_state_record(m.ctx, hint_state_at).set_shown_frames(frames);
        call<tovak3b_proximity_hint>(m.ctx, help_state_record(m.ctx, hint_state_at), help_hint(m.ctx, hint_at), 1u);
        EXPECT_EQ(m.to({help_hint_dismiss::address}),
                  (frames >= 150 ? std::vector<timed_call>{{help_hint_dismiss::address, hint_state_at, 1, 0, 0}}
                                 : std::vector<timed_call>{}))
            << frames;
        EXPECT_TRUE(m.to({help_hint_show::address}).empty());
    }
}

TEST(tovak3b_event_scripts, wait_for_their_condition_once_and_return_at_once_when_restored) {
    struct script_case {
        const char* name;
        // The script takes the saved state as its argument; 0 starts it fresh and anything else
        // stands for a finished one.
        bool (*run)(level_machine&, u16);
        std::vector<timed_call> after;  // from the frame the condition holds (3)
    };
    const script_case cases[] = {
        {"1621", [](level_machine& m, u16 s) { return m.run<tovak3b_event_object_1621>(s); },
         {{send, 1621, 0, 0, 3}, {scene, image + 0xbb24, 0, 0, 3}, {take, 167, 0, 0, 3}}},
        {"condition 1", [](level_machine& m, u16 s) { return m.run<tovak3b_event_condition_1>(s); },
         {{scene, image + 0xb810, 0, 0, 3}, {take, 166, 0, 0, 3}, {give, 167, 0, 0, 3}}},
        {"1746", [](level_machine& m, u16 s) { return m.run<tovak3b_event_object_1746>(s); },
         {{send, 1746, 5, 0, 3}, {scene, image + 0xb5b4, 0, 0, 3}}},
    };
    for (const script_case& c : cases) {
      {
        tovak3b_machine m;
        m.trigger_from[1] = 3;
        // Two of the scripts ask by sending a message each frame and go on when the reply is
        // nonzero; the third waits for trigger 1. All three conditions become true in frame 3, so
        // one setup serves each row.
        m.reply = [](s32 id, u32 message, int frame) {
            return (u32)(frame >= 3 && ((id == 1621 && message == 0) || (id == 1746 && message == 5)));
        };
        EXPECT_TRUE(c.run(m, 0)) << c.name;
        std::vector<timed_call> last;
        // The asking in frames 0 to 2 is left out here; the list starts with the send that got its
        // nonzero reply, followed by what the script does next in the same frame.
        for (const timed_call& t : m.to({send, scene, take, give}))
            if (t.frame == 3) last.push_back(t);
        EXPECT_EQ(last, c.after) << c.name;
        EXPECT_EQ(m.frames, 3) << c.name;
        EXPECT_EQ(m.slot().state(), 1) << c.name;
      }
        // The conditions hold from the start here, so an empty call list shows that the script
        // ended because of its state and not because it was waiting. The state itself must come
        // back unchanged.
        for (u16 restored : {1, 2, 0xffff}) {
            tovak3b_machine r;
            r.trigger_from[1] = 0;
            r.reply = [](s32, u32, int) { return 1u; };
            EXPECT_TRUE(c.run(r, restored)) << c.name;
            EXPECT_TRUE(r.calls.empty()) << c.name << restored;
            EXPECT_EQ(r.slot().state(), restored);
        }
    }
}

TEST(tovak3b_message_cue_steps, pushes_each_cue_after_its_test_from_the_saved_step) {
    struct cue_case {
        u16 state;
        u32 item_from;  // the item test that holds first, from frame 2
        std::vector<timed_call> cues;
        int frames;
    };
    // From state 0, cue 122 comes in frame 0, cue 123 in frame 1 when trigger 3 begins to hold,
    // and cue 124 in frame 2 when an item test passes. Each row lets a different item pass, so any
    // one of the three is enough. State 3 has nothing left to do and takes no frame.
    const cue_case cases[] = {
        {0, 45, {{cue, 0, 122, 0, 0}, {cue, 0, 123, 0, 1}, {cue, 0, 124, 0, 2}}, 2},
        {1, 44, {{cue, 0, 123, 0, 1}, {cue, 0, 124, 0, 2}}, 2},
        {2, 46, {{cue, 0, 124, 0, 2}}, 2},
        {3, 46, {}, 0},
    };
    for (const cue_case& c : cases) {
        tovak3b_machine m;
        m.trigger_from[3] = 1;
        m.item_test_from[c.item_from] = 2;
        EXPECT_TRUE(m.run<tovak3b_message_cue_steps>(c.state)) << c.state;
        EXPECT_EQ(m.to({cue}), c.cues) << c.state;
        EXPECT_EQ(m.frames, c.frames) << c.state;
        EXPECT_EQ(m.slot().state(), c.state < 3 ? 3 : c.state);
    }
    // The three item tests in order within a frame, a yield only after all three fail.
    tovak3b_machine m;
    m.item_test_from[44] = 1;
    EXPECT_TRUE(m.run<tovak3b_message_cue_steps>(2));
    std::vector<u32> asked;
    // Item and frame are packed into one number: 1046 is item 46 asked in frame 1. Item 44 is
    // asked last, so making it the one that passes forces the other two to be asked first in both
    // frames.
    for (const timed_call& t : m.to({item_trigger_test::address})) asked.push_back(t.a0 + 1000 * (u32)t.frame);
    EXPECT_EQ(asked, (std::vector<u32>{46, 45, 44, 1046, 1045, 1044}));
}

TEST(tovak3b_pickup_respawner, rearms_a_killed_pickup_the_player_lacks_while_the_state_is_0) {
    struct respawn_case {
        const char* name;
        bool found, live, killed;
        // Of the answers tried, -1 is the one that lets the pickup return; 0 and 1 both block it,
        // so a test for zero would be wrong.
        s32 owned;  // item_query's answer
        bool rearmed;
    };
    const respawn_case cases[] = {
        {"killed, not owned", true, false, true, -1, true},
        {"live object", true, true, true, -1, false},
        {"not killed", true, false, false, -1, false},
        {"owned", true, false, true, 0, false},
        {"owned, available", true, false, true, 1, false},
        {"not found", false, false, true, -1, false},
    };
    for (const respawn_case& c : cases) {
        tovak3b_machine m;
        // At state 0 the task keeps looping, so the frame limit is what ends the run, and the run
        // returns false.
        m.frame_limit = 1;
        const entity_record e(m.ctx, entity_at);
        // Re-arming clears bit 0 here, 0xff to 0xfe, and bits 0x41 in the second word, 0xc1 to
        // 0x80. The other bits are set beforehand to show that they survive. The manager's flags
        // gain bit 0 and keep 0x10.
        e.set_flags(0xff);
        e.set_flags_b(c.killed ? 0xc1u : 0x81u);
        object_manager_flags.set(m.ctx, 0x10);
        const respawn_case cc = c;
        std::vector<u32> items;
        stub_at<object_lookup>([cc](guest_context& g) {
            EXPECT_EQ(g.a1(), 0u);
            EXPECT_EQ(g.a2(), image + 0x10db4);
            guest_write32(g, g.a2(), cc.live ? 1 : 0);
            // Only 1671 is ever found, so the single query for item 46 belongs to that pickup.
            g.v0() = cc.found && g.a0() == 1671 ? entity_at : 0;
        });
        stub_at<item_query>([&items, cc](guest_context& g) {
            items.push_back(g.a0());
            g.v0() = (u32)cc.owned;
        });
        EXPECT_FALSE(m.run<tovak3b_pickup_respawner>(0)) << c.name;
        EXPECT_EQ(e.flags(), c.rearmed ? 0xfeu : 0xffu) << c.name;
        EXPECT_EQ(e.flags_b(), c.rearmed ? 0x80u : (c.killed ? 0xc1u : 0x81u)) << c.name;
        EXPECT_EQ(object_manager_flags(m.ctx), c.rearmed ? 0x11u : 0x10u) << c.name;
        if (c.found && !c.live && c.killed) { EXPECT_EQ(items, (std::vector<u32>{46})) << c.name; }
    }
    // Both pickups in order each frame; a non-zero state ends the task at once.
    tovak3b_machine m;
    m.frame_limit = 2;
    std::vector<u32> ids;
    stub_at<object_lookup>([&ids](guest_context& g) {
        ids.push_back(g.a0());
        g.v0() = 0;
    });
    EXPECT_FALSE(m.run<tovak3b_pickup_respawner>(0));
    // A pickup that is not found does not end the pass: 1672 is still looked up in the same frame.
    EXPECT_EQ(ids, (std::vector<u32>{1671, 1672, 1671, 1672}));
    ids.clear();
    EXPECT_TRUE(m.run<tovak3b_pickup_respawner>(1));
    EXPECT_TRUE(ids.empty());
}

TEST(tovak3b_collision_off, disables_every_primitive_and_marks_the_body_changed) {
    for (u8 count : {0, 1, 3}) {
        tovak3b_machine m;
        current_object.set(m.ctx, object_at);
        game_object(m.ctx, object_at).set_collision_body(entity_at);
        const collision_body body(m.ctx, entity_at);
        body.set_prims(entity_at + 76);
        body.set_prim_count(count);
        body.set_summary(0x12);
        // Four primitives of 124 bytes are marked though at most three are counted, so the last
        // one reveals a loop that runs too far. Bit 0x4 is added to each counted one: 0x21 becomes
        // 0x25.
        for (u32 k = 0; k < 4; ++k) guest_write16(m.ctx, entity_at + 76 + 124 * k + 58, 0x21);
        call<tovak3b_collision_off>(m.ctx);
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(guest_read16(m.ctx, entity_at + 76 + 124 * k + 58), k < count ? 0x25 : 0x21) << (int)count << k;
        // The body is marked with 0x8000 even when it has no primitives, and the earlier 0x12
        // stays.
        EXPECT_EQ(body.summary(), 0x8012) << (int)count;
    }
    // An object without a body is left alone.
    tovak3b_machine m;
    current_object.set(m.ctx, object_at);
    game_object(m.ctx, object_at).set_collision_body(0);
    call<tovak3b_collision_off>(m.ctx);
    // Offset 58 is where a primitive keeps the changed word; with a zero body address a write from
    // a zero base would land here.
    EXPECT_EQ(guest_read16(m.ctx, 58), 0);
}
