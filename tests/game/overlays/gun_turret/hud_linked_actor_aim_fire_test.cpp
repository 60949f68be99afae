// The gunner's target test, tracking and sweep; the fire decision, the
// firing step and the tracer; the barrel mesh conversion.
#include "tests/support/general_turn.h"
#include "tests/game/overlays/gun_turret/gun_turret_fixture.h"

using namespace gun_turret_test;

namespace {

// A target whose delayed position lies (dx, dy - 340, dz) from the turret.
void target_at_offset(turret_machine& h, s32 dx, s32 dy, s32 dz) {
    actor_record(h.ctx, actor_at).set_target(target_at);
    const short_vector past(h.ctx, past_at);
    // The position is held in 16 bits, so 1000 + dx and 2000 + dz must not exceed 32767. The
    // largest offset used here, 5800, gives 6800.
    past.set_x((s16)(1000 + dx)), past.set_y((s16)(dy - 340)), past.set_z((s16)(2000 + dz));
}

// Acquiring sets the range bits and the wanted angles from the target, tracking steps the real
// angles towards the wanted ones, and the sweep swings the yaw by itself. All three take the same
// address 52 bytes into the private block. The tests run each step alone, so one step's output is
// written by hand as the next one's input.
void acquire(turret_machine& h) {
    call<hud_linked_actor_acquire_tovak1>(h.ctx, h.block(), block_at + 52);
}
void track(turret_machine& h) { call<hud_linked_actor_track_tovak1>(h.ctx, h.block(), block_at + 52); }
void sweep(turret_machine& h) { call<hud_linked_actor_sweep_tovak1>(h.ctx, h.block(), block_at + 52); }

}  // namespace

TEST(hud_linked_actor_aim, range_bands) {
    struct range_case {
        s32 dx, dz;  // q = dx^2 + dz^2
        u32 flags_before, flags_after;
    };
    // Bit 0x8 means within 5600 and 0x4 within 5800, both limits included. The distance is
    // compared as a square, so a dz of 1 is enough to pass a limit. Losing 0x8 while 0x4 holds
    // raises 0x10, but the last row leaves both ranges at once and raises nothing.
    const range_case cases[] = {
        {5600, 0, 0x0, 0xc},                   // q = 31360000: within 5600
        {5600, 1, 0x0, 0x4},                   // 31360001: within 5800 only
        {5600, 1, 0x8, 0x14},                  // drifting out of 5600 disengages once
        {5800, 0, 0x0, 0x4},                   // 33640000 keeps 0x4
        {5800, 1, 0xc, 0x0},                   // 33640001 clears both
    };
    for (const range_case& c : cases) {
        turret_machine h;
        h.created();
        h.block().set_flags(c.flags_before);
        // The mark is cleared first, so that 120 afterwards can only come from this call.
        h.block().set_disengage_mark(0);
        target_at_offset(h, c.dx, 0, c.dz);
        acquire(h);
        EXPECT_EQ(h.flags(), c.flags_after) << c.dx << "," << c.dz << " from " << c.flags_before;
        EXPECT_EQ(h.block().disengage_mark(), (c.flags_after & 0x10) ? 120 : 0);
    }
    // Three lookups of the delayed position, 64 frames back, and the raised aim.
    turret_machine h;
    h.created();
    target_at_offset(h, 10, 0, 20);
    acquire(h);
    const auto past = h.rec.to(object_past_position::address);
    ASSERT_EQ(past.size(), 3u);
    EXPECT_EQ(past[0].a0, target_at);
    EXPECT_EQ(past[0].a1, 64u);
    const auto angles = h.rec.to(angles_toward_point::address);
    ASSERT_EQ(angles.size(), 1u);
    EXPECT_EQ(long_vector(h.ctx, angles[0].a1).y(), 0);  // dy - 340 + 340
    // The vector handed on is relative to the turret: the delayed z of 2020 less the turret's 2000
    // leaves 20.
    EXPECT_EQ(long_vector(h.ctx, angles[0].a1).z(), 20);
}

