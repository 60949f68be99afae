// The armed carrier: set-up with its three mounted turrets, collision bits,
// path queue and HUD words; release; the top part's pose; the messages; and
// a carrier whose turrets aim at a stand-in player and fire all three weapons.
#include "game/declarations/main/objects/objects_decl.h"
#include "tests/game/overlays/hud_armed_unit/hud_armed_unit_fixture.h"

using namespace armed_unit_test;

namespace {

constexpr u32 body_at = carrier_at + body_off, prims_at = body_at + 76;
inline hud_armed_unit_carrier_block carrier_block(guest_context& ctx) {
    return hud_armed_unit_carrier_block(ctx, carrier_at + block_off);
}
inline u32 spawned(u32 k) { return turret_at + turret_stride * k; }

struct carrier_machine : armed_machine {
    u32 made = 0;
    bool fail = false;       // object_create makes nothing
    bool set_up = false;     // run each turret's set-up as the object manager would
    std::vector<u32> records;  // entity records the turrets are made from

    carrier_machine() {
        current_object.set(ctx, carrier_at);
        const game_object c(ctx, carrier_at);
        c.set_collision_body(body_at);
        collision_body(ctx, body_at).set_summary(0x1);
        collision_body(ctx, body_at).set_prims(prims_at);
        for (u32 r = 0; r < 5; ++r) collision_prim(ctx, prims_at + 124 * r).set_flags(0x2);
        set_point(carrier_at, 0x29e8, 100, -200, 300);
        // Turret 1 is mounted halfway between the points at 0x2be8 and 0x2c00, turret 2 between
        // those at 0x2d20 and 0x2c80. The odd sums here show the rounding: (-3 + 0) >> 1 is -2,
        // where a division would give -1, then (5 + 2) >> 1 = 3 and (7 + 8) >> 1 = 7.
        set_point(carrier_at, 0x2be8, -3, 5, 7);
        set_point(carrier_at, 0x2c00, 0, 2, 8);
        set_point(carrier_at, 0x2d20, 10, 20, 30);
        set_point(carrier_at, 0x2c80, 30, 40, 50);
        guest_store<s16>(ctx, image(0x301bc), -5);
        // The flag groups: 0x200 is a group of its own, as the carrier's copies need.
        guest_write32(ctx, entity_flags_merge_table, 0x200);
        rec.watch(object_create::address, 0, [this](guest_context& g) {
            records.push_back(g.a0());
            if (fail) return;
            const u32 o = spawned(made++);
            object_at(o, entity_record(g, g.a0()).variant());
            game_object(g, o).set_parent(g.a1());
            if (set_up) {
                // Turret set-up works on the current object, so that is switched to the new turret
                // and put back afterwards; the carrier's set-up is still running and must find
                // itself current again.
                const u32 was = current_object(g);
                current_object.set(g, o);
                call<hud_armed_unit_turret_setup_tovak1>(g);
                current_object.set(g, was);
            }
            g.v0() = o;
        });
    }
    void setup() {
        current_object.set(ctx, carrier_at);
        call<hud_armed_unit_carrier_setup_tovak1>(ctx);
    }
};

}  // namespace

