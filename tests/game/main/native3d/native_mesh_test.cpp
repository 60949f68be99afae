// The five recorders of the native mesh and effect drawing over guest records
// built with the records' setters; what they record is read from the level
// view's batch.
#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/display.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/ground_record.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/shadow_record.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/sky_block.h"
#include "game/records/sky_layer.h"
#include "game/records/sky_record.h"
#include "game/records/visible_cell_entry.h"
#include "game/records/world_material.h"
#include "game/records/world_mesh_record.h"
#include "tests/game/main/native3d/native_fixture.h"
#include "tests/support/guest_stub.h"
#include "tests/support/hw_machine.h"

namespace {

using namespace native_fixture;

struct recorder_machine : hw_machine {
    recorder_machine() { render_view_make(); }
};

// --- World mesh: a square of four vertices 1000 in front, two polygons ---

constexpr u32 map = 0x80130000, world = 0x80130100, polygons = 0x80131000, vertices = 0x80132000;
constexpr u32 uv_table = 0x80133000, materials = 0x80134000, material = 0x80135000, cell_list = 0x80136000;
constexpr u32 fog_table = 0x80137000, clut_steps = 0x80138000;

void vertex_at(u32 base, u32 i, s16 x, s16 y, s16 z, u16 colour) {
    const map_vertex v = table_entry<map_vertex>(guest_cpu, base, i);
    v.set_x(x);
    v.set_y(y);
    v.set_z(z);
    v.set_colour(colour);
}

void polygon_at(u32 i, u16 a, u16 b, u16 c, u16 d, u32 flags, u16 selector = 0) {
    const map_polygon p = table_entry<map_polygon>(guest_cpu, polygons, i);
    p.set_vertex(0, a);
    p.set_vertex(1, b);
    p.set_vertex(2, c);
    p.set_vertex(3, d);
    p.set_texture(0);
    p.set_uv(selector);
    p.set_flags(flags);
}

// The selector naming material slot s[k] for corner k.
constexpr u16 slots_selector(u16 s0, u16 s1, u16 s2, u16 s3) { return (u16)(s0 | s1 << 3 | s2 << 6 | s3 << 9); }

void cell_at(u32 i, u16 count, u32 list) {
    const visible_cell_entry c(guest_cpu, world_render_params(guest_cpu).visible_cells_address() + 12 * i);
    c.set_polygon_count(count);
    c.set_polygons(list);
}

void world_make() {
    guest_context& ctx = guest_cpu;
    map_data_pointer.set(ctx, map);
    map_data(ctx, map).set_world_mesh(world);
    const world_mesh w(ctx, world);
    w.set_vertex_count(4);
    w.set_polygons(polygons);
    w.set_vertices(vertices);
    w.set_uvs(uv_table);
    vertex_at(vertices, 0, -100, -100, 1000, 31);          // red
    vertex_at(vertices, 1, 100, -100, 1000, 31 << 5);      // green
    vertex_at(vertices, 2, -100, 100, 1000, 31 << 10);     // blue
    vertex_at(vertices, 3, 100, 100, 1000, 0x7fff);
    texture_slot_table.set(ctx, materials);
    guest_write32(ctx, materials, material);
    // Slots: 0 (0, 2), 1 (3, 4), 2 (1, 1), 3 the palette (x 0, y 480), 4 (63, 1),
    // 5 the page (576, 256, mode 0, 8-bit), 6 (1, 63), 7 (63, 63).
    const world_material m(ctx, material);
    const u16 slots[8] = {0x0200, 0x0403, 0x0101, 0x7800, 0x013f, 0x0099, 0x3f01, 0x3f3f};
    for (u32 n = 0; n < 8; ++n) m.set_slot(n, slots[n]);
    // Visible cells: cell 0 lists polygons 0 and 1, cell 1 lists polygon 0 again.
    world_render_params(ctx).set_visible_count(2);
    cell_at(0, 2, cell_list);
    cell_at(1, 1, cell_list + 16);
    guest_write16(ctx, cell_list, 0);
    guest_write16(ctx, cell_list + 2, 1);
    guest_write16(ctx, cell_list + 16, 0);
    polygon_at(0, 0, 1, 2, 3, polygon_bits::quad, slots_selector(2, 4, 6, 7));  // quad facing the eye
    polygon_at(1, 0, 2, 1, 0, 0);   // triangle facing away
}

TEST(native_world_mesh, each_visible_polygon_once_in_world_space_and_back_faces_dropped) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    world_make();
    m.ctx.a0() = world;
    EXPECT_TRUE(world_mesh_draw_native(m.ctx));
    native_batch& b = level_batch();
    ASSERT_EQ(b.parts.size(), 1u);
    EXPECT_EQ(b.parts[0].key, 0u);
    ASSERT_EQ(b.triangles.size(), 2u);  // the quad once, though listed twice
    const native_triangle& t = b.triangles[0];
    EXPECT_EQ(t.v[0].part, -1);
    EXPECT_FLOAT_EQ(t.v[1].x, 100);
    EXPECT_EQ(t.v[0].colour, 0x0000f0u);  // 31 x 7.75 red, no fog table
    EXPECT_EQ(t.state.page_x, 576u);
    EXPECT_EQ(t.state.page_y, 256u);
    EXPECT_EQ(t.state.colour_depth, 1u);
    EXPECT_EQ(t.state.clut_y, 480u);
    // The same frame again records nothing new.
    EXPECT_TRUE(world_mesh_draw_native(m.ctx));
    EXPECT_EQ(level_batch().triangles.size(), 2u);
}

