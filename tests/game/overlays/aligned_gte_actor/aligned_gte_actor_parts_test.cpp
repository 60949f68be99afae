// The attitude-jet actor's beacons and jets: creation, the per-frame blink
// and jet step, release, and what happens when a creation gives nothing.
#include "tests/game/overlays/aligned_gte_actor/aligned_gte_actor_fixture.h"

using namespace aligned_gte_actor_test;

namespace {

// The two records share the private block, the jet 136 bytes after the beacon. The anchor and the
// face's four 8-byte vertices lie in scratch memory and do not overlap.
constexpr u32 beacon_at = private_at, jet_at = private_at + 136, anchor_at = scratch_at, face_at = scratch_at + 0x20;

aligned_gte_actor_beacon beacon(actor_machine& h) { return aligned_gte_actor_beacon(h.ctx, beacon_at); }
aligned_gte_actor_jet jet(actor_machine& h) { return aligned_gte_actor_jet(h.ctx, jet_at); }

// The anchor goes through guest memory because the routine takes its address, not its values.
void create_beacon(actor_machine& h, s16 x, s16 y, s16 z) {
    const short_vector a(h.ctx, anchor_at);
    a.set_x(x), a.set_y(y), a.set_z(z);
    call<aligned_gte_actor_beacon_create_tovak1>(h.ctx, beacon(h), anchor_at);
}

// A square face of side 100 in the z = 0 plane: V0 (0, 0), V1 (0, 100), V2 (100, 100), V3 (100, 0).
void create_jet(actor_machine& h) {
    // The order matters: V0 to V3 gives the x axis and V0 to V1 runs along y, and the slab test's
    // expected normal of +z depends on this winding.
    const s16 xy[4][2] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    for (u32 i = 0; i < 4; ++i) {
        const short_vector v(h.ctx, face_at + 8 * i);
        v.set_x(xy[i][0]), v.set_y(xy[i][1]), v.set_z(0);
    }
    call<aligned_gte_actor_jet_create_tovak1>(h.ctx, jet(h), face_at);
}

// What a beacon shows after one frame, compared as a whole so that a mismatch in any of the three
// parts fails the frame.
struct blink_state {
    bool light_on, flash_shown, animator_running;
    bool operator==(const blink_state&) const = default;
};
blink_state blink(actor_machine& h) {
    const aligned_gte_actor_beacon b = beacon(h);
    // The polarities differ: the light is on and the flash shown when their bits are clear, while
    // the animator runs when its bit is set.
    return {(draw_node(h.ctx, b.light()).flags() & 2) == 0,
            (mesh_instance(h.ctx, b.flash()).flags() & mesh_instance_bits::hidden) == 0,
            (value_animator(h.ctx, b.animator()).flags() & 1) != 0};
}

}  // namespace

