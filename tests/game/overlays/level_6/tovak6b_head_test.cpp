// Level 6b's script head and event scripts against stand-in services: the
// random blast (a reference generator) with and without the camera point,
// the music cycle, the once-per-game gift, the resource sets and the two
// scripts run a frame at a time.
#include <gtest/gtest.h>

#include <array>

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/level_6/tovak6b_head.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_progress.h"
#include "tests/game/overlays/level_6/level_6_fixture.h"

using namespace level_6_test;

namespace {

// Turns an offset within the loaded overlay into a guest address. Tables, words and expected
// arguments below are written as offsets and pass through here, so they follow the image base.
u32 at(u32 offset) { return image + offset; }
constexpr u32 near_test = object_near_player_test::address, late_scene = cutscene_request_start::address,
              load = resource_set_load::address, release = resource_set_release::address;

// One fresh machine per case: the random seed is fixed, record_at is the running cutscene, and the
// blast table holds known values, so a result depends only on what the test then changes.
struct head_machine : level_6_machine {
    std::vector<std::array<s32, 3>> blasts;
    head_machine() : level_6_machine("tovak6b", 0x23c74) {
        game_random_seed.set(ctx, 0x13579bdf);
        cutscene_current.set(ctx, record_at);
        // Fills fifteen 8-byte rows, three signed halfwords each. The axes use separate ranges,
        // 100 to 114, -200 to -214 and 300 to 314, so a value names both its axis and its row: row
        // 3 is 103, -203, 303.
        for (u32 k = 0; k < 15; ++k) {
            const u32 p = at(0x1aca4 + 8 * k);
            guest_write16(ctx, p, (u16)(100 + k));
            guest_write16(ctx, p + 2, (u16)(-200 - (s32)k));
            guest_write16(ctx, p + 4, (u16)(300 + k));
        }
        // The position is copied out during the call, because the log must keep what the three
        // words at a1 held at that moment.
        stub_at<explosion_spawn>([this](guest_context& c) {
            record(explosion_spawn::address, c, 1);
            blasts.push_back({(s32)guest_read32(c, c.a1()), (s32)guest_read32(c, c.a1() + 4),
                              (s32)guest_read32(c, c.a1() + 8)});
        });
        watch<object_near_player_test, cutscene_request_start>();
    }
    cutscene_record scene() { return cutscene_record(ctx, record_at); }
};

}  // namespace

TEST(tovak6b_head, random_blast_takes_each_coordinate_from_its_own_draw) {
    // Only mode 1 may touch the cutscene record. Modes 0 and 2 must still draw and spawn exactly
    // the same blast.
    for (u32 mode : {0u, 1u, 2u}) {
        head_machine m;
        m.scene().set_focus(0x80150000);
        m.scene().set_flags(0x3);
        // A marker in the three camera words, so that modes 0 and 2 can be shown to leave them
        // alone.
        for (u32 w = 0; w < 3; ++w) guest_write32(m.ctx, record_at + 148 + 4 * w, 0x5555);
        reference_lcg lcg{game_random_seed(m.ctx)};
        // Declarators in one statement are evaluated left to right, so x, y and z take the first,
        // second and third draw. Each draw picks its own row: remainders 2, 0 and 14 would give
        // 102, -200, 314, a mix of three rows.
        const s32 x = 100 + (s32)(lcg.next() % 15), y = -200 - (s32)(lcg.next() % 15), z = 300 + (s32)(lcg.next() % 15);
        call<level6b_random_blast>(m.ctx, mode);
        // Equal seeds mean the routine drew as often as the reference did, three times, in every
        // mode.
        EXPECT_EQ(game_random_seed(m.ctx), lcg.seed) << mode;
        EXPECT_EQ(m.blasts, (std::vector<std::array<s32, 3>>{{x, y, z}})) << mode;
        EXPECT_EQ(m.to({explosion_spawn::address})[0].a0, at(0x1ad1c));
        const bool placed = mode == 1;
        EXPECT_EQ(m.scene().focus(), placed ? 0u : 0x80150000u) << mode;
        EXPECT_EQ(m.scene().flags(), placed ? 0x100003u : 0x3u) << mode;
        // The record holds the point with 16 fraction bits, while the blast gets whole units: 102
        // becomes 0x660000 and -200 becomes 0xff380000. The cast to unsigned comes before the
        // shift.
        const u32 want[3] = {(u32)x << 16, (u32)y << 16, (u32)z << 16};
        for (u32 w = 0; w < 3; ++w)
            EXPECT_EQ(guest_read32(m.ctx, record_at + 148 + 4 * w), placed ? want[w] : 0x5555u) << mode << " " << w;
    }
    // No cutscene running: the blast still goes off, nothing is written at 0.
    head_machine m;
    cutscene_current.set(m.ctx, 0);
    // A marker in low guest memory. A store at offset 0x50 through a zero record pointer would
    // overwrite it.
    guest_write32(m.ctx, 0x50, 0x77);
    call<level6b_random_blast>(m.ctx, 1u);
    EXPECT_EQ(m.blasts.size(), 1u);
    EXPECT_EQ(guest_read32(m.ctx, 0x50), 0x77u);
}

