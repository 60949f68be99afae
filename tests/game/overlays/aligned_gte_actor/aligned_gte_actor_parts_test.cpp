// The attitude-jet craft's beacons and jets, run through tovak1's rows on
// records in scratch memory.
#include "tests/game/overlays/aligned_gte_actor/aligned_gte_actor_fixture.h"

using namespace aligned_gte_actor_test;

namespace {

constexpr u32 beacon_at = scratch_at, jet_at = scratch_at + 0x100, anchor_at = scratch_at + 0x200,
              corners_at = scratch_at + 0x300;

aligned_gte_actor_beacon made_beacon(craft_machine& h, s16 x, s16 y, s16 z) {
    const short_vector a(h.ctx, anchor_at);
    a.set_x(x), a.set_y(y), a.set_z(z);
    const aligned_gte_actor_beacon b(h.ctx, beacon_at);
    call<aligned_gte_actor_beacon_create_tovak1>(h.ctx, b, a);
    return b;
}

bool light_on(craft_machine& h, const aligned_gte_actor_beacon& b) {
    return (point_light(h.ctx, b.light()).node().flags() & 2) == 0;
}
bool flash_shown(craft_machine& h, const aligned_gte_actor_beacon& b) {
    return (mesh_instance(h.ctx, b.flash()).flags() & 1) == 0;
}
bool animator_running(craft_machine& h, const aligned_gte_actor_beacon& b) {
    return (value_animator(h.ctx, b.animator()).flags() & 1) != 0;
}
std::array<s32, 3> translation(craft_machine& h, u32 matrix) {
    const gte_matrix m(h.ctx, matrix);
    return {m.t(0), m.t(1), m.t(2)};
}

// A face in the z = 10 plane: x from -3 to 96, y from 0 to 100.
aligned_gte_actor_jet made_jet(craft_machine& h) {
    const s16 corners[4][3] = {{-3, 0, 10}, {-3, 100, 10}, {96, 100, 10}, {96, 0, 10}};
    for (u32 c = 0; c < 4; ++c) {
        const short_vector v(h.ctx, corners_at + 8 * c);
        v.set_x(corners[c][0]), v.set_y(corners[c][1]), v.set_z(corners[c][2]), v.set_spare(0x7777);
    }
    const aligned_gte_actor_jet j(h.ctx, jet_at);
    call<aligned_gte_actor_jet_create_tovak1>(h.ctx, j, corners_at);
    return j;
}

}  // namespace

TEST(aligned_gte_actor_beacon, create_makes_lamp_flash_light_and_animator) {
    craft_machine h;
    const aligned_gte_actor_beacon b = made_beacon(h, 10, -20, 30);
    EXPECT_EQ(b.anchor().x(), 10);
    EXPECT_EQ(b.anchor().y(), -20);
    EXPECT_EQ(b.anchor().z(), 30);
    const mesh_instance lamp(h.ctx, b.lamp()), flash(h.ctx, b.flash());
    ASSERT_EQ(b.lamp(), meshes_at);
    ASSERT_EQ(b.flash(), meshes_at + mesh_stride);
    EXPECT_EQ(lamp.depth_bias(), -5);
    EXPECT_EQ(flash.depth_bias(), -5);
    EXPECT_EQ(lamp.flags() & 1, 0u);
    EXPECT_EQ(flash.flags() & 1, 1u);
    EXPECT_EQ(flash.fade(), 3072);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(gte_matrix(h.ctx, lamp.local_matrix()).at_rc(i, i), 768);
        EXPECT_EQ(gte_matrix(h.ctx, flash.local_matrix()).at_rc(i, i), 5120);
    }
    const auto made = h.rec.to(mesh_instance_from_asset::address);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].a0, image_1 + beacon_asset_1);
    EXPECT_EQ(made[0].a1, 0u);
    const auto attach = h.rec.to(mesh_instance_attach::address);
    ASSERT_EQ(attach.size(), 2u);
    EXPECT_EQ(attach[0].a1, view_at);
    EXPECT_EQ(attach[1].a0, b.flash());
    const auto light = h.rec.to(light_point_create::address);
    ASSERT_EQ(light.size(), 1u);
    EXPECT_EQ(light[0].a0, beacon_at);
    EXPECT_EQ(light[0].a1, image_1 + light_vector_1);
    EXPECT_EQ(light[0].a2, 1000u);
    EXPECT_EQ(light[0].a3, 1u);
    EXPECT_FALSE(light_on(h, b));
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(b.placement().m(i), i % 4 == 0 ? 4096 : 0);
    EXPECT_EQ(b.position(), beacon_at + 20);
    const auto animator = h.rec.to(value_animator_create::address);
    ASSERT_EQ(animator.size(), 1u);
    EXPECT_EQ(animator[0].a0, image_1 + animator_template_1);
    EXPECT_EQ(animator[0].a1, beacon_at + 20);
    EXPECT_FALSE(animator_running(h, b));
    u32 s = seed;
    const s32 period = (s32)(draw(s) % 10 + 25);
    EXPECT_EQ(b.period(), period);
    EXPECT_EQ(b.counter(), (s32)(draw(s) % (u32)period));
    EXPECT_EQ(game_random_seed(h.ctx), s);
}

