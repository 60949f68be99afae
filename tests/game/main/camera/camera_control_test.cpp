#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/binding_table.h"
#include "game/records/quaternion.h"
#include "tests/game/main/camera/camera_fixture.h"

namespace {
// The controller with every step it calls replaced by a recording stand-in;
// the maths routines are the real ones.
struct control : camera_fixture {
    call_recorder rec;
    // The target's translation, far enough from the origin that a point computed without it would
    // show up at once.
    gte_matrix tm = target(1000, -500, 2000);
    camera_state c = camera();
    std::vector<u32> zone_list;           // what zones_find_at_point answers
    std::map<u32, u32> conditions;        // zone -> result of its conditions test
    // One controller run may test the view twice, first from the normal place and then from the
    // trail, so the answers form a sequence.
    std::vector<u32> blocked;             // answers of successive view tests, then 0
    size_t blocked_next = 0;
    s16 target_q[4] = {4096, 0, 0, 0};    // what quaternion_from_angles builds

    control() {
        c.set_target(tm.at);
        c.set_distance(1000);
        c.set_orientation_distance(1000);
        rec.watch_all({camera_look_at_update::address, camera_apply_zone_camera::address, camera_apply_mode::address,
                       camera_choose_start_view::address, camera_distance_approach::address,
                       camera_path_follow::address, camera_mode_handler_run::address,
                       camera_fixed_eye_update::address, camera_update::address, camera_drag_follow::address,
                       camera_mode_angle_target::address, camera_trail_point_back::address,
                       camera_angles_approach::address, camera_eye_from_angles::address, camera_eye_collide::address,
                       camera_eye_collide_steered::address, camera_aim_update::address, camera_move_step::address,
                       camera_move_start_if_far::address, quaternion_slerp::address});
        // The recorder stores its fixed result before it runs the extra function, so the count
        // written here is the one returned. The caller's limit in a3 is respected, so a long list
        // cannot overrun its buffer.
        rec.watch(zones_find_at_point::address, 0, [this](guest_context& g) {
            const u32 n = std::min<u32>((u32)zone_list.size(), g.a3());
            for (u32 i = 0; i < n; ++i) guest_write32(g, g.a2() + 4 * i, zone_list[i]);
            g.v0() = n;
        });
        // Looking up a zone that is not in the map yields 0, so zones a test does not name fail
        // their conditions.
        rec.watch(camera_zone_conditions_test::address, 0, [this](guest_context& g) { g.v0() = conditions[g.a1()]; });
        rec.watch(camera_view_blocked::address, 0, [this](guest_context& g) {
            g.v0() = blocked_next < blocked.size() ? blocked[blocked_next] : 0;
            ++blocked_next;
        });
        // The angles passed in are ignored: the test picks the target orientation itself and can
        // then predict the turn exactly.
        rec.watch(quaternion_from_angles::address, 0, [this](guest_context& g) {
            for (u32 i = 0; i < 4; ++i) quaternion(g, g.a1()).set_q(i, target_q[i]);
        });
        // Identity: the view looks along +z, so the eye lies `distance` before the look-at on z.
        rec.watch(quaternion_to_matrix::address, 0, [](guest_context& g) {
            // Indexes 0, 4 and 8 are the diagonal of the 3 by 3 matrix, and 4096 is one.
            for (u32 i = 0; i < 9; ++i) gte_matrix(g, g.a1()).set_m(i, i % 4 == 0 ? 4096 : 0);
        });
    }
    void run() { call<camera_control>(ctx, c.at); }
    size_t count(u32 address) const { return rec.to(address).size(); }
    void set_look_at(s16 x, s16 y, s16 z) { put3(c, &camera_state::set_look_at_point, x, y, z); }
};
}  // namespace

// With the active bit off the controller must leave before any step. The made-up last camera
// address and the frame count of 0 show that neither record was touched.
TEST(camera_control, an_inactive_camera_is_skipped) {
    control f;
    f.c.set_mode_flags(0);
    view_camera_state(f.ctx).set_last_camera(0x80123450);
    f.run();
    EXPECT_TRUE(f.rec.calls.empty());
    EXPECT_EQ(view_camera_state(f.ctx).last_camera(), 0x80123450u);
    EXPECT_EQ(f.c.frame(), 0u);
}

TEST(camera_control, target_point_above_the_target_or_at_its_rotated_offset) {
    {
        control f;
        f.c.set_flags(camera_flags::fresh | camera_flags::target_moving);
        f.run();
        // Without an offset the point sits 400 above the target: -500 - 400 = -900, as y decreases
        // upward.
        EXPECT_EQ(get3(f.c, &camera_state::target_point), (p3{1000, -900, 2000}));
        EXPECT_EQ(view_camera_state(f.ctx).last_camera(), f.c.at);
        EXPECT_EQ(f.c.frame(), 1u);
        EXPECT_EQ(f.rec.to(zones_find_at_point::address).at(0).a0, f.tm.t_address(0)) << "the target's translation";
        EXPECT_EQ(f.rec.to(zones_find_at_point::address).at(0).a1, 0x20u);
        // The limit passed to the search is three zones, so a target is weighed against no more
        // than that in one frame.
        EXPECT_EQ(f.rec.to(zones_find_at_point::address).at(0).a3, 3u);
        EXPECT_FALSE(f.c.has_flags(camera_flags::fresh)) << "the fresh state ends with the first frame";
    }
    {
        control f;
        // A quarter turn about y: x' = z, z' = -x.
        f.tm.set_m(0, 0), f.tm.set_m(2, 4096), f.tm.set_m(6, -4096), f.tm.set_m(8, 0);
        // The offset (100, -50, 30) turns into (30, -50, -100). Added to the target's (1000, -500,
        // 2000), that gives (1030, -550, 1900).
        f.c.set_target_offset(f.point(100, -50, 30));
        f.c.set_flags(camera_flags::target_moving);
        f.run();
        EXPECT_EQ(get3(f.c, &camera_state::target_point), (p3{1030, -550, 1900}));
        EXPECT_FALSE(f.c.has_flags(camera_flags::target_moving)) << "per-frame bits cleared on a camera that is not fresh";
    }
}

