// The five recorders of the native mesh and effect renderer over hand-built
// guest records; what they record is read from the level view's batch.
#include <gtest/gtest.h>

#include <cmath>

#include "game/main/animation/animation.h"
#include "runtime/core/context.h"
#include "runtime/graphics/native_batch.h"
#include "runtime/graphics/native_mesh.h"
#include "tests/runtime/graphics/native_fixture.h"
#include "tests/support/guest_stub.h"
#include "tests/support/hw_machine.h"

namespace {

using namespace native_fixture;
namespace g = native_globals;

// The batch the recorders fill (begun again: same view, same table, not drawn).
native_batch& level_batch() { return *native_batch_begin(0); }

// The hw_machine base is constructed first, so render_view_make runs on a machine that already
// exists. A test that declares one of these has its view ready before it writes its own records.
struct recorder_machine : hw_machine {
    recorder_machine() { render_view_make(); }
};

// --- World mesh: a square of four vertices 1000 in front, two polygons ---

constexpr u32 map = 0x80130000, world = 0x80130100, polygons = 0x80131000, vertices = 0x80132000;
// World mesh records sit in pages of their own, at least 0x1000 apart from the polygons on, so the
// small arrays built here cannot run into each other.
constexpr u32 uv_table = 0x80133000, materials = 0x80134000, material = 0x80135000, cell_list = 0x80136000;
constexpr u32 fog_table = 0x80137000, clut_steps = 0x80138000;

// A vertex record is 8 bytes: three signed 16-bit coordinates and a colour word with five bits for
// each channel, red lowest. So 31 is full red, 31 << 5 full green and 31 << 10 full blue. Mesh
// instances reuse the layout with colour 0, because their colour is reached through the
// primitive's colour index.
void vertex_at(u32 base, int i, s16 x, s16 y, s16 z, u16 colour) {
    w16(base + 8 * i, (u16)x);
    w16(base + 8 * i + 2, (u16)y);
    w16(base + 8 * i + 4, (u16)z);
    w16(base + 8 * i + 6, colour);
}

// A polygon record is 16 bytes, with four vertex indices first. Bit 0 of the flags makes it a
// quad; with the bit clear it is a triangle and d is not a corner. The selector packs one material
// entry per corner, three bits each from the bottom: 0x0b10 unpacks to 0, 2, 4, 5.
void polygon_at(int i, u16 a, u16 b, u16 c, u16 d, u32 flags, u16 selector = 0) {
    const u32 p = polygons + 16 * i;
    w16(p, a);
    w16(p + 2, b);
    w16(p + 4, c);
    w16(p + 6, d);
    w16(p + 8, 0);
    w16(p + 10, selector);
    w32(p + 12, flags);
}

// Builds the whole chain from the map pointer down to the visible cell lists. Tests that want
// another polygon call polygon_at after this, since the last two lines here write polygons 0 and
// 1.
void world_make() {
    w32(g::map_data, map);
    w32(map + 24, world);
    // The vertex count bounds the polygon indices: with 4 here index 3 is the last valid one, and
    // a polygon naming vertex 4 is not drawn.
    w16(world + 10, 4);
    w32(world + 16, polygons);
    w32(world + 20, vertices);
    w32(world + 24, uv_table);
    vertex_at(vertices, 0, -100, -100, 1000, 31);          // red
    vertex_at(vertices, 1, 100, -100, 1000, 31 << 5);      // green
    vertex_at(vertices, 2, -100, 100, 1000, 31 << 10);     // blue
    vertex_at(vertices, 3, 100, 100, 1000, 0x7fff);
    w32(g::material_table, materials);
    w32(materials, material);
    // The selector entries are 16-bit words counted from material + 4. Entries 0, 2, 4 and 5 are
    // therefore the words at + 4, + 8, + 12 and + 14, which are the coordinates (0, 0), (63, 0),
    // (0, 63) and (63, 63), u in the low byte. Entries 1 and 3 are the palette and page words,
    // which a corner must not select.
    w16(material + 4, 0x0000);           // coordinates 0
    // The palette row is the word shifted right by 6: 0x7800 >> 6 = 480.
    w16(material + 6, 0x7800 >> 0);      // palette word: x 0, y 480
    w16(material + 8, 0x003f);
    // The low four bits count 64-pixel columns, 9 x 64 = 576, and bit 4 selects the lower half at
    // 256. Bits 5 and 6 are the blend mode, here 0, and bits 7 and 8 the colour depth, here 1 for
    // 8-bit.
    w16(material + 10, 0x0099);          // page (576, 256), mode 0, 8-bit
    w16(material + 12, 0x3f00);
    w16(material + 14, 0x3f3f);
    // Visible cells: cell 0 lists polygons 0 and 1, cell 1 lists polygon 0 again.
    w32(g::world_render_params + 144, 2);
    // Each cell takes 12 bytes, the length of its list first and the list's address at + 8, so
    // cell 1 starts at 436 + 12 = 448.
    w16(g::world_render_params + 436, 2);
    w32(g::world_render_params + 436 + 8, cell_list);
    w16(g::world_render_params + 448, 1);
    w32(g::world_render_params + 448 + 8, cell_list + 16);
    w16(cell_list, 0);
    w16(cell_list + 2, 1);
    w16(cell_list + 16, 0);
    polygon_at(0, 0, 1, 2, 3, 1, 0x0b10);  // quad facing the eye; corners take entries 0, 2, 4, 5
    // The same three corners as the quad's first triangle in the opposite order, so the winding is
    // reversed and the polygon counts as a back face.
    polygon_at(1, 0, 2, 1, 0, 0);   // triangle facing away
}

// Two triangles is the count that proves both rules at once: recording the quad for each cell that
// lists it would give 4, and keeping polygon 1 would add another.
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
    // Part -1 means the vertex hangs on no part and is already in world space, which is why v[1].x
    // reads the raw 100. Vertices of mesh instances carry a part index instead.
    EXPECT_EQ(t.v[0].part, -1);
    EXPECT_FLOAT_EQ(t.v[1].x, 100);
    // Colours are stored with red in the low byte, and the fraction of 240.25 is dropped: 240 =
    // 0xf0.
    EXPECT_EQ(t.v[0].colour, 0x0000f0u);  // 31 x 7.75 red, no fog table
    EXPECT_EQ(t.state.page_x, 576u);
    EXPECT_EQ(t.state.page_y, 256u);
    EXPECT_EQ(t.state.colour_depth, 1u);
    EXPECT_EQ(t.state.clut_y, 480u);
    EXPECT_FLOAT_EQ(t.v[1].u, 63);  // corner 1: coordinates 1 of the material
    EXPECT_FLOAT_EQ(t.v[2].v, 63);  // corner 2: coordinates 2
    // The same frame again records nothing new.
    EXPECT_TRUE(world_mesh_draw_native(m.ctx));
    // The batch is fetched again instead of reusing t, because a recording that did append could
    // move the triangles and leave the old reference dangling.
    EXPECT_EQ(level_batch().triangles.size(), 2u);
}

