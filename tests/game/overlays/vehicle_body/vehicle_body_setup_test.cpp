// The vehicle body's set-up, release and three-point matrix, run through the
// rows of tovak1 and tovak3a.
#include "tests/game/overlays/vehicle_body/vehicle_body_fixture.h"

using namespace vehicle_body_test;

namespace {

std::array<s32, 3> cross(const std::array<s32, 3>& a, const std::array<s32, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Jet points P, A, B of the four lift jets: a triangle each, one with every
// sign mixed.
void lay_out_jet_points(vehicle_machine& h) {
    for (u32 i = 0; i < 4; ++i) {
        const s16 x = (s16)(10 * i), y = 20, z = 30;
        h.set_point((u32)jet_p[i], x, y, z);
        h.set_point((u32)jet_a[i], (s16)(x + 100), y, z);
        h.set_point((u32)jet_b[i], x, y, (s16)(z - 100 - (s16)i));
    }
    h.set_point((u32)jet_p[3], 5, -7, 9);
    h.set_point((u32)jet_a[3], 35, -47, 59);
    h.set_point((u32)jet_b[3], -15, 53, -61);
}

std::array<s32, 3> point(vehicle_machine& h, u32 offset) {
    const short_vector p(h.ctx, points_at + offset);
    return {p.x(), p.y(), p.z()};
}

}  // namespace

TEST(vehicle_body_setup, clears_the_reserved_words_and_starts_at_rest) {
    for (const vehicle_image* image : {&tovak1_vehicle, &tovak3a_vehicle}) {
        vehicle_machine h(*image);
        const vehicle_body_block b = h.block();
        b.set_owner_word(0, 0xdeadbeef), b.set_owner_word(1, 0xdeadbeef), b.set_reserved_44(77);
        b.set_reserved_tail(0, 9), b.set_reserved_tail(1, 9), b.set_engine_voice(5);
        b.set_pitch_applied(3), b.set_roll_applied(4);
        for (u32 i = 0; i < 3; ++i) b.set_velocity(i, 11);
        h.set_command(0xffff);
        h.object().set_position_x(0x12345), h.object().set_position_y(-0x20001), h.object().set_position_z(0x7ffff);
        const bone_record turn(h.ctx, bone_at(1));
        turn.set_flags(1);
        for (u32 k = 0; k < 9; ++k) turn.local().set_m(k, (s16)(k * 10 - 40));

        image->setup(h.ctx);
        EXPECT_EQ(b.owner_word(0), 0u) << image->name;
        EXPECT_EQ(b.owner_word(1), 0u);
        EXPECT_EQ(b.reserved_44(), 0);
        EXPECT_EQ(b.reserved_tail(0), 0u);
        EXPECT_EQ(b.reserved_tail(1), 0u);
        EXPECT_EQ(b.engine_voice(), -1);
        EXPECT_EQ(b.pitch_applied(), 0);
        EXPECT_EQ(b.roll_applied(), 0);
        EXPECT_EQ(b.turn_angle(), 0);  // (4096 - cos 0) x 341 >> 13
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(b.velocity(i), 0);
        EXPECT_EQ(guest_read32(h.ctx, actor_at + command_word), 0u);
        // The previous position is the present one, so the first drive sees no motion.
        EXPECT_EQ(b.previous_position(0), 0x2345);
        EXPECT_EQ(b.previous_position(1), -1);
        EXPECT_EQ(b.previous_position(2), -1);
        // Bone 1 becomes the turnable part with its rest rotation kept.
        EXPECT_EQ(b.turn_bone(), bone_at(1));
        EXPECT_EQ(turn.flags(), 9u);
        for (u32 k = 0; k < 9; ++k) EXPECT_EQ(b.rest_rotation(k), (s16)(k * 10 - 40));
        // The model's parts are prepared by the disc's routine from entry 168's part data.
        ASSERT_EQ(h.rec.to(archive_entry_address::address).size(), 1u);
        EXPECT_EQ(h.rec.to(archive_entry_address::address)[0].a0, 168u);
        const auto prepared = h.rec.to(model_resource_apply::address);
        ASSERT_EQ(prepared.size(), 1u);
        EXPECT_EQ(prepared[0].a0, skeleton_at);
        EXPECT_EQ(prepared[0].a1, part_data);
        EXPECT_EQ(prepared[0].a2, 0u);
        // Collision primitives and the flag union to rebuild.
        const collision_body body(h.ctx, body_at);
        EXPECT_EQ(collision_prim(h.ctx, body.prims()).flags(), 0x48);
        EXPECT_EQ(collision_prim(h.ctx, body.prims() + collision_prim::record_size).flags(), 0x148);
        EXPECT_EQ(body.summary(), 0x8000);
    }
}

TEST(vehicle_body_setup, builds_the_jet_rings_jets_and_beacons) {
    for (const vehicle_image* image : {&tovak1_vehicle, &tovak3a_vehicle}) {
        vehicle_machine h(*image);
        const vehicle_body_layout& l = *image->layout;
        lay_out_jet_points(h);
        // Rear jet points whose mean truncates toward zero (floor would differ in x and z).
        h.set_point(0x2014, 1, 12, -3);
        h.set_point(0x1f1c, 2, 10, 5);
        h.set_point(0x1f24, 3, 10, -3);
        h.set_point(0x2104, 4, 8, -3);
        h.set_point(0x210c, -17, 10, -12);
        for (u32 i = 0; i < 3; ++i) h.set_point((u32)beacon_point[i], (s16)(-100 * i), (s16)(7 + i), (s16)-1);

        image->setup(h.ctx);
        const vehicle_body_block b = h.block();
        // Three rings of five points: plane 2, start 0, z at 0, 1024 and 4096.
        const auto rings = h.rec.to(ring_points_make::address);
        ASSERT_EQ(rings.size(), 3u) << image->name;
        const s16 radius[3] = {4096, 3968, 3712}, height[3] = {0, 1024, 4096};
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(rings[k].a0, h.image_address(l.jet_vertices) + 40 * k);
            EXPECT_EQ(rings[k].a1, 5u);
            EXPECT_EQ((s16)rings[k].a2, radius[k]);
            EXPECT_EQ(rings[k].a3, 0u);
            EXPECT_EQ(h.ring_plane[k][0], 2u);
            EXPECT_EQ(h.ring_plane[k][1], 0u);
            for (u32 p = 0; p < 5; ++p) {
                const short_vector v(h.ctx, h.image_address(l.jet_vertices) + 40 * k + 8 * p);
                EXPECT_EQ(v.x(), (s16)(radius[k] + p));
                EXPECT_EQ(v.z(), height[k]) << k << " " << p;
            }
        }
        // Five jets on bone 0, attached two frames late; then three beacons on their bones.
        const auto made = h.rec.to(mesh_instance_from_asset::address);
        const auto attached = h.rec.to(mesh_instance_attach::address);
        ASSERT_EQ(made.size(), 8u);
        ASSERT_EQ(attached.size(), 8u);
        for (u32 i = 0; i < 8; ++i) {
            const bool jet = i < 5;
            EXPECT_EQ(made[i].a0, h.image_address(jet ? l.jet_asset : l.beacon_asset));
            EXPECT_EQ(made[i].a1, bone_at(jet ? 0 : (u32)beacon_bone[i - 5]) + 48);
            EXPECT_EQ(attached[i].a0, mesh(i));
            EXPECT_EQ(attached[i].a1, view_at);
            EXPECT_EQ(attached[i].a2, jet ? 2u : 0u);
        }
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(b.jet(i), mesh(i));
        // Each jet's matrix turned toward its triangle's normal w x u, at P,
        // and its rotation kept as the jet's base.
        ASSERT_EQ(h.look_at.size(), 5u);
        for (u32 i = 0; i < 5; ++i) {
            std::array<s32, 3> p, a, c;
            if (i < 4) {
                p = point(h, (u32)jet_p[i]), a = point(h, (u32)jet_a[i]), c = point(h, (u32)jet_b[i]);
            } else {
                p = {-1, 10, -3}, a = point(h, 0x2014), c = point(h, 0x1f1c);
            }
            const std::array<s32, 3> u{a[0] - p[0], a[1] - p[1], a[2] - p[2]}, w{c[0] - p[0], c[1] - p[1], c[2] - p[2]};
            const auto n = cross(w, u);
            for (u32 k = 0; k < 3; ++k) {
                EXPECT_EQ(h.look_at[i][k], n[k]) << "jet " << i;
                EXPECT_EQ(h.look_at[i][3 + k], w[k]) << "jet " << i;
            }
            const gte_matrix m(h.ctx, mesh(i) + 0x60);
            for (u32 k = 0; k < 3; ++k) EXPECT_EQ(m.t(k), p[k]) << "jet " << i;
            for (u32 e = 0; e < 9; ++e) EXPECT_EQ(b.jet_base(i, e), (s16)(100 * (i + 1) + e));
        }
        // Beacons: at their model points, dark, blinking every 30 to 59 frames.
        u32 s = seed;
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(b.beacon(i), mesh(5 + i));
            const mesh_instance m(h.ctx, mesh(5 + i));
            const gte_matrix own(h.ctx, m.local_matrix());
            EXPECT_EQ(own.t(0), -100 * (s32)i);
            EXPECT_EQ(own.t(1), 7 + (s32)i);
            EXPECT_EQ(own.t(2), -1);
            EXPECT_EQ(m.depth_bias(), -5);
            EXPECT_EQ(m.fade(), 4096);
            const vehicle_beacon_anim anim(h.ctx, m.extra_area());
            const s16 period = (s16)(30 + draw(s) % 30);
            EXPECT_EQ(anim.countdown(), period);
            EXPECT_EQ(anim.reload(), period);
            EXPECT_GE(period, 30);
            EXPECT_LE(period, 59);
        }
        EXPECT_EQ(game_random_seed(h.ctx), s);
    }
}