// Follows the choice of zone camera. The zone already current is accepted without a test unless a
// reset asks for one; otherwise the zones are tested in list order until one passes. A pushed mode
// holds back the applying but not the record of the current zone.
TEST(camera_control, zone_cameras_follow_the_target_through_the_zones) {
    constexpr u32 za = 0x80150000, zb = 0x80150100, zc = 0x80150200;
    struct case_ {
        const char* what;
        std::vector<u32> list;
        u32 current, reset, pushed;
        std::map<u32, u32> passing;
        std::vector<u32> want_tested;
        u32 want_applied;       // zone given to camera_apply_zone_camera, 0 none
        bool want_default;      // camera_apply_mode with the default mode
        u32 want_zone, want_applied_zone;
    };
    // Take the third case: the reset forces za to be tested, za and zb are missing from the
    // passing map and fail, and zc passes, so three tests are logged and zc alone is applied.
    const case_ cases[] = {
        {"current zone first: not re-tested, nothing applied", {za, zb}, za, 0, 0, {}, {}, 0, false, za, 0x77},
        {"a reset re-tests the current zone and re-applies it", {za, zb}, za, 1, 0, {{za, 1}}, {za}, za, false, za, za},
        {"a failing current zone gives way to the next passing one", {za, zb, zc}, za, 1, 0, {{zc, 1}}, {za, zb, zc},
         zc, false, zc, zc},
        {"no zone passes: the default mode", {za, zb}, za, 1, 0, {}, {za, zb}, 0, true, 0, 0x77},
        {"leaving every zone: the default mode, the applied zone cleared", {}, zb, 0, 0, {}, {}, 0, true, 0, 0},
        {"outside every zone again: the mode applied by others survives", {}, 0, 0, 0, {}, {}, 0, false, 0, 0},
        {"entering a zone", {zb}, 0, 0, 0, {{zb, 1}}, {zb}, zb, false, zb, zb},
        {"a pushed mode is kept; the bookkeeping follows", {zb}, za, 0, 1, {{zb, 1}}, {zb}, 0, false, zb, 0x77},
    };
    for (const auto& k : cases) {
        control f;
        f.zone_list = k.list;
        f.conditions = k.passing;
        f.c.set_zone(k.current);
        // 0x77 is no zone address. If it is still there afterwards the field was left alone, which
        // tells that outcome from being cleared to 0 or set to a zone.
        f.c.set_applied_zone(0x77);
        f.c.set_reset_request(k.reset);
        if (k.pushed) f.c.set_mode_flags(mode_bits::active | mode_bits::pushed);
        f.run();
        std::vector<u32> tested;
        // The second argument is the zone, and comparing the whole list checks the order of the
        // tests as well as their number.
        for (const auto& r : f.rec.to(camera_zone_conditions_test::address)) tested.push_back(r.a1);
        EXPECT_EQ(tested, k.want_tested) << k.what;
        const auto applied = f.rec.to(camera_apply_zone_camera::address);
        EXPECT_EQ(applied.size(), k.want_applied ? 1u : 0u) << k.what;
        if (k.want_applied) {
            EXPECT_EQ(applied[0].a1, k.want_applied) << k.what;
        }
        const auto modes = f.rec.to(camera_apply_mode::address);
        EXPECT_EQ(modes.size(), k.want_default ? 1u : 0u) << k.what;
        if (k.want_default) {
            // The default mode is asked for with a null block, then 1 and 0 as the next two
            // arguments.
            EXPECT_EQ((p3{(s32)modes[0].a1, (s32)modes[0].a2, (s32)modes[0].a3}), (p3{0, 1, 0})) << k.what;
        }
        // The look-at follows a new mode at once.
        EXPECT_EQ(f.count(camera_look_at_update::address), (k.want_applied || k.want_default) ? 2u : 1u) << k.what;
        EXPECT_EQ(f.c.zone(), k.want_zone) << k.what;
        EXPECT_EQ(f.c.applied_zone(), k.want_applied_zone) << k.what;
        // The reset request must be consumed whichever way the choice went, or the current zone
        // would be tested again in the next frame.
        EXPECT_EQ(f.c.reset_request(), 0u) << k.what;
    }
}

TEST(camera_control, a_path_zone_camera_fixes_its_look_at_at_the_source) {
    control f;
    constexpr u32 z = 0x80150000;
    f.zone_list = {z};
    f.conditions = {{z, 1}};
    f.rec.watch(camera_apply_zone_camera::address, 1, [&f](guest_context&) {
        f.c.set_mode_flags(mode_bits::active | mode_bits::path_eye | mode_bits::path_look);
    });
    put3(f.c, &camera_state::set_look_source, 11, 22, 33);
    f.run();
    EXPECT_EQ(get3(f.c, &camera_state::fixed_look_at), (p3{11, 22, 33}));
    EXPECT_EQ(f.count(camera_path_follow::address), 1u);
}

