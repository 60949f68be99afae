/*
 * Checks how the charge gun's rings are built, reset and updated from frame to frame. The fixture
 * builds the ring mesh with its vertex and primitive arrays at known addresses. A test then resets
 * the rings, which unhides the mesh, sets ticks, phase or flags on the gun's shot, and calls the
 * update once for each frame it wants. Results are read from ring sizes, the mesh fade, the
 * primitives and the recorded sound calls.
 */
#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/charge_gun.h"
#include "game/records/mesh_instance.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 gun_at = 0x80140000, mesh_at = 0x80141000, vertices_at = 0x80142000, primitives_at = 0x80143000,
              view_at = 0x80148000;

// The gun's block with its ring mesh made by charge_rings_build; the ring
// vertex table holds (100, 0, 0) for every vertex but the centre (0, 0, 40).
struct rings_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    charge_gun_state gun{ctx, gun_at};
    mesh_instance mesh{ctx, mesh_at};
    call_recorder log;

    rings_fixture() {
        main_view.set(ctx, view_at);
        default_texture_word_a.set(ctx, 0xaaaa0001);
        default_texture_word_b.set(ctx, 0xbbbb0002);
        for (u32 j = 0; j < 5; ++j) {
            const short_vector v(ctx, charge_ring_vertices + 8 * j);
            if (j == 2)
                v.set_z(40);
            else
                v.set_x(100);
        }
        // The build fills in the mesh's primitives through its pointers, so the stub has to set
        // them before it hands the mesh back.
        log.watch(mesh_instance_create::address, mesh_at, [](guest_context& c) {
            mesh_instance(c, mesh_at).set_vertices(vertices_at);
            mesh_instance(c, mesh_at).set_primitives(primitives_at);
        });
        log.watch_all({mesh_instance_attach::address, sound_pitch_set::address});
        log.watch(sound_play::address, 77);
        call<charge_rings_build>(ctx, gun);
        // Set after the build, so the tests start from these values whatever the build stores. A
        // hum of -1 means that no sound is held yet.
        gun.set_hum_delay(5), gun.set_hum_a(-1), gun.set_hum_b(-1);
        game_random_seed.set(ctx, 4242);
    }
    u32 live_rings() const {
        u32 n = 0;
        for (u32 k = 0; k < 15; ++k) n += gun.ring(k).size() != 0;
        return n;
    }
    mesh_primitive primitive(u32 i) const { return mesh_primitive(ctx, primitives_at + 32 * i); }
};

// Ring g owns vertices 5g to 5g + 4 and primitives 4g to 4g + 3, which makes 75 and 60 for 15
// rings. Each triangle ends at local vertex 2, the centre: the second one of ring 7 uses 36, 39
// and 37. Sampling the first, a middle and the last ring checks these offsets.
TEST(charge_rings_build, fifteen_fans_of_four_triangles_hidden_in_the_level_view) {
    rings_fixture f;
    EXPECT_EQ(f.gun.ring_mesh(), mesh_at);
    EXPECT_EQ(f.mesh.primitive_count(), 60u);
    EXPECT_EQ(f.mesh.vertex_count(), 75u);
    EXPECT_EQ(f.mesh.depth_bias(), -5);
    EXPECT_TRUE(f.mesh.flags() & mesh_instance_bits::hidden);
    ASSERT_EQ(f.log.to(mesh_instance_attach::address).size(), 1u);
    EXPECT_EQ(f.log.to(mesh_instance_attach::address)[0].a1, view_at);
    const u16 expected[4][3] = {{0, 1, 2}, {1, 4, 2}, {0, 3, 2}, {3, 4, 2}};
    for (u32 g : {0u, 7u, 14u}) {
        for (u32 j = 0; j < 4; ++j) {
            const mesh_primitive p = f.primitive(4 * g + j);
            EXPECT_EQ(p.kind(), 11u);
            EXPECT_EQ(p.prim_flags(), 1u);
            EXPECT_EQ(p.page_byte(), 0x20u);
            for (u32 i = 0; i < 3; ++i) EXPECT_EQ(p.vertex_index(i), 5 * g + expected[j][i]) << g << " " << j;
            EXPECT_EQ(p.vertex_index(3), 0u);
            EXPECT_EQ(p.colour_index(2), 1);
            EXPECT_EQ(p.texture_word_a(), 0xaaaa0001u);
            EXPECT_EQ(p.texture_word_b(), 0xbbbb0002u);
        }
    }
}

