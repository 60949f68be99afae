// Level 6c's script head against stand-in services: the item gift, the
// switch watch and zone toggle scripts, and the two character entrances run
// a frame at a time, with flags E raised by the frame stand-in.
#include <gtest/gtest.h>

#include <array>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_6/tovak6c_head.h"
#include "game/declarations/overlays/path_vehicle/path_vehicle_decl.h"
#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/zone.h"
#include "tests/game/overlays/level_6/level_6_fixture.h"

using namespace level_6_test;

namespace {

u32 at(u32 offset) { return image + offset; }
constexpr u32 mirror = path_vehicle::script_record_switch::address, exit_task = task_exit::address,
              track = object_track_start::address, place = object_set_position::address;
constexpr u32 object_at = 0x80150000, actor_at = 0x80150400, parts_at = 0x80150800, first_part = parts_at + 20,
              motion_at = 0x80151000, player = 0x80152000, zone_at = 0x80153000;
// Passed to each entrance and expected back as the second argument of the task exit.
constexpr u32 argument = 0x80154000;
// Bits of flags E. The entrances wait on the first four in turn, and the last cuts an entrance
// short once it has started to move.
constexpr u32 ready = 0x4000000, arrived = 0x200000, turned = 0x400000, primary_done = 0x80000, early = 0x40000;

struct head_machine : level_6_machine {
    std::vector<std::array<s32, 4>> points;  // track points and placements, with the frame
    std::map<int, u32> raise;                // flags E bits set when a frame begins
    struct request {
        int frame;
        s16 primary, secondary;
        bool operator==(const request&) const = default;
    };
    std::vector<request> requests;           // the actor's requests at each yield

    head_machine() : level_6_machine("tovak6c", 0x145cc) {
        const game_object o(ctx, object_at);
        o.set_actor(actor_at);
        o.set_part_set(parts_at);
        o.set_motion(motion_at);
        part_set(ctx, parts_at).set_first_part(first_part);
        current_object.set(ctx, object_at);
        player_object.set(ctx, player);
        const game_object p(ctx, player);
        // Three different values with mixed signs, so a swapped axis would show when the aim is
        // compared at the end of the long entrance.
        p.set_position(0, 7), p.set_position(1, -8), p.set_position(2, 9);
        // The order matters. Requests are logged under the frame that is ending, then the counter
        // moves on, and only then are the new frame's bits raised. The exception is the way out of
        // a script that would otherwise wait forever.
        stub_at<task_yield>([this](guest_context&) {
            const actor_record a(ctx, actor_at);
            requests.push_back({frames, a.primary_request(), a.secondary_request()});
            if (++frames >= frame_limit) throw script_test::frames_over{};
            const game_object ob(ctx, object_at);
            if (raise.count(frames)) ob.set_flags_e(ob.flags_e() | raise[frames]);
        });
        // Clearing the bit makes the second track wait for its own arrival: the one raised in
        // frame 4 must not also satisfy the wait that lasts until frame 6.
        stub_at<object_track_start>([this](guest_context& c) {
            record(track, c);
            const track_point t(ctx, c.a1());
            points.push_back({t.pos(0), t.pos(1), t.pos(2), frames});
            const game_object ob(ctx, object_at);
            ob.set_flags_e(ob.flags_e() & ~arrived);  // a new track has not arrived yet
        });
        // Placements share the list with track points, so a test that compares the whole list also
        // proves that the other kind did not occur.
        stub_at<object_set_position>([this](guest_context& c) {
            record(place, c);
            points.push_back({(s32)guest_read32(ctx, c.a1()), (s32)guest_read32(ctx, c.a1() + 4),
                              (s32)guest_read32(ctx, c.a1() + 8), frames});
        });
        watch<path_vehicle::script_record_switch>();
    }
    game_object obj() { return game_object(ctx, object_at); }
    u32 part_word(u32 offset) { return guest_read32(ctx, first_part + offset); }
    // Runs an entrance directly and returns false if the frame limit stopped it. The exception
    // leaves the guest calls without their normal returns, so the shadow depth and stack pointer
    // saved beforehand are put back by hand. The machine can then still be inspected and used.
    template <class Entrance>
    bool enter() {
        const u32 depth = shadow_depth, sp = ctx.sp();
        try {
            call<Entrance>(ctx, argument);
        } catch (const script_test::frames_over&) {
            shadow_depth = depth;
            ctx.sp() = sp;
            return false;
        }
        return true;
    }
};

}  // namespace