// A blocked view from the normal place sets the trail and repeats the follow pass within the same
// frame. Starting on the trail there is a single pass, and its result decides whether the flag
// stays for the next frame.
TEST(camera_control, a_blocked_view_switches_to_the_trail_for_one_more_pass) {
    using namespace camera_flags;
    // Passes are counted by calls to the angle approach, which runs once in each, while player
    // input is read at most once a frame however many passes follow.
    struct case_ {
        const char* what;
        u32 flags, mode_flags;
        bool forced_by_input;
        std::vector<u32> blocked;
        size_t want_passes, want_input, want_trail_lookups, want_view_tests;
        bool want_trail;
    };
    const case_ cases[] = {
        {"clear view", target_moving, 0, false, {0}, 1, 1, 0, 1, false},
        {"blocked, then clear from the trail", target_moving, 0, false, {1, 0}, 2, 1, 1, 2, false},
        {"blocked twice: the next frame starts on the trail", target_moving, 0, false, {1, 1}, 2, 1, 1, 2, true},
        {"steered by input while the target stands: no trail", 0, 0, true, {1}, 1, 1, 0, 1, false},
        {"steered by input while the target moves: trail", target_moving, 0, true, {1, 0}, 2, 1, 1, 2, false},
        {"no sight test in the mode", target_moving, mode_bits::no_sight_test, false, {1}, 1, 1, 0, 0, false},
        {"already on the trail: no input, no handler", trail_mode | target_moving, 0, false, {0}, 1, 0, 1, 1, false},
        {"on the trail and still blocked", trail_mode | target_moving, 0, false, {1}, 1, 0, 1, 1, true},
    };
    for (const auto& k : cases) {
        control f;
        // Fresh keeps the preset target_moving and trail bits alive, since a camera that is not
        // fresh loses its per-frame bits at the start of the run.
        f.c.set_flags(k.flags | fresh);
        f.c.set_mode_flags(mode_bits::active | k.mode_flags);
        f.blocked = k.blocked;
        // The forced yaw is written from inside the input step, where real steering would put it,
        // so the controller meets it at the usual moment.
        if (k.forced_by_input)
            f.rec.watch(camera_update::address, 0, [&f](guest_context&) { f.c.set_forced_target(1, 300); });
        f.run();
        EXPECT_EQ(f.count(camera_angles_approach::address), k.want_passes) << k.what;
        EXPECT_EQ(f.count(camera_update::address), k.want_input) << k.what;
        // Steering by input takes the place of the mode handler, so a forced angle means no
        // handler call at all.
        EXPECT_EQ(f.count(camera_mode_handler_run::address), k.forced_by_input ? 0u : k.want_input) << k.what;
        EXPECT_EQ(f.count(camera_trail_point_back::address), k.want_trail_lookups) << k.what;
        EXPECT_EQ(f.count(camera_view_blocked::address), k.want_view_tests) << k.what;
        EXPECT_EQ(f.c.has_flags(trail_mode), k.want_trail) << k.what;
        EXPECT_EQ(f.c.has_flags(angles_forced), k.forced_by_input) << k.what;
    }
}

// On the trail, a point some way back along the target's path decides where the camera should look
// from. The test rebuilds the expected eye point in floating point, turns it into angles with the
// real routine, and compares those with the mode targets the controller stored.
TEST(camera_control, the_trail_point_sets_the_mode_angles) {
    struct case_ {
        const char* what;
        s16 px, py, pz;
        u32 mode_flags;
        u16 pitch;
        bool want_yaw_only;
    };
    // Look-at at the origin, distance 1000, mode distance 800.
    const case_ cases[] = {
        {"a level trail point: yaw only", 0, 0, -500, 0, 0, true},
        {"a steep trail point: pitch and yaw", 0, -800, -100, 0, 0, false},
        {"pitch follows the trail in this mode", 500, 0, 0, mode_bits::trail_pitch, 0, false},
        {"pitch 512: the eye point moves by 800 x its sine", 500, 0, 0, mode_bits::trail_pitch, 512, false},
        {"pitch 3072, above a half turn", 0, -800, -100, 0, 3072, false},
    };
    for (const auto& k : cases) {
        control f;
        f.c.set_flags(camera_flags::trail_mode);
        f.c.set_mode_flags(mode_bits::active | k.mode_flags);
        f.c.set_mode_distance(800);
        f.c.set_pitch(k.pitch);
        f.set_look_at(0, 0, 0);
        // The third argument is where the point is to be written, and the answer 1 reports that
        // one was found.
        f.rec.watch(camera_trail_point_back::address, 1, [&k](guest_context& g) {
            put3(short_vector(g, g.a2()), &short_vector::set_v, k.px, k.py, k.pz);
        });
        f.rec.watch(camera_eye_from_angles::address, 0, [](guest_context& g) {
            put3(short_vector(g, g.a2()), &short_vector::set_v, 7, 8, 9);
        });
        f.run();
        EXPECT_EQ(f.rec.to(camera_trail_point_back::address).at(0).a1, 200u) << k.what << ": a quarter of the mode distance";
        // The eye point: the look-at plus the trail direction at the distance,
        // moved up by 800 x sine(pitch) when the pitch is taken too.
        guest_frame g(f.ctx, 32);
        const short_vector e(f.ctx, g.base() + 16), a(f.ctx, g.base() + 24);
        // Scaling by the length puts the point exactly at the camera distance: (500, 0, 0) has
        // length 500 and becomes (1000, 0, 0).
        const double len = std::sqrt((double)k.px * k.px + (double)k.py * k.py + (double)k.pz * k.pz);
        // For pitch 512, an eighth of a turn, 800 * sin(45 degrees) adds about 566 to y. For 3072,
        // three quarters of a turn, the sine is -1 and y changes by -800.
        const double lift = k.want_yaw_only ? 0 : 800 * std::sin(k.pitch * 2 * 3.14159265358979 / 4096);
        put3(e, &short_vector::set_v, std::lround(1000 * k.px / len), std::lround(1000 * k.py / len + lift),
             std::lround(1000 * k.pz / len));
        // The last argument chooses whether a pitch is computed as well. For a level trail point
        // it is 0, which matches the pitch target staying at -1.
        call<angles_toward_point_short>(f.ctx, e.at, f.c.look_at_point_address(), a.at, k.want_yaw_only ? 0u : 1u);
        if (k.want_yaw_only) {
            EXPECT_EQ(f.c.mode_target(0), -1) << k.what;
            EXPECT_NEAR(f.c.mode_target(1), a.y(), 2) << k.what;
        } else {
            // The slack is wider here because pitch brings a second rounded angle and the sine of
            // the lift into the result.
            EXPECT_NEAR(f.c.mode_target(0), a.x(), 4) << k.what;
            EXPECT_NEAR(f.c.mode_target(1), a.y(), 4) << k.what;
        }
        EXPECT_EQ(get3(f.c, &camera_state::trail_eye), (p3{7, 8, 9})) << k.what << ": the eye from the new angles";
    }
}