// Period 25 from counter 24: light in frames 0 and 1, flash and animator in
// 1 and 2; the lamp follows its vertex every frame, the flash and the
// beacon's own position only in frames 0 to 2.
TEST(aligned_gte_actor_beacon, blink_cycle_wraps_and_switches_in_frames_0_to_3) {
    craft_machine h;
    const aligned_gte_actor_beacon b = made_beacon(h, 10, 20, 30);
    b.set_period(25);
    b.set_counter(24);
    // Bone 0: a quarter turn about y, at (1000, 2000, 3000): the anchor lands at (1030, 2020, 2990).
    const gte_matrix bone = bone_0(h.ctx);
    bone.set_rc(0, 0, 0), bone.set_rc(0, 2, 4096), bone.set_rc(2, 0, -4096), bone.set_rc(2, 2, 0);
    bone.set_t(0, 1000), bone.set_t(1, 2000), bone.set_t(2, 3000);
    struct frame_case {
        s32 counter;
        bool light, flash, animator;
        s32 lamp_x, placed_x;  // the lamp's x and the flash's and beacon's x
    };
    const frame_case frames[] = {
        {0, true, false, false, 1030, 1030}, {1, true, true, true, 1130, 1130}, {2, false, true, true, 1230, 1230},
        {3, false, false, false, 1330, 1230}, {4, false, false, false, 1430, 1230},
    };
    for (const frame_case& f : frames) {
        call<aligned_gte_actor_beacon_update_tovak1>(h.ctx, b);
        EXPECT_EQ(b.counter(), f.counter);
        EXPECT_EQ(light_on(h, b), f.light) << f.counter;
        EXPECT_EQ(flash_shown(h, b), f.flash) << f.counter;
        EXPECT_EQ(animator_running(h, b), f.animator) << f.counter;
        const u32 lamp_matrix = mesh_instance(h.ctx, b.lamp()).placement();
        EXPECT_EQ(translation(h, lamp_matrix), (std::array<s32, 3>{f.lamp_x, 2020, 2990})) << f.counter;
        EXPECT_EQ(translation(h, mesh_instance(h.ctx, b.flash()).placement())[0], f.placed_x) << f.counter;
        EXPECT_EQ(translation(h, b.placement().at), (std::array<s32, 3>{f.placed_x, 2020, 2990})) << f.counter;
        bone.set_t(0, bone.t(0) + 100);
    }
}

TEST(aligned_gte_actor_beacon, a_cycle_starting_at_0_shows_the_flash_before_the_light) {
    craft_machine h;
    const aligned_gte_actor_beacon b = made_beacon(h, 0, 0, 0);
    b.set_period(30);
    b.set_counter(0);
    call<aligned_gte_actor_beacon_update_tovak1>(h.ctx, b);
    EXPECT_EQ(b.counter(), 1);
    EXPECT_TRUE(flash_shown(h, b));
    EXPECT_TRUE(animator_running(h, b));
    EXPECT_FALSE(light_on(h, b));
}

TEST(aligned_gte_actor_beacon, release_gives_back_everything_once) {
    craft_machine h;
    const aligned_gte_actor_beacon b = made_beacon(h, 0, 0, 0);
    const u32 lamp = b.lamp(), flash = b.flash(), animator = b.animator();
    call<aligned_gte_actor_beacon_release_tovak1>(h.ctx, b);
    const auto chain = h.rec.to(mesh_instance_release_chain::address);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].a0, flash);
    EXPECT_EQ(chain[1].a0, lamp);
    ASSERT_EQ(h.rec.to(value_animator_destroy::address).size(), 1u);
    EXPECT_EQ(h.rec.to(value_animator_destroy::address)[0].a0, animator);
    ASSERT_EQ(h.rec.to(draw_node_free::address).size(), 1u);
    EXPECT_EQ(h.rec.to(draw_node_free::address)[0].a0, beacon_at + 40);
    EXPECT_EQ(h.rec.to(draw_node_free::address)[0].a1, 0u);
    for (u32 w : {b.flash(), b.lamp(), b.light(), b.animator()}) EXPECT_EQ(w, 0u);
    h.rec.calls.clear();
    call<aligned_gte_actor_beacon_release_tovak1>(h.ctx, b);
    EXPECT_TRUE(h.rec.calls.empty());
}