TEST(tovak6b_head, wake_objects_sends_message_0_to_161_through_165) {
    head_machine m;
    call<level6b_wake_objects>(m.ctx);
    std::vector<timed_call> want;
    for (u32 id = 161; id <= 165; ++id) want.push_back({send, id, 0, 0, 0});
    EXPECT_EQ(m.to({send}), want);
}

TEST(tovak6b_head, music_cycle_counts_down_while_busy_and_picks_the_track_by_area) {
    struct row {
        u32 stream;
        s32 on, countdown, area;
        s32 countdown_after;
        s16 request;  // -1 none
    };
    // With the stream nonzero the countdown drops by one and stops at 0, even when the cycle is
    // off. With the stream at 0 the countdown holds (3 stays 3), and a track is requested only if
    // it is already 0 and the switch is exactly 1; 2 does nothing. A request reloads 150 and picks
    // 53 in area 2, 52 in areas 1 and 3.
    const row rows[] = {
        {0x20, 1, 0, 0, 0, -1}, {0x40, 1, 0, 0, 0, -1}, {0x40, 1, 5, 0, 4, -1}, {0x60, 1, 5, 0, 4, -1},
        {0x20, 0, 5, 0, 4, -1}, {0, 1, 0, 2, 150, 53}, {0, 1, 0, 1, 150, 52}, {0, 1, 0, 3, 150, 52},
        {0, 0, 0, 2, 0, -1},    {0, 1, 3, 2, 3, -1},   {0, 2, 0, 2, 0, -1},
    };
    for (const row& r : rows) {
        head_machine m;
        stream_state.set(m.ctx, r.stream);
        guest_write32(m.ctx, at(0x1abe4), (u32)r.on);
        guest_write32(m.ctx, at(0x1abe8), (u32)r.countdown);
        game_progress(m.ctx).set_area(r.area);
        // Preset to -1 so that an untouched request can be told from a chosen track.
        game_flow(m.ctx).set_music_request(-1);
        call<level6b_music_cycle_update>(m.ctx);
        EXPECT_EQ((s32)guest_read32(m.ctx, at(0x1abe8)), r.countdown_after) << r.stream << " " << r.countdown;
        EXPECT_EQ(game_flow(m.ctx).music_request(), r.request) << r.stream << " " << r.area;
        EXPECT_EQ((s32)guest_read32(m.ctx, at(0x1abe4)), r.on);  // nothing here turns it on
    }
    // Stopping also sets the countdown to 150, the same value a request reloads.
    head_machine m;
    guest_write32(m.ctx, at(0x1abe4), 1);
    call<level6b_music_cycle_stop>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, at(0x1abe4)), 0u);
    EXPECT_EQ(guest_read32(m.ctx, at(0x1abe8)), 150u);
}

TEST(tovak6b_head, gift_of_206_and_207_comes_once) {
    head_machine m;
    level_state_table.set(m.ctx, 127, 0);
    call<level6b_gift_items_206_207>(m.ctx);
    call<level6b_gift_items_206_207>(m.ctx);
    const u32 routine = item_state_routine::address;
    // The first call makes four entries and the second only one: the routine for 206 still runs,
    // but entry 127 is then 1, so neither the scene nor the items repeat.
    EXPECT_EQ(m.to({routine, scene, give}),
              (std::vector<timed_call>{{routine, 206, 0, 0, 0}, {scene, at(0x1ac70), 0, 0, 0}, {give, 206, 0, 0, 0},
                                       {give, 207, 0, 0, 0}, {routine, 206, 0, 0, 0}}));
    EXPECT_EQ(level_state_table(m.ctx, 127), 1);
}