// The draw returns true even when it records no triangles: a polygon it cannot take is left out,
// and the mesh still counts as handled. Polygon 1 stays in the cell list but faces away, so each
// expected count comes from polygon 0 alone.
TEST(native_world_mesh, flags_indices_fog_and_darker_palette_rows) {
    struct case_ {
        const char* name;
        u32 flags;
        u16 last_index;
        size_t triangles;
    };
    const case_ cases[] = {
        {"0x400 not native", 0x401, 3, 0},
        {"0x800 not native", 0x801, 3, 0},
        {"vertex past the mesh", 1, 4, 0},
        {"plain quad", 1, 3, 2},
    };
    for (const case_& c : cases) {
        // A machine for each case keeps the counts independent; in a shared frame the polygon
        // would already be marked as recorded after the first case.
        recorder_machine m;
        ASSERT_TRUE(m.ready);
        world_make();
        polygon_at(0, 0, 1, 2, c.last_index, c.flags);
        m.ctx.a0() = world;
        EXPECT_TRUE(world_mesh_draw_native(m.ctx)) << c.name;
        EXPECT_EQ(level_batch().triangles.size(), c.triangles) << c.name;
    }
    // Fog: half way to the view's far colour (channel >> 4) at every depth;
    // the palette steps 3 rows down at depth 1000 (index 1000 >> 6 = 15).
    recorder_machine m;
    world_make();
    // The other two far channels are not set here, and the check on green below relies on that
    // channel being 0.
    w16(view + 200, 0x1000);   // far red 0x1000 >> 4 = 256
    w32(g::depth_cue_tables + 4, fog_table);
    w32(g::depth_cue_tables + 8, clut_steps);
    w16(g::depth_cue_tables + 12, 64);
    // Fog entries are fractions of 4096, so 2048 is one half at any depth. The palette step
    // differs from 0 at index 15 alone, so row 483 = 480 + 3 shows that the depth was shifted by
    // exactly 6 to find it.
    for (int i = 0; i < 128; ++i) {
        w16(fog_table + 2 * i, 2048);
        w8(clut_steps + i, i == 15 ? 3 : 0);
    }
    w32(g::world_render_params + 4, 1);
    m.ctx.a0() = world;
    ASSERT_TRUE(world_mesh_draw_native(m.ctx));
    const native_triangle& t = level_batch().triangles[0];
    // red: base 31 x 7.75 = 240.25, fog 256: (256 - 240.25) / 2 + 240.25 + 0.5 -> 248
    EXPECT_EQ(t.v[0].colour & 0xff, 248u);
    EXPECT_EQ((t.v[0].colour >> 8) & 0xff, 0u);  // far green 0: half of 0
    EXPECT_EQ(t.state.clut_y, 483u);
}