// Mode angles pull the camera back only in some situations. Close to the trail eye just the pitch
// is re-centred; further off both axes are. An axis whose mode angle is -1 is left out, and so is
// a yaw already supplied by the path.
TEST(camera_control, mode_angles_re_centre_near_the_trail_eye_or_far_from_it) {
    struct case_ {
        const char* what;
        s16 mode_pitch, mode_yaw;
        u32 mode_flags, flags;
        s16 eye_z;  // the trail eye is at the origin
        std::vector<u32> want_axes;
    };
    const case_ cases[] = {
        {"near: pitch only", 100, 200, 0, 0, 500, {0}},
        {"far: pitch and yaw", 100, 200, 0, 0, 700, {0, 1}},
        {"near with trail pitch: nothing", 100, 200, mode_bits::trail_pitch, 0, 500, {}},
        {"far with trail pitch: both", 100, 200, mode_bits::trail_pitch, 0, 700, {0, 1}},
        {"far, yaw from the path: pitch only", 100, 200, 0, camera_flags::path_yaw, 700, {0}},
        {"far, no mode pitch: yaw only", -1, 200, 0, 0, 700, {1}},
        {"no mode angles", -1, -1, 0, 0, 700, {}},
    };
    for (const auto& k : cases) {
        control f;
        f.c.set_flags(camera_flags::fresh | k.flags);
        f.c.set_mode_flags(mode_bits::active | k.mode_flags);
        f.c.set_mode_angle(0, k.mode_pitch), f.c.set_mode_angle(1, k.mode_yaw);
        // The trail eye stays at the origin, so this z is the whole gap. 500 counts as near and
        // 700 as far, so the limit lies between them.
        put3(f.c, &camera_state::set_eye_point, 0, 0, k.eye_z);
        f.run();
        std::vector<u32> axes;
        // The second argument is the axis, so the list shows which axes were re-centred and that
        // pitch comes before yaw.
        for (const auto& r : f.rec.to(camera_mode_angle_target::address)) axes.push_back(r.a1);
        EXPECT_EQ(axes, k.want_axes) << k.what;
    }
}

// After a pass the eye is tested against the world. A hit is stored in the camera's flags and
// makes the camera aim again; if the target is also moving across the view, the distance drops to
// how far the eye really is from the look-at.
TEST(camera_control, collision_results_shorten_a_moving_camera_and_re_aim_it) {
    using namespace camera_flags;
    struct case_ {
        const char* what;
        u32 flags, mode_flags;
        bool forced;
        s16 facing;
        u32 hit;
        bool want_steered;
        size_t want_collide, want_aim;
        s16 want_distance;  // -1: the eye's distance as fixed_sqrt gives it
    };
    // Look-at at the origin, eye 600 away, distance 1000.
    const case_ cases[] = {
        {"moving across the view: distance cut to the eye", target_moving, 0, false, 1100, 0x100, false, 1, 1, -1},
        {"moving toward the view: the distance stays", target_moving, 0, false, 1000, 0x100, false, 1, 1, 1000},
        {"no hit: no re-aim", target_moving, 0, false, 1100, 0, false, 1, 0, 1000},
        {"steered and standing: the steered test", 0, 0, true, 1100, 0x400, true, 1, 1, 1000},
        {"no eye test in the mode", target_moving, mode_bits::no_eye_test, false, 1100, 0x100, false, 0, 0, 1000},
        {"no eye test this frame", target_moving | no_eye_test, 0, false, 1100, 0x100, false, 0, 0, 1000},
    };
    for (const auto& k : cases) {
        control f;
        f.c.set_flags(k.flags | fresh);
        f.c.set_mode_flags(mode_bits::active | k.mode_flags);
        f.c.set_facing_angle(k.facing);
        f.set_look_at(0, 0, 0);
        f.rec.watch(camera_eye_from_angles::address, 0, [](guest_context& g) {
            // Puts the eye 600 from the look-at while the distance says 1000, so a shortened
            // distance can be told from an untouched one.
            put3(short_vector(g, g.a2()), &short_vector::set_v, 0, 0, -600);
        });
        if (k.forced) f.rec.watch(camera_update::address, 0, [&f](guest_context&) { f.c.set_forced_target(0, 10); });
        f.rec.watch(camera_eye_collide::address, k.hit);
        f.rec.watch(camera_eye_collide_steered::address, k.hit);
        f.run();
        const size_t plain = f.count(camera_eye_collide::address), steered = f.count(camera_eye_collide_steered::address);
        EXPECT_EQ(plain + steered, k.want_collide) << k.what;
        // When no test ran there is nothing to tell apart, so the choice between the two routines
        // is checked only where one is due.
        if (k.want_collide) {
            EXPECT_EQ(steered, k.want_steered ? 1u : 0u) << k.what;
        }
        EXPECT_EQ(f.count(camera_aim_update::address), k.want_aim) << k.what;
        // 360000 is 600 squared. The game's own root is used because its fixed-point result need
        // not be exactly 600.
        const s32 want = k.want_distance == -1 ? (s32)call<fixed_sqrt>(f.ctx, 360000u) : k.want_distance;
        EXPECT_EQ(f.c.distance(), want) << k.what;
        EXPECT_EQ(f.c.has_flags(k.hit), k.hit != 0 && k.want_collide != 0) << k.what;
    }
}