TEST(hud_linked_actor_aim, no_target_clears_the_range_bits) {
    turret_machine h;
    h.created();
    // 0x2f holds both range bits, 0x4 and 0x8, among others. Without a target just these two go,
    // which leaves 0x23, and the last wanted yaw stays.
    h.block().set_flags(0x2f);
    h.block().set_target_yaw(55);
    acquire(h);
    EXPECT_EQ(h.flags(), 0x23u);
    EXPECT_EQ(h.block().target_yaw(), 55);
}

TEST(hud_linked_actor_aim, relative_angles_wrap_into_a_half_turn) {
    turret_machine h;
    h.created();
    // Wanted angles are measured from the base angles, and 4096 units make a full turn. The yaw is
    // 1000 - (-2000) = 3000, more than half a turn, so it becomes -1096. The pitch is -2000 - 100
    // = -2100 and becomes 1996.
    h.block().set_base_yaw(-2000), h.block().set_base_pitch(100);
    h.yaw = 1000, h.pitch = -2000;
    target_at_offset(h, 10, 0, 10);
    acquire(h);
    EXPECT_EQ(h.block().target_yaw(), 3000 - 4096);
    EXPECT_EQ(h.block().target_pitch(), -2100 + 4096);
}

TEST(hud_linked_actor_aim, tracking_steps_by_the_size_of_the_error) {
    struct step_case {
        s16 error;
        s16 step;
    };
    // The step depends on the size of the error: up to 4 gives 1, up to 8 gives 4, up to 16 gives
    // 8, and more gives 16, with the sign of the error. An error of 0 still steps by 1, so an
    // angle that has arrived moves off by one and comes back on the next call.
    const step_case cases[] = {{0, 1},  {4, 1},  {5, 4},  {8, 4},  {9, 8},  {16, 8},  {17, 16},
                               {-4, -1}, {-5, -4}, {-16, -8}, {-17, -16}, {-1, -1}};
    for (const step_case& c : cases) {
        turret_machine h;
        h.created();
        h.block().set_flags(0);
        // Pitch starts at 10 and yaw at 0, so a step worked out from the wanted angle instead of
        // the difference would show in the pitch.
        h.block().set_yaw(0), h.block().set_pitch(10);
        h.block().set_target_yaw(c.error), h.block().set_target_pitch((s16)(10 + c.error));
        track(h);
        EXPECT_EQ(h.block().yaw(), c.step) << c.error;
        EXPECT_EQ(h.block().pitch(), 10 + c.step) << c.error;
        EXPECT_EQ(h.flags(), 0x1u) << c.error;
    }
}

TEST(hud_linked_actor_aim, tracking_limits_clamp_and_hold_still) {
    turret_machine h;
    h.created();  // yaw -341..113, pitch -455..227
    h.block().set_flags(0);
    h.block().set_yaw(0), h.block().set_pitch(0);
    // 114 is one past the upper yaw limit. That target is given up: the yaw stays, bits 0x10 and
    // 0x2 are raised and the mark is set to 120.
    h.block().set_target_yaw(114);
    track(h);
    EXPECT_EQ(h.flags(), 0x12u);
    EXPECT_EQ(h.block().yaw(), 0);
    EXPECT_EQ(h.block().disengage_mark(), 120);

    h.block().set_flags(0);
    // Pitch is treated differently from yaw: a wanted pitch beyond its limit is pulled back to the
    // limit and tracking goes on. The error is then 227, so the pitch takes the largest step, 16.
    h.block().set_target_yaw(113), h.block().set_target_pitch(500);
    track(h);
    EXPECT_EQ(h.block().target_pitch(), 227);  // written back clamped
    EXPECT_EQ(h.block().pitch(), 16);
    EXPECT_EQ(h.flags(), 0x0u);  // errors 113 and 227: not on target

    // Held still: the angles stay, the on-target bit still follows the errors.
    h.object().set_flags_a(0x10);
    h.block().set_yaw(100), h.block().set_pitch(200);
    // The wanted pitch of -460 is clamped to -455 even while the turret is held, so the clamp
    // comes whether or not the angles may move.
    h.block().set_target_yaw(-20), h.block().set_target_pitch(-455 - 5);
    track(h);
    EXPECT_EQ(h.block().yaw(), 100);
    EXPECT_EQ(h.block().pitch(), 200);
    EXPECT_EQ(h.block().target_pitch(), -455);
    EXPECT_EQ(h.flags(), 0x0u);
    // Both errors are now -100, which still counts as on target, while the 113 and 227 above did
    // not.
    h.block().set_target_yaw(0), h.block().set_target_pitch(100);
    track(h);
    EXPECT_EQ(h.flags(), 0x1u);
}

