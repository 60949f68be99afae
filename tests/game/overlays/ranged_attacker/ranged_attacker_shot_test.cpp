// The ranged attacker's shot step (trace, hit, effects), its bursts, the two
// geometry builders, and one whole frame in every carrier.
#include "tests/game/overlays/ranged_attacker/ranged_attacker_fixture.h"

using namespace ranged_attacker_test;

namespace {

namespace rb = ranged_attacker_bits;
enum : u32 { beam = 0, impact = 1, tracer = 2, trail = 3 };

// Bone 12 (identity, at (100, 200, 300)) puts the muzzle pairs and the far
// point (0, 0, 5800) here.
constexpr s16 beam_start[3] = {100, 220, 300}, burst_start[3] = {100, 200, 300}, far_end[3] = {100, 200, 6100};

// A created attacker, its target in range, every mesh shown and the light on.
void ready(attacker_machine& m, u32 mode) {
    m.created();
    m.actor().set_aim_status(rb::in_range);
    m.actor().set_fire_mode(mode);
    for (u32 i = 0; i < 4; ++i) m.mesh(i).set_flags(0x200);
    point_light(m.ctx, light_at).node().set_flags(0x10);
}

}  // namespace

// Every call starts with the meshes hidden and the light off; nothing is
// traced without a fire mode or with the target out of range.
TEST(ranged_attacker_fire, hides_everything_and_traces_only_when_asked) {
    struct row {
        const char* what;
        u32 mode, status;
    } rows[] = {{"new shot alone", rb::new_shot, rb::in_range}, {"beam out of range", rb::beam, 0},
                {"burst out of range", rb::burst | rb::new_shot, rb::tracking}};
    for (const row& r : rows) {
        attacker_machine m;
        ready(m, r.mode);
        m.actor().set_aim_status(r.status | rb::struck_target);
        m.fire();
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(m.mesh(i).flags(), 0x201u) << r.what << i;
        EXPECT_EQ(point_light(m.ctx, light_at).node().flags(), 0x12u) << r.what;
        EXPECT_EQ(m.actor().aim_status(), r.status) << r.what;
        EXPECT_TRUE(m.ray_casts.empty()) << r.what;
        EXPECT_TRUE(m.world_queries.empty()) << r.what;
        EXPECT_EQ(m.actor().fire_mode(), r.mode) << r.what;
    }
}