TEST(hud_armed_unit_carrier, setup_mounts_three_turrets) {
    carrier_machine h;
    const hud_armed_unit_carrier_block p = carrier_block(h.ctx);
    // The block, the cargo and the actor words start with junk, so a 0 or -1 found in them after
    // set-up was written by it and was not there from the start.
    for (u32 w : {0u, 4u, 148u, 152u, 48u}) guest_write32(h.ctx, p.at + w, 0x77);
    p.set_cargo_entity(0x123);
    actor(h.ctx, carrier_at).set_bits(0xffffffff);
    actor(h.ctx, carrier_at).set_target_point(0x99);
    bone(h.ctx, carrier_at, 1).set_flags(0x1);
    call<rotation_about_z>(h.ctx, 1024u, bone(h.ctx, carrier_at, 1).local());
    game_object(h.ctx, carrier_at).set_position(0, 1500);
    game_object(h.ctx, carrier_at).set_position(1, -70);
    game_object(h.ctx, carrier_at).set_position(2, -3000);
    h.setup();
    // The model, then three turrets of variants 0, 2 and 1 from heap copies.
    EXPECT_EQ(h.rec.to(archive_entry_address::address)[0].a0, 121u);
    const auto model = h.rec.to(model_resource_apply::address);
    ASSERT_EQ(model.size(), 1u);
    EXPECT_EQ(model[0].a0, carrier_at + skeleton_off);
    EXPECT_EQ(model[0].a1, part_data);
    ASSERT_EQ(h.records.size(), 3u);
    // Slot order is not variant order: slots 0, 1 and 2 hold variants 0, 2 and 1, so turret(1) is
    // the one of variant 2.
    const u8 variants[3] = {0, 2, 1};
    for (u32 k = 0; k < 3; ++k) {
        const entity_record r(h.ctx, h.records[k]);
        EXPECT_NE(r.at, spawn_template.address) << "a heap copy";
        EXPECT_EQ(r.type(), 30u);
        EXPECT_EQ(r.variant(), variants[k]);
        EXPECT_TRUE(r.flags() & 0x200);
        EXPECT_EQ(h.rec.to(object_create::address)[k].a1, carrier_at);
    }
    struct mount_case {
        s16 x, y, z, low, high;
    };
    const mount_case mounts[3] = {{100, -200, 300, -1024, 1024}, {-2, 3, 7, -1536, 256}, {20, 30, 40, -256, 1536}};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(p.turret(k), spawned(k));
        const hud_armed_unit_turret_block t = turret_block(h.ctx, spawned(k));
        EXPECT_EQ(std::vector<s16>({t.mount(0), t.mount(1), t.mount(2)}),
                  std::vector<s16>({mounts[k].x, mounts[k].y, mounts[k].z}))
            << k;
        EXPECT_EQ(t.yaw_low(), mounts[k].low);
        EXPECT_EQ(t.yaw_high(), mounts[k].high);
        // Each turret gets the address of its own slot in the carrier, at +116, +120 or +124 of
        // the block; these are the words that read 0 once the turrets have been released.
        EXPECT_EQ(t.carrier_slot(), p.at + 116 + 4 * k);
        EXPECT_EQ(t.carrier_bones(), carrier_at + bones_off);
    }
    // The top part.
    EXPECT_EQ(p.top_bone(), bone(h.ctx, carrier_at, 1).at);
    EXPECT_EQ(bone(h.ctx, carrier_at, 1).flags(), 0x9u);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(p.top_rest_rotation(i), bone(h.ctx, carrier_at, 1).local().m(i));
    EXPECT_EQ(p.top_step(), 0);
    EXPECT_EQ(p.top_yaw(), 0);
    // Collision bits: the body and row 4 only.
    EXPECT_EQ(collision_body(h.ctx, body_at).summary(), 0x8001u);
    for (u32 r = 0; r < 5; ++r) EXPECT_EQ(collision_prim(h.ctx, prims_at + 124 * r).flags(), r == 4 ? 0x102u : 0x2u);
    // Voices, cargo, path.
    EXPECT_EQ(std::vector<s32>({p.engine_voice_a(), p.engine_voice_b(), p.wreck_voice_a(), p.wreck_voice_b()}),
              std::vector<s32>({-1, -1, -1, -1}));
    EXPECT_EQ(p.cargo_entity(), 0u);
    EXPECT_EQ(p.path_progress(), 0);
    EXPECT_EQ(p.path_speed(), 0);
    EXPECT_EQ(p.path_top_speed(), 48);
    // The queue: four copies of where the carrier stands, extra value 1.
    for (u32 k = 0; k < 4; ++k) {
        const u32 point = p.at + 8 + 8 * k;
        EXPECT_EQ(std::vector<s16>({(s16)guest_read16(h.ctx, point), (s16)guest_read16(h.ctx, point + 2),
                                    (s16)guest_read16(h.ctx, point + 4), (s16)guest_read16(h.ctx, point + 6)}),
                  std::vector<s16>({1500, -70, -3000, 1}))
            << k;
    }
    // HUD words, actor words, and the class-9 objects woken last.
    EXPECT_EQ(armed_unit_gauge_values(h.ctx), p.at + 136);
    EXPECT_EQ(armed_unit_gauge_scale(h.ctx), -5);
    EXPECT_EQ(actor(h.ctx, carrier_at).bits(), 0u);
    EXPECT_EQ(actor(h.ctx, carrier_at).state(), 3);
    EXPECT_EQ(actor(h.ctx, carrier_at).target_point(), 0u);
    EXPECT_EQ(h.rec.order().back(), objects_activate_class9::address);
}

