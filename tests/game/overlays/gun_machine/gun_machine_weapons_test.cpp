// The gun machine's weapons: the scatter of a cannon shot, the cannon shot,
// the beam trace, the shell launch, the launched object and the ground flash.
#include "tests/game/overlays/gun_machine/gun_machine_fixture.h"

#include "game/kernel/render_start.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/model_data.h"
#include "game/records/collision_result.h"

using namespace gun_machine_test;

namespace {

constexpr u32 floor_at = 0x8015f000;

struct weapon_rig : gun_machine_rig {
    u32 query_answer = 0;        // world_query's result
    s16 query_point[3] = {0, 0, 0};
    u32 segment_answer = 0;      // the player segment test's
    u32 floor_answer = 0;
    std::vector<s16> segment_end_x;
    std::vector<u32> follow_current;  // current_object at each actor_follow_path
    weapon_rig() {
        created();
        rec.watch(world_query::address, 0, [this](guest_context& c) {
            for (u32 k = 0; k < 3; ++k) common_collision_result(c).set_point(k, query_point[k]);
            c.v0() = query_answer;
        });
        // The player's primitive (shape 0) tests segments with a stand-in.
        draw_class_table.set(ctx, 0, shape_record);
        draw_class(ctx, shape_record).set_segment_test(shape_test);
        rec.watch(shape_test, 0, [this](guest_context& c) {
            segment_end_x.push_back(short_vector(c, c.a2()).x());
            c.v0() = segment_answer;
        });
        // The root table is the executable's: an integer root stands in.
        rec.watch(fixed_sqrt::address, 0, [](guest_context& c) {
            c.v0() = (u32)std::floor(std::sqrt((double)c.a0()));
        });
        rec.watch(floor_under_point_find::address, 0, [this](guest_context& c) { c.v0() = floor_answer; });
        rec.watch(actor_follow_path::address, 0, [this](guest_context& c) { follow_current.push_back(current_object(c)); });
        rec.watch(object_past_position::address, 0, [](guest_context& c) { c.v0() = game_object(c, c.a0()).position_address(0) + 28; });
        rec.watch_all({spawn_template_set::address, mesh_instance_create::address, mesh_instance_use_hex_shape::address,
                       matrix_from_direction::address});
        rec.watch(object_spawn_from_template::address, others_at);
        for (u32 n = 0; n < groups_made; ++n) particle_group(ctx, group_at(n)).set_local_matrix(group_at(n) + 52);
    }
    short_vector point(u32 at, s16 x, s16 y, s16 z) {
        const short_vector v(ctx, at);
        v.set_x(x), v.set_y(y), v.set_z(z);
        return v;
    }
    // The player's short position that object_past_position answers (+68).
    void player_short(s16 x, s16 y, s16 z) { point(player_at + 68, x, y, z); }
};

}  // namespace

// Landing 20..419 units from the centre on the ground plane; a hit only
// strictly within 400 units of the landing point; two draws of the seed.
TEST(gun_machine_weapons, scatter_lands_20_to_419_away_and_hits_within_400) {
    for (u32 seed : {1u, 77u, 1234u, 0x8000u, 0xdeadbeefu, 0x7fff0000u}) {
        weapon_rig h;
        const short_vector c = h.point(others_at + 0x200, 1000, 55, -2000), l = h.point(others_at + 0x208, 0, 0, 0);
        game_random_seed.set(h.ctx, seed);
        call<shot_scatter_test_tovak4e>(h.ctx, c, l, 400);
        EXPECT_EQ(game_random_seed(h.ctx), seed_after(seed, 2)) << seed;
        const s32 dx = l.x() - 1000, dz = l.z() + 2000;
        const s32 want = 20 + (s32)(draw_of(seed_after(seed, 2)) % 400);
        const s32 d2 = dx * dx + dz * dz;
        EXPECT_LE(d2, want * want) << seed;
        EXPECT_GT(d2, (want - 2) * (want - 2)) << seed;
        EXPECT_EQ(l.y(), 55) << seed;
        const s16 lx = l.x(), lz = l.z();
        for (s32 away : {399, 400}) {
            h.player().set_position_x(lx + away), h.player().set_position_y(55), h.player().set_position_z(lz);
            game_random_seed.set(h.ctx, seed);
            EXPECT_EQ(call<shot_scatter_test_tovak4e>(h.ctx, c, l, 400), away < 400 ? 1u : 0u) << seed << " " << away;
        }
    }
}