// The trace and the hit, case by case.
TEST(ranged_attacker_fire, traces_objects_then_the_level_and_posts_clear_hits) {
    const s16 on_object[3] = {90, 215, 3000}, on_wall[3] = {95, 210, 2000};
    struct row {
        const char* what;
        u32 mode;
        u32 struck;        // object the ray cast reports, 0 none
        bool wall;         // the world query reports a wall
        const s16* start;
        const s16* end;    // where the shot ends
        u32 posts;
        bool struck_target, impact_shown;
    } rows[] = {
        {"beam and burst use the beam muzzle", rb::beam | rb::burst | rb::new_shot, 0, false, beam_start, far_end, 0,
         false, false},
        {"target struck", rb::beam | rb::new_shot, target_at, false, beam_start, on_object, 1, true, true},
        {"other object struck", rb::beam | rb::new_shot, other_at, false, beam_start, on_object, 1, false, true},
        {"target struck, no new shot", rb::beam, target_at, false, beam_start, on_object, 0, true, true},
        {"wall before the target", rb::beam | rb::new_shot, target_at, true, beam_start, on_wall, 0, false, true},
        {"wall, nothing else", rb::burst | rb::new_shot, 0, true, burst_start, on_wall, 0, false, false},
        {"nothing struck", rb::beam, 0, false, beam_start, far_end, 0, false, false},
    };
    for (const row& r : rows) {
        attacker_machine m;
        ready(m, r.mode);
        // World mesh vertices 3 and 5: the wall's edge.
        map_vertex(m.ctx, map_vertices_at + 8 * 3).set_x(400), map_vertex(m.ctx, map_vertices_at + 8 * 3).set_y(-30);
        map_vertex(m.ctx, map_vertices_at + 8 * 3).set_z(7);
        map_vertex(m.ctx, map_vertices_at + 8 * 5).set_x(100), map_vertex(m.ctx, map_vertices_at + 8 * 5).set_y(10);
        map_vertex(m.ctx, map_vertices_at + 8 * 5).set_z(7);
        if (r.struck != 0) m.ray_answer = {true, {90, 215, 3000}, {0, 0, -4096}, r.struck, {0, 0}};
        if (r.wall) m.world_answers.push_back({true, {95, 210, 2000}, {-4096, 0, 0}, 0, {3, 5}});
        // The words just past the beam's and the impact's world matrices.
        for (u32 i : {0u, 3u}) guest_write32(m.ctx, mesh_at(i) + world_matrix_d + 32, 0x5a5a5a5a);
        m.fire();
        for (u32 i : {0u, 3u}) EXPECT_EQ(guest_read32(m.ctx, mesh_at(i) + world_matrix_d + 32), 0x5a5a5a5au) << r.what;

        ASSERT_EQ(m.ray_casts.size(), 1u) << r.what;
        const query& ray = m.ray_casts[0];
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(ray.from[k], r.start[k]) << r.what;
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(ray.to[k], far_end[k]) << r.what;
        EXPECT_EQ(ray.include, 0x148u);
        EXPECT_EQ(ray.exclude, 0u);
        EXPECT_EQ(ray.test_objects, 0u);  // the exclude mask, from the stack
        EXPECT_EQ(ray.skip, object_at);
        EXPECT_EQ(ray.result, 0x800f91b4u);
        ASSERT_EQ(m.world_queries.size(), 1u) << r.what;
        const query& w = m.world_queries[0];
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(w.from[k], r.start[k]) << r.what;
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(w.to[k], r.struck != 0 ? on_object[k] : far_end[k]) << r.what;
        EXPECT_EQ(w.include, 0u);
        EXPECT_EQ(w.exclude, 0x4000400u);
        EXPECT_EQ(w.test_objects, 0u);
        EXPECT_EQ(w.skip, 0u);
        EXPECT_EQ(w.result, 0x800f91b4u);

        ASSERT_EQ(m.posts.size(), r.posts) << r.what;
        if (r.posts == 1) {
            const post& p = m.posts[0];
            EXPECT_EQ(p.source, object_at);
            EXPECT_EQ(p.target, r.struck);
            EXPECT_EQ(p.flags, 0u);
            EXPECT_EQ(p.impact_xy, (u32)(u16)90 | 215u << 16);
            EXPECT_EQ(p.impact_z, 3000u);
            EXPECT_EQ(p.info, 6u);
            EXPECT_EQ(p.damage, 0x20fau);
            EXPECT_EQ(p.damage_class, 0u);
        }
        EXPECT_EQ((m.actor().aim_status() & rb::struck_target) != 0, r.struck_target) << r.what;

        // The beam from the start to the end, the impact on the surface.
        if (r.mode & rb::beam) {
            EXPECT_TRUE(m.shown(beam)) << r.what;
            const gte_matrix b = m.world(beam);
            for (u32 k = 0; k < 3; ++k) EXPECT_EQ(b.t(k), r.start[k]) << r.what;
            for (u32 k = 0; k < 3; ++k) EXPECT_EQ(b.at_rc(k, 2), r.end[k] - r.start[k]) << r.what;
            EXPECT_EQ(b.at_rc(0, 0), 4096) << r.what;  // the other columns keep their values
            EXPECT_EQ(b.at_rc(1, 1), 4096) << r.what;
        }
        EXPECT_EQ(m.shown(impact), r.impact_shown) << r.what;
        EXPECT_EQ(m.light_on(), r.impact_shown) << r.what;
        if (r.impact_shown) {
            const gte_matrix i = m.world(impact);
            for (u32 k = 0; k < 3; ++k) EXPECT_EQ(i.t(k), r.end[k]) << r.what;
            if (r.wall) {
                // Edge (300, -40, 0) normalised, the wall's normal, and their cross product.
                const double len = std::sqrt(300.0 * 300 + 40.0 * 40);
                const s32 ex = (s32)std::lround(300 * 4096 / len), ey = (s32)std::lround(-40 * 4096 / len);
                EXPECT_EQ(i.at_rc(0, 0), ex); EXPECT_EQ(i.at_rc(1, 0), ey); EXPECT_EQ(i.at_rc(2, 0), 0);
                EXPECT_EQ(i.at_rc(0, 2), -4096); EXPECT_EQ(i.at_rc(1, 2), 0); EXPECT_EQ(i.at_rc(2, 2), 0);
                // E x N = (ey * 0 - 0 * 0, 0 * -4096 - ex * 0, ex * 0 - ey * -4096) >> 12.
                EXPECT_EQ(i.at_rc(0, 1), 0); EXPECT_EQ(i.at_rc(1, 1), 0); EXPECT_EQ(i.at_rc(2, 1), ey);
            } else {
                // An object: edge (0, 200, 0) normalised to (0, 4096, 0).
                EXPECT_EQ(i.at_rc(0, 0), 0); EXPECT_EQ(i.at_rc(1, 0), 4096); EXPECT_EQ(i.at_rc(2, 0), 0);
                EXPECT_EQ(i.at_rc(0, 1), -4096); EXPECT_EQ(i.at_rc(1, 1), 0); EXPECT_EQ(i.at_rc(2, 1), 0);
                EXPECT_EQ(i.at_rc(2, 2), -4096);
            }
        }
        EXPECT_EQ(m.shown(tracer), (r.mode & rb::burst) != 0) << r.what;
        EXPECT_EQ(m.shown(trail), (r.mode & rb::burst) != 0) << r.what;
    }
}