TEST(hud_linked_actor_aim, sweep_runs_between_the_half_limits) {
    turret_machine h;
    h.created();
    h.block().set_flags(0);
    // The middle of -341 and 113 is -114, which as a 12-bit angle is 4096 - 114 = 3982. Read as a
    // plain number it lies far above the upper half limit of 56.
    ASSERT_EQ(h.block().yaw(), 3982);
    sweep(h);  // the set-up's 12-bit middle is pulled to the half limit at once
    EXPECT_EQ(h.block().yaw(), 56);
    // Bit 0x400 is the direction: set, the yaw falls by 16 a call; clear, it rises.
    EXPECT_EQ(h.flags(), 0x400u);
    sweep(h);
    EXPECT_EQ(h.block().yaw(), 40);
    // -160 - 16 = -176 passes the lower half limit, so the yaw stops at -171 and the direction bit
    // is cleared. The shift rounds -170.5 down.
    h.block().set_yaw(-160);
    sweep(h);
    EXPECT_EQ(h.block().yaw(), -171);  // -341 >> 1
    EXPECT_EQ(h.flags(), 0x0u);
    // Flag 0x10 on the object holds the sweep still, as it does the tracking.
    h.object().set_flags_a(0x10);
    sweep(h);
    EXPECT_EQ(h.block().yaw(), -171);
}

TEST(hud_linked_actor_fire, fire_decision) {
    struct decide_case {
        const char* name;
        u32 flags;
        s16 heat;
        u16 event;
        u32 owner;
        u32 answer, request, owner_after;
    };
    // With 0x80 the player fires: the action must have event 0x2 and be free or already owned by
    // 17, which then owns it. A heat of 50 answers 1 before the action is claimed, so the latch
    // stays 0. With 0x20 the gunner fires without the action, but needs both on target (0x1) and
    // the near range (0x8), so 0x25 asks for nothing.
    const decide_case cases[] = {
        {"player presses", 0x80, 0, 0x2, 0, 0, 1, 17},
        {"player again", 0x80, 10, 0x2, 17, 0, 1, 17},
        {"other owner", 0x80, 10, 0x2, 4, 0, 0, 4},
        {"not pressed", 0x80, 10, 0x1, 0, 0, 0, 0},
        {"full heat", 0x80, 50, 0x2, 0, 1, 0, 0},
        {"gunner ready", 0x29, 0, 0, 0, 0, 1, 0},
        {"gunner far", 0x25, 0, 0, 0, 0, 0, 0},
    };
    for (const decide_case& c : cases) {
        turret_machine h;
        h.created();
        h.block().set_flags(c.flags);
        h.block().set_heat(c.heat);
        input_action(h.ctx, fire_action).set_state(c.event);
        input_action(h.ctx, fire_action).set_latch(c.owner);
        EXPECT_EQ(call<hud_linked_actor_fire_check_tovak1>(h.ctx), c.answer) << c.name;
        EXPECT_EQ(h.block().fire_request(), c.request) << c.name;
        EXPECT_EQ(input_action(h.ctx, fire_action).latch(), c.owner_after) << c.name;
        // Nothing in the table has bit 0x40, so the object's flag must stay clear. The case after
        // the loop sets that bit and expects the flag.
        EXPECT_EQ(h.object().flags_e(), 0u) << c.name;
    }
    turret_machine h;
    h.created();
    h.block().set_flags(0x40);
    call<hud_linked_actor_fire_check_tovak1>(h.ctx);
    EXPECT_EQ(h.object().flags_e(), 0x4000000u);
}