TEST(vehicle_body_setup, every_vehicle_of_an_image_rewrites_the_shared_jet_vertices) {
    vehicle_machine h;
    h.set_up();
    const u32 vertices = h.image_address(vehicle_body_in_tovak1.jet_vertices);
    for (u32 p = 0; p < 15; ++p) short_vector(h.ctx, vertices + 8 * p).set_z(-9);
    h.made = 0;
    h.set_up();  // a second vehicle of the same image
    EXPECT_EQ(short_vector(h.ctx, vertices).z(), 0);
    EXPECT_EQ(short_vector(h.ctx, vertices + 40).z(), 1024);
    EXPECT_EQ(short_vector(h.ctx, vertices + 80 + 32).z(), 4096);
}

TEST(vehicle_body_setup, release_frees_every_mesh_and_stops_only_a_playing_engine) {
    for (s32 voice : {7, -1}) {
        vehicle_machine h(tovak3a_vehicle);
        h.set_up();
        h.block().set_engine_voice(voice);
        h.image.release(h.ctx);
        const auto freed = h.rec.to(mesh_instance_release_chain::address);
        ASSERT_EQ(freed.size(), 8u);
        for (u32 i = 0; i < 8; ++i) EXPECT_EQ(freed[i].a0, mesh(i));
        const auto stopped = h.rec.to(sound_stop::address);
        ASSERT_EQ(stopped.size(), voice == -1 ? 0u : 1u);
        if (voice != -1) {
            EXPECT_EQ(stopped[0].a0, 7u);
            EXPECT_EQ(stopped[0].a1, 1u);
        }
        EXPECT_EQ(h.block().engine_voice(), -1);
    }
}

