#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "tests/game/main/hud/target_fixture.h"
#include "tests/support/general_turn.h"

namespace {
using hit = std::array<s16, 3>;
}  // namespace

// The nearest primitive hit before any world polygon wins; the first of a tie
// stays; the aim distance is the nearer hit's, at least 380.
TEST(target_pick, nearest_hit_before_the_world) {
    struct row {
        const char* name;
        bool wall;
        s16 wall_x;
        s16 a_x, b_x;  // hit points of two objects on the line, 0: missed
        u32 want;      // 0 none, 1 first object, 2 second
        s16 distance;
    };
    const row rows[] = {
        {"nearest of two", false, 0, 3000, 2000, 2, 2000},
        {"a tie keeps the first", false, 0, 2500, 2500, 1, 2500},
        {"behind a wall", true, 1500, 3000, 2000, 0, 1500},
        {"in front of a wall", true, 2500, 3000, 2000, 2, 2000},
        {"under 380", false, 0, 100, 0, 1, 380},
        {"nothing hit", false, 0, 0, 0, 0, 777},
        {"only the world", true, 1200, 0, 0, 0, 1200},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        target_machine t;
        t.sighting_object();
        t.lock().set_aim_distance(777);
        const game_object a = t.object(10), b = t.object(20);
        t.sphere_hits[10] = t.sphere_hits[20] = hit{1, 0, 0};
        t.body(a, {r.a_x ? std::optional<hit>(hit{r.a_x, 0, 0}) : std::nullopt});
        t.body(b, {r.b_x ? std::optional<hit>(hit{r.b_x, 0, 0}) : std::nullopt});
        t.world_hit = r.wall;
        t.world_point = {r.wall_x, 0, 0};
        EXPECT_EQ(t.pick(b.at), 1u);
        EXPECT_EQ(t.picked, r.want == 0 ? 0 : r.want == 1 ? a.at : b.at);
        EXPECT_EQ(t.lock().aim_distance(), r.distance);
    }
}

// Candidates: live objects with health or the flag, a radius, whose bounding
// sphere the line meets; a body's primitives from the last, disabled ones
// skipped; without a body the sphere's own hit point counts.
TEST(target_pick, candidates_and_primitives) {
    target_machine t;
    t.sighting_object();
    const game_object dead = t.object(10, 0), flagged = t.object(20, 0), flat = t.object(30), missed = t.object(40);
    const game_object bare = t.object(50), layered = t.object(60);
    flagged.set_flags_a(0x100000);
    flat.set_radius_squared(0);
    for (s32 x : {10, 20, 30, 50, 60}) t.sphere_hits[x] = hit{4000, 0, 0};
    t.sphere_hits[50] = hit{900, 0, 0};
    t.body(dead, {hit{500, 0, 0}});
    t.body(flagged, {hit{1000, 0, 0}});
    t.body(missed, {hit{400, 0, 0}});
    t.body(layered, {hit{600, 0, 0}, hit{700, 0, 0}}, prim_bits::disabled);
    EXPECT_EQ(t.pick(), 0u);
    EXPECT_EQ(t.picked, bare.at);  // 900: the flagged one (1000) is farther; the rest do not count
    EXPECT_EQ(t.lock().aim_distance(), 900);
    // Tests made: the spheres of the flagged, bare, missed and layered
    // objects, and the flagged one's primitive; none of the disabled ones.
    EXPECT_EQ(t.tested_faces.size(), 5u);
}

// A shape kind past the three-word kind table has no test: it is skipped, as
// is a sighting object without a model or an aim bone (nothing is picked, the
// distance stays, a current target in the list is still met).
TEST(target_pick, missing_tests_and_aim_lines_pick_nothing) {
    {
        target_machine t;
        t.sighting_object();
        const game_object o = t.object(10);
        t.sphere_hits[10] = hit{1000, 0, 0};
        t.body(o, {hit{1000, 0, 0}, hit{1200, 0, 0}});
        model_face(t.ctx, collision_prim(t.ctx, collision_body(t.ctx, o.collision_body()).prims() +
                                                    collision_prim::record_size).face())
            .set_face_class(3);
        t.pick();
        EXPECT_EQ(t.picked, o.at);
        EXPECT_EQ(t.lock().aim_distance(), 1000);
        EXPECT_EQ(t.tested_faces.size(), 2u);  // sphere and primitive 0
    }
    for (u32 bones : {0u, 4u, 5u}) {
        SCOPED_TRACE(bones);
        target_machine t;
        if (bones) t.sighting_object(bones);
        t.lock().set_aim_distance(5000);
        const game_object o = t.object(10);
        t.sphere_hits[10] = hit{1000, 0, 0};
        EXPECT_EQ(t.pick(o.at), 1u);
        EXPECT_EQ(t.picked, bones == 5 ? o.at : 0u);
        EXPECT_EQ(t.lock().aim_distance(), bones == 5 ? 1000 : 5000);
    }
}