// Corner k takes the material slot that bits 3k..3k+2 of the selector name
// (slot n at +2n), or with bit 15 the four coordinates of a table entry.
TEST(native_world_mesh, texture_coordinates_follow_the_selector) {
    struct case_ {
        const char* name;
        u16 selector;
        float uv[4][2];  // corners 0..3
    };
    const case_ cases[] = {
        {"slots 2, 4, 6, 7", slots_selector(2, 4, 6, 7), {{1, 1}, {63, 1}, {1, 63}, {63, 63}}},
        {"slots 0, 1, 0, 1", slots_selector(0, 1, 0, 1), {{0, 2}, {3, 4}, {0, 2}, {3, 4}}},
        {"the palette and page slots", slots_selector(3, 5, 7, 2), {{0, 0x78}, {0x99, 0}, {63, 63}, {1, 1}}},
        {"table entry 1", 0x8001, {{10, 11}, {12, 13}, {14, 15}, {16, 17}}},
    };
    for (const case_& c : cases) {
        recorder_machine m;
        ASSERT_TRUE(m.ready);
        world_make();
        for (u32 k = 0; k < 4; ++k) guest_write16(m.ctx, uv_table + 8 + 2 * k, (u16)((11 + 2 * k) << 8 | (10 + 2 * k)));
        polygon_at(0, 0, 1, 2, 3, polygon_bits::quad, c.selector);
        m.ctx.a0() = world;
        ASSERT_TRUE(world_mesh_draw_native(m.ctx)) << c.name;
        const native_batch& b = level_batch();
        ASSERT_EQ(b.triangles.size(), 2u) << c.name;
        // Triangles (0, 1, 2) and (1, 3, 2).
        const native_triangle_vertex* corner[4] = {&b.triangles[0].v[0], &b.triangles[0].v[1], &b.triangles[0].v[2],
                                                   &b.triangles[1].v[1]};
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(corner[k]->u, c.uv[k][0]) << c.name << " corner " << k;
            EXPECT_FLOAT_EQ(corner[k]->v, c.uv[k][1]) << c.name << " corner " << k;
        }
    }
}