TEST(tovak6c_head, gift_of_209_comes_every_time) {
    head_machine m;
    call<level6c_gift_item_209>(m.ctx);
    // The second call must repeat both entries, since no saved state holds the gift back.
    call<level6c_gift_item_209>(m.ctx);
    const u32 routine = item_state_routine::address;
    EXPECT_EQ(m.to({routine, give}), (std::vector<timed_call>{{routine, 209, 0, 0, 0}, {give, 209, 0, 0, 0},
                                                               {routine, 209, 0, 0, 0}, {give, 209, 0, 0, 0}}));
}

TEST(tovak6c_head, switch_watch_wakes_then_mirrors_object_11_forever) {
    struct row {
        u16 from;
        bool ends;
        int mirror_from;  // frame of the first mirror
    };
    // Step 0 waits, wakes objects 2 and 3 and starts to mirror in the same frame; step 1 goes
    // straight to mirroring. Steps 2 and 5 return at once, with no calls and the step unchanged.
    for (const row r : {row{0, false, 2}, row{1, false, 0}, row{2, true, -1}, row{5, true, -1}}) {
        head_machine m;
        // The mirroring loop has no end of its own, so the limit stops it after frames 0 to 5 and
        // run returns false.
        m.frame_limit = 6;
        m.condition_from = {{3, 2}};
        // Object 11 answers 0, -1, 2, -1, 4, -1 over the six frames. The mirror must pass 1 only
        // for -1; the answers 2 and 4 must give 0, so a plain nonzero test would fail here.
        m.reply = [](s32 id, u32, int frame) { return id == 11 ? (frame % 2 ? 0xffffffffu : (u32)frame) : 0u; };
        EXPECT_EQ(m.run<level6c_script_switch_watch>(r.from), r.ends) << r.from;
        if (r.ends) {
            EXPECT_TRUE(m.calls.empty()) << r.from;
            EXPECT_EQ(m.slot().state(), r.from);
            continue;
        }
        std::vector<timed_call> want;
        if (r.from == 0) want = {{send, 2, 0, 0, 2}, {send, 3, 0, 0, 2}};
        for (int f = r.mirror_from; f < 6; ++f) {
            want.push_back({send, 11, 1, 0, f});
            want.push_back({mirror, at(0xec24), 0, f % 2 ? 1u : 0u, f});
        }
        EXPECT_EQ(m.to({send, mirror}), want) << r.from;
        // Both starts leave the step at 1, so a resumed script mirrors again without waking 2 and
        // 3 a second time.
        EXPECT_EQ(m.slot().state(), 1) << r.from;
    }
}

TEST(tovak6c_head, zone_toggle_sets_bit_0x200_unless_only_0x20_of_0x21_is_set) {
    struct row {
        u32 modifiers;
        u16 flags_after;
    };
    // Only bits 0x21 count: 0x24 masks to 0x20 and behaves like 0x20. The zone starts at 0x1040,
    // without bit 0x200, so 0x1240 means the bit was added and 0x1040 that it was not.
    for (const row r : {row{0x21, 0x1240}, row{0x20, 0x1040}, row{0x0, 0x1240}, row{0x1, 0x1240}, row{0x24, 0x1040}}) {
        head_machine m;
        m.condition_from = {{100, 1}};
        play_modifier_flags.set(m.ctx, r.modifiers);
        zone(m.ctx, zone_at).set_flags(0x1040);
        std::vector<u32> asked;
        // The frame is kept with the arguments to show that the lookup waits for condition 100,
        // which holds from frame 1.
        stub_at<zone_find_by_id>([&](guest_context& c) {
            asked = {c.a0(), c.a1(), c.a2(), (u32)m.frames};
            c.v0() = zone_at;
        });
        EXPECT_TRUE(m.run<level6c_script_zone_toggle>(0));
        EXPECT_EQ(asked, (std::vector<u32>{108, 1, 0, 1}));
        EXPECT_EQ(zone(m.ctx, zone_at).flags(), r.flags_after) << r.modifiers;
    }
    head_machine m;  // no zone: nothing changes
    m.condition_from = {{100, 0}};
    stub_at<zone_find_by_id>(0u);
    guest_write16(m.ctx, 48, 0x1234);
    EXPECT_TRUE(m.run<level6c_script_zone_toggle>(0));
    EXPECT_EQ(guest_read16(m.ctx, 48), 0x1234u);
}

