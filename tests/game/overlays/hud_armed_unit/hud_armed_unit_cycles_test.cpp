// The armed turret's weapon cycles with a scripted seed: the beam with its
// flare, trace, glow and light; the burst gun; the projectile launcher with
// its flashes, flight, explosion and blast ring.
#include "tests/game/overlays/hud_armed_unit/hud_armed_unit_fixture.h"

using namespace armed_unit_test;

namespace {

constexpr u32 ahead_at = 0x80160600;
// A firing chance meant to beat the random draw, so that a cycle starts in the first frame instead
// of depending on the seed.
constexpr s32 always = 40000;

// A turret whose gun bone stands at x = 1000 facing +z, aimed straight at a
// carrier target ahead, muzzle offset Q = (5, 6, 7).
struct cycle_machine : armed_machine {
    // Builds one turret whose expected positions can be worked out by hand: the bone's translation
    // (1000, 0, 0) plus the muzzle offset (5, 6, 7) puts the muzzle at (1005, 6, 7).
    explicit cycle_machine(u8 variant, s32 chance = always) {
        turret(variant, chance);
        bone(ctx, turret_at, 1).world().set_t(0, 1000);
        const short_vector ahead(ctx, ahead_at);
        ahead.set_x(1000), ahead.set_y(0), ahead.set_z(5000);
        // The carrier holds the address of the target point, not a copy. Tests that want no aiming
        // set it to 0.
        actor(ctx, carrier_at).set_target_point(ahead_at);
        // The stored point is (37, 38, 7) while the tests expect an offset of (5, 6, 7), so 32
        // comes off x and y. The same values go to both offsets, 816 and 1640, so the expected
        // muzzle does not depend on which one a variant reads.
        set_point(turret_at, 816, 37, 38, 7);
        set_point(turret_at, 1640, 37, 38, 7);
        // Far from the line of fire, so a blast put at the struck object's own position cannot be
        // confused with one put at the point of impact.
        game_object(ctx, struck_at).set_position(0, 2000);
        game_object(ctx, struck_at).set_position(1, 3000);
        game_object(ctx, struck_at).set_position(2, 4000);
    }
    void frames(u32 n) {
        for (u32 i = 0; i < n; ++i) update();
    }
    hud_armed_unit_turret_block p() { return turret_block(ctx); }
    // Number of recorded calls to the routine at this guest address since the machine was built.
    u32 count(u32 address) const { return (u32)rec.to(address).size(); }
};

s16 scale_of(guest_context& ctx, u32 m) { return mesh_instance(ctx, m).scale(); }
std::array<s32, 3> translation(guest_context& ctx, u32 matrix) {
    const gte_matrix m(ctx, matrix);
    return {m.t(0), m.t(1), m.t(2)};
}

}  // namespace

// The random generator is shared game state, so the number of draws matters even when nothing can
// fire. An idle turret draws once a frame, except that variant 1 skips the draw from pitch 200
// upwards: 199 draws, 200 does not.
TEST(hud_armed_unit_cycles, chance_0_still_draws_every_frame) {
    struct draw_case {
        u8 variant;
        s16 pitch;
        bool draws;
    };
    for (const draw_case c : {draw_case{0, 0, true}, {2, 0, true}, {1, 199, true}, {1, 200, false}, {1, 250, false}}) {
        cycle_machine h(c.variant, 0);
        player_object.set(h.ctx, 0);
        actor(h.ctx, carrier_at).set_target_point(0);  // nothing to aim at: the pitch stays
        h.p().set_pitch(c.pitch);
        // A local copy of the generator, started from the fixture's seed and advanced once for
        // each expected draw. After five frames the two seeds must agree exactly.
        u32 seed = 12345;
        for (u32 f = 0; f < 5; ++f) {
            h.update();
            if (c.draws) draw(seed);
        }
        EXPECT_EQ(game_random_seed(h.ctx), seed) << (int)c.variant << " at " << c.pitch;
        EXPECT_EQ(h.bits(), 0u);
    }
}