TEST(native_world_mesh, flags_indices_far_distance_fog_and_darker_palette_rows) {
    struct case_ {
        const char* name;
        u32 flags;
        u16 last_index;
        s32 far_distance;  // the blended fog far distance, 16.16
        size_t triangles;
    };
    const case_ cases[] = {
        {"0x400 not native", 0x401, 3, 0, 0},
        {"0x800 not native", 0x801, 3, 0, 0},
        {"vertex past the mesh", 1, 4, 0, 0},
        {"plain quad", 1, 3, 0, 2},
        {"nearest vertex beyond the far distance", 1, 3, 500 << 16, 0},
        {"in front of the far distance", 1, 3, 2000 << 16, 2},
        {"a fraction only: no far distance", 1, 3, 500, 2},
    };
    for (const case_& c : cases) {
        recorder_machine m;
        ASSERT_TRUE(m.ready);
        world_make();
        polygon_at(0, 0, 1, 2, c.last_index, c.flags);
        world_render_params(m.ctx).set_current(render_value::fog_far, c.far_distance);
        m.ctx.a0() = world;
        EXPECT_TRUE(world_mesh_draw_native(m.ctx)) << c.name;
        EXPECT_EQ(level_batch().triangles.size(), c.triangles) << c.name;
    }
    // Fog: half way to the view's far colour (channel >> 4) at every depth;
    // the palette steps 3 rows down at depth 1000 (index 1000 >> 6 = 15).
    recorder_machine m;
    world_make();
    render_view(m.ctx, view).set_far_colour(0, 0x1000);   // far red 0x1000 >> 4 = 256
    const depth_cue_tables cue = world_depth_cue(m.ctx);
    cue.set_fog_factors(fog_table);
    cue.set_palette_steps(clut_steps);
    cue.set_entries(64);
    for (int i = 0; i < 128; ++i) {
        guest_write16(m.ctx, fog_table + 2 * i, 2048);
        guest_write8(m.ctx, clut_steps + i, i == 15 ? 3 : 0);
    }
    world_render_params(m.ctx).set_world_flags(1);
    m.ctx.a0() = world;
    ASSERT_TRUE(world_mesh_draw_native(m.ctx));
    const native_triangle& t = level_batch().triangles[0];
    // red: base 31 x 7.75 = 240.25, fog 256: (256 - 240.25) / 2 + 240.25 + 0.5 -> 248
    EXPECT_EQ(t.v[0].colour & 0xff, 248u);
    EXPECT_EQ((t.v[0].colour >> 8) & 0xff, 0u);  // far green 0: half of 0
    EXPECT_EQ(t.state.clut_y, 483u);
}

TEST(native_world_mesh, with_native_drawing_off_the_live_batches_go_and_the_game_draws) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    world_make();
    native_batch* b = native_view_batch(m.ctx, 0);
    ASSERT_NE(b, nullptr);
    native3d_options.level3d = 0;
    m.ctx.a0() = world;
    EXPECT_FALSE(world_mesh_draw_native(m.ctx));
    EXPECT_FALSE(b->valid);
    EXPECT_FALSE(depth_recent());
}

// --- Mesh instances ---

constexpr u32 instance = 0x80140000, inst_matrix = 0x80140100, inst_vertices = 0x801c0000;
constexpr u32 inst_prims = 0x801a0000, inst_colours = 0x80143000;

mesh_primitive prim(u32 i) { return table_entry<mesh_primitive>(guest_cpu, inst_prims, i); }

void prim_at(u32 i, u8 kind, u8 flags, u16 v0, u16 v1, u16 v2, u16 v3) {
    clear(inst_prims + mesh_primitive::record_size * i, mesh_primitive::record_size);
    const mesh_primitive p = prim(i);
    p.set_kind(kind);
    p.set_prim_flags(flags);
    const u16 v[4] = {v0, v1, v2, v3};
    for (u32 k = 0; k < 4; ++k) p.set_vertex_index(k, v[k]);
    p.set_colour_key(0, 1);  // colour index 1
}

void instance_vertex(u32 i, s16 x, s16 y) {
    const mesh_vertex v = table_entry<mesh_vertex>(guest_cpu, inst_vertices, i);
    v.set_v(0, x);
    v.set_v(1, y);
    v.set_v(2, 0);
    v.set_colour_index(0);
}

// An instance with `prims` primitives and `verts` vertices in use; its
// capacities are larger still and out of the native range, so only the
// counts in use decide.
void instance_make(u16 prims, u16 verts, s32 z = 1000) {
    clear(instance, mesh_instance::record_size);
    const mesh_instance inst(guest_cpu, instance);
    inst.set_local_matrix(inst_matrix);
    gte_matrix_make(inst_matrix, identity_matrix, 0, 0, z);
    inst.set_vertex_capacity(4096);
    inst.set_primitive_capacity(2048);
    inst.set_vertex_count(verts);
    inst.set_primitive_count(prims);
    inst.set_vertices(inst_vertices);
    inst.set_primitives(inst_prims);
    inst.set_colour_table(inst_colours);
    inst.set_draw_mode(3);
    guest_write32(guest_cpu, inst_colours + 4, 0x00406080);
    instance_vertex(0, 0, 0);
    instance_vertex(1, 50, 0);
    instance_vertex(2, 0, 50);
    instance_vertex(3, 50, 50);
    for (u32 i = 0; i < prims; ++i) prim(i).set_prim_flags(0x40);  // skipped
    for (u32 i = 0; i < prims && i < 4; ++i) prim_at(i, 3, 0, 0, 1, 2, 0);
}