// The template's flag groups decide: without a group holding 0x200 the
// turrets come from the template itself.
TEST(hud_armed_unit_carrier, without_the_flag_group_turrets_come_from_the_template) {
    carrier_machine h;
    guest_write32(h.ctx, entity_flags_merge_table, 0);
    h.setup();
    ASSERT_EQ(h.records.size(), 3u);
    for (u32 r : h.records) EXPECT_EQ(r, spawn_template.address);
}

TEST(hud_armed_unit_carrier, a_body_without_rows_marks_only_the_body) {
    carrier_machine h;
    collision_body(h.ctx, body_at).set_prims(0);
    // With prims at 0, the flags of row 4 would fall at 4 * 124 + 58 = 554 in low memory. The 0x2
    // put there would turn into 0x102 if set-up marked the row without testing for a body that has
    // none.
    guest_write16(h.ctx, 4 * 124 + 58, 0x2);
    h.setup();
    EXPECT_EQ(collision_body(h.ctx, body_at).summary(), 0x8001u);
    EXPECT_EQ(guest_read16(h.ctx, 4 * 124 + 58), 0x2u);
}

TEST(hud_armed_unit_carrier, unarmed_variant_and_failed_spawns_leave_the_slots_0) {
    for (const bool unarmed : {true, false}) {
        carrier_machine h;
        h.set_variant(unarmed ? 1 : 0, carrier_at);
        // Two ways to the same empty slots: variant 1 does not ask for a turret at all, while the
        // armed carrier asks three times and gets nothing. In both, the 0x55 put into the slots
        // has to be replaced by 0.
        h.fail = !unarmed;
        for (u32 k = 0; k < 3; ++k) carrier_block(h.ctx).set_turret(k, 0x55);
        guest_write32(h.ctx, 188, 0);
        h.setup();
        EXPECT_EQ(h.records.size(), unarmed ? 0u : 3u);
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(carrier_block(h.ctx).turret(k), 0u);
        EXPECT_EQ(carrier_block(h.ctx).path_point(3).extra(), 1u) << "the queue is filled all the same";
    }
}

TEST(hud_armed_unit_carrier, release_stops_the_sounds_and_closes_the_hud) {
    struct release_case {
        s32 voices[4];
        bool hud_open;
    };
    // -1 means no voice, so only the others are stopped, engine voices before wreck voices: the
    // second row stops 3, 5 and 6. Bit 0x100000 of the actor word stands for an open HUD element;
    // it decides whether element 5 is closed and is then cleared, while bit 0x1 is kept.
    for (const release_case& c : {release_case{{-1, -1, -1, -1}, false}, release_case{{3, -1, 5, 6}, true},
                                  release_case{{-1, 4, -1, -1}, false}}) {
        carrier_machine h;
        const hud_armed_unit_carrier_block p = carrier_block(h.ctx);
        p.set_engine_voice_a(c.voices[0]), p.set_engine_voice_b(c.voices[1]);
        p.set_wreck_voice_a(c.voices[2]), p.set_wreck_voice_b(c.voices[3]);
        actor(h.ctx, carrier_at).set_bits(c.hud_open ? 0x100001u : 0x1u);
        call<hud_armed_unit_carrier_release_tovak1>(h.ctx);
        std::vector<u32> stopped, expected;
        for (const auto& s : h.rec.to(sound_stop::address)) {
            stopped.push_back(s.a0);
            EXPECT_EQ(s.a1, 1u);
        }
        for (s32 v : c.voices)
            if (v != -1) expected.push_back((u32)v);
        EXPECT_EQ(stopped, expected);
        EXPECT_EQ(std::vector<s32>({p.engine_voice_a(), p.engine_voice_b(), p.wreck_voice_a(), p.wreck_voice_b()}),
                  std::vector<s32>({-1, -1, -1, -1}));
        const auto closed = h.rec.to(hud_element_close::address);
        ASSERT_EQ(closed.size(), c.hud_open ? 1u : 0u);
        if (c.hud_open) { EXPECT_EQ(closed[0].a0, 5u); }
        EXPECT_EQ(actor(h.ctx, carrier_at).bits(), 0x1u);
    }
}