// The comparison is strict. The first draw r is computed beforehand from the same seed: a chance
// equal to r starts nothing, and r + 1 starts the cycle.
TEST(hud_armed_unit_cycles, a_draw_below_the_chance_starts_the_cycle) {
    u32 seed = 12345;
    const s32 r = (s32)draw(seed);
    for (const s32 chance : {r, r + 1}) {
        cycle_machine h(0, chance);
        h.update();
        EXPECT_EQ(h.bits() != 0, chance > r) << chance;
    }
}

// Follows one beam cycle, counting frames from 0. The flare shrinks in frames 0 to 14, the beam is
// on from frame 15 and the cycle ends in frame 121. The flare loses 238 a frame: 4096 - 238 = 3858
// after the first and 4096 - 15 * 238 = 526 after the fifteenth.
TEST(hud_armed_unit_cycles, beam_flare_glow_light_and_end) {
    cycle_machine h(0);
    light_colour(h.ctx, image(0x3027c)).set_red_green(0x10002);
    const u32 flare = h.p().flare(), beam = h.p().beam();
    h.update();
    EXPECT_EQ(h.bits(), 0x10000u);
    const mesh_instance f(h.ctx, flare);
    // The flare hangs on the gun bone's world matrix and holds only the muzzle offset in its own,
    // so it follows the gun without being placed again.
    EXPECT_EQ(f.placement(), bone(h.ctx, turret_at, 1).world().at);
    EXPECT_EQ(translation(h.ctx, f.instance_matrix()), (std::array<s32, 3>{5, 6, 7}));
    // Bit 0 of the mesh flags hides the mesh: 0 here means shown, and 1 further down means hidden.
    EXPECT_EQ(f.flags() & 1, 0u);
    EXPECT_EQ(scale_of(h.ctx, flare), 4096 - 238);
    EXPECT_EQ(h.sounds(), std::vector<u32>{128});
    EXPECT_EQ(identity_matrix_a(h.ctx).m(4), 4096 - 238) << "the scale on the scratch diagonal";
    h.frames(14);
    EXPECT_EQ(scale_of(h.ctx, flare), 526);
    EXPECT_EQ(h.count(particle_group_create::address), 0u);
    h.update();  // frame 15: the beam shows
    EXPECT_EQ(f.flags() & 1, 1u);
    EXPECT_EQ(mesh_instance(h.ctx, beam).flags() & 1, 0u);
    const auto glow = h.rec.to(particle_group_create::address);
    ASSERT_EQ(glow.size(), 1u);
    EXPECT_EQ(glow[0].a0, image(0x302bc));
    EXPECT_EQ(glow[0].a1, 0u);
    EXPECT_EQ(glow[0].a2, 0u);
    const auto light = h.rec.to(light_point_create::address);
    ASSERT_EQ(light.size(), 1u);
    // The light is attached to the glow group's local matrix, so moving the glow to the beam's end
    // moves the light as well.
    EXPECT_EQ(light[0].a0, group(0) + particle_group::local_matrix_offset);
    EXPECT_EQ(light[0].a1, image(0x3027c));
    EXPECT_EQ(light[0].a2, 600u);
    EXPECT_EQ(light[0].a3, 1u);
    EXPECT_EQ(h.p().impact_glow(), group(0));
    EXPECT_EQ(h.p().light(), (u32)light_handle);
    // 1 + 14 + 1 + 105 makes 121 updates, which are frames 0 to 120. The next update is frame 121.
    h.frames(105);
    EXPECT_EQ(h.bits(), 0x10000u) << "still on before frame 121";
    h.update();
    EXPECT_EQ(h.bits(), 0u);
    EXPECT_EQ(mesh_instance(h.ctx, beam).flags() & 1, 1u);
    ASSERT_EQ(h.count(particle_group_stop::address), 1u);
    EXPECT_EQ(h.rec.to(particle_group_stop::address)[0].a0, group(0));
    // The free is given light_address() and not the handle. It is read here after the cycle has
    // ended, when light() is already 0.
    EXPECT_EQ(h.rec.to(draw_node_free::address)[0].a0, h.p().light_address());
    EXPECT_EQ(h.p().impact_glow(), 0u);
    EXPECT_EQ(h.p().light(), 0u);
    // Sound 127 in every one of the 107 beam frames.
    const std::vector<u32> s = h.sounds();
    // One sound 128 at the start plus sound 127 in frames 15 to 121, the closing frame included: 1
    // + 107 = 108.
    EXPECT_EQ(s.size(), 108u);
    EXPECT_EQ(std::count(s.begin(), s.end(), 127u), 107);
    for (const auto& c : h.rec.to(sound_play::address)) {
        EXPECT_EQ(c.a1, 0u);
        EXPECT_EQ(c.a2, turret_at + 40);
        EXPECT_EQ(c.a3, 0u);
    }
}