TEST(camera_control, eye_moves_and_the_fixed_eye_mode) {
    using namespace camera_flags;
    {
        control f;  // a running eye move steps; an eye jump requested this frame starts one
        f.c.set_flags(fresh | eye_move_request);
        // A step above zero marks the move as running, which is what makes the controller advance
        // it.
        f.c.eye_move().set_step(100);
        f.run();
        ASSERT_EQ(f.count(camera_move_step::address), 1u);
        EXPECT_EQ(f.rec.to(camera_move_step::address)[0].a1, f.c.eye_move().at);
        ASSERT_EQ(f.count(camera_move_start_if_far::address), 1u);
        const auto s = f.rec.to(camera_move_start_if_far::address)[0];
        // The new move goes from the previous eye to the current one, so the controller must pass
        // addresses in the camera record and not copies of the points.
        EXPECT_EQ((std::vector<u32>{s.a1, s.a2, s.a3}),
                  (std::vector<u32>{f.c.eye_point_address(), f.c.prev_eye_point_address(), 40000u}));
        EXPECT_FALSE(f.c.has_flags(eye_move_request));
    }
    {
        control f;  // the request is dropped while mode moves are off
        f.c.set_flags(fresh | eye_move_request | no_mode_move);
        f.run();
        EXPECT_EQ(f.count(camera_move_start_if_far::address), 0u);
        // The request is cleared even though no move began; left set, it would start one later,
        // when moves are allowed again.
        EXPECT_FALSE(f.c.has_flags(eye_move_request));
    }
    {
        control f;  // fixed eye: handler and dolly, no follow pass
        // A fixed eye takes its own short route: the handler and the fixed-eye step run, while
        // input, angle easing and the jump request are all passed over.
        f.c.set_mode_flags(mode_bits::active | mode_bits::fixed_eye);
        f.c.set_flags(fresh | eye_move_request);
        f.run();
        EXPECT_EQ(f.count(camera_mode_handler_run::address), 1u);
        EXPECT_EQ(f.count(camera_fixed_eye_update::address), 1u);
        EXPECT_EQ(f.count(camera_angles_approach::address), 0u);
        EXPECT_EQ(f.count(camera_update::address), 0u);
        EXPECT_EQ(f.count(camera_move_start_if_far::address), 0u);
    }
}

// A turn covers angle * rate / 4096, held between 1 and 100, and the slerp factor is that step
// over the angle. For a half turn, 2048, rate 40 gives a step of 20 and a factor of 20 * 4096 /
// 2048 = 40. Rate 1024 would give 512, is cut to 100, and makes the factor 200.
TEST(camera_control, orientation_turns_by_the_rate_within_one_and_a_hundred_steps) {
    struct case_ {
        const char* what;
        s16 current[4], target[4];
        s16 rate;
        u32 flags;
        bool want_slerp;
        s32 want_factor;  // 0: 4096 / a
    };
    const case_ cases[] = {
        {"a half turn at rate 1024: at most 100 steps", {4096, 0, 0, 0}, {0, 4096, 0, 0}, 1024, 0, true, 200},
        {"a half turn at rate 40", {4096, 0, 0, 0}, {0, 4096, 0, 0}, 40, 0, true, 40},
        {"a tiny turn: at least one step", {4095, 0, 0, 0}, {4096, 0, 0, 0}, 100, 0, true, 0},
        {"the same orientation, negated", {-4096, 0, 0, 0}, {4096, 0, 0, 0}, 100, 0, false, 100},
        {"placed: taken at once", {4096, 0, 0, 0}, {0, 4096, 0, 0}, 1024, camera_flags::take_orientation, false, 1024},
    };
    for (const auto& k : cases) {
        control f;
        f.c.set_flags(camera_flags::fresh | k.flags);
        f.c.mode().set_turn_rate(k.rate);
        for (u32 i = 0; i < 4; ++i) f.c.set_current_orientation(i, k.current[i]), f.target_q[i] = k.target[i];
        f.c.set_distance(1000);
        // The smoothed distance starts 800 short of the real one, so the share it gains shows
        // which factor was used.
        f.c.set_orientation_distance(200);
        f.set_look_at(0, 0, 5000);
        f.run();
        const s32 a = f.c.orientation_angle();
        const auto slerps = f.rec.to(quaternion_slerp::address);
        EXPECT_EQ(slerps.size(), k.want_slerp ? 1u : 0u) << k.what;
        // Only the tiny turn uses the second form: its step is raised to 1, so the factor is 4096
        // over the angle, which must not be 0 there.
        const s32 factor = k.want_factor ? k.want_factor : 4096 / a;
        if (k.want_slerp) {
            ASSERT_EQ(slerps.size(), 1u) << k.what;
            EXPECT_EQ(slerps[0].a0, f.c.current_orientation_address()) << k.what;
            EXPECT_EQ(slerps[0].a1, f.c.target_orientation_address()) << k.what;
            EXPECT_EQ((s32)slerps[0].a3, factor) << k.what;
            // The logged slerp writes no result, so the current orientation must still hold its
            // starting value; a change would mean that the controller wrote it too.
            EXPECT_EQ(f.c.current_orientation(0), k.current[0]) << k.what << ": as the slerp left it";
            // The distance follows by the same factor; the eye sits on it before the look-at.
            EXPECT_EQ(f.c.orientation_distance(), 200 + ((800 * factor) >> 12)) << k.what;
        } else {
            EXPECT_EQ(a, 0) << k.what;
            // A negated quaternion is the same rotation, so the angle is 0 and the target's own
            // signs are taken over without a slerp.
            for (u32 i = 0; i < 4; ++i) EXPECT_EQ(f.c.current_orientation(i), k.target[i]) << k.what;
            EXPECT_EQ(f.c.orientation_distance(), 1000) << k.what;
        }
        EXPECT_EQ(get3(f.c, &camera_state::eye_point), (p3{0, 0, 5000 - f.c.orientation_distance()})) << k.what;
    }
    {
        control f;  // the eye already within 16 units of where the smoothing puts it: snap
        f.c.set_flags(camera_flags::fresh);
        f.c.mode().set_turn_rate(1024);
        f.target_q[0] = 0, f.target_q[1] = 4096;
        f.c.set_current_orientation(0, 4096);
        f.c.set_orientation_distance(200);
        f.set_look_at(0, 0, 5000);
        f.rec.watch(camera_eye_from_angles::address, 0, [](guest_context& g) {
            // The smoothed eye is at (0, 0, 4761), which is 10 off in x and 5 in z from this
            // point, about 11 units and so inside the limit of 16.
            put3(short_vector(g, g.a2()), &short_vector::set_v, 10, 0, 4766);
        });
        f.run();
        EXPECT_EQ(f.c.current_orientation(1), 4096);
        EXPECT_EQ(f.c.orientation_distance(), 1000);
        EXPECT_EQ(get3(f.c, &camera_state::eye_point), (p3{0, 0, 4761})) << "the eye from the smoothed distance, 239";
    }
}