TEST(tovak6c_head, an_entered_character_is_placed_and_handed_over_without_requests) {
    for (bool long_one : {true, false}) {
        head_machine m;
        // Bit 0x10 of flags A marks a character that has already entered; a full entrance leaves
        // it set. The entrance then skips both tracks, places the object and exits one frame
        // later.
        m.obj().set_flags_a(0x10);
        actor_record(m.ctx, actor_at).set_primary_request(-1);
        EXPECT_TRUE(long_one ? m.enter<level6c_character_entrance_long>() : m.enter<level6c_character_entrance_short>());
        // These are the end points of the second tracks in the full entrances, so a placed
        // character stands where a walking one would arrive.
        const std::array<s32, 4> p = long_one ? std::array<s32, 4>{-987, 1489, 522, 0} : std::array<s32, 4>{2118, 1487, 2680, 0};
        EXPECT_EQ(m.points, (std::vector<std::array<s32, 4>>{p}));
        EXPECT_EQ(m.to({place})[0].a0, object_at);
        EXPECT_EQ(m.to({place})[0].a2, 1u);
        EXPECT_EQ(m.to({exit_task}), (std::vector<timed_call>{{exit_task, at(0x7448), argument, 0, 1}}));
        EXPECT_EQ(actor_record(m.ctx, actor_at).primary_request(), -1);
        EXPECT_EQ(m.obj().anim_request_flags(), 0u);
    }
}

TEST(tovak6c_head, entrances_run_to_their_end_long_and_short) {
    using request = head_machine::request;
    for (bool long_one : {true, false}) {
        head_machine m;
        // Stale bits, set on purpose. If turned survived, the long entrance would leave its turn
        // at frame 6 instead of 8.
        m.obj().set_flags_e(primary_done | 0x10000 | 0x100000 | turned);  // cleared before they are awaited
        // One event for each wait: ready in frame 2, then an arrival for each of the two tracks.
        // The long entrance also turns until frame 8 and finishes in 10; the short one has no turn
        // and finishes in 8.
        m.raise = {{2, ready}, {4, arrived}, {6, arrived}};
        if (long_one)
            m.raise[8] = turned, m.raise[10] = primary_done;
        else
            m.raise[8] = primary_done;
        // Nonzero start values, so the zeros expected at the end must have been written. The two
        // bytes lie 120 apart, as do the halfwords at 162 and 282 checked below.
        guest_write8(m.ctx, first_part + 116, 9);
        guest_write8(m.ctx, first_part + 236, 9);
        EXPECT_TRUE(long_one ? m.enter<level6c_character_entrance_long>() : m.enter<level6c_character_entrance_short>());
        const int end = long_one ? 10 : 8;
        EXPECT_EQ(m.to({exit_task}), (std::vector<timed_call>{{exit_task, at(0x7448), argument, 0, end}}));
        // The fourth number is the frame: the first track starts as soon as the object is ready,
        // the second as soon as the first arrives.
        const std::vector<std::array<s32, 4>> tracks =
            long_one ? std::vector<std::array<s32, 4>>{{-2290, 142, -2178, 2}, {-987, 1489, 522, 4}}
                     : std::vector<std::array<s32, 4>>{{3179, 146, 3264, 2}, {2118, 1487, 2680, 4}};
        EXPECT_EQ(m.points, tracks);
        for (const timed_call& c : m.to({track})) {
            EXPECT_EQ(c.a0, 0u);
            EXPECT_EQ(c.a2, 1u);
        }
        // Primary request 56 stands until ready, 48 through both tracks and 52 in the last wait.
        // Only the long entrance has a secondary request, 57, during its turn in frames 6 and 7;
        // otherwise 255 stands there.
        std::vector<request> want;
        for (int f = 0; f < 2; ++f) want.push_back({f, 56, 255});
        for (int f = 2; f < 6; ++f) want.push_back({f, 48, 255});
        if (long_one) {
            for (int f = 6; f < 8; ++f) want.push_back({f, 48, 57});
            for (int f = 8; f < 10; ++f) want.push_back({f, 52, 255});
        } else {
            for (int f = 6; f < 8; ++f) want.push_back({f, 52, 255});
        }
        EXPECT_EQ(m.requests, want) << long_one;
        const game_object o = m.obj();
        EXPECT_EQ(o.flags_a() & 0x10, 0x10u);
        EXPECT_EQ(o.flags_c() & 0x10, 0u);
        EXPECT_EQ(o.anim_request_flags(), 3u);
        EXPECT_EQ(o.anim_request(0), 52u);
        EXPECT_EQ(o.anim_request(1), long_one ? 255u : 255u);
        EXPECT_EQ(actor_record(m.ctx, actor_at).track_flags() & 0x40000, 0x40000u);
        EXPECT_EQ(guest_read8(m.ctx, first_part + 116), 0u);
        EXPECT_EQ(guest_read8(m.ctx, first_part + 236), 0u);
        EXPECT_EQ(guest_read16(m.ctx, first_part + 162), 0xffffu);
        EXPECT_EQ(guest_read16(m.ctx, first_part + 282), 0xffffu);
        const motion_record mo(m.ctx, motion_at);
        // Only the long entrance aims, at the player's position of 7, -8, 9, and sets command bit
        // 0x200 with it. The short one leaves the aim at zero.
        EXPECT_EQ(mo.aim(0), long_one ? 7 : 0);
        EXPECT_EQ(mo.aim(1), long_one ? -8 : 0);
        EXPECT_EQ(mo.aim(2), long_one ? 9 : 0);
        EXPECT_EQ(mo.commands() & 0x200, long_one ? 0x200u : 0u);
    }
}