TEST(aligned_gte_actor_beacon, create_makes_a_lamp_a_hidden_flash_a_dark_light_and_a_stopped_animator) {
    actor_machine h;
    create_beacon(h, 5, -6, 7);
    const aligned_gte_actor_beacon b = beacon(h);
    EXPECT_EQ(b.anchor(0), 5);
    EXPECT_EQ(b.anchor(1), -6);
    EXPECT_EQ(b.anchor(2), 7);
    const auto made = h.rec.to(mesh_instance_from_asset::address);
    ASSERT_EQ(made.size(), 2u);
    // Lamp and flash come from the same asset and differ only in what is set on them afterwards.
    // The 0 argument gives each its own placement.
    for (const auto& m : made) {
        EXPECT_EQ(m.a0, h.image_address(0x2d474));
        EXPECT_EQ(m.a1, 0u);
    }
    EXPECT_EQ(b.lamp(), mesh(0));
    EXPECT_EQ(b.flash(), mesh(1));
    const mesh_instance lamp(h.ctx, mesh(0)), flash(h.ctx, mesh(1));
    EXPECT_EQ(lamp.depth_bias(), -5);
    EXPECT_EQ(flash.depth_bias(), -5);
    EXPECT_EQ(lamp.flags() & 1, 0u);
    EXPECT_EQ(flash.flags() & 1, 1u);
    EXPECT_EQ(flash.fade(), 3072);
    // On a scale where 4096 is 1.0, the lamp is shrunk to 768 / 4096 = 0.1875 and the flash
    // enlarged to 1.25.
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(gte_matrix(h.ctx, lamp.local_matrix()).at_rc(k, k), 768);
        EXPECT_EQ(gte_matrix(h.ctx, flash.local_matrix()).at_rc(k, k), 5120);
    }
    const auto attached = h.rec.to(mesh_instance_attach::address);
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_EQ(attached[0].a1, view_at);
    EXPECT_EQ(attached[1].a2, 0u);
    const auto lit = h.rec.to(light_point_create::address);
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_EQ(lit[0].a0, beacon_at);
    EXPECT_EQ(lit[0].a1, h.image_address(0x2d0d8));
    EXPECT_EQ(lit[0].a2, 1000u);
    EXPECT_EQ(lit[0].a3, 1u);
    EXPECT_EQ(b.light(), light(0));
    EXPECT_EQ(draw_node(h.ctx, light(0)).flags(), 2u);
    // Indices 0, 4 and 8 are the diagonal of the 3 by 3 rotation, so this expects the identity.
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(b.placement().m(k), k % 4 == 0 ? 4096 : 0);
    EXPECT_EQ(b.position_target(), beacon_at + 20);
    const auto animated = h.rec.to(value_animator_create::address);
    ASSERT_EQ(animated.size(), 1u);
    EXPECT_EQ(animated[0].a0, h.image_address(0x2d448));
    // The animator is handed the address of a field inside the beacon record, 20 bytes in, the
    // same one that position_target holds. The record must therefore stay in place while the
    // animator exists.
    EXPECT_EQ(animated[0].a1, beacon_at + 20);
    EXPECT_EQ(b.animator(), animator(0));
    EXPECT_EQ(value_animator(h.ctx, animator(0)).flags(), 0x8);
    // Replays the creation's two draws in order. The period comes first and lies in 25 to 34; the
    // counter is then reduced by that period, so it starts in 0 to period - 1. Swapping the draws
    // would change both values.
    u32 s = seed;
    const s32 period = (s32)(draw(s) % 10 + 25);
    EXPECT_EQ(b.period(), period);
    EXPECT_EQ(b.counter(), (s32)(draw(s) % (u32)period));
}

TEST(aligned_gte_actor_beacon, the_lamp_follows_its_vertex_every_frame) {
    actor_machine h;
    create_beacon(h, 1, 2, 3);
    // Counter 10 of 30 is well away from the blink, which shows that the lamp is moved on ordinary
    // frames too.
    beacon(h).set_period(30), beacon(h).set_counter(10);
    call<aligned_gte_actor_beacon_update_tovak1>(h.ctx, beacon(h));
    const gte_matrix lamp(h.ctx, mesh_instance(h.ctx, mesh(0)).placement());
    EXPECT_EQ(lamp.t(0), hull_x + 1);
    EXPECT_EQ(lamp.t(1), hull_y + 2);
    EXPECT_EQ(lamp.t(2), hull_z + 3);
    EXPECT_EQ(beacon(h).counter(), 11);
}