// The view record trails the camera's eye: each frame it covers half of what is left, then builds
// its rotation from where it stands toward the look-at. Previous points and the camera matrix are
// stored at the end of the frame.
TEST(camera_control, the_view_closes_half_the_gap_and_takes_its_rotation) {
    control f;
    f.c.set_distance(1000);
    f.set_look_at(1000, 0, 1000);  // the eye comes to (1000, 0, 0)
    const view_camera_record v = view_camera_state(f.ctx);
    v.set_angle(2, 500);
    // From 0 toward 1000 the halves give 500, 750 and 875; the next would be 937.5 and loses its
    // fraction.
    const s32 want[] = {500, 750, 875, 937};
    for (s32 w : want) {
        // Taking the orientation at once holds the eye at (1000, 0, 0) in each of the four frames,
        // so only the view is moving.
        f.c.set_flags(f.c.flags() | camera_flags::take_orientation);
        f.run();
        EXPECT_EQ(v.position(0), w);
        EXPECT_EQ(v.position(2), 0);
    }
    EXPECT_EQ(v.angle(0), 0) << "a level view";
    EXPECT_EQ(v.angle(2), 500) << "the roll is not the controller's";
    // Looking from the view position (937, 0, 0) at the look-at: forward (63, 0, 1000).
    EXPECT_NEAR(v.rotation(2), 4096 * 63 / 1002, 3);
    // The forward vector (63, 0, 1000) is about 1002 long, so its scaled parts are about 257 and
    // 4087.
    EXPECT_NEAR(v.rotation(8), 4096 * 1000 / 1002, 3);
    EXPECT_EQ(get3(f.c, &camera_state::prev_eye_point), (p3{1000, 0, 0}));
    EXPECT_EQ(get3(f.c, &camera_state::prev_target_point), get3(f.c, &camera_state::target_point));
    EXPECT_EQ(f.c.matrix().t(0), 1000);
    EXPECT_EQ(f.c.matrix().t(2), 0);

    // The owner-angles flag (set by a step during the frame): the rotation
    // comes from the owner's angles, roll included.
    f.rec.watch(camera_mode_handler_run::address, 0,
                [&f](guest_context&) { f.c.set_flag_bits(camera_flags::owner_angles); });
    // These bits and the skip object last for one frame; they are set here so that the run can be
    // seen to clear them.
    f.c.set_flags(camera_flags::mode_change | camera_flags::aim_follow);
    f.c.set_skip_object(0x80100000);
    f.run();
    guest_frame g(f.ctx, 48);
    const gte_matrix want_m(f.ctx, g.base() + 16);
    // The expected matrix is built from the view's angles after the run, so the comparison covers
    // the rotation whatever those angles are, with the roll of 500 included.
    call<rotation_from_angles>(f.ctx, v.angle_address(0), want_m.at);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(v.rotation(i), want_m.m(i)) << i;
    EXPECT_EQ(f.c.flags() & (camera_flags::mode_change | camera_flags::aim_follow), 0u);
    EXPECT_EQ(f.c.skip_object(), 0u);
}