TEST(hud_armed_unit_carrier, top_part_pose_turns_bone_1_from_its_rest) {
    carrier_machine h;
    const hud_armed_unit_carrier_block p = carrier_block(h.ctx);
    // This must come before set-up, which copies the local matrix of bone 1 as the rest that the
    // pose starts from. The pose gives rest x yaw in that order; the two quarter turns do not
    // commute, so yaw x rest would fail below.
    call<rotation_about_z>(h.ctx, 1024u, bone(h.ctx, carrier_at, 1).local());
    h.setup();
    p.set_top_yaw(1024);
    call<hud_armed_unit_top_part_pose_tovak1>(h.ctx);
    // rest (a quarter about z) x a quarter about y.
    const gte_matrix m = bone(h.ctx, carrier_at, 1).local();
    const gte_matrix rz(h.ctx, 0x80160700), ry(h.ctx, 0x80160740);
    call<rotation_about_z>(h.ctx, 1024u, rz);
    call<rotation_about_y>(h.ctx, 1024u, ry);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) {
            s32 sum = 0;
            for (u32 k = 0; k < 3; ++k) sum += rz.at_rc(r, k) * ry.at_rc(k, c);
            EXPECT_EQ(m.at_rc(r, c), (s16)(sum >> 12)) << r << c;
        }
}

TEST(hud_armed_unit_carrier, messages) {
    struct message_case {
        s32 message;
        bool live;
        s32 state;       // the live carrier's actor state
        u32 answer;
        bool marked;     // flags E 0x4000000
        bool unspawned;  // entity bit 0 cleared, zones looked at again
    };
    // Message 0 answers 1 with or without an object but marks flags E only on a live one. Message
    // 1 answers 1 just for a live carrier in state 4. Message 2 acts only without an object: it
    // clears entity bit 0, 0x11 to 0x10, and raises manager bit 0, 0x8 to 0x9. Messages 3 and -1
    // change nothing and answer 0.
    const message_case cases[] = {
        {0, true, 3, 1, true, false},  {0, false, 3, 1, false, false}, {1, false, 4, 0, false, false},
        {1, true, 4, 1, false, false}, {1, true, 3, 0, false, false},  {2, false, 3, 1, false, true},
        {2, true, 3, 0, false, false}, {3, true, 4, 0, false, false},  {-1, false, 4, 0, false, false},
    };
    for (const message_case& c : cases) {
        carrier_machine h;
        const entity_record e(h.ctx, carrier_at + entity_off);
        e.set_flags(0x11);
        object_manager_flags.set(h.ctx, 0x8);
        game_object(h.ctx, carrier_at).set_flags_e(0x2);
        actor(h.ctx, carrier_at).set_state(c.state);
        const u32 answer =
            call<hud_armed_unit_carrier_message_tovak1>(h.ctx, e, c.live ? carrier_at : 0u, c.message, 0u);
        EXPECT_EQ(answer, c.answer) << c.message << " live " << c.live;
        EXPECT_EQ(game_object(h.ctx, carrier_at).flags_e(), c.marked ? 0x4000002u : 0x2u) << c.message;
        EXPECT_EQ(e.flags(), c.unspawned ? 0x10u : 0x11u) << c.message;
        EXPECT_EQ(object_manager_flags(h.ctx), c.unspawned ? 0x9u : 0x8u) << c.message;
    }
}

