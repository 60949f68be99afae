// The gun turret's per-frame update: cooling and smoke, the controller's
// requests, the target-loss report, the barrel roll, the heat on the barrel
// mesh and the player's HUD values and reticle.
#include "tests/game/overlays/gun_turret/gun_turret_fixture.h"

using namespace gun_turret_test;

// Bit 0x1 asks and bit 0x2 marks an answer: 0x5 comes back as 0x6. A request is served only with
// 0x1 set and 0x2 clear, so 0x2 and 0x3 stay untouched. Bit 0x4 mans the turret with a gunner
// (flag 0x20), 0x8 with a player (0x80), and 0x10 adds the hold flag 0x40. 0x1d carries both 0x4
// and 0x8 and still yields 0x60, so the gunner bit wins. A bare 0x1 releases the turret: the
// request drops to 0 and flag 0x10 replaces the manned bits.
TEST(hud_linked_actor_update, controller_requests) {
    struct request_case {
        const char* name;
        u32 request, flags_before;
        u32 request_after, flags_after;
        bool loop_started, hud_opened, hud_closed;
    };
    const request_case cases[] = {
        {"release", 0x1, 0xa0, 0x0, 0x10, false, false, true},
        {"release unmanned", 0x1, 0x0, 0x0, 0x10, false, false, false},
        {"gunner with hold", 0x1d, 0x0, 0x1e, 0x60, false, false, false},
        {"gunner", 0x5, 0x0, 0x6, 0x20, false, false, false},
        {"player", 0x9, 0x0, 0xa, 0x80, true, true, false},
        {"player while gunner", 0x9, 0x20, 0xa, 0xa0, true, true, false},
        {"answered", 0x2, 0x0, 0x2, 0x0, false, false, false},
        {"both bits", 0x3, 0x0, 0x3, 0x0, false, false, false},
    };
    for (const request_case& c : cases) {
        turret_machine h;
        h.created();
        h.block().set_flags(c.flags_before);
        // With firing kept out of the frame, a recorded sound_play can be put down to the loop
        // voice.
        h.block().set_fire_request(0);
        h.controller().set_request(c.request);
        h.update();
        EXPECT_EQ(h.controller().request(), c.request_after) << c.name;
        // Only the low byte is compared; higher flag bits are outside this table.
        EXPECT_EQ(h.flags() & 0xff, c.flags_after) << c.name;
        EXPECT_EQ(!h.rec.to(sound_play::address).empty(), c.loop_started) << c.name;
        EXPECT_EQ(!h.rec.to(hud_element_open::address).empty(), c.hud_opened) << c.name;
        EXPECT_EQ(!h.rec.to(hud_element_close::address).empty(), c.hud_closed) << c.name;
        if (c.hud_opened) {
            EXPECT_EQ(hud_element8_value(h.ctx), block_at + 8) << c.name;
            // Opening the HUD puts the reticle at its starting place. It is still there at the end
            // of the frame because the world query misses unless a test sets world_hit.
            EXPECT_EQ(target_lock(h.ctx).panel_x(), 256);
            EXPECT_EQ(target_lock(h.ctx).panel_y(), 120);
            EXPECT_EQ(h.block().loop_sound(), loop_handle);
            const auto play = h.rec.to(sound_play::address);
            EXPECT_EQ(play[0].a0, 120u);
            EXPECT_EQ(play[0].a3, block_at + 76);
        }
        if (c.request == 0x1) {
            EXPECT_EQ(h.block().disengage_mark(), 120) << c.name;
        }
    }
}

TEST(hud_linked_actor_update, release_stops_the_loop_and_a_second_player_request_starts_no_voice) {
    turret_machine h;
    h.created();
    h.controller().set_request(0x9);
    h.update();
    // The first update turned the request into 0xa, so it is written again to be served a second
    // time. The loop slot already holds a voice, so no second one may start, though the pitch is
    // still set in both frames.
    h.controller().set_request(0x9);
    h.update();
    EXPECT_EQ(h.rec.to(sound_play::address).size(), 1u);
    const auto pitch = h.rec.to(sound_pitch_set::address);
    ASSERT_EQ(pitch.size(), 2u);
    EXPECT_EQ(pitch[0].a0, (u32)loop_handle);
    EXPECT_EQ(pitch[0].a2, 6656u);
    // A pending fire request is left standing to show that release clears it along with the loop
    // voice.
    h.block().set_fire_request(1);
    h.controller().set_request(0x1);
    h.update();
    EXPECT_EQ(h.block().loop_sound(), -1);
    EXPECT_EQ(h.block().fire_request(), 0u);
    const auto stops = h.rec.to(sound_stop::address);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].a0, (u32)loop_handle);
}