TEST(hud_linked_actor_fire, spin_turn_and_heat) {
    struct fire_case {
        s16 spin, turn, heat;
        s16 spin_after, heat_after;
        bool shot;
    };
    // Spin gains 11 a call and stops at 585, so 580 and 574 both end there. A shot needs the
    // barrel to have rolled at least 585 since the last one, so 584 does not fire. The last row
    // fires at a spin of 0, which shows that only the roll counts. Heat gains 1 a shot and stops
    // at 50.
    const fire_case cases[] = {
        {580, 585, 49, 585, 50, true}, {574, 584, 10, 585, 10, false}, {0, 585, 50, 11, 50, true},
    };
    for (const fire_case& c : cases) {
        turret_machine h;
        h.created();
        h.block().set_spin(c.spin), h.block().set_heat(c.heat);
        // The turn is the roll less the reference, so with the roll at 700 a turn of 585 needs a
        // reference of 115.
        h.block().set_roll(700), h.block().set_shot_reference((s16)(700 - c.turn));
        h.block().set_fire_request(1);
        call<hud_linked_actor_fire_tovak1>(h.ctx, h.block());
        EXPECT_EQ(h.block().spin(), c.spin_after) << c.turn;
        EXPECT_EQ(h.block().heat(), c.heat_after) << c.turn;
        EXPECT_EQ(h.block().fire_request(), 0u);
        // The world ray is cast only for a shot, so counting it tells whether one was fired. The
        // request is used up in either case.
        EXPECT_EQ(h.rec.to(world_query::address).size(), c.shot ? 1u : 0u) << c.turn;
        EXPECT_EQ(h.block().shot_reference(), c.shot ? 700 : 700 - c.turn) << c.turn;
    }
}

TEST(hud_linked_actor_fire, a_turned_barrel_shoots_and_sends_the_tracer_along_its_third_column) {
    // The muzzle bone (also the tracer's) turned about all three axes, the
    // muzzle point at its origin (100, 200, 300).
    turret_machine h;
    h.created();
    const auto turn = turned_degrees(30, 20, 25);
    const gte_matrix m = bone(h.ctx, 3).world();
    // The bone is turned after the set-up and the shot reads it afterwards, so the ray and the
    // tracer both have to use this matrix.
    for (u32 k = 0; k < 9; ++k) m.set_m(k, turn[k]);
    const short_vector mp(h.ctx, points_at + muzzle_point);
    mp.set_x(0), mp.set_y(0), mp.set_z(0);
    // The seed is placed just before the shot, because its second draw from here on sets the
    // speed; an extra of 0 makes that 320.
    game_random_seed.set(h.ctx, seed_for_speed(0));
    h.block().set_roll(585), h.block().set_shot_reference(0);
    call<hud_linked_actor_fire_tovak1>(h.ctx, h.block());
    const auto q = h.rec.to(world_query::address);
    ASSERT_EQ(q.size(), 1u);
    const short_vector start(h.ctx, q[0].a0), end(h.ctx, q[0].a1);
    const turret_tracer a(h.ctx, tracer_record);
    const s16 origin[3] = {100, 200, 300};
    for (u32 i = 0; i < 3; ++i) {
        // Elements 2, 5 and 8 form the third column, the barrel's own z axis in world space.
        // Taking the third row instead would pass with an unturned bone but not with this one.
        const s32 axis = turn[3 * i + 2];
        EXPECT_EQ(start.v(i), origin[i]) << i;
        // 375 / 256 equals 6000 / 4096, so an axis part of 4096 gives the full 6000 units. The
        // shifts round negative parts down, which the expected values must do as well.
        EXPECT_EQ(end.v(i), (s16)(origin[i] + ((axis * 375) >> 8))) << i;  // 6000 along the barrel
        EXPECT_EQ(a.velocity(i), (s16)((320 * axis) >> 12)) << i;         // at speed 320
    }
}