// The batch pointer is taken while native drawing is still on, so the test can see that the
// refused draw invalidated that very batch. The false result hands the mesh back to the game.
TEST(native_world_mesh, with_native_drawing_off_the_live_batches_go_and_the_game_draws) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    world_make();
    native_batch* b = native_batch_begin(0);
    ASSERT_NE(b, nullptr);
    native3d_options.level3d = 0;
    m.ctx.a0() = world;
    EXPECT_FALSE(world_mesh_draw_native(m.ctx));
    EXPECT_FALSE(b->valid);
    EXPECT_FALSE(depth_recent());
}

// --- Mesh instances ---

constexpr u32 instance = 0x80140000, inst_matrix = 0x80140100, inst_vertices = 0x801c0000;
// The count tests need room here: 2001 primitives of 32 bytes end below 0x801b0000, and 4001
// vertices of 8 bytes from 0x801c0000 end below 0x801c8000, inside the 2 MB of RAM.
constexpr u32 inst_prims = 0x801a0000, inst_colours = 0x80143000;

// Clears the 32-byte record before filling it, so a test that rewrites a primitive inherits
// nothing from the earlier one. Colour index 1 selects the second 4-byte entry of inst_colours,
// 0x00406080.
void prim_at(int i, u8 shape, u8 control, u16 v0, u16 v1, u16 v2, u16 v3) {
    const u32 p = inst_prims + 32 * i;
    for (u32 k = 0; k < 32; k += 4) w32(p + k, 0);
    w8(p, shape);
    w8(p + 1, control);
    w16(p + 8, v0);
    w16(p + 10, v1);
    w16(p + 12, v2);
    w16(p + 14, v3);
    w16(p + 16, 1);  // colour index 1
}