// A synthetic tovak1 carrier whose three turrets aim at a stand-in player and
// run all three weapon cycles.
TEST(hud_armed_unit_carrier, turrets_aim_at_the_player_and_fire_all_three_weapons) {
    carrier_machine h;
    h.set_up = true;
    for (u32 k = 0; k < 3; ++k) {
        h.set_point(spawned(k), 64, 0, 0, 0);
        h.set_point(spawned(k), 816, 32, 32, 0);
        h.set_point(spawned(k), 1640, 32, 32, 0);
    }
    h.setup();
    ASSERT_EQ(h.made, 3u);
    // The player stands ahead and to the right of the carrier.
    const short_vector past(h.ctx, past_at);
    // Carrier set-up leaves the target point at 0, so the turrets aim at this past position of the
    // player instead. With x at 3000 it lies to the right, which is why each yaw must come out
    // above 0.
    past.set_x(3000), past.set_y(0), past.set_z(6000);
    h.object_hit = player_at, h.object_ahead = 500;
    const hud_armed_unit_carrier_block p = carrier_block(h.ctx);
    for (u32 k = 0; k < 3; ++k) actor(h.ctx, p.turret(k)).set_firing_chance(32768);
    h.rec.calls.clear();
    // Gathers the cycle bits over all 40 frames, because the three cycles need not run in the same
    // frame; 0x70000 means that each of the three bits was up at least once.
    u32 seen = 0;
    for (u32 frame = 0; frame < 40; ++frame)
        for (u32 k = 0; k < 3; ++k) {
            h.update(p.turret(k));
            h.pose(p.turret(k));
            seen |= h.bits(p.turret(k));
        }
    EXPECT_EQ(seen, 0x70000u) << "all three cycles ran";
    for (u32 k = 0; k < 3; ++k) EXPECT_GT(turret_block(h.ctx, p.turret(k)).yaw(), 0) << "turned toward the player";
    const std::vector<u32> s = h.sounds();
    for (u32 id : {127u, 128u, 129u, 130u, 131u}) EXPECT_NE(std::find(s.begin(), s.end(), id), s.end()) << id;
    EXPECT_EQ(h.bursts.size(), 3u) << "a cycle of two bursts, the next one's first";
    ASSERT_FALSE(h.explosions.empty());
    EXPECT_EQ(turret_block(h.ctx, p.turret(1)).blast_kind(), 8u) << "the projectile struck the player";
    bool beam_hit = false;
    for (const posted_hit& hit : h.hits) beam_hit |= hit.target == player_at && hit.source == p.turret(0);
    EXPECT_TRUE(beam_hit);
}