TEST(tovak6b_head, resource_sets_follow_game_progress) {
    struct row {
        s32 value;
        u32 set;  // 0 none
    };
    // The values -1 and 3 lie just outside the three areas that have a set, and must cause neither
    // a load nor a release.
    for (const row r : {row{-1, 0}, row{0, 0x1b2e0}, row{1, 0x1b5fc}, row{2, 0x1b8a4}, row{3, 0}}) {
        head_machine m;
        game_progress(m.ctx).set_start_area(r.value);
        game_progress(m.ctx).set_area(r.value);
        call<level6b_resources_load>(m.ctx);
        call<level6b_resources_release>(m.ctx);
        const std::vector<timed_call> want =
            r.set ? std::vector<timed_call>{{load, at(r.set), 0, 0, 0}, {release, at(r.set), 0, 0, 0}}
                  : std::vector<timed_call>{};
        EXPECT_EQ(m.to({load, release}), want) << r.value;
    }
    // Each routine reads its own word.
    head_machine m;
    // The loop above gives both words the same value and cannot tell them apart. Here the load
    // must follow start area 0 and the release area 2.
    game_progress(m.ctx).set_start_area(0);
    game_progress(m.ctx).set_area(2);
    call<level6b_resources_load>(m.ctx);
    call<level6b_resources_release>(m.ctx);
    EXPECT_EQ(m.to({load, release}),
              (std::vector<timed_call>{{load, at(0x1b2e0), 0, 0, 0}, {release, at(0x1b8a4), 0, 0, 0}}));
}

TEST(tovak6b_head, wait_117_asks_each_frame_then_tells_9_and_10) {
    head_machine m;
    // Object 117 answers 0 in frames 0 and 1 and 1 from frame 2. The script therefore asks three
    // times, and messages 9 and 10 in the very frame of the yes, with no yield between.
    m.reply = [](s32 id, u32, int frame) { return (u32)(id == 117 && frame >= 2); };
    EXPECT_TRUE(m.run<level6b_script_wait_117>(0));
    EXPECT_EQ(m.to({send}), (std::vector<timed_call>{{send, 117, 0, 0, 0}, {send, 117, 0, 0, 1}, {send, 117, 0, 0, 2},
                                                     {send, 9, 2, 0, 2}, {send, 10, 2, 0, 2}}));
}

TEST(tovak6b_head, item_208_resumes_at_its_saved_step) {
    struct row {
        u16 from;
        bool phase_a;
        u16 step_after;
    };
    // Step 1 skips the near test and the gift. Steps 0 and 2 run them and end one higher, at 1 and
    // 3, so the step is counted up from its saved value and not set to a constant.
    for (const row r : {row{0, true, 1}, row{1, false, 1}, row{2, true, 3}}) {
        head_machine m;
        level_state_table.set(m.ctx, 2, 0);
        // The player is out of range in frame 0 and near from frame 1, which gives two tests and
        // the gift in frame 1.
        stub_at<object_near_player_test>([&](guest_context& c) {
            m.record(near_test, c, 2);
            c.v0() = m.frames >= 1;
        });
        // Replaces the yield, so it must count the frames itself. The third yield sets entry 2,
        // the condition the second phase waits for, so the closing calls fall in frame 3 whichever
        // step the script began at.
        stub_at<task_yield>([&](guest_context&) {
            if (++m.frames == 3) level_state_table.set(m.ctx, 2, 1);
        });
        EXPECT_TRUE(m.run<level6b_script_item_208>(r.from)) << r.from;
        const std::vector<timed_call> a = {{near_test, 116, 4000000, 0, 0}, {near_test, 116, 4000000, 0, 1},
                                           {give, 208, 0, 0, 1}};
        EXPECT_EQ(m.to({near_test, give}), r.phase_a ? a : std::vector<timed_call>{}) << r.from;
        EXPECT_EQ(m.to({late_scene, take, send}),
                  (std::vector<timed_call>{{late_scene, at(0x1b064), 0, 0, 3}, {take, 206, 0, 0, 3},
                                           {send, 131, 7, 0, 3}}))
            << r.from;
        EXPECT_EQ(m.slot().state(), r.step_after) << r.from;
        EXPECT_EQ(m.frames, 3) << r.from;
    }
}