u32 body_calls;
u8 skip_bits_seen[4];
void counting_body(guest_context&) {
    ++body_calls;
    for (u32 i = 0; i < 4; ++i) skip_bits_seen[i] = (u8)(prim(i).prim_flags() & 0x40);
}

TEST(native_mesh_instance, counts_in_use_decide_and_out_of_range_ones_are_left_to_the_game) {
    struct case_ {
        u16 prims, verts;
        mesh_path want;
    };
    const case_ cases[] = {{2000, 4000, mesh_path::native}, {1, 3, mesh_path::native}, {2001, 10, mesh_path::console},
                           {1, 4001, mesh_path::console}, {0, 10, mesh_path::console}};
    for (const case_& c : cases) {
        recorder_machine m;
        ASSERT_TRUE(m.ready);
        instance_make(c.prims, c.verts);
        m.ctx.a0() = instance;
        m.ctx.a1() = view;
        body_calls = 0;
        EXPECT_EQ(mesh_instance_draw_native(m.ctx, counting_body), c.want) << c.prims << " " << c.verts;
        EXPECT_EQ(body_calls, 0u);
    }
}

TEST(native_mesh_instance, mixed_path_leaves_exactly_the_unsupported_primitives_and_restores_memory) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    instance_make(4, 4);
    prim_at(1, 5, 0, 0, 1, 2, 3);        // five vertices: left to the game
    prim_at(2, 3 | 0x10, 0, 0, 1, 2, 0); // bit 4: left to the game
    prim_at(3, 4, 0, 0, 1, 2, 3);        // a quad: native
    m.ctx.a0() = instance;
    m.ctx.a1() = view;
    u8 before[128];
    for (int i = 0; i < 128; ++i) before[i] = (u8)guest_read8(m.ctx, inst_prims + i);
    body_calls = 0;
    EXPECT_EQ(mesh_instance_draw_native(m.ctx, counting_body), mesh_path::mixed);
    EXPECT_EQ(body_calls, 1u);
    EXPECT_EQ(skip_bits_seen[0], 0x40);
    EXPECT_EQ(skip_bits_seen[1], 0);
    EXPECT_EQ(skip_bits_seen[2], 0);
    EXPECT_EQ(skip_bits_seen[3], 0x40);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(guest_read8(m.ctx, inst_prims + i), before[i]) << i;
    native_batch& b = level_batch();
    ASSERT_EQ(b.parts.size(), 1u);
    EXPECT_EQ(b.parts[0].key, (u64)instance);
    EXPECT_EQ(b.triangles.size(), 3u);
    EXPECT_EQ(b.triangles[0].v[0].part, 0);
}

TEST(native_mesh_instance, a_vertex_index_past_the_vertices_in_use_is_left_to_the_game) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    instance_make(2, 3);
    prim_at(1, 4, 0, 0, 1, 2, 3);  // vertex 3 is not in use
    m.ctx.a0() = instance;
    m.ctx.a1() = view;
    body_calls = 0;
    EXPECT_EQ(mesh_instance_draw_native(m.ctx, counting_body), mesh_path::mixed);
    EXPECT_EQ(body_calls, 1u);
    EXPECT_EQ(level_batch().triangles.size(), 1u);
}

// Bit 0x20 of +1 makes a primitive's +24 the vertex base for it and the
// primitives after it, and is read before the skip bit: a skipped primitive
// still moves the base. Indices count from the base, and the base counts
// against the vertices in use.
TEST(native_mesh_instance, the_vertex_base_moves_before_the_skip_test) {
    struct prim_ { u8 flags; u16 base; };
    struct case_ {
        prim_ prims[3];
        u16 verts;
        std::vector<u32> want_first;  // first vertex of each drawn triangle
        mesh_path want;
    };
    constexpr u8 head = 0x20, skip = 0x40;
    const case_ cases[] = {
        {{{0, 0}, {0, 0}, {0, 0}}, 8, {0, 0, 0}, mesh_path::native},
        {{{head | skip, 4}, {0, 0}, {0, 0}}, 8, {4, 4}, mesh_path::native},
        {{{head, 3}, {0, 0}, {0, 0}}, 8, {3, 3, 3}, mesh_path::native},
        {{{0, 0}, {head, 5}, {head | skip, 1}}, 8, {0, 5}, mesh_path::native},
        {{{head, 2}, {skip, 4}, {0, 0}}, 8, {2, 2}, mesh_path::native},  // no bit 0x20: +24 is not a base
        {{{head | skip, 6}, {0, 0}, {0, 0}}, 8, {}, mesh_path::mixed},  // 6 + 2 is past the vertices
    };
    for (const case_& c : cases) {
        recorder_machine m;
        ASSERT_TRUE(m.ready);
        instance_make(3, c.verts);
        for (u32 i = 0; i < 8; ++i) instance_vertex(i, (s16)(10 * i), (s16)(i & 1 ? 40 : 0));
        for (u32 p = 0; p < 3; ++p) {
            prim_at(p, 3, c.prims[p].flags, 0, 1, 2, 0);
            prim(p).set_vertex_base(c.prims[p].base);
        }
        m.ctx.a0() = instance;
        m.ctx.a1() = view;
        body_calls = 0;
        EXPECT_EQ(mesh_instance_draw_native(m.ctx, counting_body), c.want) << c.prims[0].base;
        const native_batch& b = level_batch();
        std::vector<u32> first;
        for (const auto& t : b.triangles) first.push_back((u32)t.v[0].x / 10);
        EXPECT_EQ(first, c.want_first) << c.prims[0].base << " " << c.prims[1].base;
    }
}