// The beam ends at the nearest of the struck object, the wall and its full reach of 4864. A hit is
// posted only when the object is the nearest, so an object at 300 behind a wall at 100 gets none.
// The segment counts in the table agree with (length + 64) / 256 rounded up and held to 19: 2064 /
// 256 gives 9.
TEST(hud_armed_unit_cycles, beam_length_hits_and_walls) {
    struct beam_case {
        const char* name;
        u32 object;          // struck object, 0 none
        s16 object_ahead;
        bool wall;
        s16 wall_ahead;
        s16 end_ahead;       // where the beam ends, along z from its start
        u16 segments;
        bool hit_posted;
    };
    const beam_case cases[] = {
        {"unobstructed", 0, 0, false, 0, 4864, 19, false},
        {"an object 100 ahead", struck_at, 100, false, 0, 100, 1, true},
        {"an object behind a wall", struck_at, 300, true, 100, 100, 1, false},
        {"a wall 2000 ahead", 0, 0, true, 2000, 2000, 9, false},
        {"a wall at the muzzle", 0, 0, true, 0, 0, 1, false},
    };
    for (const beam_case& c : cases) {
        cycle_machine h(0);
        h.object_hit = c.object, h.object_ahead = c.object_ahead;
        h.world_hit = c.wall, h.world_ahead = c.wall_ahead;
        // Bit 0 is set beforehand so that taking off the tracing mark can be told apart from
        // clearing the whole word.
        game_object(h.ctx, carrier_at).set_flags_c(0x1);
        // The sixteenth update is the beam's first frame, so exactly one object trace and one
        // world query have been made.
        h.frames(16);
        const mesh_instance beam(h.ctx, h.p().beam());
        // The mesh is a row of cross-sections with five vertices each, one more than there are
        // segments, and three primitives join each pair. Nine segments need 50 vertices and 27
        // primitives.
        EXPECT_EQ(beam.vertex_count(), 5 * (c.segments + 1)) << c.name;
        EXPECT_EQ(beam.vertex_capacity(), 5 * (c.segments + 1)) << c.name;
        EXPECT_EQ(beam.primitive_count(), 3 * c.segments) << c.name;
        EXPECT_EQ(beam.primitive_capacity(), 3 * c.segments) << c.name;
        EXPECT_EQ(beam.draw_mode(), 2u);
        const s32 length = c.end_ahead;
        // Element 8 scales z, with 4096 as one. It stretches the segments to cover the length plus
        // 64: for 2000 ahead, 2064 * 16 / 9 = 3669.
        EXPECT_EQ(gte_matrix(h.ctx, beam.instance_matrix()).m(8), (s16)((length + 64) * 16 / c.segments)) << c.name;
        // Placed at the muzzle S = F x Q + F's translation with F's rotation.
        EXPECT_EQ(translation(h.ctx, beam.placement()), (std::array<s32, 3>{1005, 6, 7})) << c.name;
        // The glow sits at the end of the beam, not at the muzzle.
        EXPECT_EQ(translation(h.ctx, group(0) + particle_group::local_matrix_offset),
                  (std::array<s32, 3>{1005, 6, 7 + c.end_ahead}))
            << c.name;
        const auto cast = h.rec.to(ray_cast_objects::address);
        ASSERT_EQ(cast.size(), 1u);
        const short_vector start(h.ctx, cast[0].a0), end(h.ctx, cast[0].a1);
        EXPECT_EQ(cast[0].a2, 0x148u);
        EXPECT_EQ(h.ray_skips, std::vector<u32>{turret_at}) << "the turret is left out";
        const auto query = h.rec.to(world_query::address);
        ASSERT_EQ(query.size(), 1u);
        EXPECT_EQ(query[0].a2, 0u);
        EXPECT_EQ(query[0].a3, 0x4000400u);
        EXPECT_EQ(game_object(h.ctx, carrier_at).flags_c(), 0x1u) << "the tracing mark is taken off";
        ASSERT_EQ(h.hits.size(), c.hit_posted ? 1u : 0u) << c.name;
        if (c.hit_posted) {
            const posted_hit& hit = h.hits[0];
            EXPECT_EQ(hit.source, turret_at);
            EXPECT_EQ(hit.target, struck_at);
            EXPECT_EQ(hit.word(0), 0u);
            // The point of impact is the muzzle moved 100 along z: (1005, 6, 107).
            EXPECT_EQ(hit.half(12), 1005);
            EXPECT_EQ(hit.half(14), 6);
            EXPECT_EQ(hit.half(16), 7 + 100);
            EXPECT_EQ(hit.half(20), 6);
            EXPECT_EQ((u16)hit.half(22), 0x5008u);
            EXPECT_EQ(hit.d[24], 0u);
        }
    }
}