// Segments n and squares t follow the shot's length.
TEST(ranged_attacker_effects, tracer_and_trail_follow_the_shot_length) {
    struct row {
        s16 length;
        u16 n, t;
    } rows[] = {{0, 1, 0}, {35, 1, 0}, {512, 1, 14}, {513, 2, 14}, {5120, 10, 142}, {5121, 11, 142}, {5800, 11, 161}};
    for (const row& r : rows) {
        attacker_machine m;
        m.far_point(0, 0, r.length);
        ready(m, rb::burst | rb::new_shot);
        m.mesh(tracer).set_colour_offset(9), m.mesh(trail).set_colour_offset(9);
        m.fire();
        const mesh_instance tr = m.mesh(tracer), tl = m.mesh(trail);
        EXPECT_EQ(tr.primitive_count(), 3 * r.n) << r.length;
        EXPECT_EQ(tr.primitive_capacity(), 3 * r.n) << r.length;
        EXPECT_EQ(tr.vertex_count(), 3 * (r.n + 1)) << r.length;
        EXPECT_EQ(tr.vertex_capacity(), 3 * (r.n + 1)) << r.length;
        EXPECT_EQ(gte_matrix(m.ctx, tr.local_matrix()).at_rc(2, 2), (s16)(r.length * 45056 / (r.n * 5800))) << r.length;
        EXPECT_EQ(tl.vertex_count(), 4 * r.t) << r.length;
        EXPECT_EQ(tl.vertex_capacity(), 4 * r.t) << r.length;
        EXPECT_EQ(tl.primitive_count(), r.t + r.t / 24 + 1) << r.length;
        EXPECT_EQ(tl.primitive_capacity(), r.t + r.t / 24 + 1) << r.length;
        EXPECT_TRUE(m.shown(tracer) && m.shown(trail)) << r.length;
        // The first frame restarts both counters and takes the new-shot bit.
        EXPECT_EQ(tr.colour_offset(), 0);
        EXPECT_EQ(tl.colour_offset(), 0);
        EXPECT_EQ(m.actor().fire_mode(), rb::burst) << r.length;
    }
    EXPECT_EQ(5800 / 36 + 5800 / 36 / 24 + 1, 168);
}

// A burst shows on its first frame and 24 more; frames out of range show
// nothing and hold the count; the hit is posted on the first frame only.
// The first frame's muzzle matrix stays the far point's frame.
TEST(ranged_attacker_effects, a_burst_runs_25_shown_frames) {
    attacker_machine m;
    ready(m, rb::burst | rb::new_shot);
    m.ray_answer = {true, {100, 200, 3000}, {0, 0, -4096}, target_at, {0, 0}};
    const gte_matrix b12 = bone(m.ctx, 12).world();
    b12.set_t(0, 150);
    u32 shown = 0;
    for (u32 frame = 0; frame < 40; ++frame) {
        const bool in_range = frame != 5 && frame != 6;
        m.actor().set_aim_status(in_range ? rb::in_range : 0);
        if (frame == 1) b12.set_t(0, 999);  // the muzzle moves on; the far point does not
        m.fire();
        if (m.shown(tracer)) {
            ++shown;
            EXPECT_TRUE(m.shown(trail));
            EXPECT_EQ(m.mesh(trail).colour_offset(), (s16)(shown - 1)) << frame;
            EXPECT_EQ(m.mesh(tracer).colour_offset(), (s16)(shown - 1)) << frame;
        }
        EXPECT_EQ((m.actor().fire_mode() & rb::burst) != 0, shown < 25) << frame;
        if (frame == 0) {
            for (u32 i : {tracer, trail}) EXPECT_EQ(m.world(i).t(0), 150) << i;
            EXPECT_EQ(m.ray_casts.back().to[0], 150);
        }
        if (frame == 1) {
            EXPECT_EQ(m.ray_casts.back().from[0], 999);  // the start follows the muzzle
            EXPECT_EQ(m.ray_casts.back().to[0], 150);
        }
    }
    EXPECT_EQ(shown, 25u);
    EXPECT_EQ(m.posts.size(), 1u);
    EXPECT_EQ(m.ray_casts.size(), 25u);
}

