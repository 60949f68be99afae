/*
 * Tests how a shot is resolved along its segment: shot_trace with its hits, wall effects and
 * damage sweep, and shot_ray_cast, which reports a hit without effects. The fixture answers the
 * object and world tests from object_z and wall_z, and both answers use the segment's end at the
 * time of the call. The object test comes first, so a trace that shortens the segment at an object
 * changes what the world test and the sweep see. The sweep walks the object list and probes
 * reachable objects through a class test. Recorded calls and the shot record carry the results.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/draw_lists.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/model_data.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 shot_at = 0x80140000, shooter_at = 0x80141000, objects_at = 0x80150000, class_at = 0x80142000,
              segment_test_at = 0x80143000;
constexpr u32 weapon_word = 0x10003;  // weapon 3, column 1

// A shot along +z from the origin to z = 1000; the object test finds the first
// object on it at `object_z`, the world test a wall at `wall_z` when the
// segment reaches it. Objects sit in the list; the sphere probe's class test
// is a stand-in that answers `touch`.
struct shot_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder log;
    shot_record shot{ctx, shot_at};
    game_object shooter{ctx, shooter_at};
    u32 objects = 0;
    u32 struck = 0;                  // the object the object test reports, 0 none
    s16 object_z = 500, wall_z = 0;  // wall_z 0: no wall
    u32 touch = 1;
    std::vector<s16> sweep_ends;             // the segment end z each class test saw
    std::vector<std::array<s16, 4>> probes;  // centre x, y, z and radius squared at each class test

    shot_fixture() {
        seed_maths_tables(ctx);
        // an exact root, so the range edge below is the sweep's own comparison
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::lround(std::sqrt((double)(s32)c.a0())); });
        // A head linked to itself is an empty list, which add() relies on to find the end.
        object_list(ctx).set_next(object_list.address);
        shot.start().set_x(0), shot.start().set_y(0), shot.start().set_z(0);
        shot.end().set_x(0), shot.end().set_y(0), shot.end().set_z(1000);
        // Start values that show what the trace writes: a miss has to leave the hit at 7 but clear
        // struck to 0, and both are checked.
        shot.hit().set_x(7), shot.hit().set_y(7), shot.hit().set_z(7);
        shot.set_range_squared(2000 * 2000);
        shot.set_struck(0xffffffff);
        // Path of a sweep probe: the template face has class 1, entry 1 of the class table leads
        // to class_at, and its segment test is the recorded address.
        model_face(ctx, sphere_face_template).set_face_class(1);
        draw_class_table.set(ctx, 1, class_at);
        draw_class(ctx, class_at).set_segment_test(segment_test_at);
        stub_at<ray_cast_objects>([this](guest_context& c) {
            log.calls.push_back({ray_cast_objects::address, c.a0(), c.a1(), c.a2(), c.a3()});
            const short_vector end(c, c.a1());
            c.v0() = 0;
            if (struck == 0 || end.z() < object_z) return;
            // The result pointer is the seventh argument, on the guest stack: the first four are
            // in registers and the stack words start at sp + 16, so the seventh is at sp + 24.
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            r.set_point(0, 0), r.set_point(1, 0), r.set_point(2, object_z);
            r.set_normal(0, 4096), r.set_normal(1, 0), r.set_normal(2, 0);
            r.set_object(struck);
            c.v0() = 1;
        });
        stub_at<world_query>([this](guest_context& c) {
            log.calls.push_back({world_query::address, c.a0(), c.a1(), c.a2(), c.a3()});
            const short_vector end(c, c.a1());
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            c.v0() = 0;
            // The end is read at call time, so a segment already cut to z = 500 does not reach a
            // wall at 800.
            if (wall_z == 0 || end.z() < wall_z) return;
            r.set_point(0, 0), r.set_point(1, 0), r.set_point(2, wall_z);
            r.set_normal(0, 0), r.set_normal(1, 0), r.set_normal(2, -4096);
            c.v0() = 1;
        });
        log.watch_all({weapon_hit_apply::address, decal_add::address, particle_group_create::address,
                       surface_sound_play::address});
        log.watch(weapon_damage_event_post::address, 0, [](guest_context& c) {
            EXPECT_EQ(short_vector(c, c.a1()).z(),
                      321);  // the class test's contact point
        });
        log.watch(segment_test_at, 0, [this](guest_context& c) {
            const model_face probe(c, c.a0());
            // Copied during the call because the template's centre is back at zero once the trace
            // is over. The radius squared is cut to 16 signed bits here, so radii up to 181
            // (32761) read back correctly.
            probes.push_back({probe.centre(0), probe.centre(1), probe.centre(2), (s16)probe.radius_squared()});
            sweep_ends.push_back(short_vector(c, c.a2()).z());
            EXPECT_EQ(guest_read32(c, c.sp() + 20), 0u);
            EXPECT_EQ(guest_read32(c, c.sp() + 24), 25u);
            // Writes the contact point through the caller's pointer; the 321 must then turn up in
            // the damage event, which the handler above checks.
            short_vector(c, guest_read32(c, c.sp() + 16)).set_z(321);
            c.v0() = touch;
        });
    }
    // An object on the shot's line at z, reachable by the sweep unless `kinds`
    // say otherwise.
    game_object add(s16 z, u16 kinds = sweep_reachable, u16 radius = 100) {
        const u32 at = objects_at + 0x200 * objects++;
        game_object o(ctx, at);
        // Position and centre must differ, because the probe is centred relative to the position.
        // Bits above the low halfword of x have to drop out of that difference.
        o.set_position_x(0x10020), o.set_position_y(0x30), o.set_position_z(z + 5);
        o.set_centre(0, 0), o.set_centre(1, 0), o.set_centre(2, z);
        o.set_radius(radius), o.set_radius_squared(radius * radius);
        o.set_collision_body(at + 0x100);
        collision_body(ctx, at + 0x100).set_summary(kinds);
        u32 last = object_list.address;
        while (game_object(ctx, last).next() != object_list.address) last = game_object(ctx, last).next();
        game_object(ctx, last).set_next(at);
        o.set_next(object_list.address);
        return o;
    }
    u32 trace(u32 flags, u32 who = shooter_at) {
        return call<shot_trace>(ctx, game_object(ctx, who), shot, weapon_word, flags);
    }
    size_t count(u32 address) const { return log.to(address).size(); }
};

TEST(shot_trace, object_and_wall_on_one_segment_by_flags) {
    struct row {
        const char* name;
        u32 flags;
        bool object, wall;
        // 1 means an object hit, 2 a wall hit and 0 neither.
        u32 result;
        s16 hit_z, end_z;
        size_t weapon_hits, decals, world_queries;
    };
    // The object is at 500 and the wall at 800. Shortening cuts the end to 500 after the object
    // hit, so the wall test misses and the object wins; without it the wall's later answer
    // replaces the hit.
    const row rows[] = {
        // the world test sees the whole segment: the wall behind the object wins
        {"wall behind, no shortening", 0, true, true, 2, 800, 1000, 0, 1, 1},
        {"shortened: the wall lies beyond", shot_flags::shorten, true, true, 1, 500, 500, 1, 0, 1},
        {"objects only", shot_flags::no_world, true, true, 1, 500, 1000, 1, 0, 0},
        {"no direct hit", shot_flags::no_direct_hit, true, false, 1, 500, 1000, 0, 0, 1},
        {"wall only", 0, false, true, 2, 800, 1000, 0, 1, 1},
        {"wall only, shortened", shot_flags::shorten, false, true, 2, 800, 800, 0, 1, 1},
        {"nothing", shot_flags::shorten, false, false, 0, 7, 1000, 0, 0, 1},
    };
    for (const row& r : rows) {
        shot_fixture f;
        // Kinds 0 keep the sweep away from this object, so the counts below come from the direct
        // hit alone.
        const game_object o = f.add(500, 0);  // not swept
        if (r.object) f.struck = o.at;
        if (r.wall) f.wall_z = 800;
        EXPECT_EQ(f.trace(r.flags), r.result) << r.name;
        EXPECT_EQ(f.shot.hit().z(), r.hit_z) << r.name;
        EXPECT_EQ(f.shot.end().z(), r.end_z) << r.name;
        // The struck object is kept even when the wall decides the result and the hit point.
        EXPECT_EQ(f.shot.struck(), r.object ? o.at : 0u) << r.name;
        EXPECT_EQ(f.count(weapon_hit_apply::address), r.weapon_hits) << r.name;
        EXPECT_EQ(f.count(decal_add::address), r.decals) << r.name;
        EXPECT_EQ(f.count(world_query::address), r.world_queries) << r.name;
        EXPECT_EQ(f.count(particle_group_create::address), 0u) << r.name;
        EXPECT_EQ(f.count(surface_sound_play::address), 0u) << r.name;
    }
}

TEST(shot_trace, calls_its_neighbours_with_the_shot_and_the_weapon_word) {
    {
        shot_fixture f;
        const game_object o = f.add(500, 0);
        f.struck = o.at;
        EXPECT_EQ(f.trace(shot_flags::shorten | shot_flags::wall_effects), 1u);
        const auto rays = f.log.to(ray_cast_objects::address);
        ASSERT_EQ(rays.size(), 1u);
        // The tests take the start, at shot + 8, first and the end, at shot + 0, second.
        EXPECT_EQ(rays[0], (recorded_call{ray_cast_objects::address, shot_at + 8, shot_at, shot_kinds, 0}));
        const auto queries = f.log.to(world_query::address);
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(queries[0], (recorded_call{world_query::address, shot_at + 8, shot_at, 0, shot_world_exclude}));
        // The weapon word splits in halves: 0x10003 gives weapon 3 from the low half and column 1
        // from the high half. The hit point is at shot + 16.
        EXPECT_EQ(f.log.to(weapon_hit_apply::address)[0],
                  (recorded_call{weapon_hit_apply::address, o.at, shot_at + 16, 3, 1}));
    }
    {
        shot_fixture g;
        g.wall_z = 800;
        EXPECT_EQ(
            call<shot_trace>(g.ctx, g.shooter, g.shot, 0xfff5u, shot_flags::wall_effects | shot_flags::wide_kinds), 2u);
        EXPECT_EQ(g.log.to(ray_cast_objects::address)[0].a2, shot_kinds_wide);
        EXPECT_EQ(g.log.order(), (std::vector<u32>{ray_cast_objects::address, world_query::address, decal_add::address,
                                                   particle_group_create::address, surface_sound_play::address}));
        EXPECT_EQ(g.log.to(decal_add::address)[0].a0, common_collision_result.address);
        const recorded_call particles = g.log.to(particle_group_create::address)[0];
        EXPECT_EQ(particles.a0, shot_impact_particles);
        EXPECT_EQ(particles.a1, 0u);
        EXPECT_EQ(particles.a2, shot_at + 16);
        // the sound kind is the weapon, sign-extended
        EXPECT_EQ(g.log.to(surface_sound_play::address)[0].a0, 0xfffffff5u);
        EXPECT_EQ(g.log.to(surface_sound_play::address)[0].a1, common_collision_result.address);
    }
}

TEST(shot_trace, sweep_posts_damage_to_objects_the_segment_passes_through) {
    {
        shot_fixture f;
        const game_object a = f.add(300);
        f.add(600);
        f.touch = 2;
        // The sweep does not count as a hit: two objects get damage events and the trace still
        // returns 0.
        EXPECT_EQ(f.trace(0), 0u);
        const auto events = f.log.to(weapon_damage_event_post::address);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].a0, a.at);
        EXPECT_EQ(events[0].a2, 3u);
        EXPECT_EQ(events[0].a3, 1u);
        // the probe: the object's radius squared, its centre relative to its
        // position (low halves)
        ASSERT_EQ(f.probes.size(), 2u);
        // Centre minus position: 0 - 0x10020 leaves -0x20 in 16 bits, 300 - 305 is -5, and 100
        // squared is 10000.
        EXPECT_EQ(f.probes[0], (std::array<s16, 4>{-0x20, -0x30, -5, 10000}));
        // The template is shared between probes, so its centre has to be zero again once the trace
        // is over.
        const model_face probe(f.ctx, sphere_face_template);
        EXPECT_EQ(probe.centre(0), 0);
        EXPECT_EQ(probe.centre(1), 0);
        EXPECT_EQ(probe.centre(2), 0);
        const auto tests = f.log.to(segment_test_at);
        EXPECT_EQ(tests[0], (recorded_call{segment_test_at, sphere_face_template, a.at + 20, shot_at, shot_at + 8}));
    }
    {
        shot_fixture g;  // a class test without contact bits posts nothing
        g.add(300);
        // Bit 2 alone is no contact, while 1 and 2 both post an event elsewhere in these tests.
        g.touch = 4;
        g.trace(0);
        EXPECT_EQ(g.count(segment_test_at), 1u);
        EXPECT_EQ(g.count(weapon_damage_event_post::address), 0u);
    }
}

TEST(shot_trace, sweep_leaves_out_objects_it_may_not_reach) {
    struct row {
        const char* name;
        int change;
    };
    const row rows[] = {{"no body", 0},      {"not hit by shots", 1}, {"the shooter", 2},
                        {"marked 0x400", 3}, {"not reachable", 4},    {"beyond the range", 5}};
    for (const row& r : rows) {
        shot_fixture f;
        game_object o = f.add(300);
        // Each case breaks one condition of an object the sweep would otherwise test. The shooter
        // case changes nothing in the object; the call below passes the object itself as the
        // shooter.
        switch (r.change) {
            case 0:
                o.set_collision_body(0);
                break;
            case 1:
                o.set_flags_c(0x20);
                break;
            case 2:
                break;
            case 3:
                // The skip bit wins over the reachable one, which stays set here.
                collision_body(f.ctx, o.collision_body()).set_summary(sweep_reachable | sweep_skipped);
                break;
            case 4:
                collision_body(f.ctx, o.collision_body()).set_summary(0x100);
                break;
            case 5:
                f.shot.set_range_squared(199 * 199);
                break;  // 199 < 300 - 100
        }
        f.trace(0, r.change == 2 ? o.at : shooter_at);
        EXPECT_EQ(f.count(segment_test_at), 0u) << r.name;
        EXPECT_EQ(f.count(weapon_damage_event_post::address), 0u) << r.name;
    }
    shot_fixture f;  // exactly at the range edge: still tested
    f.add(300);
    // The near side of the object is at 300 - 100 = 200, and a range of exactly 200 still counts.
    f.shot.set_range_squared(200 * 200);
    f.trace(0);
    EXPECT_EQ(f.count(segment_test_at), 1u);
}

TEST(shot_trace, struck_object_gets_the_weapon_hit_and_a_sweep_event_on_the_shortened_segment) {
    {
        shot_fixture f;
        const game_object o = f.add(500);
        f.struck = o.at;
        EXPECT_EQ(f.trace(shot_flags::shorten), 1u);
        EXPECT_EQ(f.count(weapon_hit_apply::address), 1u);
        EXPECT_EQ(f.count(weapon_damage_event_post::address), 1u);
        ASSERT_EQ(f.sweep_ends.size(), 1u);
        // The object gets both the weapon hit and the event, and the sweep already sees the end
        // moved from 1000 to 500.
        EXPECT_EQ(f.sweep_ends[0], 500);
    }
    {
        shot_fixture g;  // flags 0x11: damage only through the sweep
        g.struck = g.add(500).at;
        EXPECT_EQ(g.trace(shot_flags::no_world | shot_flags::no_direct_hit), 1u);
        EXPECT_EQ(g.count(weapon_hit_apply::address), 0u);
        EXPECT_EQ(g.count(weapon_damage_event_post::address), 1u);
        // Without shorten the sweep runs on the full segment, although the object was struck at
        // 500.
        EXPECT_EQ(g.sweep_ends[0], 1000);
    }
}

TEST(shot_ray_cast, reports_the_nearest_hit_without_effects_and_keeps_the_object_normal) {
    {
        shot_fixture f;
        const game_object o = f.add(500);
        f.struck = o.at;
        f.wall_z = 800;
        // the world test scribbles on the normal without a hit
        stub_at<world_query>([&f](guest_context& c) {
            // Overwrites the normal in the shared result even when it answers 0, as it does for
            // the shortened end at 500. The object's normal must still be there after the cast.
            collision_result(c, common_collision_result.address).set_normal(2, 1234);
            c.v0() = short_vector(c, c.a1()).z() >= f.wall_z;
        });
        EXPECT_EQ(call<shot_ray_cast>(f.ctx, f.shooter, f.shot, shot_flags::shorten | shot_flags::wide_kinds), 1u);
        const collision_result r = common_collision_result(f.ctx);
        EXPECT_EQ(r.normal(0), 4096);
        EXPECT_EQ(r.normal(2), 0);
        EXPECT_EQ(f.shot.end().z(), 500);
        EXPECT_EQ(f.shot.struck(), o.at);
        EXPECT_EQ(f.log.to(ray_cast_objects::address)[0].a2, shot_kinds_wide);
        EXPECT_EQ(f.count(segment_test_at), 0u);
        EXPECT_EQ(f.count(weapon_hit_apply::address), 0u);
    }
    {
        shot_fixture g;  // flags 0x10 and 4 mean nothing here; a wall behind the object wins
        g.struck = g.add(500).at;
        g.wall_z = 800;
        EXPECT_EQ(call<shot_ray_cast>(g.ctx, g.shooter, g.shot, shot_flags::no_direct_hit | shot_flags::wall_effects),
                  2u);
        // The wide kinds are used although wide_kinds is not among the flags passed.
        EXPECT_EQ(g.log.to(ray_cast_objects::address)[0].a2, shot_kinds_wide);
        EXPECT_EQ(g.shot.hit().z(), 800);
        EXPECT_EQ(g.count(decal_add::address), 0u);
        EXPECT_EQ(g.count(segment_test_at), 0u);
    }
    {
        shot_fixture h;  // objects only, nothing there
        EXPECT_EQ(call<shot_ray_cast>(h.ctx, h.shooter, h.shot, shot_flags::no_world), 0u);
        EXPECT_EQ(h.count(world_query::address), 0u);
        EXPECT_EQ(h.shot.struck(), 0u);
        // With no hit the point keeps its old value, so a caller has to look at the return value
        // first.
        EXPECT_EQ(h.shot.hit().z(), 7);
    }
}

}  // namespace