TEST(hud_linked_actor_fire, shot_launches_a_tracer_and_alternates_its_sounds) {
    turret_machine h;
    h.created();
    h.world_hit = true;
    h.hit_ahead = 640;
    game_random_seed.set(h.ctx, seed_for_speed(0));
    const u32 seed = game_random_seed(h.ctx);
    // A roll of 585 over a reference of 0 is exactly the turn that a shot needs.
    h.block().set_roll(585), h.block().set_shot_reference(0);
    call<hud_linked_actor_fire_tovak1>(h.ctx, h.block());
    // Two draws a shot.
    EXPECT_EQ(game_random_seed(h.ctx), (seed * 0x41c64e6du + 12345u) * 0x41c64e6du + 12345u);
    const auto q = h.rec.to(world_query::address);
    ASSERT_EQ(q.size(), 1u);
    const short_vector w(h.ctx, q[0].a0);
    EXPECT_EQ(w.x(), 101);  // bone 3 at (100, 200, 300) plus the muzzle point (1, 2, 3)
    EXPECT_EQ(w.z(), 303);
    EXPECT_EQ(short_vector(h.ctx, q[0].a1).z(), 303 + 640);  // the ray's end becomes the hit point
    EXPECT_EQ(q[0].a3, 0x4000400u);
    const mesh_instance t(h.ctx, tracer_at);
    // The flight time is the distance to the hit over the speed, so the tracer arrives at the hit
    // point when the count runs out.
    EXPECT_EQ(t.countdown(), 2);  // 640 at speed 320
    EXPECT_EQ(t.duration(), 2);
    const turret_tracer a(h.ctx, tracer_record);
    EXPECT_EQ(a.world_hit(), 1);
    EXPECT_EQ(a.hit_point(2), 303 + 640);
    EXPECT_EQ(a.velocity(2), 320);
    EXPECT_EQ(a.velocity(0), 0);
    EXPECT_EQ(a.shooter(), turret_at);
    EXPECT_EQ(gte_matrix(h.ctx, tracer_place_at).t(2), 303);
    // The tracer takes over the muzzle bone's rotation, here the identity, while its local matrix
    // starts at 0 and grows in flight.
    EXPECT_EQ(gte_matrix(h.ctx, tracer_place_at).m(8), 4096);
    EXPECT_EQ(gte_matrix(h.ctx, tracer_local).m(0), 0);
    // Slot A first: the stored -1 is stopped as it stands.
    auto stops = h.rec.to(sound_stop::address);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].a0, 0xffffffffu);
    EXPECT_EQ(h.block().shot_sound_a(), shot_handle);
    // The slot reads 0 after a shot through A and 1 after one through B, so it names the slot just
    // used.
    EXPECT_EQ(h.block().next_shot_slot(), 0u);
    // The first shot moved the reference to 585, so the roll has to reach 1170 for the next.
    h.block().set_roll(1170);
    call<hud_linked_actor_fire_tovak1>(h.ctx, h.block());
    EXPECT_EQ(h.block().shot_sound_b(), shot_handle);
    EXPECT_EQ(h.block().next_shot_slot(), 1u);
    EXPECT_EQ(h.rec.to(sound_play::address)[1].a0, 119u);
}