// A nonzero controller id is looked up instead of searching the list. Only kind 1 is accepted; for
// kinds 2 and 0 the request stays 0x5, which also shows that there is no fallback to the
// controller in the list.
TEST(hud_linked_actor_update, controller_by_id_must_be_a_live_object) {
    for (u32 kind : {1u, 2u, 0u}) {
        turret_machine h;
        h.created();
        h.block().set_controller_id(77);
        h.lookup_kind = kind;
        h.controller().set_request(0x5);
        h.update();
        const auto lookups = h.rec.to(object_lookup::address);
        ASSERT_EQ(lookups.size(), 1u);
        EXPECT_EQ(lookups[0].a0, 77u);
        EXPECT_EQ(lookups[0].a1, 0u);
        EXPECT_EQ(h.controller().request(), kind == 1 ? 0x6u : 0x5u) << kind;
    }
}

TEST(hud_linked_actor_update, no_controller_in_the_list_serves_nothing) {
    turret_machine h;
    h.created();
    // Changing the record's type hides the controller from the list search, while its request is
    // still there to be read.
    entity_record(h.ctx, controller_entity).set_type(21);
    h.controller().set_request(0x5);
    h.block().set_loop_sound(loop_handle);
    h.block().set_flags(0x22);
    h.update();
    EXPECT_EQ(h.controller().request(), 0x5u);
    EXPECT_TRUE(h.rec.to(sound_pitch_set::address).empty());
    EXPECT_EQ(h.flags() & 0x22, 0u);  // the report is dropped, its bits cleared
}

// A report needs both 0x20 and 0x02, and the hold flag 0x40 suppresses it: 0x22 reports, 0x62 does
// not. Reporting turns the request 0xf6 into 0xf1, keeping the high four bits, and sets the timer
// to 150.
TEST(hud_linked_actor_update, target_loss_report) {
    struct report_case {
        u32 flags;
        bool reported;
    };
    for (const report_case c : {report_case{0x22, true}, {0x62, false}, {0x02, false}, {0x20, false}}) {
        turret_machine h;
        h.created();
        // 0xf6 has the answered bit set and the asking bit clear, so the update does not serve it
        // as a new request and any change comes from the report.
        h.controller().set_request(0xf6);
        h.controller().set_timer(0);
        h.block().set_flags(c.flags | turret_bits::in_range);
        h.update();
        EXPECT_EQ(h.controller().request(), c.reported ? 0xf1u : 0xf6u) << c.flags;
        EXPECT_EQ(h.controller().timer(), c.reported ? 150 : 0) << c.flags;
        if (c.reported) {
            EXPECT_EQ(h.flags() & 0x22, 0u);
        }
    }
}

// Without a fire request each frame takes 1 off heat and 5 off spin, both stopping at zero: spin
// 100 becomes 95, but 3 becomes 0 and not -2. Smoke needs heat at the start of the frame, so heat
// 1 still smokes in the frame that cools it to 0.
TEST(hud_linked_actor_update, cooling_and_smoke) {
    struct cool_case {
        s16 heat, spin;
        u32 fire_request;
        s16 heat_after, spin_after;
        bool smoking;
    };
    const cool_case cases[] = {
        {1, 3, 0, 0, 0, true},      // smokes in this frame, then cold
        {0, 100, 0, 0, 95, false},
        {20, 100, 1, 20, 100, false},  // firing: no cooling, no smoke (the step clears the request)
    };
    for (const cool_case& c : cases) {
        turret_machine h;
        h.created();
        h.block().set_heat(c.heat), h.block().set_spin(c.spin), h.block().set_roll(1000);
        h.block().set_shot_reference(1000);
        h.block().set_fire_request(c.fire_request);
        h.block().set_flags(0x80);  // player-manned, so a request fires
        h.update();
        EXPECT_EQ(h.block().heat(), c.heat_after) << c.heat;
        // While firing, spin grows by 11 up to 585, so the third case expects 100 + 11 = 111 here
        // and not a value from the table.
        EXPECT_EQ(h.block().spin() , c.fire_request ? std::min(c.spin + 11, 585) : c.spin_after) << c.heat;
        // Bit 0x200000 hides a smoke group, so a clear bit means it is showing. Both groups must
        // switch together.
        EXPECT_EQ((particle_group(h.ctx, smoke_a).flags() & 0x200000) == 0, c.smoking) << c.heat;
        EXPECT_EQ((particle_group(h.ctx, smoke_b).flags() & 0x200000) == 0, c.smoking) << c.heat;
    }
}