// The muzzle model at the muzzle; the landing hit; the impact group at the
// floor under the landing point (or the landing point) with y x 16 in its
// data block (+48, word +36); the impact and report sounds.
TEST(gun_machine_weapons, cannon_shot_places_its_impact_on_the_floor_or_the_landing_point) {
    for (bool floor : {false, true}) {
        weapon_rig h;
        h.point(floor_at, 7, -300, 9);
        h.floor_answer = floor ? floor_at : 0;
        h.player().set_position_x(0x7000), h.player().set_position_y(0), h.player().set_position_z(0x7000);
        const short_vector m = h.point(others_at + 0x200, 11, 22, 33), t = h.point(others_at + 0x208, 500, -40, 600);
        const u32 meshes = h.meshes_made, groups = h.groups_made;
        call<gun_machine_cannon_shot_tovak4e>(h.ctx, m, t);
        const mesh_instance muzzle(h.ctx, mesh_at(meshes));
        EXPECT_EQ(muzzle.depth_bias(), -5);
        EXPECT_EQ(gte_matrix(h.ctx, muzzle.placement()).t(0), 11);
        EXPECT_EQ(gte_matrix(h.ctx, muzzle.placement()).t(2), 33);
        ASSERT_EQ(h.to(mesh_instance_attach::address).size(), 1u);
        EXPECT_EQ(h.to(mesh_instance_attach::address)[0].a1, view_at);
        EXPECT_TRUE(h.to(object_post_hit::address).empty());  // the player is far away
        EXPECT_EQ(guest_read32(h.ctx, group_params(groups) + 36), (u32)((floor ? -300 : -40) * 16)) << floor;
        const auto g = h.to(particle_group_create::address);
        ASSERT_EQ(g.size(), 1u);
        EXPECT_EQ(g[0].a0, image(0x14c88));
        EXPECT_EQ(g[0].a2, floor ? floor_at : t.at);
        const auto s = h.to(sound_play::address);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].a0, image(0x121d4));
        EXPECT_EQ((s32)guest_read32(h.ctx, s[0].a2), floor ? 7 : t.x());
        EXPECT_EQ(s[1].a0, image(0x11efc));
        EXPECT_EQ(s[1].a2, machine_at + 40);
    }
}

// A landing beside the player hits with 0x2004 at the landing point; a
// muzzle model or impact group that could not be made is skipped.
TEST(gun_machine_weapons, cannon_landing_hit_and_missing_models) {
    weapon_rig h;
    h.meshes_fail = true, h.groups_fail = true;
    const short_vector m = h.point(others_at + 0x200, 0, 0, 0), t = h.point(others_at + 0x208, 0, 0, 0);
    h.player().set_position_x(0), h.player().set_position_y(0), h.player().set_position_z(0);
    call<gun_machine_cannon_shot_tovak4e>(h.ctx, m, t);
    ASSERT_EQ(h.to(object_post_hit::address).size(), 1u);
    const damage_message d = hit_damage_message(h.ctx);
    EXPECT_EQ(d.damage(), 0x2004);
    EXPECT_EQ(d.info(), 1);
    EXPECT_EQ(d.flags(), 0u);
    EXPECT_EQ(d.impact(0), t.x());
    EXPECT_EQ(d.impact(2), t.z());
    EXPECT_TRUE(h.to(mesh_instance_attach::address).empty());
    EXPECT_EQ(h.to(sound_play::address).size(), 2u);
}