TEST(native_mesh_instance, depth_pull_of_the_first_instance_and_the_player_fog_flag) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    instance_make(1, 4);
    const mesh_instance inst(m.ctx, instance);
    inst.set_fade(4096);                     // fog factor: all the way to the far colour
    inst.set_flags(1u << 21);                // fog off while the player's flag is set
    render_view(m.ctx, view).set_far_colour(0, 0x400);  // far red 0x400 / 16 = 64
    constexpr u32 player = 0x80150000, character = 0x80151000;
    player_object.set(m.ctx, player);
    game_object(m.ctx, player).set_character(character);
    character_record(m.ctx, character).set_state(1u << 27);
    m.ctx.a0() = instance;
    m.ctx.a1() = view;
    ASSERT_EQ(mesh_instance_draw_native(m.ctx, counting_body), mesh_path::native);
    native_batch& b = level_batch();
    EXPECT_NEAR(b.parts[0].pull, (12 + 3.99) / 1000, 1e-6);
    EXPECT_EQ(b.triangles[0].v[0].colour, 0x00406080u);  // no fog
    // Without the player's flag the colour goes to the far colour.
    character_record(m.ctx, character).set_state(0);
    ASSERT_EQ(mesh_instance_draw_native(m.ctx, counting_body), mesh_path::native);
    EXPECT_EQ(level_batch().triangles.back().v[0].colour & 0xff, 64u);
    EXPECT_NEAR(level_batch().parts[1].pull, (12 + 3.98) / 1000, 1e-6);
}