// Clears the instance first, so the flag word at + 12 and the fog factor at + 70 are 0 until a
// test sets them. The four vertices lie at z 0 in the instance's own space, and the matrix puts
// them z in front of the origin.
void instance_make(u16 prims, u16 verts, s32 z = 1000) {
    for (u32 k = 0; k < 80; k += 4) w32(instance + k, 0);
    w32(instance + 20, inst_matrix);
    gte_matrix_make(inst_matrix, identity_matrix, 0, 0, z);
    w16(instance + 36, verts);
    w16(instance + 38, prims);
    w32(instance + 44, inst_vertices);
    w32(instance + 48, inst_prims);
    w32(instance + 52, inst_colours);
    w8(instance + 74, 3);
    w32(inst_colours + 4, 0x00406080);
    vertex_at(inst_vertices, 0, 0, 0, 0, 0);
    vertex_at(inst_vertices, 1, 50, 0, 0, 0);
    vertex_at(inst_vertices, 2, 0, 50, 0, 0);
    vertex_at(inst_vertices, 3, 50, 50, 0, 0);
    // Marks all primitives skipped before the first four are made drawable. This keeps a count of
    // 2000 valid without filling 2000 records, and prim_at has to come second because it clears
    // the mark again.
    for (u32 i = 0; i < prims; ++i) w8(inst_prims + 32 * i + 1, 0x40);  // skipped
    for (int i = 0; i < prims && i < 4; ++i) prim_at(i, 3, 0, 0, 1, 2, 0);
}

u32 body_calls;
u8 skip_bits_seen[4];
// Stands in for the game's routine and samples the skip bits at the moment that routine would read
// them. They cannot be checked afterwards, since the recorder puts the primitive records back
// before it returns.
void counting_body(guest_context& ctx) {
    ++body_calls;
    for (int i = 0; i < 4; ++i) skip_bits_seen[i] = (u8)(guest_read8(ctx, inst_prims + 32 * i + 1) & 0x40);
}