TEST(aligned_gte_actor_jet, create_builds_the_slab_on_the_face_and_the_inner_face_before_it) {
    craft_machine h;
    const aligned_gte_actor_jet j = made_jet(h);
    ASSERT_EQ(j.slab(), meshes_at);
    ASSERT_EQ(j.inner(), meshes_at + mesh_stride);
    const mesh_instance slab(h.ctx, j.slab()), inner(h.ctx, j.inner());
    EXPECT_EQ(slab.depth_bias(), 5);
    EXPECT_EQ(slab.fade(), 3072);
    EXPECT_EQ(inner.depth_bias(), -1);
    EXPECT_EQ(slab.placement(), bone_0(h.ctx).at);
    EXPECT_EQ(inner.placement(), bone_0(h.ctx).at);
    const auto made = h.rec.to(mesh_instance_from_asset::address);
    EXPECT_EQ(made[0].a0, image_1 + slab_asset_1);
    EXPECT_EQ(made[1].a0, image_1 + inner_asset_1);
    EXPECT_EQ(h.rec.to(mesh_instance_attach::address).size(), 2u);
    // x along the first edge, y = -(face's y), z the normal; at the face's centre ((-3 + 96) / 2 rounds down).
    const s16 want_r[9] = {4096, 0, 0, 0, -4096, 0, 0, 0, 4096};
    for (const u32 m : {slab.local_matrix(), inner.local_matrix()}) {
        const gte_matrix r(h.ctx, m);
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(r.m(i), want_r[i]) << i;
        EXPECT_EQ(translation(h, m), (std::array<s32, 3>{46, 50, 10}));
    }
    const s16 want[4][2] = {{-49, 50}, {-49, -50}, {50, -50}, {50, 50}};
    for (u32 c = 0; c < 4; ++c) {
        const mesh_vertex face = vertex(h.ctx, j.slab(), c), end = vertex(h.ctx, j.slab(), c + 4),
                          in = vertex(h.ctx, j.inner(), c);
        for (const mesh_vertex& v : {face, end, in}) {
            EXPECT_EQ(v.v(0), want[c][0]) << c;
            EXPECT_EQ(v.v(1), want[c][1]) << c;
        }
        EXPECT_EQ(face.v(2), 40);
        EXPECT_EQ(end.v(2), 40);
        EXPECT_EQ(in.v(2), 20);
        EXPECT_EQ(face.colour_index(), 1);
        EXPECT_EQ(end.colour_index(), 0);
        EXPECT_EQ(in.colour_index(), 1);
    }
    EXPECT_EQ(j.length(), 300);
    const auto group = h.rec.to(particle_group_create::address);
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group[0].a0, image_1 + particles_1);
    EXPECT_EQ(group[0].a1, 0u);
    EXPECT_EQ(group[0].a2, 0u);
    EXPECT_EQ(particle_group(h.ctx, j.particles()).flags(), 0x200000u);
}

// The end corners flicker 0..59 beyond the length, negative lengths included.
TEST(aligned_gte_actor_jet, end_corners_stand_length_plus_flicker_beyond_the_face) {
    // A seed whose first draw gives r mod 60 = 59.
    u32 start = 1;
    for (u32 s = start; draw(s) % 60 != 59; s = ++start) {
    }
    for (const s32 length : {300, 0, -1749}) {
        craft_machine h;
        const aligned_gte_actor_jet j = made_jet(h);
        j.set_length(length);
        game_random_seed.set(h.ctx, start);
        call<aligned_gte_actor_jet_update_tovak1>(h.ctx, j);
        u32 s = start;
        for (u32 c = 0; c < 4; ++c) {
            const s32 flicker = (s32)(draw(s) % 60);
            EXPECT_EQ(vertex(h.ctx, j.slab(), c + 4).v(2), (s16)(40 + length + flicker)) << length << " " << c;
        }
        if (length == 300) {
            EXPECT_EQ(vertex(h.ctx, j.slab(), 4).v(2) - vertex(h.ctx, j.slab(), 0).v(2), 359);
        }
        EXPECT_EQ(game_random_seed(h.ctx), s);
    }
}