// The carrier's flags are read at the moment the object trace is called, because by the end of the
// frame the mark 0x20 is gone again.
TEST(hud_armed_unit_cycles, the_tracing_mark_is_on_during_the_trace) {
    cycle_machine h(0);
    std::vector<u32> seen;
    h.rec.watch(ray_cast_objects::address, 0,
                [&](guest_context& c) { seen.push_back(game_object(c, carrier_at).flags_c()); });
    h.frames(16);
    EXPECT_EQ(seen, std::vector<u32>{0x20});
    EXPECT_EQ(game_object(h.ctx, carrier_at).flags_c(), 0u);
}

// The whole burst cycle fits in 22 frames. Each burst asks for the effect on the gun bone's
// matrix, plays sound 130 and has the resulting mesh placed at the muzzle.
TEST(hud_armed_unit_cycles, burst_gun_two_bursts_in_22_frames) {
    cycle_machine h(1);
    h.frames(22);
    ASSERT_EQ(h.bursts.size(), 2u);
    for (const auto& b : h.bursts)
        EXPECT_EQ(b, (std::array<u32, 6>{image(0x304b8), bone(h.ctx, turret_at, 1).world().at, player_at, carrier_at,
                                         0, 0}));
    EXPECT_EQ(translation(h.ctx, mesh_instance(h.ctx, mesh(0)).placement()), (std::array<s32, 3>{1005, 6, 7}));
    EXPECT_EQ(h.sounds(), (std::vector<u32>{130, 130}));
    EXPECT_EQ(h.bits(), 0u);
}

// Stepping up to each edge pins the exact frame: nothing after 5 updates, one burst after the 6th,
// still one after 20 and the second in the 21st.
TEST(hud_armed_unit_cycles, bursts_in_the_cycles_6th_and_21st_frames) {
    cycle_machine g(1);
    g.frames(5);
    EXPECT_TRUE(g.bursts.empty());
    g.update();
    EXPECT_EQ(g.bursts.size(), 1u);
    g.frames(14);
    EXPECT_EQ(g.bursts.size(), 1u);
    g.update();
    EXPECT_EQ(g.bursts.size(), 2u);
}