// A world hit moves the end to the hit point with y - 100, shows and places
// the beam's end group and hits the player within 999999 squared; while C3
// runs nothing is clipped but the segment test runs with the unclipped end;
// the held sound starts only when none is held.
TEST(gun_machine_weapons, beam_clips_places_its_end_and_hits_near_the_end) {
    struct case_ {
        u16 c3;
        u32 beam_a;
        s32 dx, dy, dz;  // the player from the clipped end
        bool near;
    };
    for (const case_ c : {case_{0, 1, 999, 29, 34, true}, case_{0, 0, 1000, 0, 0, false}, case_{3, 1, 0, 0, 0, false}}) {
        weapon_rig h;
        h.query_answer = 1;
        h.query_point[0] = 100, h.query_point[1] = 300, h.query_point[2] = -50;
        h.player().set_position_x(100 + c.dx), h.player().set_position_y(200 + c.dy), h.player().set_position_z(-50 + c.dz);
        h.block().set_beam_clip_counter(c.c3);
        h.block().set_beam_sound(-1);
        const short_vector s = h.point(others_at + 0x200, 1, 2, 3), e = h.point(others_at + 0x208, 900, 800, 700);
        const u32 g = h.block().beam_end_group(c.beam_a == 1 ? 0 : 1), other = h.block().beam_end_group(c.beam_a);
        particle_group(h.ctx, g).set_flags(0x200005);
        particle_group(h.ctx, other).set_flags(0x200005);
        call<gun_machine_beam_trace_tovak4e>(h.ctx, s, e, c.beam_a);
        const bool clipped = c.c3 == 0;
        EXPECT_EQ(h.to(world_query::address).size(), clipped ? 1u : 0u);
        EXPECT_EQ(e.x(), clipped ? 100 : 900);
        EXPECT_EQ(e.y(), clipped ? 200 : 800);
        EXPECT_EQ(particle_group(h.ctx, g).flags(), clipped ? 0x5u : 0x200005u);
        EXPECT_EQ(particle_group(h.ctx, other).flags(), 0x200005u);
        if (clipped) { EXPECT_EQ(gte_matrix(h.ctx, particle_group(h.ctx, g).local_matrix()).t(1), 200); }
        EXPECT_EQ(h.to(object_post_hit::address).size(), c.near ? 1u : 0u) << c.dx;
        if (c.near) { EXPECT_EQ(hit_damage_message(h.ctx).damage(), 0x4005); }
        ASSERT_EQ(h.segment_end_x.size(), 1u);
        EXPECT_EQ(h.segment_end_x[0], e.x());
        const auto snd = h.to(sound_play::address);
        ASSERT_EQ(snd.size(), 1u);
        EXPECT_EQ(snd[0].a0, image(0x11ea8));
        EXPECT_EQ(snd[0].a3, h.block().beam_sound_address());
        EXPECT_EQ(h.block().beam_sound(), 100);
        // A held sound is not started again; a segment hit hits with 0x4014.
        h.segment_answer = 1;
        call<gun_machine_beam_trace_tovak4e>(h.ctx, s, e, c.beam_a);
        EXPECT_EQ(h.to(sound_play::address).size(), 1u);
        EXPECT_EQ(hit_damage_message(h.ctx).damage(), 0x4014);
    }
}

// A shell without a surface flies 30 frames to P + n x 8000; with one, the
// hit distance / 200 + 1; both records busy: nothing launched.
TEST(gun_machine_weapons, shell_flight_frames_from_the_clip) {
    struct case_ {
        u32 busy;    // records already flying
        u32 query;
        s32 want_frames;
    };
    for (const case_ c : {case_{0, 0, 30}, case_{1, 1, 3000 / 200 + 1}, case_{2, 0, 0}}) {
        weapon_rig h;
        for (u32 r = 0; r < c.busy; ++r) h.block().shell(r).set_active(1);
        h.query_answer = c.query;
        h.query_point[0] = 100, h.query_point[1] = 200, h.query_point[2] = 3300;  // 3000 from the muzzle
        h.player_short(100, 200, 9000);
        const short_vector p = h.point(others_at + 0x200, 100, 200, 300);
        const gte_matrix launcher(h.ctx, others_at + 0x300);
        for (u32 k = 0; k < 9; ++k) launcher.set_m(k, (s16)(10 + k));
        call<gun_machine_fire_shell_tovak4e>(h.ctx, p, launcher);
        if (c.busy == 2) {
            EXPECT_TRUE(h.to(sound_play::address).empty());
            EXPECT_TRUE(h.to(world_query::address).empty());
            continue;
        }
        const gun_shell_record s = h.block().shell(c.busy);
        const auto past = h.to(object_past_position::address);
        ASSERT_EQ(past.size(), 1u);
        EXPECT_EQ(past[0].a1, 255u);  // where the player was 255 frames ago
        EXPECT_EQ(s.active(), 1u);
        EXPECT_EQ(s.phase(), 0u);
        EXPECT_EQ(s.frames_left(), c.want_frames);
        EXPECT_EQ(s.velocity(0), 0);
        EXPECT_EQ(s.velocity(2), 200);
        EXPECT_EQ(s.end_point().z(), c.query ? 3300 : 300 + 8000);
        const gte_matrix flight(h.ctx, mesh_instance(h.ctx, s.flight_mesh(1)).placement());
        EXPECT_EQ(flight.t(2), 300);
        EXPECT_EQ(flight.m(4), 14);
        const gte_matrix blast(h.ctx, mesh_instance(h.ctx, s.blast_mesh(0)).placement());
        EXPECT_EQ(blast.t(2), s.end_point().z());
        EXPECT_EQ(gte_matrix(h.ctx, mesh_instance(h.ctx, s.flight_mesh(0)).placement()).m(4), 4096);  // not turned
        EXPECT_EQ(mesh_instance(h.ctx, s.flight_mesh(0)).flags() & mesh_instance_bits::hidden, 0u);
        EXPECT_EQ(point_light(h.ctx, s.light()).node().flags() & 2u, 0u);
        const auto snd = h.to(sound_play::address);
        ASSERT_EQ(snd.size(), 1u);
        EXPECT_EQ(snd[0].a0, image(0x11ff8));
    }
}

