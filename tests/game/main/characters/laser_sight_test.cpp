/*
 * Checks how the laser sight's beam, flare and dot meshes are created and then updated, by calling
 * the game routines on guest memory. The fixture lays out a player, a skeleton and emitter points,
 * and puts watches on mesh creation, the object ray cast, the world query and a normalise, which
 * log calls and answer from fixture fields. A test calls create first, because the update works on
 * the mesh addresses that creation leaves in the player's private block. It may then set hits, an
 * aim point or scope mode, run the update, and read back vertices, flags, matrices or logged
 * registers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/world/world.h"
#include "game/records/map_data.h"
#include "game/records/map_vertex.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/world_mesh_record.h"
#include "tests/game/main/motion_fixture.h"
#include "tests/game/main/vector_stand_ins.h"

namespace {

// The player's model with bone 6 at the identity and the emitter points in
// its model data; mesh creation hands out meshes from a pool.
struct laser_fixture : motion_fixture {
    // Fixed guest addresses, spaced so the blocks do not overlap. The dot sits 0x8000 above the
    // mesh pool, so eight pooled meshes of 0x1000 bytes fit below it; the two-emitter setup uses
    // four.
    static constexpr u32 private_at = 0x80182000, instance_at = 0x80183000, skeleton_at = 0x80183100,
                         bones_at = 0x80184000, model_data = 0x80190000, meshes = 0x801a0000,
                         dot_at = 0x801a8000, view_at = 0x801b0000;
    player_private p{m.ctx, private_at};
    u32 next_mesh = meshes;
    // Answers for the two watched collision calls: zero is a miss, nonzero a hit. Set them after
    // construction and before the update, since the watches read them at call time.
    u32 object_hit = 0, world_hit = 0;
    s16 world_end_z = 0;  // where the world test's segment ended
    s16 object_point[3] = {0, 0, 0}, world_point[3] = {0, 0, 0};

    laser_fixture() {
        o.set_private_block(private_at);
        o.set_model_instance(instance_at);
        model_instance(m.ctx, instance_at).set_skeleton(skeleton_at);
        skeleton_record(m.ctx, skeleton_at).set_bones(bones_at);
        skeleton_record(m.ctx, skeleton_at).set_model_header(model_data);
        for (u32 i = 0; i < 3; ++i) b6().set_rc(i, i, 4096);
        emitters({10, 20, 30}, {-10, 0, 50}, {30, 40, 10});
        current_object.set(m.ctx, o.at);
        main_view.set(m.ctx, view_at);
        default_texture_word_a.set(m.ctx, 0x11223344);
        default_texture_word_b.set(m.ctx, 0x55667788);
        // Stands in for both mesh creation routines. The new mesh's matrix, placement, vertices
        // and primitives sit at fixed offsets inside its own 0x1000 block, which is why tests can
        // read the matrix at mesh + 0x100 and vertices at mesh + 0x200. The lambda captures this,
        // so a copied fixture's watches would still act on the original.
        auto make = [this](guest_context& c) {
            const mesh_instance mi(c, next_mesh);
            mi.set_local_matrix(next_mesh + 0x100);
            mi.set_placement(next_mesh + 0x140);
            mi.set_vertices(next_mesh + 0x200);
            mi.set_primitives(next_mesh + 0x400);
            mi.set_primitive_count(1);  // the descriptor's own primitive
            c.v0() = next_mesh;
            next_mesh += 0x1000;
        };
        log.watch(mesh_instance_create::address, 0, make);
        log.watch(mesh_instance_from_asset::address, 0, make);
        log.watch(mesh_instance_attach::address);
        const mesh_instance dot(m.ctx, dot_at);
        dot.set_placement(dot_at + 0x100);
        p.set_laser_dot(dot_at);
        // The pointer to the result record is the seventh argument, which the MIPS calling
        // convention passes on the stack at sp + 24. On a miss only the return value is set and
        // the record stays as the caller left it.
        log.watch(ray_cast_objects::address, 0, [this](guest_context& c) {
            c.v0() = object_hit;
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            if (!object_hit) return;
            for (u32 i = 0; i < 3; ++i) r.set_point(i, object_point[i]);
            r.set_normal(0, 0);
            r.set_normal(1, 0);
            r.set_normal(2, -4096);
        });
        log.watch(world_query::address, 0, [this](guest_context& c) {
            c.v0() = world_hit;
            // Taken during the call because the segment end is the caller's own vector; ray_start
            // and ray_end differ in reading guest memory only when the test asks for them.
            world_end_z = short_vector(c, c.a1()).z();
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            if (!world_hit) return;
            for (u32 i = 0; i < 3; ++i) r.set_point(i, world_point[i]);
            r.set_normal(0, -4096);
            r.set_normal(1, 0);
            r.set_normal(2, 0);
            // Names world mesh vertices 2 and 1 as the ends of the wall's edge, from which the
            // dot's up direction is expected. The dot test places those two vertices to match.
            r.set_vertex(0, 2);
            r.set_vertex(1, 1);
        });
        log.watch(vector_normalize::address, 0, normalize_long_stand_in);
    }
    gte_matrix b6() { return table_entry<bone_record>(m.ctx, bones_at, laser_bone).world(); }
    void emitters(std::array<s16, 3> a, std::array<s16, 3> single, std::array<s16, 3> b) {
        for (u32 i = 0; i < 3; ++i) {
            short_vector(m.ctx, model_data + laser_emitter_a).set_v(i, a[i]);
            short_vector(m.ctx, model_data + laser_emitter_single).set_v(i, single[i]);
            short_vector(m.ctx, model_data + laser_emitter_b).set_v(i, b[i]);
        }
    }
    // Sets the asset bank to agree with the emitter count, then creates beams before flares. The
    // order fixes which pool block each mesh gets: with two emitters, beams take the first two
    // blocks and flares the next two.
    void create(u32 single) {
        weapon_inventory(m.ctx).set_asset_bank(single ? 0 : 1);
        call<laser_beams_create>(m.ctx, single);
        call<laser_flares_create>(m.ctx, single);
    }
    short_vector ray_start() { return short_vector(m.ctx, log.to(ray_cast_objects::address).back().a0); }
    short_vector ray_end() { return short_vector(m.ctx, log.to(ray_cast_objects::address).back().a1); }
};

TEST(laser_sight, two_emitters_make_two_beams_and_two_flares_on_bone_six) {
    laser_fixture f;
    f.create(0);
    const auto made = f.log.to(mesh_instance_create::address);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].a0, 0x800c8558u);
    // Bone records are 120 bytes apart, so bone 6 starts at 6 * 120 = 720.
    EXPECT_EQ(made[0].a1, laser_fixture::bones_at + 720);
    EXPECT_EQ(f.p.laser_beam_a(), laser_fixture::meshes);
    EXPECT_EQ(f.p.laser_beam(), laser_fixture::meshes + 0x1000);
    EXPECT_EQ(gte_matrix(f.m.ctx, laser_fixture::meshes + 0x100).t(2), 30);          // emitter A
    EXPECT_EQ(gte_matrix(f.m.ctx, laser_fixture::meshes + 0x1100).t(1), 40);         // emitter B
    const mesh_instance beam(f.m.ctx, f.p.laser_beam());
    EXPECT_EQ(beam.vertex_count(), 2);
    EXPECT_EQ(beam.primitive_count(), 2);
    // The pooled mesh starts with one primitive, and beam creation is expected to append another.
    // Primitives are 32 bytes apart, so the appended one is at + 32.
    const mesh_primitive prim(f.m.ctx, beam.primitives() + 32);
    EXPECT_EQ(prim.kind(), 26);
    EXPECT_EQ(prim.prim_flags(), 1);
    EXPECT_EQ(prim.page_byte(), 0x20);
    EXPECT_EQ(prim.vertex_index(1), 1);
    EXPECT_EQ(prim.colour_key(0), 11);
    EXPECT_EQ(prim.texture_word_a(), 0x11223344u);
    EXPECT_EQ(prim.texture_word_b(), 0x55667788u);
    const mesh_vertex tip(f.m.ctx, beam.vertices() + 8);
    EXPECT_EQ(tip.v(0), 15);
    EXPECT_EQ(tip.v(1), -11);
    EXPECT_EQ(tip.v(2), 78);
    const auto flares = f.log.to(mesh_instance_from_asset::address);
    ASSERT_EQ(flares.size(), 2u);
    EXPECT_EQ(flares[0].a0, 0x800c8528u);
    EXPECT_EQ(flares[1].a0, 0x800c84ccu);
    const mesh_instance flare(f.m.ctx, f.p.laser_flare());
    EXPECT_EQ(flare.colour_offset(), 4);
    EXPECT_EQ(flare.depth_bias(), -5);
    EXPECT_EQ(gte_matrix(f.m.ctx, f.p.laser_flare() + 0x100).t(0), 30);  // emitter B
    // Two beams and two flares, each attached once; the first logged call belongs to a beam.
    const auto att = f.log.to(mesh_instance_attach::address);
    ASSERT_EQ(att.size(), 4u);
    EXPECT_EQ(att[0].a1, laser_fixture::view_at);
    EXPECT_EQ(att[0].a2, 0u);
}

TEST(laser_sight, one_emitter_makes_one_beam_and_one_flare) {
    laser_fixture f;
    f.create(1);
    EXPECT_EQ(f.log.to(mesh_instance_create::address).size(), 1u);
    EXPECT_EQ(f.log.to(mesh_instance_from_asset::address).size(), 1u);
    EXPECT_EQ(f.p.laser_beam_a(), 0u);
    EXPECT_EQ(f.p.laser_flare_a(), 0u);
    EXPECT_EQ(gte_matrix(f.m.ctx, f.p.laser_beam() + 0x100).t(2), 50);  // the single emitter
    // With no second beam the update has to cope with a zero laser_beam_a, and the ray starts at
    // the lone emitter instead of a midpoint.
    call<laser_sight_update>(f.m.ctx);
    EXPECT_EQ(f.ray_start().x(), -10);  // bone 6 at the identity: the emitter itself
    EXPECT_EQ(f.ray_start().z(), 50);
    EXPECT_EQ(f.p.laser_beam_a(), 0u);
}

TEST(laser_sight, the_rest_direction_keeps_the_beam_near_its_first_shape) {
    laser_fixture f;
    f.create(0);
    const mesh_instance beam(f.m.ctx, f.p.laser_beam());
    // Hides the beam beforehand, so the zero flags expected below can only come from the update
    // showing it again.
    beam.set_flags(1);
    call<laser_sight_update>(f.m.ctx);
    const mesh_vertex tip(f.m.ctx, beam.vertices() + 8);
    // The tip lies 80 units against the rest direction (-802, 501, -3993), in fixed point where
    // 4096 is one. Negation comes before the shift, and the shift rounds down: -(501 * 80) =
    // -40080 gives -10, whereas shifting first and negating after would give -9. The result is
    // (15, -10, 77), one unit off the created tip (15, -11, 78) in y and z.
    EXPECT_EQ(tip.v(0), (-(-802 * 80)) >> 12);
    EXPECT_EQ(tip.v(1), (-(501 * 80)) >> 12);
    EXPECT_EQ(tip.v(2), (-(-3993 * 80)) >> 12);
    EXPECT_EQ(beam.flags(), 0u);
    EXPECT_EQ(mesh_vertex(f.m.ctx, f.p.laser_beam_a() + 0x208).v(2), 77);
    // The start is the midpoint of the emitters; the ray runs 4000 units against dir.
    EXPECT_EQ(f.ray_start().x(), 20);
    EXPECT_EQ(f.ray_start().y(), 30);
    EXPECT_EQ(f.ray_start().z(), 20);
    // 4000 * 3993 >> 12 is 3899, so the ray ends at z = 3919, which still fits in 16 bits.
    EXPECT_EQ(f.ray_end().z(), (s16)(20 + ((-4000 * -3993) >> 12)));
    const auto ray = f.log.to(ray_cast_objects::address);
    EXPECT_EQ(ray[0].a2, 0x148u);
    EXPECT_EQ(ray[0].a3, 0u);  // no include filter
    EXPECT_EQ(f.log.to(world_query::address)[0].a3, 0x4000400u);
}

TEST(laser_sight, with_an_aim_point_the_beam_points_at_it) {
    for (bool ready : {true, false}) {
        laser_fixture f;
        f.create(0);
        // The flag and the aim point are the same in both runs and only weapon_ready differs, so
        // an aim point alone must not turn the beam. The point is 500 units along +z from the
        // emitter midpoint (20, 30, 20).
        f.p.weapon_state().set_flags(1);
        f.p.weapon_state().set_aim_point(0, 20);
        f.p.weapon_state().set_aim_point(1, 30);
        f.p.weapon_state().set_aim_point(2, 20 + 500);
        f.p.set_weapon_ready(ready ? 1 : 0);
        // Keeps only the sign of z, which makes the test sensitive to the order of subtraction.
        // Start minus aim gives z = -500, hence -4096, and the tip against it is at +80; the
        // opposite order would put it at -80. When not ready, the rest direction gives 77 and no
        // normalise call.
        f.log.watch(vector_normalize_short_scaled::address, 0, [](guest_context& c) {
            const short_vector in(c, c.a0()), out(c, c.a1());
            out.set_x(0);
            out.set_y(0);
            out.set_z(in.z() < 0 ? -4096 : 4096);
        });
        call<laser_sight_update>(f.m.ctx);
        const mesh_vertex tip(f.m.ctx, mesh_instance(f.m.ctx, f.p.laser_beam()).vertices() + 8);
        EXPECT_EQ(tip.v(2), ready ? 80 : 77);
        EXPECT_EQ(f.log.to(vector_normalize_short_scaled::address).size(), ready ? 1u : 0u);
    }
}

TEST(laser_sight, the_dot_lies_on_the_nearer_surface_or_is_hidden) {
    struct row { const char* name; u32 object, world; s16 want_z; bool shown; };
    const row rows[] = {{"nothing", 0, 0, 0, false},
                        {"object", 1, 0, 300, true},
                        {"wall", 0, 1, 900, true},
                        {"object then nearer wall", 1, 1, 900, true}};
    // In the last row the wall point at 900 is farther than the object at 300, because the watch
    // reports its hit whatever segment it is given. The update counts a world hit as the nearer
    // one since its segment was already cut at the object, which world_end_z confirms.
    for (const row& r : rows) {
        laser_fixture f;
        f.create(1);
        f.object_hit = r.object;
        f.world_hit = r.world;
        f.object_point[2] = 300;
        f.world_point[2] = 900;
        const u32 mesh = 0x801c0000, verts = 0x801c1000;
        map_data_pointer.set(f.m.ctx, 0x801c2000);
        map_data(f.m.ctx, 0x801c2000).set_world_mesh(mesh);
        world_mesh(f.m.ctx, mesh).set_vertices(verts);
        // Vertices are 8 bytes apart. With vertex 2 at y = -50 and vertex 1 at y = 50, the
        // expected column 0 of -4096 points from vertex 1 to vertex 2.
        map_vertex(f.m.ctx, verts + 16).set_y(-50);   // vertex 2
        map_vertex(f.m.ctx, verts + 8).set_y(50);     // vertex 1: the edge runs straight down
        const mesh_instance dot(f.m.ctx, laser_fixture::dot_at);
        // Starts the dot in the opposite state to the one expected, so an update that never
        // touched the flags would fail. Flag 1 hides and 0 shows.
        dot.set_flags(r.shown ? 1 : 0);
        call<laser_sight_update>(f.m.ctx);
        EXPECT_EQ(dot.flags(), r.shown ? 0u : 1u) << r.name;
        if (r.world && r.object) {
            EXPECT_EQ(f.world_end_z, 300) << r.name;  // the world test stops at the object
        }
        if (!r.shown) continue;
        const gte_matrix m(f.m.ctx, laser_fixture::dot_at + 0x100);
        EXPECT_EQ(m.t(2), r.want_z) << r.name;
        // Column 0 is the up direction: straight up on an object, along the edge on a wall.
        EXPECT_EQ(m.at_rc(1, 0), r.world ? -4096 : 4096) << r.name;
        // Column 2 has to equal the surface normal the watch reported: -x for the wall, -z for the
        // object.
        EXPECT_EQ(m.at_rc(0, 2), r.world ? -4096 : 0) << r.name;
        EXPECT_EQ(m.at_rc(2, 2), r.world ? 0 : -4096) << r.name;
    }
}

TEST(laser_sight, in_the_scope_view_the_ray_leaves_the_camera_and_the_beams_hide) {
    for (u32 single : {0u, 1u}) {
        laser_fixture f;
        f.create(single);
        scope_state(f.m.ctx).set_mode(1);
        const gte_matrix cam(f.m.ctx, 0x801c3000);
        render_view(f.m.ctx, laser_fixture::view_at).set_camera_matrix(cam.at);
        // Only the z axis is set, so the ray runs along the camera's third column: 4000 * 4096 >>
        // 12 = 4000.
        cam.set_rc(2, 2, 4096);
        cam.set_t(0, 70000);
        cam.set_t(1, -5);
        call<laser_sight_update>(f.m.ctx);
        // The camera position is cut to 16 bits for the ray, so 70000 becomes 70000 - 65536 =
        // 4464.
        EXPECT_EQ(f.ray_start().x(), (s16)70000);
        EXPECT_EQ(f.ray_start().y(), -5);
        EXPECT_EQ(f.ray_end().z(), 4000);
        EXPECT_EQ(mesh_instance(f.m.ctx, f.p.laser_beam()).flags(), 1u);
        if (!single) {
            EXPECT_EQ(mesh_instance(f.m.ctx, f.p.laser_beam_a()).flags(), 1u);
        }
        EXPECT_EQ(f.p.laser_beam_a(), single ? 0u : laser_fixture::meshes);
    }
}

}  // namespace