// With a placement matrix the instance's part is placed by second x first:
// rotation S x F, translation S x (first translation) + second translation.
TEST(native_mesh_instance, a_placement_matrix_is_composed_after_the_instance_matrix) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    instance_make(1, 4);
    // F turns 90 degrees about z, S 90 degrees about x.
    constexpr s16 first[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
    constexpr s16 second[9] = {4096, 0, 0, 0, 0, -4096, 0, 4096, 0};
    constexpr u32 placement = 0x80140200;
    gte_matrix_make(inst_matrix, first, 10, 20, 1000);
    gte_matrix_make(placement, second, 5, 6, 7);
    mesh_instance(m.ctx, instance).set_placement(placement);
    m.ctx.a0() = instance;
    m.ctx.a1() = view;
    ASSERT_EQ(mesh_instance_draw_native(m.ctx, counting_body), mesh_path::native);
    const native_xform& x = level_batch().parts[0].xform;
    const float rotation[9] = {0, -1, 0, 0, 0, -1, 1, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(x.m[i], rotation[i]) << i;
    EXPECT_FLOAT_EQ(x.t[0], 15);
    EXPECT_FLOAT_EQ(x.t[1], -994);
    EXPECT_FLOAT_EQ(x.t[2], 27);
}

TEST(native_mesh_fog, table_of_channels) {
    const s16 far[3] = {0x400, 0, 0x7fff};
    struct case_ {
        u32 colour;
        s32 k;
        u32 want;
    };
    const case_ cases[] = {
        {0x808080, 0, 0x808080},
        {0x808080, 4096, 0xff0040},    // red to 64, green to 0, blue saturates
        {0x808080, 2048, 0xff4060},    // halfway
        {0x00ff00, -4096, 0x00ff00 | 0},  // away from the far colour, clamped
    };
    for (const case_& c : cases) EXPECT_EQ(mesh_colour_fog(c.colour, c.k, far), c.want) << std::hex << c.colour << " " << c.k;
}

// --- Decals ---

TEST(native_decals, flagged_polygons_and_decals_seen_from_behind_are_skipped) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    world_make();
    polygon_at(1, 0, 1, 2, 3, 0x10);
    decal_material.set(m.ctx, 0);
    decal_second_material.set(m.ctx, -1);
    const decal_ring ring = wall_decals(m.ctx);
    // Corner A at (-70, 150): its x and y differ, so each edge takes its own
    // corner's coordinate.
    auto decal = [&](u32 i, s16 polygon, s16 z_a, s16 brightness, u16 flags, bool facing) {
        const wall_decal d = ring.slot(i);
        const s16 ax = -70, ay = 150;
        const s16 bx = facing ? 0 : 100, cx = facing ? 100 : 0, by = facing ? 100 : 0, cy = facing ? 0 : 100;
        const s16 a[3] = {ax, ay, z_a}, b[3] = {(s16)(ax + bx), (s16)(ay + by), z_a}, c[3] = {(s16)(ax + cx), (s16)(ay + cy), z_a};
        for (u32 k = 0; k < 3; ++k) {
            d.set_corner_a(k, a[k]);
            d.set_corner_b(k, b[k]);
            d.set_corner_c(k, c[k]);
        }
        d.set_polygon(polygon);
        d.set_fade(brightness);
        d.set_flags(flags);
    };
    decal(62, 0, 500, 10, 0, true);    // drawn, brightness 40
    decal(63, 1, 500, 10, 0, true);    // polygon flag 0x10
    decal(0, 0, 500, 10, 0, false);    // seen from behind
    decal(1, -1, 500, 10, 0, true);    // no polygon
    decal(2, 0, 500, 100, wall_decal_bits::second_material, true);  // material -1
    decal(3, 0, 500, 100, 0, true);    // drawn, brightness 255
    ring.set_oldest(62);
    ring.set_next(4);
    EXPECT_TRUE(decals_draw_native(m.ctx));
    native_batch& b = level_batch();
    ASSERT_EQ(b.triangles.size(), 4u);
    EXPECT_FLOAT_EQ(b.parts[0].pull, 0.006f);
    EXPECT_EQ(b.triangles[0].v[0].colour, 40u * 0x010101);
    EXPECT_EQ(b.triangles[2].v[0].colour, 255u * 0x010101);
    EXPECT_TRUE(b.triangles[0].state.semi_transparent);
    EXPECT_FLOAT_EQ(b.triangles[1].v[1].x, -70 + 100);  // corner B + C - A of the first quad
    EXPECT_FLOAT_EQ(b.triangles[1].v[1].y, 150 + 100);
    // The material's corners are its slots 2, 4, 6 and 7.
    EXPECT_FLOAT_EQ(b.triangles[0].v[0].u, 1);
    EXPECT_FLOAT_EQ(b.triangles[0].v[1].u, 63);
    EXPECT_FLOAT_EQ(b.triangles[0].v[2].v, 63);
}

// --- Sky ---

constexpr u32 sky_block_at = 0x80160000, sky_grid = 0x80161000, sky_layers = 0x80163000;

void sky_make(s16 rows, s16 columns) {
    const sky_record sky = area_sky(guest_cpu);
    sky.set_projection(512);
    sky.set_flags(sky_bits::shown);
    sky.set_layer_count(0);
    sky.set_block(sky_block_at);
    sky.set_layers(0);
    const sky_block block(guest_cpu, sky_block_at);
    block.set_tag(sky_block_tag);
    block.set_rows(rows);
    block.set_columns(columns);
    block.set_grid(sky_grid);
}