// The axis runs 600 from the face centre along the normal, in the world
// through bone 0; a hit places the group, a miss hides it where it was.
TEST(aligned_gte_actor_jet, axis_hit_places_the_particle_group_and_a_miss_hides_it) {
    craft_machine h;
    const aligned_gte_actor_jet j = made_jet(h);
    const gte_matrix bone = bone_0(h.ctx);
    bone.set_t(0, 1000), bone.set_t(1, 2000), bone.set_t(2, 3000);
    const particle_group group(h.ctx, j.particles());
    struct trace_case {
        u32 hit;
        std::array<s32, 3> group_at;
        u32 flags;
    };
    const trace_case traces[] = {{1, {7, -8, 9}, 0}, {0, {7, -8, 9}, 0x200000}, {1, {7, -8, 9}, 0}};
    for (const trace_case& t : traces) {
        h.hit = t.hit;
        h.hit_point = {7, -8, 9};
        h.segments.clear();
        h.rec.calls.clear();
        call<aligned_gte_actor_jet_update_tovak1>(h.ctx, j);
        ASSERT_EQ(h.segments.size(), 1u);
        EXPECT_EQ(h.segments[0], (std::array<s16, 6>{1046, 2050, 3010, 1046, 2050, 3610}));
        const auto q = h.rec.to(world_query::address);
        EXPECT_EQ(q[0].a2, 0u);
        EXPECT_EQ(q[0].a3, 0u);
        EXPECT_EQ(translation(h, group.placement()), t.group_at) << t.hit;
        EXPECT_EQ(group.flags(), t.flags) << t.hit;
    }
    const guest_stub& query = stub_at<world_query>(0u);
    call<aligned_gte_actor_jet_update_tovak1>(h.ctx, j);
    ASSERT_EQ(query.calls.size(), 1u);
    EXPECT_EQ(query.calls[0].stack[0], 0u);
    EXPECT_EQ(query.calls[0].stack[1], craft_at);
    EXPECT_EQ(query.calls[0].stack[2], 0x800f91b4u);
}

TEST(aligned_gte_actor_jet, release_gives_back_meshes_and_group_once) {
    craft_machine h;
    const aligned_gte_actor_jet j = made_jet(h);
    const u32 slab = j.slab(), inner = j.inner(), group = j.particles();
    call<aligned_gte_actor_jet_release_tovak1>(h.ctx, j);
    const auto chain = h.rec.to(mesh_instance_release_chain::address);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].a0, slab);
    EXPECT_EQ(chain[1].a0, inner);
    ASSERT_EQ(h.rec.to(particle_group_destroy::address).size(), 1u);
    EXPECT_EQ(h.rec.to(particle_group_destroy::address)[0].a0, group);
    EXPECT_EQ(j.slab() | j.inner() | j.particles(), 0u);
    h.rec.calls.clear();
    call<aligned_gte_actor_jet_release_tovak1>(h.ctx, j);
    EXPECT_TRUE(h.rec.calls.empty());
}

// Services that make nothing: the fields stay 0, nothing is written through
// them, the frame steps pass over them and the release calls nothing.
TEST(aligned_gte_actor_parts, creations_that_make_nothing_are_skipped_everywhere) {
    craft_machine h;
    h.creations_fail = true;
    for (u32 a = 0; a < 0x100; a += 4) guest_write32(h.ctx, 0x80000000 + a, 0x5a5a5a5a);
    const aligned_gte_actor_beacon b = made_beacon(h, 1, 2, 3);
    const aligned_gte_actor_jet j = made_jet(h);
    for (u32 w : {b.flash(), b.lamp(), b.light(), b.animator(), j.slab(), j.inner(), j.particles()}) EXPECT_EQ(w, 0u);
    EXPECT_TRUE(h.rec.to(mesh_instance_attach::address).empty());
    EXPECT_EQ(b.position(), beacon_at + 20);  // the rest of the record is made all the same
    EXPECT_GE(b.period(), 25);
    EXPECT_EQ(j.length(), 300);
    b.set_period(4);
    b.set_counter(3);
    for (u32 f = 0; f < 5; ++f) call<aligned_gte_actor_beacon_update_tovak1>(h.ctx, b);
    call<aligned_gte_actor_jet_update_tovak1>(h.ctx, j);
    h.rec.calls.clear();
    call<aligned_gte_actor_beacon_release_tovak1>(h.ctx, b);
    call<aligned_gte_actor_jet_release_tovak1>(h.ctx, j);
    EXPECT_TRUE(h.rec.calls.empty());
    for (u32 a = 0; a < 0x100; a += 4) EXPECT_EQ(guest_read32(h.ctx, 0x80000000 + a), 0x5a5a5a5au) << a;
}