// In the scope the line starts at the camera and runs along the scope's aim
// direction turned by the camera: twice its length.
TEST(target_pick, scope_line_from_the_camera) {
    target_machine t;
    scope_state(t.ctx).set_mode(scope_mode::hero);
    const gte_matrix cam(t.ctx, target_machine::camera);
    cam.set_t(0, 0x12345);  // the low 16 bits are the start
    cam.set_t(1, 7);
    for (u32 k = 0; k < 9; ++k) cam.set_m(k, k % 4 == 0 ? 4096 : 0);
    scope_state(t.ctx).set_aim_direction(2, 1000);
    std::vector<std::array<s16, 6>> lines;
    stub_at<world_query>([&](guest_context& c) {
        const short_vector s(c, c.a0()), e(c, c.a1());
        lines.push_back({s.x(), s.y(), s.z(), e.x(), e.y(), e.z()});
        EXPECT_EQ(c.a3(), target_aim_exclude);
        c.v0() = 0;
    });
    t.pick();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (std::array<s16, 6>{0x2345, 7, 0, 0x2345, 7, 2000}));
}

// Outside the scope the line starts at the sighting object's aim bone and runs
// along the third column of the bone's rotation (turned about three axes
// here, so that its third row points elsewhere): twice its length.
TEST(target_pick, the_bone_line_runs_along_the_third_column) {
    target_machine t;
    t.sighting_object();
    const gte_matrix bone = bone_record(t.ctx, target_machine::bones + bone_record::record_size * target_bone).world();
    const general_turn turn = turned(0x155, 0xe3, 0x80);
    turn.store(bone, &gte_matrix::set_m);
    const s16 from[3] = {100, -200, 300};
    for (u32 k = 0; k < 3; ++k) bone.set_t(k, from[k]);
    std::vector<std::array<s16, 6>> lines;
    stub_at<world_query>([&](guest_context& c) {
        const short_vector s(c, c.a0()), e(c, c.a1());
        lines.push_back({s.x(), s.y(), s.z(), e.x(), e.y(), e.z()});
        c.v0() = 0;
    });
    t.pick();
    ASSERT_EQ(lines.size(), 1u);
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(lines[0][k], from[k]) << k;
        EXPECT_EQ(lines[0][3 + k], from[k] + 2 * turn.rc(k, 2)) << k;
    }
}

namespace {
// Tracking with the pick scripted: whether the one object is on the line.
struct tracking : target_machine {
    game_object o = object(10);
    tracking(s16 hold = 30, s16 flash_frames = 0, s32 period = 20, u8 flash_index = 0) {
        sighting_object();
        body(o, {hit{1000, 0, 0}});
        target_hold_frames.set(ctx, hold);
        target_flash_frames.set(ctx, flash_frames);
        target_flash_period.set(ctx, period);
        class_descriptor(ctx, o.class_desc()).set_damage_column(flash_index);
        flashable(o);
    }
    void frame(bool on_line) {
        if (on_line)
            sphere_hits[10] = hit{1000, 0, 0};
        else
            sphere_hits.erase(10);
        call<target_track>(ctx);
    }
};
}  // namespace

TEST(target_track, acquisition_starts_the_lock_box) {
    tracking t;
    t.o.set_health(77);
    t.lock().set_health_steps(9);
    t.frame(true);
    const target_lock_record l = t.lock();
    EXPECT_EQ(l.target(), t.o.at);
    EXPECT_EQ(l.box_size(), 4096);
    EXPECT_EQ(l.box_steps(), 15);
    EXPECT_EQ(l.box_intensity(), 0);
    EXPECT_EQ(l.health_steps(), 0);
    EXPECT_EQ(l.health_seen(), 77);
    EXPECT_EQ(l.hold_count(), 30);
    std::vector<u16> steps;
    for (int i = 0; i < 6; ++i) {
        t.frame(true);
        steps.push_back(l.lock_steps());
    }
    EXPECT_EQ(steps, (std::vector<u16>{1, 2, 3, 4, 4, 4}));
}

// Hold 30: a target off the line after 5 frames stays to frame 29 after its
// acquisition and goes with the release animation at frame 30.
TEST(target_track, hold_keeps_a_target_then_releases_it) {
    tracking t;
    t.frame(true);
    for (int f = 1; f < 30; ++f) {
        t.frame(f < 5);
        ASSERT_EQ(t.lock().target(), t.o.at) << f;
    }
    t.lock().set_lock_steps(3);
    t.frame(false);
    EXPECT_EQ(t.lock().target(), 0u);
    EXPECT_EQ(t.lock().box_steps(), -15);
    EXPECT_EQ(t.lock().lock_steps(), 0);
}

