// Wall decals: placing a decal on a hit polygon, the ring's bounds, fading
// past 32 decals, and drawing the ring into the world view.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/kernel/texture_sets.h"
#include "game/library/maths.h"
#include "game/declarations/main/native3d/native3d_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/world_material.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/gte.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/effects/mesh_fixture.h"

namespace {

constexpr u32 map_at = 0x80174000, mesh_at = 0x80174040, polygons_at = 0x80174100, vertices_at = 0x80174200;
constexpr u32 hit_at = 0x80174300, slots_at = 0x80174400, material_at = 0x80174480, second_material_at = 0x801744a0;
constexpr u32 polygon_count = 4;

// mesh_bench with a map of four polygons and four vertices, the texture slot
// table naming two decal materials, and an empty decal ring.
struct decal_bench : mesh_bench {
    // The map supplies what the decal routines look up: the polygon array and its count, which
    // bound a decal's polygon index, and the vertices that a hit's edge is taken from.
    decal_bench() {
        seed_maths_tables(ctx);
        const map_data map(ctx, map_at);
        map.set_world_mesh(mesh_at);
        const world_mesh mesh(ctx, mesh_at);
        mesh.set_polygon_count(polygon_count);
        mesh.set_polygons(polygons_at);
        mesh.set_vertices(vertices_at);
        map_data_pointer.set(ctx, map_at);
        for (u32 i = 0; i < polygon_count; ++i) table_entry<map_polygon>(ctx, polygons_at, i).set_flags(0);
        // A square of side 100 at depth 1000. Vertex 1 less vertex 0 is the +x edge that add()
        // uses by default.
        const s16 corners[4][3] = {{0, 0, 1000}, {100, 0, 1000}, {0, 100, 1000}, {100, 100, 1000}};
        for (u32 i = 0; i < 4; ++i)
            for (u32 k = 0; k < 3; ++k) table_entry<map_vertex>(ctx, vertices_at, i).set_v(k, corners[i][k]);
        texture_slot_table.set(ctx, slots_at);
        decal_material.set(ctx, 3);
        decal_second_material.set(ctx, 5);
        poke32(slots_at + 4 * 3, material_at);
        poke32(slots_at + 4 * 5, second_material_at);
        // Each material holds six consecutive halfwords from its base, so a packet's texture words
        // show both the material and the corner: 0x0100 and 0x0101 pack to 0x01010100, while the
        // second material gives 0x02010200.
        for (const u32 at : {material_at, second_material_at}) {
            const world_material m(ctx, at);
            const u16 base = at == material_at ? 0x100 : 0x200;
            m.set_corner0_clut((u32)base | (u32)(base + 1) << 16);
            m.set_corner1_page((u32)(base + 2) | (u32)(base + 3) << 16);
            m.set_corner2_uv((u16)(base + 4));
            m.set_corner3_uv((u16)(base + 5));
        }
        call<decals_init>(ctx);
        // The average of three depths as the depth of the triangle (ZSF3 = 4096 / 3).
        gte_write_control(ctx, 29, 1365);
    }
    decal_ring ring() const { return wall_decals(ctx); }
    // A hit at `point` with the normal toward the camera (-z), on polygon
    // address `polygon`, with the edge from vertex `to` to vertex `from`.
    void add(std::array<s16, 3> point, u32 polygon, u16 from = 1, u16 to = 0) const {
        const collision_result hit(ctx, hit_at);
        for (u32 k = 0; k < 3; ++k) {
            hit.set_point(k, point[k]);
            // -4096 is -1 in the 12-bit fixed point used for unit vectors.
            hit.set_normal(k, k == 2 ? -4096 : 0);
        }
        hit.set_polygon(polygon);
        // The edge runs from vertex(1) to vertex(0), (100, 0, 0) by default; equal indexes give a
        // zero edge.
        hit.set_vertex(0, from);
        hit.set_vertex(1, to);
        call<decal_add>(ctx, hit_at);
    }
    // The mask keeps the difference right once next has wrapped: next 0 and oldest 1 give 63.
    // Equal indexes mean an empty ring, so 64 slots can hold no more than 63 decals.
    u32 count() const { return (ring().next() - ring().oldest()) & 63; }
    // Slot i holding a decal of fade counter `fade`, flags `flags`, polygon 0.
    void put(u32 i, s16 fade = 32, u16 flags = 0, s16 polygon = 0) const {
        // The corners and the ring's indexes stay as they were, so put() can follow lay() to
        // change the fade, flags or polygon of a decal already laid.
        const wall_decal d = ring().slot(i);
        d.set_fade(fade);
        d.set_flags(flags);
        d.set_polygon(polygon);
    }
    // The newest decal as a square on the wall at depth z, corner A at (x, y):
    // B 20 to the left, C 20 below.
    void lay(s16 x, s16 y, s16 z, s16 polygon = 0) const {
        // This fills the slot without decal_add and never moves oldest, so at most 63 decals can
        // be laid from an empty ring.
        const u32 k = ring().next() & 63;
        ring().set_next((u16)((k + 1) & 63));
        const wall_decal d = ring().slot(k);
        const s16 a[3] = {x, y, z}, b[3] = {(s16)(x - 20), y, z}, c[3] = {x, (s16)(y + 20), z};
        for (u32 i = 0; i < 3; ++i) {
            d.set_corner_a(i, a[i]);
            d.set_corner_b(i, b[i]);
            d.set_corner_c(i, c[i]);
        }
        put(k, 32, 0, polygon);
    }
    // Makes n decals at full fade from slot `oldest` on, going past slot 63 to 0 where needed. n
    // must stay below 64, since 64 would make both indexes equal and the ring empty. The corners
    // are not set, which is enough for decals_update.
    void fill(u32 oldest, u32 n) const {
        ring().set_oldest((u16)oldest);
        ring().set_next((u16)((oldest + n) & 63));
        for (u32 i = 0; i < n; ++i) put((oldest + i) & 63);
    }
};

std::array<s16, 3> corner(const wall_decal& d, u32 c) {
    std::array<s16, 3> out{};
    for (u32 k = 0; k < 3; ++k) out[k] = c == 0 ? d.corner_a(k) : c == 1 ? d.corner_b(k) : d.corner_c(k);
    return out;
}

TEST(wall_decals, a_decal_is_a_20_square_on_the_hit_with_its_polygon_index) {
    struct row {
        const char* what;
        u32 polygon;
        u16 from, to;
        s16 index;
        std::array<s16, 3> a, b, c;
    };
    // With edge (1, 0, 0) and side (0, -1, 0), corner A is the hit point plus 10 of each: (50 +
    // 10, 20 - 10) = (60, 10). B goes 10 against the edge instead, to x 40, and C 10 against the
    // side, to y 30.
    const row rows[] = {
        // Edge +x, side = normal x edge = -y.
        {"polygon 2", polygons_at + 32, 1, 0, 2, {60, 10, 1000}, {40, 10, 1000}, {60, 30, 1000}},
        {"last polygon", polygons_at + 48, 1, 0, 3, {60, 10, 1000}, {40, 10, 1000}, {60, 30, 1000}},
        // A copy of a polygon outside the mesh's array names no polygon.
        {"temporary copy", hit_at + 40, 1, 0, -1, {60, 10, 1000}, {40, 10, 1000}, {60, 30, 1000}},
        {"just past the array", polygons_at + 64, 1, 0, -1, {60, 10, 1000}, {40, 10, 1000}, {60, 30, 1000}},
        {"below the array", polygons_at - 16, 1, 0, -1, {60, 10, 1000}, {40, 10, 1000}, {60, 30, 1000}},
        // Both edge vertices equal: a zero edge gives a point-sized decal.
        {"zero edge", polygons_at, 1, 1, 0, {50, 20, 1000}, {50, 20, 1000}, {50, 20, 1000}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        decal_bench b;
        b.add({50, 20, 1000}, r.polygon, r.from, r.to);
        ASSERT_EQ(b.count(), 1u);
        const wall_decal d = b.ring().slot(0);
        // The index is the offset into the array divided by the 16 bytes of a polygon, 32 / 16 =
        // 2. An address outside the four entries gives -1, and a decal with that index is not
        // drawn.
        EXPECT_EQ(d.polygon(), r.index);
        // The edge is normalised by the library's table: within a unit.
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_NEAR(corner(d, 0)[k], r.a[k], 1) << k;
            EXPECT_NEAR(corner(d, 1)[k], r.b[k], 1) << k;
            EXPECT_NEAR(corner(d, 2)[k], r.c[k], 1) << k;
        }
        EXPECT_EQ(d.fade(), 32);
        EXPECT_EQ(d.flags(), 0);
    }
}

TEST(wall_decals, the_ring_holds_63_and_drops_the_oldest) {
    decal_bench b;
    for (u32 i = 0; i < 63; ++i) b.add({(s16)i, 0, 1000}, polygons_at);
    EXPECT_EQ(b.ring().oldest(), 0);
    EXPECT_EQ(b.ring().next(), 63);
    b.ring().slot(0).set_flags(wall_decal_bits::fading);  // fading or not, it goes
    // The 64th add writes slot 63 and wraps next to 0. That would equal oldest and read as an
    // empty ring, so oldest moves to 1.
    b.add({100, 0, 1000}, polygons_at);
    EXPECT_EQ(b.count(), 63u);
    EXPECT_EQ(b.ring().next(), 0);
    EXPECT_EQ(b.ring().oldest(), 1);
    EXPECT_EQ(b.ring().slot(63).corner_a(0), 110);  // the newest sits in the last slot
    b.add({101, 0, 1000}, polygons_at);
    EXPECT_EQ(b.ring().next(), 1);
    EXPECT_EQ(b.ring().oldest(), 2);
}

TEST(wall_decals, past_32_the_oldest_fade_out_in_ring_order) {
    struct row {
        const char* what;
        u32 oldest;
    };
    // The second row wraps across slot 63.
    for (const row& r : {row{"from slot 0", 0}, row{"across the wrap", 50}}) {
        SCOPED_TRACE(r.what);
        decal_bench b;
        b.fill(r.oldest, 33);
        // One update both marks the oldest decal and takes its first step, 32 to 31. Only that one
        // is marked, since 33 decals are just one over the limit.
        call<decals_update>(b.ctx);
        const wall_decal first = b.ring().slot(r.oldest);
        EXPECT_TRUE(first.flags() & wall_decal_bits::fading);
        EXPECT_EQ(first.fade(), 31);
        // Four times the fade is the grey level used in drawing: 128 at full strength, 4 at the
        // last step before the decal goes.
        EXPECT_EQ(first.fade() * 4, 124);
        EXPECT_FALSE(b.ring().slot(r.oldest + 1).flags() & wall_decal_bits::fading);
        for (s32 k = 30; k >= 1; --k) {
            call<decals_update>(b.ctx);
            ASSERT_EQ(first.fade(), k);
        }
        EXPECT_EQ(first.fade() * 4, 4);
        EXPECT_EQ(b.count(), 33u);
        // The 32nd update ends the fade and the decal leaves the ring: oldest steps on, wrapping
        // at 64, and the flags of the freed slot are cleared.
        call<decals_update>(b.ctx);
        EXPECT_EQ(b.count(), 32u);
        EXPECT_EQ(b.ring().oldest(), (r.oldest + 1) & 63);
        EXPECT_EQ(first.flags(), 0);
        for (u32 i = 0; i < 32; ++i) EXPECT_EQ(b.ring().slot(r.oldest + 1 + i).flags(), 0) << i;
        // With 32 left the ring is no longer over the limit, so the new oldest decal keeps its
        // full 32.
        call<decals_update>(b.ctx);
        EXPECT_EQ(b.count(), 32u);
        EXPECT_EQ(b.ring().slot(r.oldest + 1).fade(), 32);
    }
}

TEST(wall_decals, an_empty_ring_updates_and_draws_nothing) {
    decal_bench b;
    b.ring().set_oldest(7);
    b.ring().set_next(7);
    // A stale decal one step from its end sits where oldest and next meet. If the update took it
    // for a live one, its fade would reach 0 and oldest would move to 8.
    b.put(7, 1, wall_decal_bits::fading);
    call<decals_update>(b.ctx);
    call<decals_draw>(b.ctx);
    EXPECT_EQ(b.ring().oldest(), 7);
    EXPECT_EQ(b.ring().slot(7).fade(), 1);
    EXPECT_TRUE(b.used_slots().empty());
    EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at);
}