// A synthetic tovak1 carrier driven by a stand-in for its actor script: it
// travels along pushed points, its turrets take the hits handed on to them
// until each is released, the frame step then posts the kill, and the
// script blows it up, lets the wreck fall and come to rest, and draws its
// glows until the wreck is settled.
TEST(hud_armed_unit_carrier, a_scripted_carrier_from_travel_to_wreck) {
    carrier_machine h;
    h.set_up = true;
    const game_object c(h.ctx, carrier_at);
    c.set_motion(carrier_at + motion_off);
    const motion_record m(h.ctx, carrier_at + motion_off);
    c.set_class_desc(0x8016e000);
    guest_write8(h.ctx, 0x8016e000 + 5, 0x08);
    collision_body(h.ctx, body_at).set_prim_count(5);
    for (u32 r = 0; r < 5; ++r) collision_prim(h.ctx, prims_at + 124 * r).set_face(0x8016e100 + 32 * r);
    // The list is a ring with the carrier as its one object, so a blast that walks it reaches the
    // wreck itself; the second entry in kills depends on this.
    object_list(h.ctx).set_next(carrier_at);
    c.set_next(object_list.address);
    guest_write16(h.ctx, 0x8016e200 + 2, 40);  // the floor under the carrier
    h.rec.watch(floor_under_point_find::address, 0x8016e200);
    std::vector<u32> kills;
    h.rec.watch(object_event_post::address, 0, [&kills](guest_context& g) {
        if (object_event(g, g.a0()).type() == 2) kills.push_back(g.a1());
    });
    // A turret takes the hit's amount off its hit points and is released at 0.
    h.rec.watch(object_post_hit::address, 0, [](guest_context& g) {
        const game_object t(g, g.a1());
        // The low 12 bits of the damage word are the amount. Two hits of 10 take a turret from 20
        // to 10 and then to 0.
        t.set_health((s16)(t.health() - (damage_message(g, g.a2()).damage() & 0xfff)));
        if (t.health() > 0) return;
        // The hit is handed on while the carrier is current, but release works on the current
        // object, hence the switch to the turret and back.
        const u32 was = current_object(g);
        current_object.set(g, t.at);
        call<hud_armed_unit_turret_release_tovak1>(g);
        current_object.set(g, was);
    });
    h.rec.watch_all({hud_element_open::address, sound_pitch_set::address, object_event_default::address});
    h.setup();
    const hud_armed_unit_carrier_block p = carrier_block(h.ctx);
    // Three times 20 gives the 60 that the carrier's own health shows after the travel frames, and
    // with all turrets released it reads 0. The carrier's health follows its turrets, so the test
    // does not set it directly.
    for (u32 k = 0; k < 3; ++k) game_object(h.ctx, p.turret(k)).set_health(20);
    actor(h.ctx, carrier_at).set_state(1);
    const auto move = [&] {  // the motion step
        // Applies what the step before it only asked for: the target becomes the position, and x
        // and z are also stored in 4096ths, so 2000 becomes 8192000. The loop step of 2 leaves the
        // fixed-point y alone. Without this the carrier would stay where it is, however often the
        // path step ran.
        for (u32 i = 0; i < 3; ++i) c.set_position(i, m.target(i));
        for (u32 i = 0; i < 3; ++i) m.set_previous_angle(i, m.angle(i));
        for (u32 i = 0; i < 3; i += 2) m.set_fixed_position(i, c.position(i) * 4096);
    };

    // Travel: two legs to pushed points.
    const u32 points = 0x8016e400;
    const s16 legs[2][3] = {{2000, 0, 0}, {2000, 0, 1500}};
    for (const auto& leg : legs) {
        const hud_armed_unit_path_point q(h.ctx, points);
        for (u32 i = 0; i < 3; ++i) q.set_v(i, leg[i]);
        q.set_extra(1);
        call<hud_armed_unit_path_point_push_tovak1>(h.ctx, points);
        u32 frames = 0;
        // The path step comes first, then the frame step, then the move. The count rises only
        // while the path step returns 0, so a carrier that does not arrive ends with 401 and fails
        // the check below instead of looping for ever.
        while (call<hud_armed_unit_path_move_tovak1>(h.ctx) == 0 && frames++ < 400) {
            call<hud_armed_unit_carrier_frame_tovak1>(h.ctx);
            move();
        }
        // When the path step reports arrival, the loop ends before its own move, so the last
        // target is applied here.
        move();
        EXPECT_LT(frames, 400u);
        EXPECT_NEAR(c.position(0), leg[0], 64);
        EXPECT_NEAR(c.position(2), leg[2], 64);
    }
    EXPECT_TRUE(kills.empty());
    EXPECT_EQ(c.health(), 60);

    // Hits of 60 hand 10 to each turret: two of them spend all three.
    const object_event e(h.ctx, 0x8016e500);
    e.set_type(1);
    e.set_value(0x00040000 | 60);
    guest_write32(h.ctx, image(0xe9c) + 4, image(0x22148));  // class 4: the hit sound
    // The first round leaves each turret at 10. The second brings all three to 0, and only then
    // does the frame step post a kill, so exactly one is expected.
    for (u32 n = 0; n < 2; ++n) {
        call<hud_armed_unit_carrier_event_tovak1>(h.ctx, e);
        call<hud_armed_unit_carrier_frame_tovak1>(h.ctx);
    }
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(p.turret(k), 0u) << "released";
    EXPECT_EQ(c.health(), 0);
    ASSERT_EQ(kills, std::vector<u32>({carrier_at}));

    // The script answers the kill: destroyed, the wreck falls and rests.
    call<hud_armed_unit_carrier_destroy_tovak1>(h.ctx);
    u32 landings = 0, frames = 0, rested = 0;
    while (rested == 0 && frames++ < 200) {
        rested = call<hud_armed_unit_wreck_fall_step_tovak1>(h.ctx);
        // Tested on the target, before move applies it. The step that reports rest also ends on
        // the floor at 40, so the count is the two bounces plus that one.
        if (m.target(1) == 40) ++landings;
        move();
    }
    EXPECT_EQ(rested, 1u);
    EXPECT_EQ(landings, 3u) << "two bounces, then rest";
    EXPECT_EQ(c.position(1), 40);
    EXPECT_EQ(kills, std::vector<u32>({carrier_at, carrier_at})) << "the blast takes the wreck itself";

    // Its glows still show until the wreck is settled.
    glow_draw_state(h.ctx);
    // Eight entries of 12 bytes, each with both of its words naming the point at 0x3000. Each
    // entry drawn adds 40 bytes of packet, so the write pointer moves on by 320; the draw after
    // settling must leave it there.
    for (u32 k = 0; k < 8; ++k) {
        guest_write32(h.ctx, image(0x305a0) + 12 * k, 0x3000);
        guest_write32(h.ctx, image(0x305a0) + 12 * k + 4, 0x3000);
    }
    h.set_point(carrier_at, 0x3000, 10, 0, 0);
    call<hud_armed_unit_glow_draw_tovak1>(h.ctx);
    EXPECT_EQ(packet_write_ptr(h.ctx), packets_at + 8 * 40);
    call<hud_armed_unit_wreck_settle_tovak1>(h.ctx);
    call<hud_armed_unit_glow_draw_tovak1>(h.ctx);
    EXPECT_EQ(packet_write_ptr(h.ctx), packets_at + 8 * 40) << "none once settled";
}