// The chance would start a cycle at once, so the pitch alone holds the gun back. The untouched
// seed shows that the pitch is tested before the draw.
TEST(hud_armed_unit_cycles, burst_gun_aimed_high_starts_nothing) {
    cycle_machine h(1);
    actor(h.ctx, carrier_at).set_target_point(0);
    player_object.set(h.ctx, 0);
    h.p().set_pitch(200);
    h.frames(30);
    EXPECT_TRUE(h.bursts.empty());
    EXPECT_EQ(game_random_seed(h.ctx), 12345u);
}

// The pitch limit applies only to starting. The first update begins the cycle at a low pitch, and
// after the pitch is raised to 250 the remaining 21 frames still fire both bursts.
TEST(hud_armed_unit_cycles, burst_cycle_running_when_aimed_high_finishes) {
    cycle_machine g(1);
    actor(g.ctx, carrier_at).set_target_point(0);
    player_object.set(g.ctx, 0);
    g.update();
    g.p().set_pitch(250);
    g.frames(21);
    EXPECT_EQ(g.bursts.size(), 2u);
    EXPECT_EQ(g.bits(), 0u);
}

// When the effect cannot be made its address is 0, and placing it would write to low guest memory.
// The marker at 32 must survive, while the sounds and the cycle carry on.
TEST(hud_armed_unit_cycles, a_missing_burst_effect_is_not_placed) {
    cycle_machine h(1);
    h.burst_result = 0;
    guest_write32(h.ctx, 32, 0x5a5a5a5a);
    h.frames(22);
    EXPECT_EQ(h.bursts.size(), 2u);
    EXPECT_EQ(guest_read32(h.ctx, 32), 0x5a5a5a5au);
    EXPECT_EQ(h.sounds(), (std::vector<u32>{130, 130}));
}

// Three flashes shrink by 119 a frame through frames 0 to 29, down to 4096 - 30 * 119 = 526. Frame
// 30 hides them and launches the projectile.
TEST(hud_armed_unit_cycles, projectile_flashes_and_launch) {
    cycle_machine h(2);
    h.update();
    EXPECT_EQ(h.bits(), 0x40000u);
    EXPECT_EQ(h.sounds(), std::vector<u32>{129});
    for (u32 k = 0; k < 3; ++k) {
        const mesh_instance f(h.ctx, h.p().flash(k));
        EXPECT_EQ(f.placement(), bone(h.ctx, turret_at, 1).world().at);
        EXPECT_EQ(translation(h.ctx, f.instance_matrix()), (std::array<s32, 3>{5, 6, 7}));
        EXPECT_EQ(f.flags() & 1, 0u);
        EXPECT_EQ(f.scale(), 3977);
    }
    // Flash 0 keeps the identity: only the scale on its diagonal.
    const gte_matrix own0(h.ctx, mesh_instance(h.ctx, h.p().flash(0)).instance_matrix());
    EXPECT_EQ(own0.m(0), 3977);
    EXPECT_EQ(own0.m(1), 0);
    h.update();  // each frame from the identity again: the scales do not compound
    EXPECT_EQ(own0.m(0), 3977 - 119);
    h.frames(28);
    EXPECT_EQ(mesh_instance(h.ctx, h.p().flash(2)).scale(), 526);
    EXPECT_EQ(h.count(particle_group_create::address), 0u);
    h.update();  // frame 30: the launch
    const auto made = h.rec.to(particle_group_create::address);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].a0, image(0x30340));
    EXPECT_EQ(made[0].a1, bone(h.ctx, turret_at, 1).world().at);
    EXPECT_EQ(made[0].a2, 0u);
    EXPECT_EQ(h.p().projectile(), group(0));
    // The projectile starts 100 beyond the muzzle along the line of fire: z = 7 + 100 = 107.
    EXPECT_EQ(translation(h.ctx, particle_group(h.ctx, group(0)).placement()), (std::array<s32, 3>{1005, 6, 107}));
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(mesh_instance(h.ctx, h.p().flash(k)).flags() & 1, 1u);
    EXPECT_EQ(h.sounds(), (std::vector<u32>{129, 131}));
    // The launch frame traces nothing; flight begins in the frame after it.
    EXPECT_EQ(h.count(ray_cast_objects::address), 0u);
}