// A jet or beacon the mesh service does not make (0) stays 0 in the block:
// nothing is written through it (its matrix, depth offset, fade and blink
// block would land in low RAM), the drive skips it, the release gets 0,
// and the others are built as usual.
TEST(vehicle_body_setup, a_mesh_the_service_does_not_make_is_left_out) {
    for (const vehicle_image* image : {&tovak1_vehicle, &tovak3a_vehicle}) {
        vehicle_machine h(*image);
        lay_out_jet_points(h);
        // Calls 1 (a lift jet), 4 (the rear jet) and 6 (beacon 1) make nothing.
        u32 n = 0;
        h.rec.watch(mesh_instance_from_asset::address, 0, [&](guest_context& c) {
            const u32 k = n++;
            c.v0() = k == 1 || k == 4 || k == 6 ? 0u : mesh(k);
        });
        // Low RAM as a 0 instance would see it: its matrix word (+20) and its
        // blink block word (+76) name more low RAM.
        std::vector<u32> low(0x200 / 4);
        for (u32 i = 0; i < low.size(); ++i) low[i] = 0x01010101u * (i + 1);
        low[5] = 0x100;
        low[19] = 0x180;
        for (u32 i = 0; i < low.size(); ++i) guest_write32(h.ctx, 4 * i, low[i]);

        image->setup(h.ctx);
        const vehicle_body_block b = h.block();
        const u32 want_jet[5] = {mesh(0), 0, mesh(2), mesh(3), 0};
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(b.jet(i), want_jet[i]) << image->name << " jet " << i;
        EXPECT_EQ(b.beacon(0), mesh(5));
        EXPECT_EQ(b.beacon(1), 0u);
        EXPECT_EQ(b.beacon(2), mesh(7));
        // Only the made ones are attached and turned toward their triangles.
        const auto attached = h.rec.to(mesh_instance_attach::address);
        ASSERT_EQ(attached.size(), 5u);
        const u32 want_attached[5] = {mesh(0), mesh(2), mesh(3), mesh(5), mesh(7)};
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(attached[i].a0, want_attached[i]);
        EXPECT_EQ(h.look_at.size(), 3u);
        EXPECT_EQ(mesh_instance(h.ctx, mesh(7)).fade(), 4096);
        // Every beacon still draws its blink period: the random numbers run on.
        u32 s = seed;
        for (u32 i = 0; i < 3; ++i) draw(s);
        EXPECT_EQ(game_random_seed(h.ctx), s);
        const vehicle_beacon_anim anim(h.ctx, mesh_instance(h.ctx, mesh(7)).extra_area());
        u32 s2 = seed;
        draw(s2), draw(s2);
        EXPECT_EQ(anim.countdown(), (s16)(30 + draw(s2) % 30));

        // The drive still tilts the hull and sets the jets that exist.
        h.object().set_position_z(50);
        image->drive(h.ctx);
        EXPECT_NE(b.pitch_applied(), 0) << image->name;
        EXPECT_NE(gte_matrix(h.ctx, mesh(2) + 0x60).m(8), 0);
        image->release(h.ctx);
        const auto freed = h.rec.to(mesh_instance_release_chain::address);
        ASSERT_EQ(freed.size(), 8u);
        EXPECT_EQ(freed[1].a0, 0u);
        EXPECT_EQ(freed[4].a0, 0u);
        EXPECT_EQ(freed[6].a0, 0u);
        for (u32 i = 0; i < low.size(); ++i) EXPECT_EQ(guest_read32(h.ctx, 4 * i), low[i]) << "low RAM +" << 4 * i;
    }
}