// Both limits are tested on each side: 2000 primitives with 4000 vertices is still native, and one
// more of either goes to the console path, as does an empty instance. Even then the recorder does
// not run the body itself; it reports the path and leaves the call to its caller.
TEST(native_mesh_instance, counts_out_of_range_are_left_to_the_game) {
    struct case_ {
        u16 prims, verts;
        mesh_path want;
    };
    const case_ cases[] = {{2000, 4000, mesh_path::native}, {2001, 10, mesh_path::console},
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

// Natively drawn primitives are given the skip bit while the game's body runs, so nothing is drawn
// twice. Primitives 0 and 3 are native, 1 and 2 remain for the body, and the batch holds 1 + 2 = 3
// triangles.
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
    // Taken after the last prim_at and before the draw; 128 bytes cover the four 32-byte records.
    // Comparing them all catches any byte left changed, not just the skip bit.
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

// Fog is suppressed when two bits meet: bit 21 of the instance and bit 27 of a word reached from
// the player object through + 176. The instance is drawn twice in one frame with the player's bit
// changed between, and unlike the world mesh it is recorded both times.
TEST(native_mesh_instance, depth_pull_of_the_first_instance_and_the_player_fog_flag) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    instance_make(1, 4);
    w16(instance + 70, 4096);              // fog factor: all the way to the far colour
    w32(instance + 12, 1u << 21);          // fog off while the player's flag is set
    w16(view + 200, 0x400);                // far red 0x400 / 16 = 64
    w32(g::player_object, 0x80150000);
    w32(0x80150000 + 176, 0x80151000);
    w32(0x80151000 + 16, 1u << 27);
    m.ctx.a0() = instance;
    m.ctx.a1() = view;
    ASSERT_EQ(mesh_instance_draw_native(m.ctx, counting_body), mesh_path::native);
    native_batch& b = level_batch();
    // The pull is 0.01599 for the first instance and 0.01598 for the second, so two instances at
    // the same place still get different depths. The tolerance of 1e-6 is smaller than that step
    // of 1e-5, or the order would go unchecked.
    EXPECT_NEAR(b.parts[0].pull, (12 + 3.99) / 1000, 1e-6);
    EXPECT_EQ(b.triangles[0].v[0].colour, 0x00406080u);  // no fog
    // Without the player's flag the colour goes to the far colour.
    w32(0x80151000 + 16, 0);
    ASSERT_EQ(mesh_instance_draw_native(m.ctx, counting_body), mesh_path::native);
    EXPECT_EQ(level_batch().triangles.back().v[0].colour & 0xff, 64u);
    EXPECT_NEAR(level_batch().parts[1].pull, (12 + 3.98) / 1000, 1e-6);
}

TEST(native_mesh_fog, table_of_channels) {
    // Far channels are divided by 16 before blending: 0x400 gives 64, and 0x7fff gives 2047, far
    // above the byte range.
    const s16 far[3] = {0x400, 0, 0x7fff};
    struct case_ {
        u32 colour;
        s32 k;
        u32 want;
    };
    // Clamping comes after the blend. For the halfway case blue is 128 + (2047 - 128) / 2 = 1087,
    // which saturates to 0xff; limiting the far colour to 255 first would give about 191. Red is
    // 128 - 32 = 96 = 0x60.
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
    // Of six decals two survive, each as a quad of two triangles. The polygons come from
    // world_make, with polygon 1 rewritten to carry the flag that rejects decals on it.
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    world_make();
    polygon_at(1, 0, 1, 2, 3, 0x10);
    // The decal's choice picks one of these two words, and 0xffff reads as texture -1, meaning
    // there is nothing to draw.
    w16(g::decal_texture_pair, 0);
    w16(g::decal_texture_pair + 2, 0xffff);
    // Writes a 24-byte ring slot: corners A, B and C of three coordinates each, with the polygon,
    // the brightness and the choice in the fourth words. Turning facing off swaps B and C, which
    // reverses the winding but leaves the square in the same place.
    auto decal = [](int i, s16 polygon, s16 z_a, s16 brightness, s16 choice, bool facing) {
        const u32 e = g::decal_ring + 4 + 24 * i;
        const s16 ax = 0, bx = facing ? 0 : 100, cx = facing ? 100 : 0, by = facing ? 100 : 0, cy = facing ? 0 : 100;
        w16(e, (u16)ax);
        w16(e + 2, 0);
        w16(e + 4, (u16)z_a);
        w16(e + 6, (u16)polygon);
        w16(e + 8, (u16)bx);
        w16(e + 10, (u16)by);
        w16(e + 12, (u16)z_a);
        w16(e + 14, (u16)brightness);
        w16(e + 16, (u16)cx);
        w16(e + 18, (u16)cy);
        w16(e + 20, (u16)z_a);
        w16(e + 22, (u16)choice);
    };
    // Brightness is multiplied by 4 and saturated: 10 gives 40, and 100 gives 400, drawn as 255.
    decal(62, 0, 500, 10, 0, true);    // drawn, brightness 40
    decal(63, 1, 500, 10, 0, true);    // polygon flag 0x10
    decal(0, 0, 500, 10, 0, false);    // seen from behind
    decal(1, -1, 500, 10, 0, true);    // no polygon
    decal(2, 0, 500, 100, 1, true);    // texture -1
    decal(3, 0, 500, 100, 0, true);    // drawn, brightness 255
    // The walk starts at slot 62, wraps after 63 to 0 and reaches slot 3. The second word is thus
    // an end slot and not a count: four decals from 62 would stop at slot 1, and the decal in slot
    // 3 would be missing.
    w16(g::decal_ring, 62);
    w16(g::decal_ring + 2, 4);
    EXPECT_TRUE(decals_draw_native(m.ctx));
    native_batch& b = level_batch();
    ASSERT_EQ(b.triangles.size(), 4u);
    EXPECT_FLOAT_EQ(b.parts[0].pull, 0.006f);
    EXPECT_EQ(b.triangles[0].v[0].colour, 40u * 0x010101);
    EXPECT_EQ(b.triangles[2].v[0].colour, 255u * 0x010101);
    EXPECT_TRUE(b.triangles[0].state.semi_transparent);
    EXPECT_FLOAT_EQ(b.triangles[1].v[1].x, 100);  // corner B + C - A of the first quad
    EXPECT_FLOAT_EQ(b.triangles[1].v[1].y, 100);
}

// --- Sky ---

constexpr u32 sky_block = 0x80160000, sky_grid = 0x80161000, sky_layers = 0x80163000;

// Makes a visible sky without layers. The word at + 6 is its visibility, where 0 hides it, and +
// 10 is the layer count, which the layer test raises after this call.
void sky_make(s16 rows, s16 columns) {
    w16(g::sky_record + 4, 512);
    w16(g::sky_record + 6, 2);
    w16(g::sky_record + 10, 0);
    w32(g::sky_record + 12, sky_block);
    w32(g::sky_record + 16, 0);
    w32(sky_block, 0x44594b53);
    w16(sky_block + 4, (u16)rows);
    w16(sky_block + 6, (u16)columns);
    w32(sky_block + 12, sky_grid);
}

TEST(native_sky, grid_shape_decides_and_a_hidden_sky_draws_nothing_on_either_path) {
    struct case_ {
        s16 rows, columns;
        bool taken;
        size_t triangles;
    };
    // Each step between rows is a closed ring of 32 quads, or 64 triangles, so the last column
    // joins the first and n rows give (n - 1) x 64. The row limits are 2 and 64, and a grid of 16
    // columns is declined.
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
    // This shape would be declined if the sky were visible. The true result shows that the hidden
    // state is tested first, which also keeps the game from drawing it.
    sky_make(65, 16);
    w16(g::sky_record + 6, 0);  // hidden
    EXPECT_TRUE(sky_draw_native(m.ctx));
    EXPECT_TRUE(level_batch().triangles.empty());
}

TEST(native_sky, layers_shade_from_their_level_and_take_their_materials) {
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    world_make();
    sky_make(4, 32);
    w16(g::sky_record + 10, 2);
    w32(g::sky_record + 16, sky_layers);
    // A layer record is 68 bytes: first row, last row and 32 column words holding a material
    // index. Filling with 0xffff leaves the columns empty, and then column 5, at 4 + 2 x 5, gets
    // material 0 from world_make's table.
    for (u32 k = 0; k < 2 * 68; k += 2) w16(sky_layers + k, 0xffff);
    w16(sky_layers, 0);         // layer 0: rows 0..2, column 5
    w16(sky_layers + 2, 2);
    w16(sky_layers + 4 + 10, 0);
    w16(sky_layers + 68, 0x8000 | 1);  // layer 1 hidden
    w8(material, 1);            // semi-transparent sky texture
    EXPECT_TRUE(sky_draw_native(m.ctx));
    native_batch& b = level_batch();
    // Four rows give 3 x 64 grid triangles, recorded before the layers. The single filled column
    // adds one quad that spans from row 0 to row 2, so its two triangles start at index 192.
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

// Height grows downwards, so a y smaller than ground_height puts the object above the ground. The
// shadow's x and z, 300 and 1200, come from the first bone's position rather than from the object,
// and its height comes from the ground record.
void shadow_make(s32 y, s16 ground_height) {
    w32(g::current_object, object);
    for (u32 k = 0; k < 180; k += 4) w32(object + k, 0);
    w32(object + 12, descriptor);
    w32(descriptor + 24, 0);
    w32(object + 44, (u32)y);
    w16(object + 52, 4096);
    w32(object + 136, model_inst);
    w32(object + 144, shadow);
    w32(object + 152, ground);
    w32(model_inst, skeleton);
    w32(skeleton + 36, bones);
    w32(bones + 68, 300);
    w32(bones + 76, 1200);
    w16(shadow, 100);
    w16(shadow + 2, 60);
    w32(shadow + 8, texture);
    w8(shadow + 13, 0x30);
    w16(ground + 2, (u16)ground_height);
    w32(ground + 24, 1);
    // Leaves the game 0x10000 bytes for packets, so a limit equal to the write address can only
    // come from the recorder.
    w32(g::packet_write, 0x80180000);
    w32(g::packet_limit, 0x80190000);
}

u32 limit_seen;
// Records the packet limit in force during the call, because the recorder has restored the
// original by the time the test can look.
void shadow_body(guest_context& ctx) {
    ++body_calls;
    limit_seen = guest_read32(ctx, g::packet_limit);
}

// The half width is the shadow's 100 scaled by k / 256: 190 above gives 100 x 192 / 256 = 75. The
// cases 760 and 2000 above both end at 50, which shows the floor.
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
        EXPECT_EQ(guest_read32(m.ctx, g::packet_limit), 0x80190000u);
        native_batch& b = level_batch();
        ASSERT_EQ(b.triangles.size(), 2u) << c.y;
        EXPECT_FLOAT_EQ(b.triangles[0].v[1].x, c.half_width) << c.y;
        // Bit 62 lies outside any 32-bit guest address, so the shadow's key cannot equal that of a
        // mesh instance, which is the bare address.
        EXPECT_EQ(b.parts[0].key, (u64)object | 1ull << 62);
        EXPECT_FLOAT_EQ(b.parts[0].xform.t[0], 300);
        EXPECT_FLOAT_EQ(b.parts[0].xform.t[1], 500);
        EXPECT_EQ(b.triangles[0].v[0].colour, 0x303030u);
    }
}