TEST(hud_linked_actor_fire, missing_tracer_still_draws_twice_and_plays) {
    turret_machine h;
    h.created();
    h.rec.watch(mesh_instance_from_asset::address, 0);
    const u32 seed = game_random_seed(h.ctx);
    h.block().set_roll(585), h.block().set_shot_reference(0);
    call<hud_linked_actor_fire_tovak1>(h.ctx, h.block());
    // The draws do not depend on the mesh. Skipping them here would shift every later random
    // number in the game.
    EXPECT_EQ(game_random_seed(h.ctx), (seed * 0x41c64e6du + 12345u) * 0x41c64e6du + 12345u);
    EXPECT_TRUE(h.rec.to(mesh_instance_attach::address).empty());
    EXPECT_EQ(h.rec.to(sound_play::address).size(), 1u);
    const auto q = h.rec.to(world_query::address);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(short_vector(h.ctx, q[0].a1).z(), 303 + 6000);  // a miss keeps the 6000-unit end
}

TEST(hud_linked_actor_fire, tracer_flight_ends_in_a_puff_or_a_hit) {
    for (bool object_first : {false, true}) {
        turret_machine h;
        h.created();
        h.world_hit = true;
        game_random_seed.set(h.ctx, seed_for_speed(0));
        h.block().set_flags(object_first ? 0x20u : 0x80u);
        h.block().set_roll(585), h.block().set_shot_reference(0);
        call<hud_linked_actor_fire_tovak1>(h.ctx, h.block());
        // Drops the calls of the shot itself, so that the counts below belong to the flight alone.
        h.rec.calls.clear();
        // Set only after the shot, so the object is met by the tracer in flight. Its ray finds it
        // in the first update, with one frame still to go.
        h.object_hit = object_first ? struck_at : 0;
        const mesh_instance t(h.ctx, tracer_at);
        for (int frame = 0; frame < 2 && t.countdown() > 0; ++frame) {
            t.set_countdown(t.countdown() - 1);  // the mesh pass counts down before the update
            call<hud_linked_actor_tracer_update_tovak1>(h.ctx, t);
            // One update is enough here, since the hit sets the countdown to 0 and ends the flight
            // early.
            if (object_first) break;
        }
        const auto puffs = h.rec.to(particle_group_create::address);
        const auto hits = h.rec.to(object_post_hit::address);
        if (object_first) {
            EXPECT_TRUE(puffs.empty());
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits[0].a0, turret_at);
            EXPECT_EQ(hits[0].a1, struck_at);
            const damage_message m = hit_damage_message(h.ctx);
            EXPECT_EQ(m.damage(), 0x5014);
            EXPECT_EQ(m.info(), 1);
            EXPECT_EQ(m.impact_xy(), 11u | 22u << 16);
            EXPECT_EQ(m.impact_z(), 33);
            EXPECT_EQ(t.countdown(), 0);
        } else {
            EXPECT_TRUE(hits.empty());
            ASSERT_EQ(puffs.size(), 1u);  // in the frame the time reaches 0
            EXPECT_EQ(puffs[0].a0, 0x800d8f44u);
            EXPECT_EQ(puffs[0].a2, tracer_record + 8);
            // Two steps of 320 bring the tracer from 303 to 943, the point the world ray found.
            EXPECT_EQ(gte_matrix(h.ctx, tracer_place_at).t(2), 303 + 640);
            EXPECT_EQ(gte_matrix(h.ctx, tracer_local).m(0), 1364);
            const auto rays = h.rec.to(ray_cast_objects::address);
            // Objects are looked for anew in each frame, as they may have moved into the path
            // since the shot; the world was checked once at launch.
            ASSERT_EQ(rays.size(), 2u);
            EXPECT_EQ(rays[0].a2, 0x148u);
        }
    }
}