TEST(native_sky, grid_shape_decides_and_a_hidden_sky_draws_nothing_on_either_path) {
    struct case_ {
        s16 rows, columns;
        bool taken;
        size_t triangles;
    };
    const case_ cases[] = {{2, 32, true, 64}, {64, 32, true, 63 * 64}, {65, 32, false, 0}, {1, 32, false, 0},
                           {4, 16, false, 0}};
    for (const case_& c : cases) {
        recorder_machine m;
        ASSERT_TRUE(m.ready);
        sky_make(c.rows, c.columns);
        EXPECT_EQ(sky_draw_native(m.ctx), c.taken) << c.rows << "x" << c.columns;
        if (!c.taken) continue;
        native_batch& b = level_batch();
        EXPECT_EQ(b.triangles.size(), c.triangles);
        EXPECT_EQ(b.parts[0].kind, 1);
        EXPECT_FLOAT_EQ(b.parts[0].scale, 2.0f);  // 512 / projection 256
    }
    recorder_machine m;
    sky_make(65, 16);
    area_sky(m.ctx).set_flags(0);  // hidden
    EXPECT_TRUE(sky_draw_native(m.ctx));
    EXPECT_TRUE(level_batch().triangles.empty());
}

TEST(native_sky, layers_shade_from_their_level_and_take_their_materials) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    world_make();
    sky_make(4, 32);
    area_sky(m.ctx).set_layer_count(2);
    area_sky(m.ctx).set_layers(sky_layers);
    for (u32 i = 0; i < 2; ++i) {
        const sky_layer layer = table_entry<sky_layer>(m.ctx, sky_layers, i);
        layer.set_first_row(-1);
        layer.set_second_row(-1);
        for (u32 c = 0; c < 32; ++c) layer.set_texture_slot(c, -1);
    }
    const sky_layer layer0 = table_entry<sky_layer>(m.ctx, sky_layers, 0);
    layer0.set_first_row(0);        // layer 0: rows 0..2, column 5
    layer0.set_second_row(2);
    layer0.set_texture_slot(5, 0);
    table_entry<sky_layer>(m.ctx, sky_layers, 1).set_first_row((s16)(0x8000 | 1));  // layer 1 hidden
    world_material(m.ctx, material).set_flags(1);  // semi-transparent sky texture
    EXPECT_TRUE(sky_draw_native(m.ctx));
    native_batch& b = level_batch();
    ASSERT_EQ(b.triangles.size(), 3 * 64 + 2u);
    const native_triangle& t = b.triangles[3 * 64];
    EXPECT_TRUE(t.state.textured);
    EXPECT_TRUE(t.state.semi_transparent);
    EXPECT_EQ(t.v[0].colour, 0x40u * 0x010101);  // upper row: level 0x4000 >> 8
    EXPECT_EQ(t.v[2].colour, 0u);                // lower row: level 0
}

// --- Drop shadow ---

constexpr u32 object = 0x80170000, descriptor = 0x80170200, shadow = 0x80170300, model_inst = 0x80170400;
constexpr u32 skeleton = 0x80170500, bones = 0x80171000, ground = 0x80172000, collision = 0x80172100;
constexpr u32 texture = 0x80172200;

void shadow_make(s32 y, s16 ground_height) {
    guest_context& ctx = guest_cpu;
    current_object.set(ctx, object);
    clear(object, 180);
    const game_object o(ctx, object);
    o.set_class_desc(descriptor);
    class_descriptor(ctx, descriptor).set_flags_d(0);
    o.set_position_y(y);
    o.set_scale(4096);
    o.set_model_instance(model_inst);
    o.set_shadow(shadow);
    o.set_ground(ground);
    model_instance(ctx, model_inst).set_skeleton(skeleton);
    skeleton_record(ctx, skeleton).set_bones(bones);
    const gte_matrix bone0 = bone_record(ctx, bones).world();
    bone0.set_t(0, 300);
    bone0.set_t(2, 1200);
    const shadow_record s(ctx, shadow);
    s.set_half_width(100);
    s.set_half_length(60);
    s.set_texture(texture);
    s.set_intensity(0x3000);  // grey 0x30
    const ground_record g(ctx, ground);
    g.set_point_y(ground_height);
    g.set_floor_ref(1);
    packet_write_ptr.set(ctx, 0x80180000);
    packet_limit.set(ctx, 0x80190000);
}

u32 limit_seen;
void shadow_body(guest_context& ctx) {
    ++body_calls;
    limit_seen = packet_limit(ctx);
}