// The game's own routine under the replacement: it finds no room for its
// packet, and the grey it clamps (0x30 to 0x18) is the grey drawn.
TEST(native_shadow, runs_the_games_own_routine_against_the_same_records) {
    // The body has to run before the recorder reads the grey: it rewrites the byte at shadow + 13,
    // and reading earlier would draw 0x303030. The unchanged write address proves that no packet
    // was made.
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    shadow_make(500 - 190, 500);
    EXPECT_TRUE(object_shadow_draw_native(m.ctx, &object_shadow_draw::body));
    EXPECT_EQ(guest_read32(m.ctx, g::packet_write), 0x80180000u);
    EXPECT_EQ(guest_read16(m.ctx, shadow + 12) >> 8, 0x18u);
    native_batch& b = level_batch();
    ASSERT_EQ(b.triangles.size(), 2u);
    EXPECT_FLOAT_EQ(b.triangles[0].v[1].x, 75);
    EXPECT_EQ(b.triangles[0].v[0].colour, 0x181818u);
}

// A set 0x100 bit in the descriptor refuses the shadow before the body is called, leaving it all
// to the caller. The inner braces destroy that first machine before the second one is built.
TEST(native_shadow, declines_for_the_class_flag_and_looks_the_ground_up_again_for_a_collision_body) {
    {
        recorder_machine m;
        ASSERT_TRUE(m.ready);
        shadow_make(500, 500);
        w32(descriptor + 24, 0x100);
        body_calls = 0;
        EXPECT_FALSE(object_shadow_draw_native(m.ctx, shadow_body));
        EXPECT_EQ(body_calls, 0u);
    }
    recorder_machine m;
    ASSERT_TRUE(m.ready);
    shadow_make(500, 500);
    w32(object + 148, collision);
    w32(collision + 16, 1);
    w32(ground + 24, 0);               // the object's own record is stale
    constexpr u32 fresh_ground = 0x80173000;
    w16(fresh_ground + 2, 400);
    w32(fresh_ground + 24, 1);
    // The stub answers the guest's ground lookup with the fresh record. The two records differ in
    // height, 400 against 500, so the final check tells which was used, and the recorded argument
    // shows that the search starts from the bone's position.
    guest_stub& lookup = stub_at(0x8002eb6c, fresh_ground);
    // A marker in a register that a guest call must preserve, to show that running the lookup and
    // the body from the recorder leaves the context as the caller had it.
    m.ctx.r[16] = 0x1234;
    EXPECT_TRUE(object_shadow_draw_native(m.ctx, shadow_body));
    ASSERT_EQ(lookup.calls.size(), 1u);
    EXPECT_EQ(lookup.calls[0].a[0], bones + 68);
    EXPECT_EQ(m.ctx.r[16], 0x1234u);   // registers as they were
    EXPECT_FLOAT_EQ(level_batch().parts[0].xform.t[1], 400);
}

}  // namespace