// The state follows from the counter after the step: at 0 the light goes on, at 1 the flash and
// animator start, at 2 the light goes off, and at 3 the flash and animator stop.
TEST(aligned_gte_actor_beacon, a_blink_lights_then_flashes_and_refreshes_the_position_three_frames) {
    struct blink_case {
        s32 period, counter;
        std::vector<blink_state> want;
    };
    const blink_case cases[] = {
        // Counter 24 of 25 wraps to 0 and lights; the flash comes a frame later.
        {25, 24, {{true, false, false}, {true, true, true}, {false, true, true}, {false, false, false},
                  {false, false, false}}},
        // A counter that starts at 0 flashes before the light was ever switched on.
        {25, 0, {{false, true, true}, {false, true, true}, {false, false, false}, {false, false, false}}},
    };
    // A new machine for each case restarts the creation counters, so mesh(1) is the flash again.
    for (const blink_case& c : cases) {
        actor_machine h;
        create_beacon(h, 0, 0, 0);
        beacon(h).set_period(c.period), beacon(h).set_counter(c.counter);
        const gte_matrix hull = bone_record(h.ctx, bones_at).world();
        const gte_matrix flash(h.ctx, mesh_instance(h.ctx, mesh(1)).placement());
        for (u32 f = 0; f < c.want.size(); ++f) {
            // Moving the hull 100 units a frame makes a position kept from an earlier frame differ
            // from the current one.
            hull.set_t(0, 100 * (s32)f);  // the vertex moves every frame
            call<aligned_gte_actor_beacon_update_tovak1>(h.ctx, beacon(h));
            EXPECT_EQ(blink(h), c.want[f]) << c.counter << " frame " << f;
            const s32 counter = beacon(h).counter();
            // Starting at 24 of 25 the counter reads 0, 1, 2, 3, 4, so frames 0 to 2 refresh and
            // frame 3 still holds 200 while the hull is at 300. Starting at 0 it reads 1, 2, 3, 4,
            // so only frames 0 and 1 refresh.
            const bool refreshed = counter <= 2;
            // Comparing two booleans checks both directions: the position must match on a
            // refreshed frame and must differ on a later one.
            EXPECT_EQ(beacon(h).position(0) == 100 * (s32)f, refreshed) << c.counter << " frame " << f;
            EXPECT_EQ(flash.t(0) == 100 * (s32)f, refreshed) << c.counter << " frame " << f;
        }
    }
}

TEST(aligned_gte_actor_jet, create_turns_the_face_into_a_slab_along_its_normal) {
    actor_machine h;
    create_jet(h);
    const aligned_gte_actor_jet j = jet(h);
    const auto made = h.rec.to(mesh_instance_from_asset::address);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].a0, h.image_address(0x2d554));
    EXPECT_EQ(made[1].a0, h.image_address(0x2d5b0));
    // Both meshes take the same existing matrix, 48 bytes past bones_at, as their placement,
    // unlike the beacon's meshes, which pass 0.
    EXPECT_EQ(made[0].a1, bones_at + 48);
    EXPECT_EQ(made[1].a1, bones_at + 48);
    EXPECT_EQ(j.slab(), mesh(0));
    EXPECT_EQ(j.inner(), mesh(1));
    const mesh_instance slab(h.ctx, mesh(0)), inner(h.ctx, mesh(1));
    EXPECT_EQ(slab.depth_bias(), 5);
    EXPECT_EQ(slab.fade(), 3072);
    EXPECT_EQ(inner.depth_bias(), -1);
    // The length is stored at creation, but the end corners are not moved out by it until the
    // first update.
    EXPECT_EQ(j.length(), 300);
    // R: x along V0 -> V3, z the normal, y = x cross z (a mirrored frame), at the face's centre.
    const s16 want_r[9] = {4096, 0, 0, 0, -4096, 0, 0, 0, 4096};
    // Slab and inner mesh share one local frame, centred on the face at (50, 50, 0), and differ
    // only in their vertices.
    for (const mesh_instance& m : {slab, inner}) {
        const gte_matrix r(h.ctx, m.local_matrix());
        for (u32 e = 0; e < 9; ++e) EXPECT_EQ(r.m(e), want_r[e]) << e;
        EXPECT_EQ(r.t(0), 50);
        EXPECT_EQ(r.t(1), 50);
        EXPECT_EQ(r.t(2), 0);
    }
    // Corners in the face's frame, 40 out along the normal; the end corners start on them.
    const s16 corner[4][2] = {{-50, 50}, {-50, -50}, {50, -50}, {50, 50}};
    for (u32 i = 0; i < 4; ++i) {
        // The slab's vertices 0 to 3 are the face and 4 to 7 the far end, in the same corner
        // order. V0 at (0, 0) is (-50, -50) from the centre, and the flipped y axis turns that
        // into (-50, 50).
        const mesh_vertex face(h.ctx, slab.vertices() + 8 * i), end(h.ctx, slab.vertices() + 8 * (i + 4)),
            in(h.ctx, inner.vertices() + 8 * i);
        for (const mesh_vertex& v : {face, end, in}) {
            EXPECT_EQ(v.v(0), corner[i][0]) << i;
            EXPECT_EQ(v.v(1), corner[i][1]) << i;
        }
        EXPECT_EQ(face.v(2), 40);
        EXPECT_EQ(end.v(2), 40);
        EXPECT_EQ(in.v(2), 20);
        // The colour index is 1 at the face and 0 at the far end.
        EXPECT_EQ(face.colour_index(), 1);
        EXPECT_EQ(end.colour_index(), 0);
        EXPECT_EQ(in.colour_index(), 1);
    }
    const auto groups = h.rec.to(particle_group_create::address);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].a0, h.image_address(0x2d644));
    EXPECT_EQ(groups[0].a1, 0u);
    EXPECT_EQ(groups[0].a2, 0u);
    // The group starts with this flag set. An update clears it when the axis meets the level.
    EXPECT_EQ(particle_group(h.ctx, group(0)).flags(), 0x200000u);
}

