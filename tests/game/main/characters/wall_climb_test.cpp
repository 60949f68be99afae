/*
 * Checks wall climbing, from a single probe ray to leaving a wall over its top, by running
 * routines on a simulated machine and reading its memory and call log. The fixture holds one
 * climber and answers the four probe casts from a table, so a test picks which sides of the wall
 * are found and where. The state test needs four hits, while the per-frame update turns misses
 * into blocked directions, keeps the distance and may end the climb or ask for the climb out. Ray
 * tests compare the arguments of the world query with worked numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/player_private_fields.h"
#include "tests/game/main/motion_fixture.h"
#include "tests/game/main/vector_stand_ins.h"
#include "tests/support/general_turn.h"

namespace {

// A climber facing +z with a private block and a collision body, the four
// probes answered from a table the test sets (probe i at index i).
struct climb_fixture : motion_fixture {
    static constexpr u32 private_at = 0x80182000, body_at = 0x80182800, wall_object = 0x80190000;
    player_private p{m.ctx, private_at};
    collision_body body{m.ctx, body_at};
    struct probe { bool hit = true; bool object = false; s16 point[3] = {0, 0, 0}; };
    probe probes[4];
    std::vector<u32> cast_order;

    climb_fixture() {
        o.set_private_block(private_at);
        o.set_collision_body(body_at);
        // The set, update and top routines take no climber argument, so the climber is made the
        // current object before a test calls them.
        current_object.set(m.ctx, o.at);
        // Probe rays and the game's miss bits: probe i misses with bit 7 + i,
        // which blocks the motion event bit 19 + i (up, down, left, right).
        for (u32 i = 0; i < 4; ++i) {
            wall_probe_miss_bits.set(m.ctx, i, 0x80u << i);
            const wall_probe_event e = table_entry<wall_probe_event>(m.ctx, wall_probe_event_map, i);
            e.set_miss_bit(7 + i);
            e.set_event_bit(19 + i);
        }
        table_entry<wall_probe_event>(m.ctx, wall_probe_event_map, 4).set_miss_bit(wall_probe_event_end);
        // Stands in for the ray. The first argument is the address of an 8-byte table entry, so
        // table + 24 gives index 3, and the third is the record to fill. A miss returns 0 and
        // leaves that record as it was.
        stub_at<wall_probe_cast>([this](guest_context& c) {
            const u32 i = (c.a0() - wall_probe_table.address) / 8;
            cast_order.push_back(i);
            const collision_result r(c, c.a2());
            const probe& pr = probes[i & 3];
            c.v0() = pr.hit ? 1 : 0;
            if (!pr.hit) return;
            for (u32 k = 0; k < 3; ++k) r.set_point(k, pr.point[k]);
            // A hit is on the map or on an object, not both. Each probe has its own object address
            // and part, so wall_object + 0x300 with part 4 can have come from probe 3 alone.
            r.set_polygon(pr.object ? no_polygon : 0x80170000);
            r.set_object(pr.object ? wall_object + 0x100 * i : 0);
            r.set_part((u8)(i + 1));
        });
        log.watch(vector_normalize_scaled::address, 0, normalize_long_stand_in);
        // Fixed angles replace the direction maths. The x angle is 0x11 just when the fourth
        // argument is nonzero, so finding 0x11 in the climber shows that the pitch was asked for.
        log.watch(angles_toward_point::address, 0, [](guest_context& c) {
            const short_vector a(c, c.a2());
            a.set_x(c.a3() != 0 ? 0x11 : 0);
            a.set_y(0x22);
        });
        log.watch_all({character_request_action::address, object_mount_update::address});
    }
    // A flat wall across the z axis `ahead` units in front of the climber at the origin.
    void flat_wall(s16 ahead) {
        // Points 0, 1 and 2 are not in one line, so they fix a plane, and the shared z makes its
        // normal run along z.
        const s16 pts[4][3] = {{-50, -100, ahead}, {50, -100, ahead}, {-50, 100, ahead}, {0, 0, ahead}};
        for (u32 i = 0; i < 4; ++i)
            for (u32 k = 0; k < 3; ++k) probes[i].point[k] = pts[i][k];
    }
};

TEST(wall_climb, set_and_clear_the_state_and_the_climbed_object) {
    climb_fixture f;
    // Leftover values go in first, so the zeros read back come from the call and not from fresh
    // memory.
    f.p.set_climbed_object(0x1234);
    f.p.set_climbed_prim(3);
    f.ch.set_momentum(99);
    f.ch.set_display_turn(5);
    call<wall_climb_set>(f.m.ctx, 1u);
    EXPECT_EQ(f.ch.state(), 0x4000000u);
    EXPECT_EQ(f.p.climbed_object(), 0u);
    EXPECT_EQ(f.p.climbed_prim(), 0);
    EXPECT_EQ(f.ch.momentum(), 0);
    EXPECT_EQ(f.ch.display_turn(), 0);
    f.mr.set_angle(0, 300);
    call<wall_climb_set>(f.m.ctx, 0u);
    EXPECT_EQ(f.ch.state(), 0u);
    EXPECT_EQ(f.mr.angle(0), 0);
    EXPECT_EQ(f.mr.commands(), 4u);
}

TEST(wall_climb, probe_ray_runs_from_the_start_depth_into_the_frame) {
    fresh_machine m;
    // There is no fixture here, so the stack pointer is set by hand: the last three of the query's
    // seven arguments travel on the guest stack.
    m.ctx.sp() = 0x801ff000;
    auto& query = stub_at<world_query>(1);
    wall_probe_start_depth.set(m.ctx, -20);
    hero_object.set(m.ctx, 0x80150000);
    const short_vector e(m.ctx, 0x80180000);
    e.set_x(10);
    e.set_y(-300);
    e.set_z(150);
    const gte_matrix frame(m.ctx, 0x80180100);  // a quarter turn about y, at (1000, 2000, -70000)
    frame.set_rc(0, 2, 4096);
    frame.set_rc(1, 1, 4096);
    frame.set_rc(2, 0, -4096);
    frame.set_t(0, 1000);
    frame.set_t(1, 2000);
    frame.set_t(2, -70000);
    EXPECT_EQ(call<wall_probe_cast>(m.ctx, e.at, frame.at, 0x80180200u), 1u);
    ASSERT_EQ(query.calls.size(), 1u);
    const stub_call& q = query.calls[0];
    const short_vector s(m.ctx, q.a[0]), t(m.ctx, q.a[1]);
    // The frame maps local (x, y, z) to (z, y, -x). The start (10, -300, -20) becomes (-20, -300,
    // -10) and the end (10, -300, 150) becomes (150, -300, -10), before the frame's position is
    // added.
    EXPECT_EQ(s.x(), 1000 - 20);
    EXPECT_EQ(s.y(), 2000 - 300);
    // Coordinates are cut to 16 bits, so -70010 wraps to -4474 and is not clamped.
    EXPECT_EQ(s.z(), (s16)(-70000 - 10));
    EXPECT_EQ(t.x(), 1000 + 150);
    EXPECT_EQ(t.z(), (s16)(-70000 - 10));
    EXPECT_EQ(q.a[2], 0x8000000u);
    EXPECT_EQ(q.a[3], 0u);
    EXPECT_EQ(q.stack[0], 1u);
    EXPECT_EQ(q.stack[1], 0x80150000u);
    EXPECT_EQ(q.stack[2], 0x80180200u);
}

TEST(wall_climb, test_probes_three_to_zero_and_stops_at_the_first_miss) {
    climb_fixture f;
    f.probes[3].object = true;
    f.probes[1].hit = false;
    EXPECT_EQ(call<wall_climb_test>(f.m.ctx, f.o.rotation_address(0)), 0u);
    EXPECT_EQ(f.cast_order, (std::vector<u32>{3, 2, 1}));
    EXPECT_EQ(f.p.climbed_object(), 0u);  // cleared by the miss though probe 3 set it

    f.probes[1].hit = true;
    f.cast_order.clear();
    EXPECT_EQ(call<wall_climb_test>(f.m.ctx, f.o.rotation_address(0)), 1u);
    EXPECT_EQ(f.cast_order, (std::vector<u32>{3, 2, 1, 0}));
    EXPECT_EQ(f.p.climbed_object(), climb_fixture::wall_object + 0x300);  // map hits keep it
    EXPECT_EQ(f.p.climbed_prim(), 4);
}

TEST(wall_climb, test_refuses_busy_poses_and_a_running_cooldown) {
    struct row { const char* name; void (*set)(climb_fixture&); };
    const row rows[] = {
        {"brake", [](climb_fixture& f) { f.o.set_flags_c(0x1000); }},
        {"dying", [](climb_fixture& f) { f.o.set_life_state(-2); }},
        {"state", [](climb_fixture& f) { f.ch.set_state(0x2000); }},
        {"event", [](climb_fixture& f) { f.ch.set_events(0x10000); }},
        {"scope", [](climb_fixture& f) { scope_state(f.m.ctx).set_mode(1); }},
        {"weapon ready", [](climb_fixture& f) { f.p.set_weapon_ready(1); }},
        {"crouching", [](climb_fixture& f) { f.ch.set_state(0x40000000); }},
        {"cooldown", [](climb_fixture& f) { f.p.set_climb_cooldown(1); }},
    };
    for (const row& r : rows) {
        climb_fixture f;
        // The cooldown row is the one that reaches this empty routine, once; the other refusals
        // return before it, so the count tells which check turned a row away.
        auto& stub = stub_at<math_stub_empty>();
        r.set(f);
        EXPECT_EQ(call<wall_climb_test>(f.m.ctx, f.o.rotation_address(0)), 0u) << r.name;
        EXPECT_TRUE(f.cast_order.empty()) << r.name;
        EXPECT_EQ(stub.calls.size(), std::string(r.name) == "cooldown" ? 1u : 0u) << r.name;
    }
    climb_fixture f;
    f.o.set_life_state(-1);  // held is not dying
    EXPECT_EQ(call<wall_climb_test>(f.m.ctx, f.o.rotation_address(0)), 1u);
}

TEST(wall_climb, update_keeps_the_climber_81_units_from_a_flat_wall) {
    struct row { s16 ahead; s32 moved; };
    // The distance aimed at is 81: a wall at 100 draws the climber 100 - 81 = 19 forward and one
    // at 60 pushes it 21 back. At 95 and 82 it stays put, so 14 too far is tolerated while 19 too
    // far is corrected.
    for (const row r : {row{100, 19}, row{95, 0}, row{82, 0}, row{60, -21}}) {
        climb_fixture f;
        f.flat_wall(r.ahead);
        call<wall_climb_update>(f.m.ctx, 0x80185000u);  // no push
        EXPECT_EQ(f.o.position_z(), r.moved) << r.ahead;
        EXPECT_EQ(f.body.correction(2), (s16)r.moved) << r.ahead;
        EXPECT_EQ(f.p.climb_cooldown(), 7);
        EXPECT_EQ(f.ch.climb_normal(2), 4096) << r.ahead;  // into the wall
        EXPECT_EQ(f.mr.angle(0), 0x11);
        EXPECT_EQ(f.mr.yaw(), 0x22);
        EXPECT_EQ(f.mr.commands(), 4u);
        EXPECT_EQ(f.ch.state(), 0u);
    }
}

TEST(wall_climb, a_step_toward_a_lost_side_is_undone_and_the_push_stays) {
    climb_fixture f;
    f.flat_wall(81);
    f.ch.set_state(0x4000000);
    f.probes[2].hit = false;                   // the left probe: miss bit 0x200 blocks 0x200000
    f.mr.set_previous_commands(0x200000);      // the last step went left
    // The position to return to is set first and the step is written over it; in the other order
    // there would be no step to undo.
    f.place(0, 0, 0);
    f.o.set_position_x(-12);                   // this frame's step
    f.o.set_position_y(3);
    const short_vector push(f.m.ctx, 0x80185000);
    push.set_x(0);
    push.set_y(5);
    push.set_z(0);
    f.log.watch(wall_climb_top_test::address, 1);
    call<wall_climb_update>(f.m.ctx, push.at);
    EXPECT_EQ(f.o.position_x(), 0);
    // The step's 3 is taken back and the push's 5 is kept, giving 5 rather than 8 or 0. The
    // correction of -3 counts the undone step alone.
    EXPECT_EQ(f.o.position_y(), 5);
    EXPECT_EQ(f.body.correction(0), 12);
    EXPECT_EQ(f.body.correction(1), -3);
    EXPECT_EQ(f.ch.refused(), 0x200u);
    EXPECT_EQ(f.mr.commands(), 0u);  // no alignment while stopped
    EXPECT_TRUE(f.log.to(wall_climb_top_test::address).empty());
    EXPECT_EQ(f.ch.state(), 0x4000000u);
}

TEST(wall_climb, losing_the_top_probes_at_the_top_asks_to_climb_out) {
    for (u32 top : {1u, 0u}) {
        climb_fixture f;
        f.flat_wall(81);
        f.ch.set_state(0x4000000);
        // Probe 1, the down side, still hits. The command 0x80000 is bit 19, the step up that the
        // miss of probe 0 blocks.
        f.probes[0].hit = f.probes[2].hit = f.probes[3].hit = false;  // 0x80 | 0x200 | 0x400
        f.mr.set_previous_commands(0x80000);
        f.p.set_climbed_object(0);
        f.log.watch(wall_climb_top_test::address, top);
        call<wall_climb_update>(f.m.ctx, 0x80185000u);
        const auto req = f.log.to(character_request_action::address);
        ASSERT_EQ(req.size(), top) << top;
        if (top) {
            EXPECT_EQ(req[0].a1, 39u);
        }
        EXPECT_TRUE(f.log.to(object_mount_update::address).empty());
        // Asking for the climb out leaves the climbing state set; wall_climb_exit_top is what
        // clears it.
        EXPECT_EQ(f.ch.state(), 0x4000000u);
    }
}

TEST(wall_climb, update_ends_the_climb) {
    // The probed column tells whether the climb ends before or after the rays. The last row still
    // expects four casts, because the update goes on after a miss where wall_climb_test stops.
    struct row { const char* name; void (*set)(climb_fixture&); bool probed; };
    const row rows[] = {
        {"down onto the ground", [](climb_fixture& f) { f.mr.set_previous_commands(0x100000); }, false},
        {"climbed object pushed",
         [](climb_fixture& f) {
             f.p.set_climbed_object(0x80190000);
             short_vector(f.m.ctx, 0x80185000).set_y(1);
         },
         false},
        {"all probes lost",
         [](climb_fixture& f) {
             for (auto& p : f.probes) p.hit = false;
         },
         true},
    };
    for (const row& r : rows) {
        climb_fixture f;
        f.flat_wall(81);
        f.ch.set_state(0x4000000);
        r.set(f);
        call<wall_climb_update>(f.m.ctx, 0x80185000u);
        EXPECT_EQ(f.ch.state(), 0u) << r.name;
        EXPECT_EQ(f.cast_order.size(), r.probed ? 4u : 0u) << r.name;
    }
    climb_fixture f;  // airborne: climbing down does not end it
    f.flat_wall(81);
    f.ch.set_state(0x4000000);
    // The command is the same as in the first row, bit 20 for down; this flag is what keeps the
    // climb going.
    f.o.set_flags_c(0x800);
    f.mr.set_previous_commands(0x100000);
    call<wall_climb_update>(f.m.ctx, 0x80185000u);
    EXPECT_EQ(f.ch.state(), 0x4000000u);
}

TEST(wall_climb, a_pushed_climbed_object_is_carried_when_stopped) {
    climb_fixture f;
    f.flat_wall(81);
    // The up probe stores the object while the missed right probe blocks the 0x400000 step. Unlike
    // in wall_climb_test, the miss does not clear the object, and object_mount_update is called
    // once for the stopped climber.
    f.probes[0].object = true;
    f.probes[3].hit = false;
    f.mr.set_previous_commands(0x400000);
    call<wall_climb_update>(f.m.ctx, 0x80185000u);
    EXPECT_EQ(f.p.climbed_object(), climb_fixture::wall_object);
    EXPECT_EQ(f.log.to(object_mount_update::address).size(), 1u);
}

TEST(wall_climb, top_test_looks_for_a_floor_ahead_at_the_top_out_height) {
    // Up is negative y. The search point is 560 + 40 = 600 above the climber, and a floor counts
    // when it lies less than 40 from the top at -560: -599 and -521 pass, while -600 just fails.
    for (s16 floor_y : {-560, -599, -600, -521}) {
        climb_fixture f;
        f.place(0, 0, 0);
        wall_top_height.set(f.m.ctx, 560);
        ground_record(f.m.ctx, 0x80186000).set_point_y(floor_y);
        f.log.watch(floor_under_point_find::address, 0x80186000);
        const u32 r = call<wall_climb_top_test>(f.m.ctx);
        const long_vector p(f.m.ctx, f.log.to(floor_under_point_find::address)[0].a1);
        EXPECT_EQ(p.x(), 0);
        EXPECT_EQ(p.y(), -600);
        EXPECT_EQ(p.z(), 111);
        EXPECT_EQ(r, floor_y > -600 && floor_y < -520 ? 1u : 0u) << floor_y;
    }
}

// A climber turned about two axes looks 111 ahead along the x and z of its
// facing, the third column of its rotation.
TEST(wall_climb, top_test_looks_ahead_along_the_third_column_of_a_turned_climber) {
    climb_fixture f;
    f.place(300, 0, -200);
    const general_turn turn = turned(0x2aa, -0xe3);
    turn.store(f.o.placement(), &gte_matrix::set_m);
    wall_top_height.set(f.m.ctx, 560);
    ground_record(f.m.ctx, 0x80186000).set_point_y(-560);
    f.log.watch(floor_under_point_find::address, 0x80186000);
    EXPECT_EQ(call<wall_climb_top_test>(f.m.ctx), 1u);
    const long_vector p(f.m.ctx, f.log.to(floor_under_point_find::address)[0].a1);
    // A matrix value of 4096 stands for 1, so each product is shifted right by 12, rounding down,
    // before the position is added. The height takes no part in the turn.
    EXPECT_EQ(p.x(), 300 + ((turn.rc(0, 2) * 111) >> 12));
    EXPECT_EQ(p.y(), -600);
    EXPECT_EQ(p.z(), -200 + ((turn.rc(2, 2) * 111) >> 12));
}

TEST(wall_climb, exit_and_enter_over_the_top_move_by_the_climb_offset) {
    climb_fixture f;
    f.place(100, 0, 200);
    f.ch.set_state(0x4000000);
    climb_offset(f.m.ctx).set_x(0);
    climb_offset(f.m.ctx).set_y(-600);
    climb_offset(f.m.ctx).set_z(150);
    f.p.set_rest_look_point(0, 1);
    f.p.set_rest_look_point(1, -2);
    f.p.set_rest_look_point(2, 3);
    f.p.set_look_scale(4096);
    // The floor height is written during the search, so finding -590 in the position shows that
    // the ground is read afterwards.
    f.log.watch(floor_under_point_find::address, 0, [&f](guest_context&) { f.g.set_point_y(-590); });
    call<wall_climb_exit_top>(f.m.ctx);
    EXPECT_EQ(f.o.position_x(), 100);
    EXPECT_EQ(f.o.position_y(), -590);
    EXPECT_EQ(f.o.position_z(), 350);
    EXPECT_EQ(f.log.to(floor_under_point_find::address)[0].a0, f.o.at);
    EXPECT_EQ(f.ch.look_target(1), -2);
    EXPECT_EQ(f.ch.look_target(2), 3);
    EXPECT_EQ(f.p.look_scale(), 0);
    EXPECT_EQ(f.ch.state(), 0u);

    // Entering takes the offset away again without settling on the floor: y is -590 + 600 = 10 and
    // z is 350 - 150 = 200.
    call<wall_climb_enter_top>(f.m.ctx);
    EXPECT_EQ(f.o.position_y(), 10);
    EXPECT_EQ(f.o.position_z(), 200);
    EXPECT_EQ(f.ch.state(), 0x4000000u);
}

TEST(wall_climb, edge_climb_down_faces_the_wall_below_the_edge) {
    for (u32 wall : {1u, 0u}) {
        climb_fixture f;
        f.place(0, 0, 0);  // where the character stood
        f.log.watch(vector_normalize_short::address, 0, [](guest_context& c) {
            const short_vector in(c, c.a0()), out(c, c.a1());
            out.set_x(0);
            out.set_y(0);
            out.set_z(in.z() < 0 ? -4096 : 4096);
        });
        // The result record is the seventh argument, at sp + 24: 16 bytes for the four register
        // arguments, then two stack arguments of 4 bytes each.
        f.log.watch(world_query::address, wall, [](guest_context& c) {
            collision_result(c, guest_read32(c, c.sp() + 24)).set_normal(2, -4096);
        });
        climb_offset(f.m.ctx).set_z(100);
        const long_vector target(f.m.ctx, 0x80185100);
        target.set_z(200);  // walking off toward +z
        const u32 r = call<edge_climb_down_test>(f.m.ctx, target.at, f.o.at);
        const auto q = f.log.to(world_query::address);
        ASSERT_EQ(q.size(), 1u);
        const short_vector s(f.m.ctx, q[0].a0), e(f.m.ctx, q[0].a1);
        // The ray starts 64 below the target and 64 past it, at z 264, and runs back to 64 behind
        // the place where the character stood, so it meets the face under the edge.
        EXPECT_EQ(s.y(), 64);
        EXPECT_EQ(s.z(), 200 + 64);
        EXPECT_EQ(e.z(), -64);
        EXPECT_EQ(q[0].a2, 0x8000000u);
        if (!wall) {
            EXPECT_EQ(r, 0u);
            EXPECT_TRUE(f.cast_order.empty());
            continue;
        }
        EXPECT_EQ(r, 1u);
        // The stored direction is the wall's normal of -4096 turned round, so it points into the
        // wall.
        EXPECT_EQ(f.ch.climb_normal(2), 4096);
        EXPECT_EQ(f.cast_order.size(), 4u);
    }
}

}  // namespace