TEST(charge_rings_update, old_angles_stay_until_a_ring_is_reused_and_new_rings_are_drawn_at_their_size) {
    rings_fixture f;
    for (u32 k = 0; k < 15; ++k) f.gun.ring(k).set_angle((s16)(100 + k)), f.gun.ring(k).set_size(50);
    call<charge_rings_reset>(f.ctx, f.gun);
    for (u32 k = 0; k < 15; ++k) {
        EXPECT_EQ(f.gun.ring(k).size(), 0u);
        EXPECT_EQ(f.gun.ring(k).angle(), (s16)(100 + k));
    }
    EXPECT_FALSE(f.mesh.flags() & mesh_instance_bits::hidden);
    EXPECT_EQ(f.mesh.fade(), 4096);

    call<charge_rings_update>(f.ctx, f.gun);  // ticks 0: a new ring in slot 0
    // One random step picks the angle: bits 16 to 27 of the new seed give 0 to 4095, a full turn.
    const u32 seed = 4242u * 0x41c64e6du + 12345u;
    EXPECT_EQ(f.gun.ring(0).angle(), (s16)((seed >> 16) & 0xfff));
    EXPECT_EQ(f.gun.ring(1).angle(), 101);
    EXPECT_EQ(f.gun.ring(0).size(), 176u);  // 192, less this frame's 16
    // One live ring makes four primitives; the other 56 belong to empty slots and carry flag 0x40.
    EXPECT_EQ(f.mesh.primitive_capacity(), 4u);
    for (u32 j = 0; j < 4; ++j) EXPECT_FALSE(f.primitive(j).prim_flags() & 0x40);
    for (u32 j = 4; j < 60; ++j) EXPECT_TRUE(f.primitive(j).prim_flags() & 0x40);
    EXPECT_EQ(f.primitive(0).colour_index(2), 0);  // 16 - (192 / 6) / 2

    // Odd ticks add no ring.
    f.gun.shot().set_ticks(1);
    call<charge_rings_update>(f.ctx, f.gun);
    EXPECT_EQ(f.live_rings(), 1u);
    // The size used is the one before this frame's shrink, and both divisions drop the remainder:
    // 176 / 6 gives 29, 29 / 2 gives 14, and 16 - 14 leaves 2.
    EXPECT_EQ(f.primitive(0).colour_index(2), 2);  // 16 - (176 / 6) / 2
}

TEST(charge_rings_update, ring_vertices_are_the_table_turned_and_scaled_by_size) {
    rings_fixture f;
    call<charge_rings_reset>(f.ctx, f.gun);
    // An odd tick keeps a new ring from joining in. Ring 3 alone has a size, so exactly one
    // rotation is asked for.
    f.gun.shot().set_ticks(1);
    f.gun.ring(3).set_angle(1024);  // a quarter turn
    f.gun.ring(3).set_size(96);
    // A quarter turn about z, as the angle table gives it.
    std::vector<u32> angles;
    f.log.watch(rotation_about_z::address, 0, [&](guest_context& c) {
        angles.push_back(c.a0());
        const gte_matrix m(c, c.a1());
        m.set_identity();
        m.set_rc(0, 0, 0), m.set_rc(1, 1, 0), m.set_rc(0, 1, -4096), m.set_rc(1, 0, 4096);
    });
    call<charge_rings_update>(f.ctx, f.gun);
    EXPECT_EQ(angles, (std::vector<u32>{1024}));
    // Ring 3 starts at vertex 5 * 3 = 15 and has its centre at 17. The scale comes from the size
    // before the shrink: 96 turns 100 into 25, while the shrunk size of 80 would give about 21.
    const mesh_vertex corner(f.ctx, vertices_at + 8 * 15), centre(f.ctx, vertices_at + 8 * 17);
    // Size 96 is a quarter scale: (100, 0, 0) becomes (0, 25, 0) give or take rounding.
    EXPECT_NEAR(corner.v(0), 0, 1);
    EXPECT_NEAR(std::abs(corner.v(1)), 25, 1);
    EXPECT_EQ(corner.v(2), 0);
    EXPECT_EQ(centre.v(2), 10);
}