// Checks the upper edge of the flicker by starting from a seed whose first remainder is the
// largest possible, 59.
TEST(aligned_gte_actor_jet, end_corners_flicker_up_to_59_beyond_the_length) {
    // A seed whose first draw gives r mod 60 = 59.
    u32 start = 1;
    for (;; ++start) {
        // Steps a copy, so that start remains the seed from before the draw, which is what the
        // game has to be given.
        u32 s = start;
        if (draw(s) % 60 == 59) break;
    }
    // The second length is -1749, so its first end corner lands at 40 - 1749 + 59 = -1650.
    for (s32 length : {300, 299 - 2048}) {
        actor_machine h;
        create_jet(h);
        jet(h).set_length(length);
        // Set after the creation, so the next draw is the update's own first one.
        game_random_seed.set(h.ctx, start);
        call<aligned_gte_actor_jet_update_tovak1>(h.ctx, jet(h));
        u32 s = start;
        const u32 buffer = mesh_instance(h.ctx, mesh(0)).vertices();
        for (u32 i = 0; i < 4; ++i) {
            // One draw for each end corner, in vertex order. Sharing a draw or changing the order
            // would give other depths.
            const s32 r = (s32)(draw(s) % 60);
            EXPECT_EQ(mesh_vertex(h.ctx, buffer + 8 * (i + 4)).v(2), (s16)(40 + length + r)) << length << " " << i;
        }
        // Byte 32 is vertex 4, the first end corner: 40 + 300 + 59 = 399.
        if (length == 300) {
            EXPECT_EQ(mesh_vertex(h.ctx, buffer + 32).v(2), 40 + 359);
        }
        // Equal seeds show that the update draws exactly four numbers. An extra draw would shift
        // whatever uses the sequence next.
        EXPECT_EQ(game_random_seed(h.ctx), s);
    }
}

TEST(aligned_gte_actor_jet, the_particle_group_marks_where_the_axis_meets_the_level) {
    for (bool met : {true, false}) {
        actor_machine h;
        create_jet(h);
        const particle_group g(h.ctx, group(0));
        const gte_matrix place(h.ctx, g.placement());
        // Recognisable values that neither outcome would produce by itself, so an unwanted write
        // to the placement shows.
        place.set_t(0, -1), place.set_t(1, -2), place.set_t(2, -3);
        std::array<s16, 6> segment{};
        std::array<u32, 3> stack{};
        stub_at<world_query>([&](guest_context& c) {
            const short_vector a(c, c.a0()), b(c, c.a1());
            segment = {a.x(), a.y(), a.z(), b.x(), b.y(), b.z()};
            stack = {guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20), guest_read32(c, c.sp() + 24)};
            EXPECT_EQ(c.a2(), 0u);
            EXPECT_EQ(c.a3(), 0u);
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            // The point is filled in on a miss too, so the placement can stay put only if the
            // update goes by the returned value and not by the record's contents.
            r.set_point(0, 7), r.set_point(1, -8), r.set_point(2, 9);
            c.v0() = met ? 1 : 0;
        });
        call<aligned_gte_actor_jet_update_tovak1>(h.ctx, jet(h));
        // From the face centre 600 along the normal, in the hull's frame.
        EXPECT_EQ(segment, (std::array<s16, 6>{hull_x + 50, hull_y + 50, hull_z, hull_x + 50, hull_y + 50, hull_z + 600}));
        // The fifth to seventh arguments: 0, the craft's own object, and the common result record
        // that the update then reads the point from.
        EXPECT_EQ(stack, (std::array<u32, 3>{0, object_at, common_collision_result.address}));
        if (met) {
            EXPECT_EQ(g.flags(), 0u);
            EXPECT_EQ(place.t(0), 7);
            EXPECT_EQ(place.t(1), -8);
            EXPECT_EQ(place.t(2), 9);
        } else {
            EXPECT_EQ(g.flags(), 0x200000u);
            EXPECT_EQ(place.t(0), -1);  // the last position stays
            EXPECT_EQ(place.t(2), -3);
        }
    }
}