// Roll 4000 + 585 is 4585, which wraps to 489. The shot reference loses the same 4096, 3415
// becoming -681, so the distance between them stays 1170 across the wrap. Wrapping the roll alone
// would make that distance jump by a full turn.
TEST(hud_linked_actor_update, roll_wraps_and_the_shot_reference_follows) {
    turret_machine h;
    h.created();
    h.block().set_fire_request(1);
    h.block().set_flags(0);
    h.block().set_roll(4000), h.block().set_spin(585), h.block().set_shot_reference(3415);
    h.update();
    EXPECT_EQ(h.block().roll(), 489);
    EXPECT_EQ(h.block().shot_reference(), -681);
    // Without a request the reference drops 585 behind the (old) roll first.
    h.block().set_fire_request(0);
    h.block().set_roll(100), h.block().set_spin(0);
    h.update();
    EXPECT_EQ(h.block().shot_reference(), 100 - 585);
}

// Fade falls in a straight line from 4096 and loses 2048 by heat 50: heat 25 gives 4096 - 1024 =
// 3072. Heat is not clamped first, so 51 gives 4096 - 2088 = 2008, just below half. The fire
// request keeps cooling from changing the heat before it is used.
TEST(hud_linked_actor_update, heat_dims_the_barrel_mesh) {
    for (s16 heat : {(s16)0, (s16)25, (s16)51}) {
        turret_machine h;
        h.created();
        h.block().set_fire_request(1);
        h.block().set_heat(heat);
        h.update();
        EXPECT_EQ(mesh_instance(h.ctx, barrel_mesh).fade(), 4096 - heat * 2048 / 50) << heat;
    }
}

// Heat 37 shows the steady pair 44 and 43 whatever the blink; from 38 the frame counter picks the
// pair. Counters 0, 1 and 2 show 11 and 5, while 3 and 7 show the steady pair. This limit is one
// higher than the cool query's, which already answers no at 37.
TEST(hud_linked_actor_update, hud_values_blink_when_hot) {
    struct hud_case {
        s16 heat;
        u32 counter;
        u16 a, b;
    };
    const hud_case cases[] = {
        {37, 0, 44, 43}, {38, 0, 11, 5}, {38, 1, 11, 5}, {38, 2, 11, 5}, {38, 3, 44, 43}, {50, 7, 44, 43},
    };
    for (const hud_case& c : cases) {
        turret_machine h;
        h.created();
        h.block().set_flags(0x80);
        h.block().set_fire_request(1);  // no cooling: the heat stays
        h.block().set_roll(0), h.block().set_shot_reference(0);
        h.block().set_heat(c.heat);
        game_frame_counter.set(h.ctx, c.counter);
        h.update();
        EXPECT_EQ(hud_element8_display_a(h.ctx), c.a) << c.heat << "/" << c.counter;
        EXPECT_EQ(hud_element8_display_b(h.ctx), c.b) << c.heat << "/" << c.counter;
    }
}

TEST(hud_linked_actor_update, reticle_follows_the_barrels_aim_point) {
    turret_machine h;
    h.created();
    h.block().set_flags(0x80);
    // 1 and 2 differ from the place set on opening, so a stray write to the reticle would show.
    target_lock(h.ctx).set_panel_x(1), target_lock(h.ctx).set_panel_y(2);
    h.update();  // no world hit: the reticle stays
    EXPECT_EQ(target_lock(h.ctx).panel_x(), 1);
    const auto miss = h.rec.to(world_query::address);
    ASSERT_EQ(miss.size(), 1u);
    EXPECT_EQ(miss[0].a3, 0x4000000u);
    h.world_hit = true;
    h.rec.calls.clear();
    h.update();
    const auto q = h.rec.to(world_query::address);
    ASSERT_EQ(q.size(), 1u);
    // Bone 4: identity at (100, 200, 300); the aim point 50 along z; the ray 6000 on.
    const short_vector from(h.ctx, q[0].a0), to(h.ctx, q[0].a1);
    EXPECT_EQ(from.x(), 100);
    EXPECT_EQ(from.z(), 350);
    EXPECT_EQ(to.x(), 100);  // every axis of the ray's end is written, not only z
    EXPECT_EQ(to.y(), 200);
    EXPECT_EQ(to.z(), 6350);
    const auto screen = h.rec.to(world_point_to_screen::address);
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_EQ(screen[0].a1, target_lock.address + 4);
    // The point handed to the projection lies 640 along the ray from the aim point, at z = 990,
    // and not at the ray's far end.
    EXPECT_EQ(long_vector(h.ctx, screen[0].a0).z(), 350 + 640);
}