TEST(tovak6c_head, flag_0x40000_ends_the_entrance_only_once_it_walks) {
    struct row {
        const char* name;
        bool long_one;
        int raised_at;  // frame 0x40000 appears
        int handed_at;  // -1: it keeps waiting for the ready bit
        size_t tracks;
    };
    // In the first row the bit comes before ready and is ignored, so the wait runs into the frame
    // limit. In the others the hand-over falls in the very frame the bit appears, with as many
    // tracks as had started by then.
    const row rows[] = {
        {"while waiting to be ready", true, 1, -1, 0},
        {"first track", true, 3, 3, 1},
        {"second track", true, 5, 5, 2},
        {"turning", true, 7, 7, 2},
        {"last wait", true, 9, 9, 2},
        {"short, last wait", false, 7, 7, 2},
    };
    for (const row& r : rows) {
        head_machine m;
        m.frame_limit = 12;
        // The early bit comes in odd frames and the normal events in even ones. The plain
        // assignments below would otherwise replace it.
        m.raise = {{r.raised_at, early}};
        if (r.handed_at >= 0) {
            m.raise[2] |= ready;
            // No primary_done is raised, so in the last-wait rows only the early bit can end the
            // entrance.
            m.raise[4] = arrived, m.raise[6] = arrived, m.raise[8] = turned;
        }
        const bool ended = r.long_one ? m.enter<level6c_character_entrance_long>() : m.enter<level6c_character_entrance_short>();
        EXPECT_EQ(ended, r.handed_at >= 0) << r.name;
        const std::vector<timed_call> want =
            r.handed_at >= 0 ? std::vector<timed_call>{{exit_task, at(0x7448), argument, 0, r.handed_at}}
                             : std::vector<timed_call>{};
        EXPECT_EQ(m.to({exit_task}), want) << r.name;
        EXPECT_EQ(m.points.size(), r.tracks) << r.name;
        // An entrance cut short does not mark the character as entered, unlike one that runs to
        // its end.
        EXPECT_EQ(m.obj().flags_a() & 0x10, 0u) << r.name;
    }
}