TEST(hud_linked_actor_fire, tracer_waits_while_hits_are_off) {
    turret_machine h;
    h.created();
    const mesh_instance t(h.ctx, tracer_at);
    // The start values are chosen so that any movement or growth would show: 5 would become 105
    // and 4000 would rise.
    gte_matrix(h.ctx, tracer_place_at).set_t(0, 5);
    turret_tracer(h.ctx, tracer_record).set_velocity(0, 100);
    gte_matrix(h.ctx, tracer_local).set_m(0, 4000);
    game_flow(h.ctx).set_world_mode(1);
    call<hud_linked_actor_tracer_update_tovak1>(h.ctx, t);
    EXPECT_EQ(gte_matrix(h.ctx, tracer_place_at).t(0), 5);
    EXPECT_TRUE(h.rec.calls.empty());
    game_flow(h.ctx).set_world_mode(0);
    turret_tracer(h.ctx, tracer_record).set_world_hit(0);
    // With a count above 0 and no world hit the update only moves the tracer. The growth of the
    // local matrix stops at 4095.
    t.set_countdown(3);
    call<hud_linked_actor_tracer_update_tovak1>(h.ctx, t);
    EXPECT_EQ(gte_matrix(h.ctx, tracer_place_at).t(0), 105);
    EXPECT_EQ(gte_matrix(h.ctx, tracer_local).m(0), 4095);
}

TEST(hud_linked_actor_barrel, conversion_adds_model_points_and_builds_faces) {
    turret_machine h;
    const u32 v_at = image(hud_linked_actor_in_tovak1.barrel_vertices);
    // There are 24 outer vertices and a centre at index 24. Each x starts at its own index, which
    // shows that points are added to the vertices and do not replace them.
    for (u32 k = 0; k < 25; ++k) {
        const short_vector v(h.ctx, v_at + 8 * k);
        v.set_x((s16)k), v.set_y(0), v.set_z(32000), v.set_spare(0);
    }
    for (u32 j = 0; j < 24; ++j) {
        const short_vector p(h.ctx, points_at + 4804 + 8 * j);
        // The y of each point is its index, so the y of a converted vertex tells directly which
        // point it took.
        p.set_x((s16)(1000 * j)), p.set_y((s16)j), p.set_z(1000);
    }
    // Vertex 0 takes point 17, vertex 3 point 19: x 17000 and 19003 -> centre + 18001.
    u32 t_regs[3] = {0, 0, 0};
    // Replaces the recorder's watch, since the centre offsets travel in guest registers 11 to 13,
    // which the recorded arguments do not cover.
    stub_at(mesh_faces_build_centred::address, [&t_regs](guest_context& c) {
        t_regs[0] = c.r[11], t_regs[1] = c.r[12], t_regs[2] = c.r[13];
    });
    call<hud_linked_actor_barrel_mesh_convert_tovak1>(h.ctx, 0u);
    // Vertex k takes point m[k], and each of the 24 points is used once. Vertex 3, for example,
    // gets 3 + 1000 * 19 = 19003 as its x.
    const u8 m[24] = {17, 15, 14, 19, 21, 23, 16, 12, 13, 18, 20, 22, 5, 3, 2, 7, 9, 11, 4, 0, 1, 6, 8, 10};
    for (u32 k = 0; k < 24; ++k) {
        const short_vector v(h.ctx, v_at + 8 * k);
        EXPECT_EQ(v.x(), (s16)(k + 1000 * m[k])) << k;
        EXPECT_EQ(v.y(), m[k]) << k;
        EXPECT_EQ(v.z(), (s16)33000) << k;  // wraps as 16 bits
    }
    const short_vector centre(h.ctx, v_at + 8 * 24);
    // The centre moves by half the sum of the converted vertices 0 and 3: (17000 + 19003) >> 1 =
    // 18001, added to its own 24.
    EXPECT_EQ(centre.x(), 24 + 18001);
    EXPECT_EQ(centre.y(), (17 + 19) >> 1);
    EXPECT_EQ((s32)t_regs[0], 18001);
    EXPECT_EQ((s32)t_regs[1], 18);
    // Both z values have already wrapped from 33000 to -32536 when they are averaged. Averaging
    // before the wrap would give 33000.
    EXPECT_EQ((s32)t_regs[2], (-32536 + -32536) >> 1);
    const auto faces = h.rec.to(mesh_faces_build::address);
    ASSERT_EQ(faces.size(), 2u);
    const u32 f = image(hud_linked_actor_in_tovak1.barrel_faces);
    EXPECT_EQ(faces[0].a0, f + 192);
    EXPECT_EQ(faces[0].a2, 0u);
    EXPECT_EQ(faces[0].a3, 6u);
    EXPECT_EQ(faces[1].a0, f + 384);
    EXPECT_EQ(faces[1].a2, 12u);
    EXPECT_EQ(faces[1].a3, 18u);
}