// The tracer's fixed tables: 12 rings of three vertices and 11 segments of
// three records, in the image's data.
TEST(ranged_attacker_geometry, tracer_tables_follow_the_ring_and_segment_formulas) {
    for (const carrier* c : {&carriers[0], &carriers[7]}) {
        attacker_machine m(*c);
        const u32 vertices = m.address(c->tracer_vertices), faces = m.address(c->tracer_primitives);
        for (u32 k = 0; k < 11; ++k) guest_write32(m.ctx, faces + 32 * (3 * k + 2) + 8, 0xabcd1234);
        guest_write32(m.ctx, faces + 32 * 33, 0x5555);
        m.run(tracer_build_d);
        for (u32 i = 0; i < 12; ++i) {
            const s16 want[3][4] = {{0, -14, (s16)(512 * i), 0}, {0, 0, (s16)(512 * i), (s16)(12 - i)}, {0, 14, (s16)(512 * i), 0}};
            for (u32 j = 0; j < 3; ++j) {
                const mesh_vertex v(m.ctx, vertices + 8 * (3 * i + j));
                for (u32 k = 0; k < 3; ++k) EXPECT_EQ(v.v(k), want[j][k]) << i << " " << j;
                EXPECT_EQ((s16)v.colour_index(), want[j][3]) << i << " " << j;
            }
        }
        for (u32 k = 0; k < 11; ++k) {
            const u16 b = (u16)(3 * k);
            const u16 corners[2][4] = {{b, (u16)(b + 1), (u16)(b + 3), (u16)(b + 4)},
                                       {(u16)(b + 1), (u16)(b + 2), (u16)(b + 4), (u16)(b + 5)}};
            for (u32 j = 0; j < 3; ++j) {
                const mesh_source_face f(m.ctx, faces + 32 * (3 * k + j));
                EXPECT_EQ(f.head(), j < 2 ? 4u : 5u) << k << " " << j;
                if (j < 2)
                    for (u32 v = 0; v < 4; ++v) EXPECT_EQ(f.vertex_index(v), corners[j][v]) << k << " " << j;
                else {
                    EXPECT_EQ(f.vertex_index(0), b + 1);
                    EXPECT_EQ(f.vertex_index(1), b + 4);
                    EXPECT_EQ(guest_read32(m.ctx, f.at + 8), 0xabcd1234u);  // not written
                }
                EXPECT_EQ(f.frame(), -1);
                EXPECT_EQ(f.uv_a(), 0x7c001122u);
                EXPECT_EQ(f.uv_b(), 0x00334455u);
            }
        }
        EXPECT_EQ(guest_read32(m.ctx, faces + 32 * 33), 0x5555u);
    }
}