// A held target that dies (any negative life state, -1 included) or leaves
// the object list goes at once: no release animation, no flash end.
TEST(target_track, held_target_dropped_at_once) {
    for (s8 life : {(s8)0, (s8)-1, (s8)-2, (s8)99}) {
        SCOPED_TRACE(life);
        tracking t(30, 60, 20, 2);
        t.frame(true);
        t.lock().set_box_steps(4);
        const bool gone = life == 99;
        if (gone)
            t.unlink(t.o);
        else
            t.o.set_life_state(life);
        t.log.calls.clear();
        t.frame(false);
        const bool kept = life == 0;
        EXPECT_EQ(t.lock().target(), kept ? t.o.at : 0u);
        EXPECT_EQ(t.lock().hold_count(), kept ? 29 : 0);
        EXPECT_EQ(t.lock().box_steps(), 4);
        EXPECT_TRUE(t.log.to(object_colour_update::address).empty());
    }
}

// Flash frames 60, period 20: the flash starts when the count reads 60, 40
// and 20, each for 10 frames, with the class's colour record; the release
// ends it. A period of 0 gives no flash; a class without a colour index or
// an object without a colour record none.
TEST(target_track, flash_while_the_count_runs_down) {
    struct row {
        s32 period;
        u8 index;
        bool model;               // a model with a view item and a colour record
        std::vector<u32> starts;  // frames (from 0) with a flash start
    };
    const row rows[] = {{20, 3, true, {0, 20, 40}}, {0, 3, true, {}}, {20, 0, true, {}}, {20, 3, false, {}}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.period << " " << (int)r.index << " " << r.model);
        tracking t(200, 60, r.period, r.index);
        if (!r.model) t.o.set_colour(0);
        std::vector<u32> starts;
        for (u32 f = 0; f < 70; ++f) {
            t.log.calls.clear();
            t.frame(true);
            for (const recorded_call& c : t.log.to(object_colour_update::address)) {
                EXPECT_EQ(c.a0, t.o.at);
                EXPECT_EQ(c.a1, 1u);
                EXPECT_EQ(c.a2, target_flash_colours + 8u * r.index);
                EXPECT_EQ(c.a3, 10u);
                starts.push_back(f);
            }
        }
        EXPECT_EQ(starts, r.starts);
        EXPECT_EQ(t.lock().flash_count(), 0);
    }
}

// The release ends a running flash on a target still in the list; one that
// left the list is not touched (it may be freed).
TEST(target_track, release_ends_the_flash_only_in_the_list) {
    for (bool in_list : {true, false}) {
        SCOPED_TRACE(in_list);
        tracking t(1, 60, 20, 2);
        t.frame(true);
        if (!in_list) t.unlink(t.o);
        t.log.calls.clear();
        t.frame(false);
        EXPECT_EQ(t.lock().target(), 0u);
        EXPECT_EQ(t.lock().box_steps(), -15);
        const auto ends = t.log.to(object_colour_update::address);
        if (in_list) {
            ASSERT_EQ(ends.size(), 1u);
            EXPECT_EQ(ends[0], (recorded_call{object_colour_update::address, t.o.at, 0, 0, 0}));
        } else {
            EXPECT_TRUE(ends.empty());
        }
    }
}

// The station view follows the pick exactly: brackets to half the sight on a
// target and to the frame's width without one; the name is text 395.
TEST(target_track_station, follows_the_pick) {
    tracking t;
    t.image(station_image::sight).set_width(41);
    t.image(station_image::frame).set_width(90);
    target_station_release.set(t.ctx, 0x1234);
    t.text_id(target_text_station, "STATION");
    call<target_track_station>(t.ctx);  // nothing, no target before
    EXPECT_EQ(t.lock().bracket_target(), 90);
    EXPECT_EQ(t.lock().station_release_mark(), 0);
    t.sphere_hits[10] = hit{1000, 0, 0};
    call<target_track_station>(t.ctx);
    EXPECT_EQ(t.lock().target(), t.o.at);
    EXPECT_EQ(t.lock().bracket_target(), 20);
    EXPECT_EQ(t.read(t.lock().name_text().text_start()), "STATION");
    t.lock().set_lock_steps(2);
    t.lock().set_bracket_target(7);
    call<target_track_station>(t.ctx);  // the same target: nothing changes
    EXPECT_EQ(t.lock().lock_steps(), 2);
    EXPECT_EQ(t.lock().bracket_target(), 7);
    t.sphere_hits.erase(10);
    call<target_track_station>(t.ctx);
    EXPECT_EQ(t.lock().target(), 0u);
    EXPECT_EQ(t.lock().lock_steps(), 0);
    EXPECT_EQ(t.lock().station_release_mark(), 0x1234);
    EXPECT_EQ(t.lock().name_text().text_start(), 0u);
    EXPECT_EQ(t.lock().bracket_target(), 90);
}
