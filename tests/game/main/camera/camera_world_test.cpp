/*
 * Checks how a camera eye is kept clear of walls, floors and ceilings, how blocked views are
 * detected and how a start view is chosen. The world fixture replaces the two level queries, so
 * that segments are tested against a few planes and ground contacts come from a list. Each test
 * places the eye, runs one camera function and compares the eye, distance, flags or result.
 * Vertical coordinates grow downward, so a point above a floor has the smaller y.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/records/camera_probe_entry.h"
#include "game/records/map_polygon.h"
#include "tests/game/main/camera/camera_fixture.h"

namespace {
// Infinite planes standing in for the level: plane k is at coordinate `at` on
// `axis`; a query segment that crosses it hits where it crosses, nearest
// first, with the plane's normal.
struct plane {
    // Index of the coordinate the plane fixes: 0 for x, 1 for y, 2 for z.
    u32 axis;
    s32 at;
    // Scaled so that 4096 is a length of one. It is reported as given and takes no part in finding
    // the hit, so a test may tilt it freely.
    s16 normal[3];
};

// The stubs capture this object's address and read its lists at call time, so a test can fill
// planes and contacts after construction, but the object must stay where it was built.
struct world : camera_fixture {
    std::vector<plane> planes;
    std::vector<std::pair<s16, u32>> contacts;  // hit y, polygon flags; sorted by y
    guest_stub* queries = nullptr;
    world() {
        queries = &stub_at<world_query>([this](guest_context& g) {
            const short_vector a(g, g.a0()), b(g, g.a1());
            // The result record is the seventh argument. The first four travel in registers with
            // 16 bytes reserved for them on the stack, which puts the fifth at 16, the sixth at 20
            // and this one at 24.
            const collision_result r(g, guest_read32(g, g.sp() + 24));
            // Larger than any crossing fraction, which lies between 0 and 1, so it also stands for
            // no hit yet.
            double best = 2;
            for (const plane& p : planes) {
                const double s = a.v(p.axis) - p.at, e = b.v(p.axis) - p.at;
                // Only a segment with its ends on different sides can hit. An end exactly on the
                // plane counts as the non-negative side. Differing signs also keep the division
                // below from having a zero divisor.
                if ((s < 0) == (e < 0) || s == e) continue;
                // Fraction of the way from a to b: with s = -500 and e = 500 it is 0.5, the middle
                // of the segment.
                const double t = s / (s - e);
                if (t >= best) continue;
                best = t;
                for (u32 i = 0; i < 3; ++i) {
                    r.set_point(i, (s16)std::lround(a.v(i) + t * (b.v(i) - a.v(i))));
                    r.set_normal(i, p.normal[i]);
                }
            }
            g.v0() = best <= 1 ? 1 : 0;
        });
        stub_at<ground_contacts_collect>([this](guest_context& g) {
            for (u32 i = 0; i < contacts.size(); ++i) {
                collision_result r = ground_contacts(g, i);
                r.set_point(1, contacts[i].first);
                r.set_flags(contacts[i].second);
                // The order table receives the contacts as listed, so the list itself has to be
                // sorted by y already.
                ground_contact_order.set(g, i, r.at);
            }
            g.v0() = (u32)contacts.size();
        });
    }
};
}  // namespace

TEST(camera_eye_collide, an_eye_swept_through_a_wall_ends_in_front_of_it) {
    world w;
    w.planes.push_back({2, 0, {0, 0, -4096}});
    camera_state c = w.camera();
    put3(c, &camera_state::set_swept_eye, 0, 0, -500);
    put3(c, &camera_state::set_eye_point, 0, 0, 500);
    EXPECT_EQ(call<camera_eye_collide>(w.ctx, c.at, 1u), 0u);
    // The sweep meets the wall at z 0 and the eye is set 10 units along the normal, giving -10.
    // The swept eye takes the same value, as the sweep starts from there.
    EXPECT_EQ(get3(c, &camera_state::eye_point), (p3{0, 0, -10}));
    EXPECT_EQ(get3(c, &camera_state::swept_eye), (p3{0, 0, -10}));
    EXPECT_EQ(w.queries->calls.size(), 8u) << "the sweep and seven probes; no look-at test while the target stands";
    EXPECT_EQ(w.queries->calls[0].a[2], 0x40000020u);
    EXPECT_EQ(w.queries->calls[0].stack[0], 1u) << "objects take part";
}

TEST(camera_eye_collide, the_look_at_test_only_near_walls_unless_steered) {
    struct case_ {
        u32 flags;
        s16 wall_x;
        p3 want;
    };
    // Eye at the origin looking at (2000, 0, 0); a wall across the view.
    const case_ cases[] = {{camera_flags::target_moving, 300, {310, 0, 0}},
                           {camera_flags::target_moving, 500, {0, 0, 0}},
                           {camera_flags::target_moving | camera_flags::angles_forced, 500, {510, 0, 0}}};
    for (auto k : cases) {
        world w;
        w.planes.push_back({0, k.wall_x, {-4096, 0, 0}});  // the back face seen from the look-at side
        camera_state c = w.camera();
        c.set_flags(k.flags);
        put3(c, &camera_state::set_look_at_point, 2000, 0, 0);
        call<camera_eye_collide>(w.ctx, c.at, 1u);
        EXPECT_EQ(get3(c, &camera_state::eye_point), k.want) << k.wall_x;
        // The second query is the look-at test, told apart by its mask. It is expected in all
        // three cases, so distance and flags decide what is done with the hit, not whether the
        // query is made.
        EXPECT_EQ(w.queries->calls[1].a[2], 0x50000020u);
    }
}

TEST(camera_eye_collide, radial_probes_average_the_ones_that_hit) {
    for (bool both : {false, true}) {
        world w;
        // A full turn is 4096, so 1024 and 3072 are the two quarter turns that point along +x and
        // -x.
        table_entry<camera_probe_entry>(w.ctx, 0x800c824c, 0).set_angle(1024);  // +x
        table_entry<camera_probe_entry>(w.ctx, 0x800c824c, 0).set_length(300);
        table_entry<camera_probe_entry>(w.ctx, 0x800c824c, 1).set_angle(3072);  // -x
        table_entry<camera_probe_entry>(w.ctx, 0x800c824c, 1).set_length(300);
        table_entry<camera_probe_entry>(w.ctx, 0x800c824c, 1).set_flag(1);
        w.planes.push_back({0, 200, {-4096, 0, 0}});
        if (both) w.planes.push_back({0, -200, {4096, 0, 0}});
        camera_state c = w.camera();
        const u32 result = call<camera_eye_collide>(w.ctx, c.at, 0u);
        // A probe of 300 against a wall at 200 reaches 100 past it, so a single hit moves the eye
        // to -100. With both walls the corrections of -100 and +100 cancel out.
        EXPECT_EQ(c.eye_point(0), both ? 0 : -100) << "one hit moves the eye by its whole penetration";
        EXPECT_EQ(result, both ? camera_flags::probe_hit : 0u) << "a flagged probe reports its hit";
    }
}

TEST(camera_eye_collide, a_corrected_eye_near_last_frames_snaps_back) {
    struct case_ {
        u32 flags;
        s16 swept_y;
        bool snaps;
    };
    // The floor at 1000 lifts an eye at 950 to 800; last frame's eye is nearby.
    const case_ cases[] = {{0, 1030, true},  // within 240
                           {camera_flags::target_moving, 830, true},
                           {camera_flags::target_moving, 850, false},  // 50 > 40
                           {camera_flags::angles_forced, 809, true},
                           {camera_flags::angles_forced, 811, false}};
    for (auto k : cases) {
        world w;
        w.contacts = {{1000, 0}};
        camera_state c = w.camera();
        c.set_flags(k.flags);
        put3(c, &camera_state::set_eye_point, 0, 950, 0);
        put3(c, &camera_state::set_swept_eye, 0, k.swept_y, 0);
        EXPECT_EQ(call<camera_eye_collide>(w.ctx, c.at, 1u), camera_flags::height_bound);
        // A snapped eye takes last frame's y as it stands, so 1030 comes back unchanged while the
        // result still reports the height bound.
        EXPECT_EQ(c.eye_point(1), k.snaps ? k.swept_y : 800) << k.swept_y;
    }
}

TEST(camera_eye_height_clamp, floor_and_ceiling_clearance) {
    struct case_ {
        const char* what;
        std::vector<std::pair<s16, u32>> contacts;
        // The pitch shifts clearance between the two sides: 200 each when level, 0 from the floor
        // and 400 from the ceiling at 1024, and 400 from the floor at 3072.
        s16 y, pitch;
        u32 mode;
        s16 want_y;
        u32 want;
    };
    const u32 ceil = polygon_bits::ceiling;
    // Wide clearance keeps 560 from the floor: 1000 - 560 = 440. In the squeezed case the ceiling
    // asks for at least 100 and the floor for at most 50, so the eye goes midway between the
    // contacts, (-100 + 250) / 2 = 75. The floor at 860 is exactly 40 above the eye at 900 and
    // still counts, giving 660.
    const case_ cases[] = {
        {"level pitch: 200 above the floor", {{1000, 0}}, 900, 0, 0, 800, camera_flags::height_bound},
        {"level pitch: 200 below the ceiling", {{-1000, ceil}}, -900, 0, 0, -800, camera_flags::height_bound},
        {"pitch 1024: nothing toward the floor", {{1000, 0}}, 900, 1024, 0, 900, 0},
        {"pitch 1024: 400 below the ceiling", {{-1000, ceil}}, -700, 1024, 0, -600, camera_flags::height_bound},
        {"pitch 3072: 400 above the floor", {{1000, 0}}, 700, 3072, 0, 600, camera_flags::height_bound},
        {"wide clearance", {{1000, 0}}, 900, 0, mode_bits::wide_clearance, 440, camera_flags::height_bound},
        {"squeezed: exactly midway", {{-100, ceil}, {250, 0}}, 60, 0, 0, 75, camera_flags::squeezed},
        {"a ceiling more than 40 below is not ours", {{100, ceil}, {1000, 0}}, 0, 0, 0, 0, 0},
        {"the floor nearest below within 40 above", {{860, 0}, {2000, 0}}, 900, 0, 0, 660, camera_flags::height_bound},
        {"every floor higher: the lowest", {{-500, 0}, {-100, 0}}, 900, 0, 0, -300, camera_flags::height_bound},
        {"no ceiling test", {{-1000, ceil}}, -900, 0, mode_bits::no_ceiling_test, -900, 0},
    };
    for (const auto& k : cases) {
        world w;
        w.contacts = k.contacts;
        camera_state c = w.camera(mode_bits::active | k.mode);
        c.set_angle(0, k.pitch);
        // The clamp works in place on the point it is given, not on the eye stored in the camera.
        const u32 p = w.point(0, k.y, 0);
        EXPECT_EQ(call<camera_eye_height_clamp>(w.ctx, c.at, p), k.want) << k.what;
        EXPECT_EQ(short_vector(w.ctx, p).y(), k.want_y) << k.what;
    }
}

TEST(camera_eye_height_clamp, no_ground_puts_the_eye_back_when_the_mode_asks) {
    for (u32 mode : {0u, mode_bits::eye_back_without_ground}) {
        // The contact list stays empty, which is the no-ground case. Without the mode bit the
        // point must come back untouched with a result of 0.
        world w;
        camera_state c = w.camera(mode_bits::active | mode);
        put3(c, &camera_state::set_prev_eye_point, 5, 6, 7);
        const u32 p = w.point(1, 2, 3);
        EXPECT_EQ(call<camera_eye_height_clamp>(w.ctx, c.at, p), mode ? camera_flags::probe_hit : 0u);
        EXPECT_EQ(get3(short_vector(w.ctx, p), &short_vector::v), (mode ? p3{5, 6, 7} : p3{1, 2, 3}));
    }
}

TEST(camera_eye_collide_steered, pulls_in_to_the_nearest_hit_or_restores) {
    world w;
    camera_state c = w.camera();
    // Distinct values to recognise: without forced angles the call must put the start angles and
    // the orientation distance back into the live fields.
    c.set_start_angle(0, 11), c.set_start_angle(1, 22);
    c.set_orientation_distance(777);
    put3(c, &camera_state::set_eye_point, 0, 0, -1000);
    EXPECT_EQ(call<camera_eye_collide_steered>(w.ctx, c.at, 1u), 0u) << "no forced angles";
    EXPECT_EQ(c.angle(0), 11);
    EXPECT_EQ(c.angle(1), 22);
    EXPECT_EQ(c.distance(), 777);
    EXPECT_EQ(c.eye_point(2), -1000);

    c.set_forced_target(1, 100);
    // The wall stands halfway between the look-at at the origin and the eye. The hit at z -500,
    // moved 100 along the normal, gives -400, and the eye comes in to that distance on the same
    // line.
    w.planes.push_back({2, -500, {0, 0, 4096}});
    EXPECT_EQ(call<camera_eye_collide_steered>(w.ctx, c.at, 1u), camera_flags::probe_hit);
    EXPECT_EQ(c.eye_point(0), 0);
    EXPECT_NEAR(c.eye_point(2), -400, 3) << "100 units off the wall";
    EXPECT_NEAR(c.distance(), 400, 3);
    // The count covers both calls made in this test.
    EXPECT_EQ(w.queries->calls.size(), 3u);
}

// The first two probes lean 220 either way about y from the look-at through
// the eye, 1200 long (the eye is 1000 away): a wall 200 to either side of the
// view line is met by one of them at (+-200, 0, -570), and the eye is pulled
// in to the distance of that point moved 100 off the wall, sqrt(100^2 + 570^2).
TEST(camera_eye_collide_steered, the_two_turned_probes_lean_to_either_side) {
    for (s32 side : {1, -1}) {
        SCOPED_TRACE(side);
        world w;
        camera_state c = w.camera();
        c.set_forced_target(1, 100);
        put3(c, &camera_state::set_eye_point, 0, 0, -1000);
        // The normal points back to the view line on either side. The cast is needed because
        // braces reject narrowing to s16.
        w.planes.push_back({0, 200 * side, {(s16)(-4096 * side), 0, 0}});
        EXPECT_EQ(call<camera_eye_collide_steered>(w.ctx, c.at, 1u), camera_flags::probe_hit);
        // About 578.7: the hit at x 200 moved 100 off the wall leaves x 100, with z still 570
        // away.
        const double pulled = std::sqrt(100.0 * 100 + 570.0 * 570);
        EXPECT_EQ(c.eye_point(0), 0);
        EXPECT_NEAR(c.eye_point(2), -pulled, 4);
        EXPECT_NEAR(c.distance(), pulled, 4);
    }
}

TEST(camera_view_blocked, walls_block_floors_and_ceilings_do_not) {
    struct case_ {
        s16 normal_y;
        u32 want;
    };
    // The limit lies between 2896 and 2897, about 4096 times the sine of 45 degrees. The -4000
    // case shows that the sign does not matter, and the z part stays at 3000 so that y alone
    // decides.
    for (auto k : {case_{0, 1}, case_{2896, 1}, case_{2897, 0}, case_{-4000, 0}}) {
        world w;
        w.planes.push_back({2, -500, {0, k.normal_y, 3000}});
        camera_state c = w.camera();
        c.set_target(w.target(0, 0, 0).at);
        put3(c, &camera_state::set_eye_point, 0, 0, -1000);
        EXPECT_EQ(call<camera_view_blocked>(w.ctx, c.at), k.want) << k.normal_y;
    }
    // Nothing between the eye and the look-at: not blocked.
    world w;
    camera_state c = w.camera();
    c.set_target(w.target(0, 0, 0).at);
    put3(c, &camera_state::set_eye_point, 0, 0, -1000);
    EXPECT_EQ(call<camera_view_blocked>(w.ctx, c.at), 0u);
}

TEST(camera_choose_start_view, the_freest_view_preferring_the_base_yaw) {
    struct case_ {
        const char* what;
        // 0 means no wall at all, since a plane there would pass through the look-at.
        s32 wall_z;
        p3 want;
    };
    const case_ cases[] = {{"open: behind, at the preferred pitch", 0, {0, 0, -1000}},
                           {"a near wall behind: the opposite side", -600, {0, 0, 1000}},
                           {"a far wall behind: 10 units this side of it", -900, {0, 0, -910}}};
    for (const auto& k : cases) {
        world w;
        w.heap();
        if (k.wall_z != 0) w.planes.push_back({2, k.wall_z, {0, 0, 4096}});
        camera_state c = w.camera();
        c.set_angle_source(w.point(0, 0, 0));
        c.set_distance(1000);
        c.set_mode_distance(1500);
        c.set_flags(camera_flags::choose_start_view);
        call<camera_choose_start_view>(w.ctx, c.at);
        EXPECT_EQ(get3(c, &camera_state::eye_point), k.want) << k.what;
        // The view is tried at the current distance of 1000, as the open case shows, but the
        // camera is left with the mode's 1500.
        EXPECT_EQ(c.distance(), 1500) << k.what;
        // The request is used up by the call, so the choice is made once for each time the flag is
        // set.
        EXPECT_FALSE(c.has_flags(camera_flags::choose_start_view));
        EXPECT_EQ(c.trail_count(), 0);
    }
    // The preferred pitch: level (4096) for a mode pitch below 1024, 3172 from 1024 up to 3172.
    const auto eye_for = [](s16 mode_pitch) {
        // An open level with the same distances each time, so the mode pitch is the only thing
        // that can change the eye.
        world w;
        w.heap();
        camera_state c = w.camera();
        c.set_angle_source(w.point(0, 0, 0));
        c.set_distance(1000);
        c.set_mode_distance(1500);
        c.set_mode_angle(0, mode_pitch);
        c.set_flags(camera_flags::choose_start_view);
        call<camera_choose_start_view>(w.ctx, c.at);
        return get3(c, &camera_state::eye_point);
    };
    // The pitch of -1 supplies the level reference, 1023 and 1024 stand on either side of the
    // boundary, and 3172 is the top of the upper range. Equal eye points mean that the same view
    // pitch was chosen.
    const p3 level = eye_for(-1), below = eye_for(1023), at = eye_for(1024), high = eye_for(3172);
    EXPECT_EQ(below, level);
    EXPECT_EQ(at, high);
    EXPECT_NE(at, level);
}