namespace {
// Quaternion stand-ins in floating point. The game's quaternion of a set of
// angles is the inverse of their rotation, so its conjugate gives back the
// rotation of the angles, whose third column points from the eye to the look-at.
struct quat {
    double w, x, y, z;
};
// Reads four 16-bit parts in the order w, x, y, z, where 4096 is one.
quat quat_read(guest_context& g, u32 at) {
    const quaternion q(g, at);
    return {q.q(0) / 4096.0, q.q(1) / 4096.0, q.q(2) / 4096.0, q.q(3) / 4096.0};
}
// Scales the quaternion to unit length before rounding, so errors do not build up when the result
// is fed back frame after frame. The length must not be zero.
void quat_write(guest_context& g, u32 at, quat v) {
    const double n = std::sqrt(v.w * v.w + v.x * v.x + v.y * v.y + v.z * v.z);
    const quaternion q(g, at);
    q.set_q(0, (s16)std::lround(4096 * v.w / n)), q.set_q(1, (s16)std::lround(4096 * v.x / n));
    q.set_q(2, (s16)std::lround(4096 * v.y / n)), q.set_q(3, (s16)std::lround(4096 * v.z / n));
}
// Puts working quaternion routines in place of the game's, so orientations really turn over many
// frames. The three must agree on one sign convention: the first stores the inverse, the second
// blends in that form, and the third turns it back into a matrix.
void quaternion_stand_ins() {
    stub_at<quaternion_from_angles>([](guest_context& g) {
        // The output address is read before the nested call, which passes arguments of its own.
        const u32 out = g.a1();
        guest_frame f(g, 48);
        const gte_matrix r(g, f.base() + 16);
        call<rotation_from_angles>(g, g.a0(), r.at);
        auto m = [&](u32 i, u32 j) { return r.at_rc(i, j) / 4096.0; };
        quat q;
        // The usual conversion by cases: it divides by the largest part of the quaternion so that
        // the divisor stays well away from zero. For the identity the trace is 3, s is 4 and w is
        // 1. For a half turn about x the trace is -1, so the next branch is used, with s = 4 and x
        // = 1.
        const double tr = m(0, 0) + m(1, 1) + m(2, 2);
        if (tr > 0) {
            const double s = 2 * std::sqrt(1 + tr);
            q = {s / 4, (m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s};
        } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
            const double s = 2 * std::sqrt(1 + m(0, 0) - m(1, 1) - m(2, 2));
            q = {(m(2, 1) - m(1, 2)) / s, s / 4, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s};
        } else if (m(1, 1) > m(2, 2)) {
            const double s = 2 * std::sqrt(1 + m(1, 1) - m(0, 0) - m(2, 2));
            q = {(m(0, 2) - m(2, 0)) / s, (m(0, 1) + m(1, 0)) / s, s / 4, (m(1, 2) + m(2, 1)) / s};
        } else {
            const double s = 2 * std::sqrt(1 + m(2, 2) - m(0, 0) - m(1, 1));
            q = {(m(1, 0) - m(0, 1)) / s, (m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, s / 4};
        }
        // Negating x, y and z gives the inverse rotation, the form the rest of the code expects
        // from these angles.
        quat_write(g, out, {q.w, -q.x, -q.y, -q.z});
    });
    stub_at<quaternion_slerp>([](guest_context& g) {
        const quat a = quat_read(g, g.a0());
        quat b = quat_read(g, g.a1());
        const double t = (s32)g.a3() / 4096.0;
        double d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
        // q and -q are the same rotation, so a negative dot product is flipped to make the blend
        // go the short way round.
        if (d < 0) b = {-b.w, -b.x, -b.y, -b.z}, d = -d;
        // Rounding to 1/4096 can push the dot product slightly over 1, where acos has no result,
        // hence the limit.
        const double th = std::acos(std::min(1.0, d));
        // For nearly equal orientations sin(th) goes to 0 and the quotient would break down, so
        // the plain linear weights are used instead.
        const double ka = th < 1e-6 ? 1 - t : std::sin((1 - t) * th) / std::sin(th);
        const double kb = th < 1e-6 ? t : std::sin(t * th) / std::sin(th);
        quat_write(g, g.a2(), {ka * a.w + kb * b.w, ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z});
    });
    stub_at<quaternion_to_matrix>([](guest_context& g) {
        const quat q = quat_read(g, g.a0());
        const double w = q.w, x = q.x, y = q.y, z = q.z;
        const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                             2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                             2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
        for (u32 i = 0; i < 9; ++i) gte_matrix(g, g.a1()).set_m(i, (s16)std::lround(4096 * m[i]));
    });
}

// A hero walking along x through two camera zones of an open level: the
// real camera steps on a world without walls or floors.
struct walk : camera_fixture {
    static constexpr u32 zone_a = 0x80150000, zone_b = 0x80150100;
    static constexpr u32 block_a = 0x80150200, block_b = 0x80150300;
    gte_matrix hero = target(0, 0, 0);
    std::vector<u32> applied;
    camera_state cam{ctx, 0};
    walk() {
        heap();
        quaternion_stand_ins();
        stub_at<world_query>(0);
        stub_at<ground_contacts_collect>(0);
        stub_at<camera_zone_conditions_test>(1);
        stub_at<zones_find_at_point>([](guest_context& g) {
            const s32 x = long_vector(g, g.a0()).x();
            // The ranges include their lower end and not their upper one, so x 4000 is already in
            // the second zone and no position is in both.
            const u32 z = x >= 2000 && x < 4000 ? zone_a : x >= 4000 && x < 6000 ? zone_b : 0;
            if (z != 0) guest_write32(g, g.a2(), z);
            g.v0() = z != 0 ? 1 : 0;
        });
        stub_at<camera_apply_zone_camera>([this](guest_context& g) {
            const u32 c = g.a0(), z = g.a1();
            applied.push_back(z);
            guest_frame f(g, 24);
            // Applies a prepared mode block through the real routine, so the distance changes just
            // as a real mode change would make it. The zone is logged first, which lets the test
            // count entries.
            call<camera_apply_mode>(g, c, z == zone_a ? block_a : block_b, 0u, 0u, 0u);
            g.v0() = 1;
        });
        for (u32 b : {default_camera_mode, block_a, block_b}) {
            // Three clearly different distances, 1200 by default, 2000 and 600 in the zones, so
            // the distance alone tells which mode is in force.
            mode_block m = mode(b, mode_bits::active, b == block_a ? 2000 : b == block_b ? 600 : 1200);
            m.set_turn_rate(1024);
        }
        const u32 bindings = alloc(64);
        input_bindings.set(ctx, bindings);
        // Look input is read through the binding table, so the button must be bound to an action
        // record before it can be held.
        binding_table(ctx, bindings).set_action(6, action_table(ctx, 5).at);  // the camera button
        guest_frame f(ctx, 32);
        cam = camera_state(ctx, call<camera_create>(ctx, 0u, view_camera_state.address, hero.at, 0u, point(0, 0, 0), 0u, 0u));
    }
    // The target moves first and the process list runs afterwards, so the camera sees the new
    // position in the same frame.
    void frame(s32 step_x) {
        hero.set_t(0, hero.t(0) + step_x);
        call<process_list_update>(ctx, process_list);
    }
    // The straight distance from eye to look-at, worked out from the stored points so it can be
    // held against the distance fields.
    s32 eye_to_look_at() const {
        double q = 0;
        for (u32 i = 0; i < 3; ++i) q += std::pow(cam.eye_point(i) - cam.look_at_point(i), 2);
        return (s32)std::lround(std::sqrt(q));
    }
    // Holds or releases the camera button together with the left action. Clearing the latch stops
    // an earlier press from counting as new input.
    void hold_left(bool on) {
        action_table(ctx, 5).set_state(on ? input_action_held : 0);
        action_table(ctx, 2).set_state(on ? input_action_held : 0);
        action_table(ctx, 2).set_latch(0);
    }
};
}  // namespace

// One long walk whose stages build on each other: open ground, through both zones, a rest, a turn
// by input, and out again. The expected x in each stage is the running total of the steps, so a
// changed frame count shifts what follows.
TEST(camera_control, follows_a_hero_through_zones_with_look_input) {
    walk w;
    const view_camera_record v = view_camera_state(w.ctx);
    for (int i = 0; i < 15; ++i) w.frame(100);  // x 1500, outside every zone
    EXPECT_EQ(v.last_camera(), w.cam.at);
    EXPECT_EQ(w.cam.frame(), 15u);
    EXPECT_EQ(w.cam.mode_distance(), 1200);
    EXPECT_NEAR(w.eye_to_look_at(), w.cam.orientation_distance(), 3) << "the eye on the smoothed distance";
    EXPECT_NEAR(w.cam.orientation_distance(), 1200, 12);
    EXPECT_NEAR(w.cam.look_at_point(1), -400, 40) << "the look-at rides 400 above the hero";
    for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(v.position(i), w.cam.eye_point(i), 150) << "the view trails the eye, axis " << i;

    for (int i = 0; i < 25; ++i) w.frame(100);  // x 4000: through zone a into zone b
    // The target spends about twenty frames in the first zone, yet its camera is applied once,
    // because a current zone is not applied again.
    EXPECT_EQ(w.applied, (std::vector<u32>{walk::zone_a, walk::zone_b})) << "each zone's camera applied once, on entry";
    EXPECT_EQ(w.cam.zone(), walk::zone_b);
    EXPECT_EQ(w.cam.applied_zone(), walk::zone_b);
    EXPECT_EQ(w.cam.mode_distance(), 600);
    // Sixty still frames give the easing time to finish: the gap shrinks by an eighth a frame and
    // closes outright once it is under 8.
    for (int i = 0; i < 60; ++i) w.frame(0);  // standing in zone b
    EXPECT_EQ(w.cam.distance(), 600) << "the distance came to the zone's in eighths";
    EXPECT_NEAR(w.eye_to_look_at(), 600, 3);

    // Look input turns the camera 60 a frame; the view follows.
    const s32 yaw0 = w.cam.angle(1), view_yaw0 = v.angle(1);
    w.hold_left(true);
    for (int i = 0; i < 5; ++i) w.frame(0);
    w.hold_left(false);
    // Five frames of 60 make 300, and the mask keeps the sum in one turn should it pass 4096.
    EXPECT_EQ(w.cam.angle(1), (yaw0 + 300) & 0xfff);
    // The view only covers part of the remaining turn in a frame, so it needs these extra frames
    // to catch up with the camera.
    for (int i = 0; i < 20; ++i) w.frame(0);
    // Adding 2048 before the mask and taking it off afterwards gives a signed difference from
    // -2048 to 2047, so a wrap through zero does no harm.
    EXPECT_NEAR(((v.angle(1) - view_yaw0 + 2048) & 0xfff) - 2048, 300, 8) << "the view turned with the camera";
    EXPECT_NEAR(w.eye_to_look_at(), 600, 3);

    for (int i = 0; i < 25; ++i) w.frame(100);  // x 6500: out of every zone
    EXPECT_EQ(w.cam.zone(), 0u);
    EXPECT_EQ(w.cam.applied_zone(), 0u);
    EXPECT_EQ(w.cam.mode_distance(), 1200) << "the default mode again";
    // The default mode is applied directly and not through a zone, so leaving the zones adds no
    // entry to the log.
    EXPECT_EQ(w.applied.size(), 2u);
}