TEST(native_shadow, size_follows_the_height_above_the_ground) {
    struct case_ {
        s32 y;
        float half_width;
    };
    // On the ground: scale >> 4 = 256, half width 100; 760 above: k = 128,
    // s = 4096 x 128 >> 12 = 128, half width 50 (the least); 190 above: k = 192, half width 75.
    const case_ cases[] = {{500, 100}, {500 - 760, 50}, {500 - 2000, 50}, {500 - 190, 75}};
    for (const case_& c : cases) {
        recorder_machine m;
        ASSERT_TRUE(m.ready);
        shadow_make(c.y, 500);
        body_calls = 0;
        EXPECT_TRUE(object_shadow_draw_native(m.ctx, shadow_body)) << c.y;
        EXPECT_EQ(body_calls, 1u);
        EXPECT_EQ(limit_seen, 0x80180000u);  // no room for the game's packet
        EXPECT_EQ(packet_limit(m.ctx), 0x80190000u);
        native_batch& b = level_batch();
        ASSERT_EQ(b.triangles.size(), 2u) << c.y;
        EXPECT_FLOAT_EQ(b.triangles[0].v[1].x, c.half_width) << c.y;
        EXPECT_EQ(b.parts[0].key, (u64)object | 1ull << 62);
        EXPECT_FLOAT_EQ(b.parts[0].xform.t[0], 300);
        EXPECT_FLOAT_EQ(b.parts[0].xform.t[1], 500);
        EXPECT_EQ(b.triangles[0].v[0].colour, 0x303030u);
    }
}

// The shadow lies on the ground's slope: rotation Rx(a) x Rz(b) x Ry(yaw)
// with a = asin(-(slope +20) / 4096), b = asin((slope +16) / 4096).
TEST(native_shadow, the_shadow_tilts_with_the_ground_slope) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    shadow_make(500, 500);
    const ground_record g(m.ctx, ground);
    g.set_normal(0, 2048);   // b = asin(1/2) = 30 degrees
    g.set_normal(2, -2048);  // a = asin(1/2) = 30 degrees
    ASSERT_TRUE(object_shadow_draw_native(m.ctx, shadow_body));
    const native_xform& x = level_batch().parts[0].xform;
    const float c = std::sqrt(3.0f) / 2, h = 0.5f;
    // Rx(a) x Rz(b), no motion record so yaw 0.
    const float rotation[9] = {c, -h, 0, c * h, c * c, -h, h * h, h * c, c};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(x.m[i], rotation[i], 1e-5) << i;
}

// The game's own routine under the replacement: it finds no room for its
// packet, and the grey it clamps (0x30 to 0x18) is the grey drawn.
TEST(native_shadow, runs_the_games_own_routine_against_the_same_records) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    shadow_make(500 - 190, 500);
    EXPECT_TRUE(object_shadow_draw_native(m.ctx, &object_shadow_draw::body));
    EXPECT_EQ(packet_write_ptr(m.ctx), 0x80180000u);
    EXPECT_EQ(shadow_record(m.ctx, shadow).intensity() >> 8, 0x18u);
    native_batch& b = level_batch();
    ASSERT_EQ(b.triangles.size(), 2u);
    EXPECT_FLOAT_EQ(b.triangles[0].v[1].x, 75);
    EXPECT_EQ(b.triangles[0].v[0].colour, 0x181818u);
}

TEST(native_shadow, declines_for_the_class_flag_and_looks_the_ground_up_again_for_a_collision_body) {
    {
        recorder_machine m;
        ASSERT_TRUE(m.ready);
        shadow_make(500, 500);
        class_descriptor(m.ctx, descriptor).set_flags_d(0x100);
        body_calls = 0;
        EXPECT_FALSE(object_shadow_draw_native(m.ctx, shadow_body));
        EXPECT_EQ(body_calls, 0u);
    }
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    shadow_make(500, 500);
    game_object(m.ctx, object).set_collision_body(collision);
    collision_body(m.ctx, collision).set_lag_state(1);
    ground_record(m.ctx, ground).set_floor_ref(0);  // the object's own record is stale
    constexpr u32 fresh_ground = 0x80173000;
    ground_record(m.ctx, fresh_ground).set_point_y(400);
    ground_record(m.ctx, fresh_ground).set_floor_ref(1);
    guest_stub& lookup = stub_at<ground_info_lookup>(fresh_ground);
    m.ctx.r[16] = 0x1234;
    EXPECT_TRUE(object_shadow_draw_native(m.ctx, shadow_body));
    ASSERT_EQ(lookup.calls.size(), 1u);
    EXPECT_EQ(lookup.calls[0].a[0], bone_record(m.ctx, bones).world().t_address(0));
    EXPECT_EQ(m.ctx.r[16], 0x1234u);   // registers as they were
    EXPECT_FLOAT_EQ(level_batch().parts[0].xform.t[1], 400);
}

}  // namespace