TEST(aligned_gte_actor_parts, creations_that_give_nothing_leave_0_and_write_nowhere) {
    actor_machine h;
    // The creations must be made to return 0 before the setup runs, since it calls them straight
    // away.
    for (u32 a : {mesh_instance_from_asset::address, light_point_create::address, value_animator_create::address,
                  particle_group_create::address})
        h.rec.watch(a, 0);
    call<aligned_gte_actor_setup_tovak1>(h.ctx);
    const aligned_gte_actor_block b = h.block();
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(b.beacon(i).lamp(), 0u);
        EXPECT_EQ(b.beacon(i).flash(), 0u);
        EXPECT_EQ(b.beacon(i).light(), 0u);
        EXPECT_EQ(b.beacon(i).animator(), 0u);
    }
    for (u32 j = 0; j < 3; ++j) {
        EXPECT_EQ(b.jet(j).slab(), 0u);
        EXPECT_EQ(b.jet(j).inner(), 0u);
        EXPECT_EQ(b.jet(j).particles(), 0u);
        // The length is set even when the meshes are missing, so the later updates still have a
        // value to work with.
        EXPECT_EQ(b.jet(j).length(), 300);
    }
    EXPECT_TRUE(h.rec.to(mesh_instance_attach::address).empty());
    // The frames go on: the blink cycles and the jets draw their numbers, touching nothing.
    const u32 seed_before = game_random_seed(h.ctx);
    // Forty frames exceed the longest period a beacon can draw, 34, so both counters pass through
    // a whole blink with their handles at 0.
    for (u32 f = 0; f < 40; ++f) call<aligned_gte_actor_parts_update_tovak1>(h.ctx);
    EXPECT_NE(game_random_seed(h.ctx), seed_before);
    // A jet without a particle group has nothing to place, so it does not query the level.
    EXPECT_TRUE(h.rec.to(world_query::address).empty());
    // The release has to skip handles that are 0, or the recorder would show calls here.
    call<aligned_gte_actor_release_tovak1>(h.ctx);
    EXPECT_TRUE(h.rec.to(mesh_instance_release_chain::address).empty());
    EXPECT_TRUE(h.rec.to(value_animator_destroy::address).empty());
    EXPECT_TRUE(h.rec.to(draw_node_free::address).empty());
    EXPECT_TRUE(h.rec.to(particle_group_destroy::address).empty());
    // A field written through a handle of 0 would land at a small address, so this catches a
    // missing check that the call lists cannot.
    EXPECT_TRUE(h.low_ram_untouched());
}

TEST(aligned_gte_actor_parts, the_part_step_blinks_both_beacons_then_steps_the_three_jets) {
    actor_machine h;
    call<aligned_gte_actor_setup_tovak1>(h.ctx);
    const aligned_gte_actor_block b = h.block();
    // From 5 the step gives 6, clear of the blink at 0 to 3 and of the wrap, as no period is below
    // 25.
    for (u32 i = 0; i < 2; ++i) b.beacon(i).set_counter(5);
    h.rec.watch(world_query::address, 0);
    // Drops the setup's calls so that the counts below belong to the part step alone.
    h.rec.calls.clear();
    call<aligned_gte_actor_parts_update_tovak1>(h.ctx);
    EXPECT_EQ(b.beacon(0).counter(), 6);
    EXPECT_EQ(b.beacon(1).counter(), 6);
    const auto queries = h.rec.to(world_query::address);
    // One query per jet. With the answer 0 each group keeps the flag it was created with.
    ASSERT_EQ(queries.size(), 3u);
    for (u32 j = 0; j < 3; ++j) EXPECT_EQ(particle_group(h.ctx, group(j)).flags(), 0x200000u);
}