// In state 2 the launcher explodes and makes nothing; else a type-72 object
// follows the point ahead with itself current, and the machine is current again.
TEST(gun_machine_weapons, launch_explodes_in_state_2_else_spawns_type_72) {
    for (s32 state : {2, 5}) {
        weapon_rig h;
        h.block().set_state(state);
        motion_record(h.ctx, motion_at).set_yaw(100);
        h.vertex(2377).set_x(0), h.vertex(2377).set_y(0), h.vertex(2377).set_z(0);
        h.vertex(2380).set_x(100), h.vertex(2380).set_y(0), h.vertex(2380).set_z(0);
        h.vertex(2379).set_x(0), h.vertex(2379).set_y(100), h.vertex(2379).set_z(0);
        call<gun_machine_launch_object_tovak4e>(h.ctx);
        const auto ex = h.to(explosion_spawn::address);
        const auto sp = h.to(spawn_template_set::address);
        EXPECT_EQ(current_object(h.ctx), machine_at);
        if (state == 2) {
            ASSERT_EQ(ex.size(), 1u);
            EXPECT_EQ((s32)guest_read32(h.ctx, ex[0].a1), 3000 + 50);  // bone 3's x + the midpoint
            EXPECT_TRUE(sp.empty());
            continue;
        }
        EXPECT_TRUE(ex.empty());
        ASSERT_EQ(sp.size(), 1u);
        EXPECT_EQ(sp[0].a0, 72u);
        EXPECT_EQ((s16)sp[0].a2, 3050);
        ASSERT_EQ(h.follow_current.size(), 1u);
        EXPECT_EQ(h.follow_current[0], others_at);
        const auto f = h.to(actor_follow_path::address);
        EXPECT_EQ(f[0].a0, 0x400u);
        EXPECT_EQ(short_vector(h.ctx, f[0].a1).z(), 3200 + 600);  // normal (0, 0, 4096) x 600
        EXPECT_NE(game_object(h.ctx, others_at).flags_e() & 0x10000u, 0u);
    }
}

// The flash shakes the camera, takes the hex shape, sits at the point and
// points up; a flash model that could not be made is skipped.
TEST(gun_machine_weapons, ground_flash) {
    for (bool made : {true, false}) {
        weapon_rig h;
        const u32 inst = mesh_at(40);
        mesh_instance(h.ctx, inst).set_placement(inst + 0xa0);
        h.rec.watch(mesh_instance_create::address, made ? inst : 0);
        call<gun_machine_ground_flash_tovak4e>(h.ctx, h.point(others_at + 0x200, 5, 6, 7));
        const auto shake = h.to(camera_shake_start::address);
        ASSERT_EQ(shake.size(), 1u);
        EXPECT_EQ(shake[0].a1, 16u);
        EXPECT_EQ(shake[0].a2, 16u);
        EXPECT_EQ(h.to(mesh_instance_create::address)[0].a0, image(0x14f5c));
        EXPECT_EQ(h.to(mesh_instance_use_hex_shape::address).size(), made ? 1u : 0u);
        EXPECT_EQ(h.to(matrix_from_direction::address).size(), made ? 1u : 0u);
        if (!made) continue;
        EXPECT_EQ(mesh_instance(h.ctx, inst).depth_bias(), -1000);
        EXPECT_EQ(gte_matrix(h.ctx, inst + 0xa0).t(1), 6);
        EXPECT_EQ(short_vector(h.ctx, h.to(matrix_from_direction::address)[0].a1).y(), 4096);
    }
}