// The trail's tables through the level's work buffer words: 161 squares
// with their shade, and 168 records with a range record before every 24th.
TEST(ranged_attacker_geometry, trail_tables_follow_the_square_and_range_formulas) {
    attacker_machine m(carriers[1]);
    constexpr u32 vertices = 0x80160000, faces = 0x80162000;
    guest_write32(m.ctx, m.address(m.c.tracer_asset + trail_words_d), vertices);
    guest_write32(m.ctx, m.address(m.c.tracer_asset + trail_words_d + 4), faces);
    guest_write32(m.ctx, vertices + 5152, 0x7777);
    guest_write32(m.ctx, faces + 5376, 0x7777);
    m.run(trail_build_d);
    const s16 corner[4][2] = {{-32, -32}, {32, -32}, {-32, 32}, {32, 32}};
    for (u32 i = 0; i < 161; ++i) {
        const u16 shade = (u16)((((161 - i) * 45056 / 161) >> 12) + 1);
        for (u32 k = 0; k < 4; ++k) {
            const mesh_vertex v(m.ctx, vertices + 8 * (4 * i + k));
            EXPECT_EQ(v.v(0), corner[k][0]) << i;
            EXPECT_EQ(v.v(1), corner[k][1]) << i;
            EXPECT_EQ(v.v(2), (s16)(36 * i)) << i;
            EXPECT_EQ(v.colour_index(), shade) << i;
        }
    }
    EXPECT_EQ(mesh_vertex(m.ctx, vertices).colour_index(), 12u);
    EXPECT_EQ(mesh_vertex(m.ctx, vertices + 8 * 4 * 160).colour_index(), 1u);
    u32 record = 0;
    u16 v = 0;
    for (u32 i = 0; i < 161; ++i) {
        if (i % 24 == 0) {
            const mesh_source_face r(m.ctx, faces + 32 * record++);
            EXPECT_EQ(r.head(), 770u) << i;
            for (u32 k = 0; k < 4; ++k) EXPECT_EQ(r.vertex_index(k), 0u) << i;
            EXPECT_EQ(r.frame(), -1);
            EXPECT_EQ(r.block_first_vertex(), 4 * i);
            EXPECT_EQ(r.block_end_vertex(), 4 * i + 96);
            EXPECT_EQ(r.uv_b(), 0u);
            v = 0;
        }
        const mesh_source_face s(m.ctx, faces + 32 * record++);
        EXPECT_EQ(s.head(), 2u) << i;
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(s.vertex_index(k), v + k) << i;
        EXPECT_EQ(s.frame(), 757);
        EXPECT_EQ(s.uv_a(), 0x7c001122u);
        EXPECT_EQ(s.uv_b(), 0x00334455u);
        v = (u16)(v + 4);
    }
    EXPECT_EQ(record, 168u);
    EXPECT_EQ(guest_read32(m.ctx, vertices + 5152), 0x7777u);
    EXPECT_EQ(guest_read32(m.ctx, faces + 5376), 0x7777u);
}

// ti allocates no work buffers, and a failed allocation leaves a word 0:
// the build is skipped rather than writing at address 0.
TEST(ranged_attacker_geometry, trail_build_without_both_tables_writes_nothing) {
    struct row {
        const char* what;
        u32 vertices, faces;
    } rows[] = {{"neither", 0, 0}, {"no vertex table", 0, 0x80162000}, {"no primitive table", 0x80160000, 0}};
    for (const carrier* c : {&carriers[7], &carriers[0]}) {
        for (const row& r : rows) {
            attacker_machine m(*c);
            guest_write32(m.ctx, m.address(c->tracer_asset + trail_words_d), r.vertices);
            guest_write32(m.ctx, m.address(c->tracer_asset + trail_words_d + 4), r.faces);
            const std::vector<u32> low = words(m.ctx, 0, 0x1600), tables = words(m.ctx, 0x80160000, 0x3600);
            m.run(trail_build_d);
            EXPECT_EQ(words(m.ctx, 0, 0x1600), low) << c->name << " " << r.what;
            EXPECT_EQ(words(m.ctx, 0x80160000, 0x3600), tables) << c->name << " " << r.what;
        }
    }
}

// In every carrier, through its rows: set up, shown by its cell, aimed at a
// target ahead, a beam and burst that strike it, the hit posted and the
// effect meshes shown.
class ranged_attacker_frame : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(carriers, ranged_attacker_frame, ::testing::Range(0, 8),
                         [](const auto& info) { return std::string(carriers[info.param].name); });

TEST_P(ranged_attacker_frame, aims_traces_posts_and_shows) {
    attacker_machine m(carriers[GetParam()]);
    const short_vector q(m.ctx, past_at);
    q.set_x(100), q.set_y(200), q.set_z(2300);  // straight ahead of bone 12
    grid_cell(m.ctx, cell_at).set_flags(1);
    m.init();
    m.run(visibility_d);
    m.aim();
    EXPECT_EQ(m.actor().aim_status(), rb::in_range | rb::tracking);
    EXPECT_EQ(m.run_v0(visible_d), 1u);
    m.ray_answer = {true, {100, 200, 2300}, {0, 0, -4096}, target_at, {0, 0}};
    m.actor().set_fire_mode(rb::beam | rb::burst | rb::new_shot);
    m.fire();
    ASSERT_EQ(m.posts.size(), 1u);
    EXPECT_EQ(m.posts[0].target, target_at);
    EXPECT_EQ(m.posts[0].damage, 0x20fau);
    EXPECT_EQ(m.actor().aim_status(), rb::in_range | rb::tracking | rb::struck_target);
    for (u32 i = 0; i < 4; ++i) EXPECT_TRUE(m.shown(i)) << i;
    EXPECT_TRUE(m.light_on());
    EXPECT_EQ(m.mesh(tracer).primitive_count(), 12u);  // length 2000: four segments
    EXPECT_EQ(m.mesh(trail).vertex_count(), 4u * 55);
}