// Packs a screen position as the GPU takes it, x in the low half and y in the high. The u16 casts
// cut a negative value to its 16 bits: -10 becomes 0xfff6.
u32 xy(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

TEST(wall_decals, drawing_puts_a_grey_textured_quad_at_the_depth_less_16) {
    struct row {
        const char* what;
        s16 fade;
        u16 flags;
        u32 uv0;
        std::array<s32, 3> camera;  // the decal is laid as far from it as from the origin
    };
    const row rows[] = {
        {"full strength, first material", 32, 0, 0x01010100, {0, 0, 0}},
        {"fading, second material", 31, wall_decal_bits::fading | wall_decal_bits::second_material, 0x02010200,
         {0, 0, 0}},
        {"camera elsewhere", 32, 0, 0x01010100, {-300, 200, 1500}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        decal_bench b;
        // The view moves by the same offset as the decal laid below, so their difference stays
        // (60, 10, 1000) and each row expects the same screen positions and depth.
        for (u32 k = 0; k < 3; ++k) b.view().rotation().set_t(k, r.camera[k]);
        b.lay((s16)(60 + r.camera[0]), (s16)(10 + r.camera[1]), (s16)(1000 + r.camera[2]));
        b.put(0, r.fade, r.flags);
        call<decals_draw>(b.ctx);
        // 1000 / 16 is 62 in whole numbers, and 16 less gives slot 46.
        EXPECT_EQ(b.used_slots(), std::vector<u32>{1000 / 16 - 16});
        const auto p = b.packets(1000 / 16 - 16);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].words_after_tag, 9u);
        const u32 g = 4 * (u32)r.fade;
        // Command 0x2e is a textured, semi-transparent quad. The grey is 128 at fade 32, which
        // leaves the texture at its own brightness, and 124 at fade 31.
        EXPECT_EQ(p[0].words[0], 0x2e000000u | g << 16 | g << 8 | g);
        EXPECT_EQ(p[0].words[1], xy(60, 10));
        EXPECT_EQ(p[0].words[3], xy(40, 10));
        EXPECT_EQ(p[0].words[5], xy(60, 30));
        EXPECT_EQ(p[0].words[7], xy(40, 30));  // B - A + C
        EXPECT_EQ(p[0].words[2], r.uv0);
        EXPECT_EQ(p[0].words[4], r.uv0 + 0x00020002);
        EXPECT_EQ(p[0].words[6] & 0xffff, (r.uv0 & 0xffff) + 4);
        EXPECT_EQ(p[0].words[8] & 0xffff, (r.uv0 & 0xffff) + 5);
        // Nine words and the tag make 40 bytes.
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 40);
    }
}