// Each charging frame takes 512 off the fade, and each frame after the release adds 1024 until
// 4096 is reached and the mesh is hidden. Two charging frames leave 3072, so one step ends it.
// Twelve bring the fade down to 0, where it stays, so four steps are needed.
TEST(charge_rings_update, fade_in_while_charging_and_out_after_the_release) {
    struct row {
        const char* name;
        int charging_frames;
        std::vector<s16> after_release;
    };
    const row rows[] = {
        {"one frame", 2, {4096}},
        {"long charge", 12, {1024, 2048, 3072, 4096}},
    };
    for (const row& r : rows) {
        rings_fixture f;
        call<charge_rings_reset>(f.ctx, f.gun);
        std::vector<s16> charging;
        for (int i = 0; i < r.charging_frames; ++i) {
            call<charge_rings_update>(f.ctx, f.gun);
            charging.push_back(f.mesh.fade());
        }
        if (r.charging_frames == 2) {
            EXPECT_EQ(charging, (std::vector<s16>{3584, 3072}));
        }
        f.gun.shot().set_phase(charge_phase::flying);
        std::vector<s16> fades;
        while (!(f.mesh.flags() & mesh_instance_bits::hidden) && fades.size() < 10) {
            call<charge_rings_update>(f.ctx, f.gun);
            fades.push_back(f.mesh.fade());
        }
        EXPECT_EQ(fades, r.after_release) << r.name;
    }
}

// A half ring starts at 96 and loses 16 a frame, so it reads 80 after its first update and is gone
// after its sixth. Once five are live, each frame adds a sixth and the oldest drops to 0, so slots
// 0 to 5 are enough.
TEST(charge_rings_update, a_full_charge_adds_a_half_ring_every_frame_but_never_more_than_six_live) {
    rings_fixture f;
    call<charge_rings_reset>(f.ctx, f.gun);
    f.gun.shot().set_flags(charge_shot_bits::active | charge_shot_bits::full);
    // 43 is odd, so the rings added here come from the full flag and not from the even-tick rule.
    f.gun.shot().set_ticks(43);
    u32 most = 0;
    for (int i = 0; i < 40; ++i) {
        call<charge_rings_update>(f.ctx, f.gun);
        most = std::max(most, f.live_rings() + 0u);
        for (u32 k = 0; k < 15; ++k) EXPECT_LE(f.gun.ring(k).size(), 80u);
    }
    EXPECT_LE(most, 6u);
    EXPECT_GE(most, 5u);
    for (u32 k = 6; k < 15; ++k) EXPECT_EQ(f.gun.ring(k).angle(), 0) << k;  // never reached
}

// Each hum is started once and its handle is kept in the gun's block. The frame that starts them
// sets no pitch; later ones raise it by 22 a tick from 6656, so 43 ticks give 6656 + 946 = 7602.
TEST(charge_rings_update, hums_wait_for_the_delay_then_start_and_the_first_follows_the_ticks) {
    rings_fixture f;
    call<charge_rings_reset>(f.ctx, f.gun);
    call<charge_rings_update>(f.ctx, f.gun);
    EXPECT_TRUE(f.log.to(sound_play::address).empty());

    f.gun.set_hum_delay(0);
    call<charge_rings_update>(f.ctx, f.gun);
    const auto plays = f.log.to(sound_play::address);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].a0, charge_hum_a_sound);
    EXPECT_EQ(plays[0].a3, gun_at + 76);
    EXPECT_EQ(plays[1].a0, charge_hum_b_sound);
    EXPECT_EQ(plays[1].a3, gun_at + 80);
    EXPECT_EQ(f.gun.hum_a(), 77);
    EXPECT_EQ(f.gun.hum_b(), 77);
    EXPECT_TRUE(f.log.to(sound_pitch_set::address).empty());

    for (s16 ticks : {0, 43}) {
        f.gun.shot().set_ticks(ticks);
        call<charge_rings_update>(f.ctx, f.gun);
    }
    const auto pitches = f.log.to(sound_pitch_set::address);
    ASSERT_EQ(pitches.size(), 2u);
    EXPECT_EQ(pitches[0].a0, 77u);
    EXPECT_EQ(pitches[0].a1, 1u);
    EXPECT_EQ(pitches[0].a2, 6656u);
    EXPECT_EQ(pitches[1].a2, 7602u);
    EXPECT_EQ(f.log.to(sound_play::address).size(), 2u);
}

}  // namespace