// Any impact makes an explosion at the traced point and destroys the projectile, but the blast
// ring needs an object or a floor. Negative y is up, so a floor has a negative normal, and the
// limit is strict: -2561 counts as floor, -2560 does not.
TEST(hud_armed_unit_cycles, projectile_on_wall_floor_object_or_nothing) {
    struct flight_case {
        const char* name;
        u32 object;
        bool world;
        s16 normal_y;
        bool blast;
        std::array<s32, 3> blast_at;
        u32 kind;
    };
    const flight_case cases[] = {
        {"wall", 0, true, 0, false, {}, 0},
        {"ceiling", 0, true, 4096, false, {}, 0},
        {"steep floor", 0, true, -2560, false, {}, 0},
        {"floor", 0, true, -2561, true, {1005, 6, 257}, 11},
        {"object", struck_at, false, 0, true, {2000, 3000, 4000}, 8},
    };
    for (const flight_case& c : cases) {
        cycle_machine h(2);
        h.object_hit = c.object, h.object_ahead = 150;
        h.world_hit = c.world, h.world_ahead = 150, h.normal_y = c.normal_y;
        // Update 31 launches and update 32 is the first flight step. It covers 200 units, so an
        // obstacle 150 ahead is struck at z = 107 + 150 = 257.
        h.frames(32);
        ASSERT_EQ(h.explosions.size(), 1u) << c.name;
        EXPECT_EQ(h.explosions[0], (std::array<s32, 3>{1005, 6, 257})) << c.name;
        EXPECT_EQ(h.rec.to(explosion_spawn::address)[0].a0, image(0x304a8));
        EXPECT_EQ(h.rec.to(particle_group_destroy::address).size(), 1u);
        EXPECT_EQ(h.p().projectile(), 0u);
        EXPECT_EQ(h.bits(), 0u) << c.name;
        const mesh_instance blast(h.ctx, h.p().blast());
        EXPECT_EQ((blast.flags() & 1) == 0, c.blast) << c.name;
        EXPECT_EQ(h.count(rumble_start::address), c.blast ? 1u : 0u) << c.name;
        if (!c.blast) continue;
        // On a floor the ring lies at the point of impact. For an object it takes that object's
        // position (2000, 3000, 4000), although the explosion stays at the traced point.
        EXPECT_EQ(translation(h.ctx, blast.placement()), c.blast_at) << c.name;
        EXPECT_EQ(h.p().blast_kind(), c.kind);
        EXPECT_EQ(blast.scale(), 113) << "the ring grows in the hit frame";
        const gte_matrix own(h.ctx, blast.instance_matrix());
        // Elements 0, 4 and 8 are the diagonal: the ring's own matrix is a plain uniform scale
        // without rotation.
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(own.m(i), i % 4 == 0 ? 113 : 0) << i;
        EXPECT_EQ(h.rec.to(rumble_start::address)[0].a0, 9u);
        EXPECT_EQ(h.rec.to(rumble_start::address)[0].a1, 0u);
        const auto shake = h.rec.to(camera_shake_start::address);
        ASSERT_EQ(shake.size(), 1u);
        EXPECT_EQ(std::vector<u32>({shake[0].a0, shake[0].a1, shake[0].a2}), (std::vector<u32>{1, 50, 36}));
    }
}