TEST(wall_decals, decals_left_out_of_the_drawing_stay_in_the_ring) {
    struct row {
        const char* what;
        u32 polygon_flags;
        s16 index;
        bool swap;     // B and C exchanged: the decal faces away
        u32 room;      // bytes from the write pointer to the limit
        u16 depth;     // of the wall
        bool drawn;
    };
    // The depth limits follow from the weight 1365, a little under 4096 / 3, which makes the
    // average come out slightly low. A wall at 256 averages 255, and 255 / 16 - 16 is -1; 257
    // averages 256 and gives slot 0. At the far end 4353 averages 4351, slot 255, and 4354
    // averages 4352, slot 256, one past the table.
    const row rows[] = {
        {"drawn", 0, 0, false, 0x1000, 1000, true},
        {"polygon flag 0x10", 0x10, 0, false, 0x1000, 1000, false},
        {"polygon flag 0x400", 0x400, 0, false, 0x1000, 1000, false},
        {"polygon flag 0x800", 0x800, 0, false, 0x1000, 1000, false},
        {"other polygon flags", 0x1, 0, false, 0x1000, 1000, true},
        {"no polygon", 0, -1, false, 0x1000, 1000, false},
        {"index past the mesh", 0, 4, false, 0x1000, 1000, false},
        {"facing away", 0, 0, true, 0x1000, 1000, false},
        {"no packet room", 0, 0, false, 40, 1000, false},
        {"just room", 0, 0, false, 41, 1000, true},
        {"too near: slot below 0", 0, 0, false, 0x1000, 256, false},
        {"slot 0", 0, 0, false, 0x1000, 257, true},
        {"last slot", 0, 0, false, 0x1000, 4353, true},
        {"beyond the table", 0, 0, false, 0x1000, 4354, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        decal_bench b;
        b.lay(60, 10, (s16)r.depth);
        b.put(0, 32, 0, r.index);
        table_entry<map_polygon>(b.ctx, polygons_at, 0).set_flags(r.polygon_flags);
        // Exchanging B and C reverses the order of the corners around the triangle, so the same
        // square shows its back to the camera.
        if (r.swap) {
            const wall_decal d = b.ring().slot(0);
            for (u32 k = 0; k < 3; ++k) {
                const s16 t = d.corner_b(k);
                d.set_corner_b(k, d.corner_c(k));
                d.set_corner_c(k, t);
            }
        }
        // A quad takes 40 bytes and needs at least one more before the limit: 40 bytes of room are
        // refused, 41 are enough.
        packet_limit.set(b.ctx, mesh_bench::packets_at + r.room);
        call<decals_draw>(b.ctx);
        EXPECT_EQ(b.used_slots().size(), r.drawn ? 1u : 0u);
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + (r.drawn ? 40u : 0u));
        EXPECT_EQ(b.count(), 1u);
    }
}

TEST(wall_decals, several_decals_draw_from_the_oldest_and_skip_one_without_changing_the_rest) {
    decal_bench b;
    // The three decals lie at one depth and so share a slot, and each names its own polygon.
    // Flagging polygon 1 therefore takes out the middle decal alone.
    b.lay(20, -10, 1000, 0);
    b.lay(30, -10, 1000, 1);
    b.lay(40, -10, 1000, 2);
    table_entry<map_polygon>(b.ctx, polygons_at, 1).set_flags(0x400);
    call<decals_draw>(b.ctx);
    const auto p = b.packets(1000 / 16 - 16);
    ASSERT_EQ(p.size(), 2u);
    // Linked at the head: the newest is drawn first.
    EXPECT_EQ(p[0].words[1], xy(40, -10));
    EXPECT_EQ(p[1].words[1], xy(20, -10));
}

}  // namespace