TEST(hud_linked_actor_barrel, centre_rounds_toward_minus_infinity) {
    struct centre_case {
        s16 v0, v3;
        s16 grows;
    };
    // The sums are 1 and -1. Shifted right they give 0 and -1, whereas a division would give 0 for
    // both.
    for (const centre_case c : {centre_case{101, -100, 0}, {100, -101, -1}}) {
        turret_machine h;
        const u32 v_at = image(hud_linked_actor_in_tovak1.barrel_vertices);
        // All vertices and points are zeroed, so the centre's final x is the offset itself.
        for (u32 k = 0; k < 25; ++k) short_vector(h.ctx, v_at + 8 * k).set_xy_word(0), short_vector(h.ctx, v_at + 8 * k).set_z(0);
        for (u32 j = 0; j < 24; ++j) short_vector(h.ctx, points_at + 4804 + 8 * j).set_xy_word(0), short_vector(h.ctx, points_at + 4804 + 8 * j).set_z(0);
        short_vector(h.ctx, points_at + 4804 + 8 * 17).set_x(c.v0);  // vertex 0
        short_vector(h.ctx, points_at + 4804 + 8 * 19).set_x(c.v3);  // vertex 3
        call<hud_linked_actor_barrel_mesh_convert_tovak1>(h.ctx, 0u);
        EXPECT_EQ(short_vector(h.ctx, v_at + 8 * 24).x(), c.grows) << c.v0 << "," << c.v3;
    }
}

// The yaw limits on both sides, at the limit and one past it (the set-up's
// limits are -341 and 113): only a target beyond a limit disengages.
TEST(hud_linked_actor_aim, yaw_limits_hold_at_the_limit_on_both_sides) {
    struct row { s16 target; u32 out; };
    for (const row r : {row{113, 0}, row{114, 0x12}, row{-341, 0}, row{-342, 0x12}}) {
        turret_machine h;
        h.created();
        h.block().set_flags(0);
        h.block().set_yaw(0), h.block().set_pitch(0), h.block().set_target_pitch(0);
        h.block().set_target_yaw(r.target);
        track(h);
        // The mask leaves out the on-target bit, which follows the size of the error and not the
        // limit.
        EXPECT_EQ(h.flags() & 0x12u, r.out) << r.target;
    }
}

// The sweep turns round on reaching a half limit exactly, on either side.
TEST(hud_linked_actor_aim, sweep_turns_round_at_a_half_limit_exactly) {
    turret_machine h;
    h.created();
    h.block().set_flags(0);
    // 40 + 16 lands exactly on 56, and the direction already flips there. If it flipped only
    // beyond the limit, the bit would still be clear.
    h.block().set_yaw(40);
    sweep(h);
    EXPECT_EQ(h.block().yaw(), 56);  // 113 >> 1
    EXPECT_EQ(h.flags(), 0x400u);
    // The direction bit is still set from the call before, so the yaw falls: -155 - 16 = -171,
    // again exactly the limit.
    h.block().set_yaw(-155);
    sweep(h);
    EXPECT_EQ(h.block().yaw(), -171);  // -341 >> 1
    EXPECT_EQ(h.flags(), 0x0u);
}