// The launch is in update 31, so updates 32 to 105 are 74 flight frames, each with one object
// trace and one world query. Update 106 ends the cycle by stopping the particle group, without an
// explosion.
TEST(hud_armed_unit_cycles, projectile_missing_dissolves_after_74_frames_of_flight) {
    cycle_machine h(2);
    h.frames(105);
    EXPECT_EQ(h.bits(), 0x40000u);
    EXPECT_EQ(h.count(ray_cast_objects::address), 74u);
    EXPECT_EQ(h.count(world_query::address), 74u);
    // Each flight frame traces the next 200 units.
    const auto last = h.rec.to(ray_cast_objects::address).back();
    // The recorded argument is an address, and its contents are read only now, after the run; this
    // is why the last trace is the one checked. Its end is at z = 107 + 74 * 200 = 14907.
    EXPECT_EQ(short_vector(h.ctx, last.a1).z(), 107 + 74 * 200);
    h.update();
    EXPECT_EQ(h.bits(), 0u);
    ASSERT_EQ(h.count(particle_group_stop::address), 1u);
    EXPECT_EQ(h.rec.to(particle_group_stop::address)[0].a0, group(0));
    EXPECT_EQ(h.p().projectile(), 0u);
    EXPECT_TRUE(h.explosions.empty());
}

// A failed launch leaves no projectile to trace or stop, yet the cycle runs on. Sound 131 comes 30
// frames after sound 129, so a second 129 without a second 131 within 110 frames means that the
// next cycle began no earlier than frame 81.
TEST(hud_armed_unit_cycles, a_missing_projectile_flies_nothing) {
    cycle_machine h(2);
    h.group_result = 0;
    h.frames(110);
    EXPECT_EQ(h.count(ray_cast_objects::address), 0u);
    EXPECT_EQ(h.count(particle_group_stop::address), 0u);
    EXPECT_EQ(h.sounds(), (std::vector<u32>{129, 131, 129}));  // the next cycle begins
}

// The ring is tested against the player in every frame it is shown. At the centre all 36 frames
// hit, so the inside counts too, and a player 2000 off is hit in only 12. Height must differ by
// less than 200: 199 hits and 200 does not, above or below.
TEST(hud_armed_unit_cycles, blast_ring_is_tested_36_frames) {
    struct ring_case {
        const char* name;
        s32 dx, dy;
        u32 hits;
    };
    for (const ring_case c : {ring_case{"at the centre", 0, 0, 36}, {"2000 off", 2000, 0, 12}, {"199 above", 0, -199, 36},
                              {"200 above", 0, -200, 0}, {"200 below", 0, 200, 0}}) {
        cycle_machine h(2);
        h.world_hit = true, h.world_ahead = 150, h.normal_y = -4096;
        const game_object player(h.ctx, player_at);
        // Placed relative to the blast's centre (1005, 6, 257), so dx and dy are the exact
        // distances under test.
        player.set_position(0, 1005 + c.dx), player.set_position(1, 6 + c.dy), player.set_position(2, 257);
        player.set_centre(0, 11), player.set_centre(1, 22), player.set_centre(2, 33);
        h.frames(31);
        // With the chance at 0 no new cycle can start once this one ends, so nothing else posts
        // hits or reuses the ring while it is being counted.
        actor(h.ctx, turret_at).set_firing_chance(0);
        // The first of these frames is the hit frame itself, in which the ring already grows and
        // is tested.
        h.frames(36);
        EXPECT_EQ(h.hits.size(), c.hits) << c.name;
        EXPECT_EQ(mesh_instance(h.ctx, h.p().blast()).flags() & 1, 0u);
        h.update();
        EXPECT_EQ(h.hits.size(), c.hits) << c.name;
        EXPECT_EQ(mesh_instance(h.ctx, h.p().blast()).flags() & 1, 1u) << "hidden in the 37th frame";
        if (c.hits == 0) continue;
        const posted_hit& hit = h.hits.back();
        EXPECT_EQ(hit.source, 0u) << "the blast's hit has no source";
        EXPECT_EQ(hit.target, player_at);
        // The first word carries the blast kind, here 11 for a floor. The record then holds the
        // blast's centre from byte 4 and the player's centre, not its position, from byte 12.
        EXPECT_EQ(hit.word(0), 11u);
        EXPECT_EQ(std::vector<s16>({hit.half(4), hit.half(6), hit.half(8)}), (std::vector<s16>{1005, 6, 257}));
        EXPECT_EQ(std::vector<s16>({hit.half(12), hit.half(14), hit.half(16)}), (std::vector<s16>{11, 22, 33}));
        EXPECT_EQ(hit.half(20), 6);
        EXPECT_EQ((u16)hit.half(22), 0x1003u);
        EXPECT_EQ(std::vector<u32>({hit.d[24], hit.d[25]}), (std::vector<u32>{0, 1}));
        EXPECT_EQ(hit.half(26), 256);
    }
}

// A blast mesh the asset left on the shared identity is not moved.
TEST(hud_armed_unit_cycles, the_shared_identity_is_never_moved) {
    cycle_machine h(2);
    // Other meshes can share this matrix, so moving or scaling it for the ring would disturb them
    // too. The ring is skipped instead: it stays hidden and posts no hit, while the explosion
    // still happens.
    mesh_instance(h.ctx, h.p().blast()).set_placement(identity_matrix_b.address);
    h.world_hit = true, h.world_ahead = 150, h.normal_y = -4096;
    h.frames(32);
    EXPECT_EQ(translation(h.ctx, identity_matrix_b.address), (std::array<s32, 3>{0, 0, 0}));
    EXPECT_EQ(identity_matrix_b(h.ctx).m(0), 4096);
    EXPECT_EQ(mesh_instance(h.ctx, h.p().blast()).flags() & 1, 1u);
    EXPECT_EQ(h.explosions.size(), 1u);
    EXPECT_TRUE(h.hits.empty());
}

// The light is asked for only when the glow exists. Whatever was not made is neither stopped nor
// freed at the end, and the beam keeps its full length and its 107 sounds either way.
TEST(hud_armed_unit_cycles, beam_without_glow_or_light) {
    for (const bool glow : {false, true}) {
        cycle_machine h(0);
        h.group_result = glow ? 1 : 0;
        h.light_result = 0;
        // Frames 0 to 121, one complete beam cycle.
        h.frames(122);
        EXPECT_EQ(h.count(light_point_create::address), glow ? 1u : 0u);
        EXPECT_EQ(h.count(draw_node_free::address), 0u);
        EXPECT_EQ(h.count(particle_group_stop::address), glow ? 1u : 0u);
        EXPECT_EQ(h.bits(), 0u);
        const std::vector<u32> s = h.sounds();
        EXPECT_EQ(std::count(s.begin(), s.end(), 127u), 107);
    }
}

// Growing and hiding the ring must not depend on the player. Read through address 0, a player
// would seem to stand at the origin, about 1037 from the centre and 6 in height, well within
// reach, so a missing check would show up as posted hits.
TEST(hud_armed_unit_cycles, blast_ring_without_a_player_still_grows) {
    cycle_machine h(2);
    h.world_hit = true, h.world_ahead = 150, h.normal_y = -4096;
    h.frames(31);
    actor(h.ctx, turret_at).set_firing_chance(0);
    player_object.set(h.ctx, 0);
    h.frames(3);
    // Three frames of growth at 113 each give 339.
    EXPECT_EQ(mesh_instance(h.ctx, h.p().blast()).scale(), 3 * 113) << "hit in the first of these frames";
    h.frames(34);  // the ring reaches past the origin, where no player stands
    EXPECT_TRUE(h.hits.empty());
    EXPECT_EQ(mesh_instance(h.ctx, h.p().blast()).flags() & 1, 1u);
}
