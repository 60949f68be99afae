/*
 * Checks the two collectors that gather map polygons and vertices around a point or inside a zone.
 * A test adds vertices and polygons to the fixture, calls commit_map to put them into guest
 * memory, and only then collects. The main collector fills two guest arrays and packs both counts
 * into its result, polygons in the low half and vertices in the high half; the coarse one returns
 * a plain vertex count. Results are compared by guest address, so each expected entry names one
 * exact record of the mesh.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/long_vector.h"
#include "tests/game/main/world/world_fixture.h"

namespace {

constexpr u32 polys_at = 0x80130000, verts_at = 0x80131000, zone_at = 0x80132000;

struct collect_fixture : world_fixture {
    // Nine arguments: under the MIPS convention four travel in registers, and the other five sit
    // above a 16-byte home area. That is 36 bytes, rounded up to 40 to keep the stack aligned.
    u32 collect(u32 options, u32 centre, s32 radius, u32 poly_cap, u32 vert_cap, u32 texture = 0, u32 mask = 0) {
        guest_frame f(ctx, 40);
        return call<world_geometry_collect>(ctx, options, centre, (u32)radius, texture, mask, polys_at, poly_cap,
                                            verts_at, vert_cap);
    }
    // A set hides duplicates, so a test that cares about them must also check the low half of the
    // result.
    std::set<u32> polygons_found(u32 result) {
        std::set<u32> out;
        for (u32 i = 0; i < (result & 0xffff); ++i) out.insert(guest_read32(ctx, polys_at + 4 * i));
        return out;
    }
    // A multiset keeps duplicates, so a vertex recorded twice fails the comparison. Records are
    // eight bytes: the vertex address, then a squared distance.
    std::multiset<u32> vertices_found(u32 result) {
        std::multiset<u32> out;
        for (u32 i = 0; i < result >> 16; ++i) out.insert(guest_read32(ctx, verts_at + 8 * i));
        return out;
    }
    u32 vertex_address(u16 i) { return world_mesh(ctx, map_data_record(ctx).world_mesh()).vertices() + 8u * i; }
    // A box zone at the origin with the identity rotation.
    void box_zone(s16 ex, s16 ey, s16 ez, s32 lo_x, s32 lo_z, s32 hi_x, s32 hi_z) {
        zone z(ctx, zone_at);
        // Indices 0, 4 and 8 are the diagonal of the 3 x 3 matrix, and 4096 is 1.0 in its fixed
        // point.
        for (u32 i = 0; i < 3; ++i) z.set_rotation(4 * i, 4096);
        z.set_half_extent(0, ex), z.set_half_extent(1, ey), z.set_half_extent(2, ez);
        stub_at<zone_find_by_id>(zone_at);
        // The bounds come from the test and not from the half extents, so they can be wider than
        // the box or even leave the map. Only x and z are filled in.
        stub_at<zone_bounds_compute>([=](guest_context& c) {
            long_vector lo(c, c.a1()), hi(c, c.a2());
            lo.set_x(lo_x), lo.set_z(lo_z), hi.set_x(hi_x), hi.set_z(hi_z);
        });
    }
};

}  // namespace

TEST(geometry_collect, the_radius_reaches_the_neighbouring_cell_only_when_it_crosses_the_border) {
    collect_fixture f;
    const u16 left = f.polygon({f.vertex(-5, 0, 500), f.vertex(-900, 0, 500), f.vertex(-900, 0, 900)});
    const u16 own = f.polygon({f.vertex(300, 0, 500), f.vertex(900, 0, 500), f.vertex(900, 0, 900)});
    f.commit_map();
    const u32 centre = f.short_vec(10, 0, 512);
    // From x = 10 a radius of 20 reaches x = -10, past the border at 0. The nearest corner of the
    // left polygon is 15 and 12 away, and 225 + 144 = 369 is within 400; the other polygon starts
    // 290 away.
    u32 r = f.collect(0x40, centre, 20, 10, 10);
    EXPECT_EQ(f.polygons_found(r), (std::set<u32>{f.polygon_address(left)}));
    ASSERT_EQ(r >> 16, 3u);
    EXPECT_EQ(guest_read32(f.ctx, verts_at + 8 * 2), f.vertex_address(0)) << "vertices from the last to the first";
    EXPECT_EQ(guest_read32(f.ctx, verts_at + 8 * 2 + 4), 15u * 15 + 12 * 12);
    // This radius ends at x = 5, short of the border.
    EXPECT_EQ(f.collect(0, centre, 5, 10, 10), 0u);
    r = f.collect(0, centre, 400, 10, 10);
    EXPECT_EQ(f.polygons_found(r), (std::set<u32>{f.polygon_address(left), f.polygon_address(own)}));
    // only vertices inside the radius, and only coloured ones
    r = f.collect(0x40 | 0x80, centre, 20, 10, 10);
    EXPECT_EQ(f.vertices_found(r), (std::multiset<u32>{f.vertex_address(0)}));
    // None of these vertices was given a colour, so the result is one polygon and no vertices.
    r = f.collect(0x40 | 0x200, centre, 20, 10, 10);
    EXPECT_EQ(r, 1u);
}

TEST(geometry_collect, polygons_and_vertices_are_recorded_once) {
    collect_fixture f;
    const u16 a = f.vertex(-100, 0, 0), b = f.vertex(100, 0, 0), c = f.vertex(0, 0, 100), d = f.vertex(100, 0, 100);
    const u16 wide = f.polygon({a, b, c});  // listed in two cells
    // Shares b and c with the first polygon: six corners in all, but four distinct vertices to
    // record.
    const u16 next = f.polygon({b, d, c});
    f.commit_map();
    const u32 r = f.collect(0x40, f.short_vec(0, 0, 50), 300, 10, 10);
    EXPECT_EQ(f.polygons_found(r), (std::set<u32>{f.polygon_address(wide), f.polygon_address(next)}));
    EXPECT_EQ(r & 0xffff, 2u);
    EXPECT_EQ(f.vertices_found(r), (std::multiset<u32>{f.vertex_address(a), f.vertex_address(b), f.vertex_address(c),
                                                       f.vertex_address(d)}));
    // a full polygon array ends the collection at once
    const u32 one = f.collect(0x40, f.short_vec(0, 0, 50), 300, 1, 10);
    EXPECT_EQ(one, 1u);
    // texture and flag filters
    EXPECT_EQ(f.collect(0x10, f.short_vec(0, 0, 50), 300, 10, 10, 7), 0u);
    EXPECT_EQ(f.collect(0x20, f.short_vec(0, 0, 50), 300, 10, 10, 0, 0x40000), 0u);
}

TEST(geometry_collect, the_centroid_stands_for_the_polygon) {
    collect_fixture f;
    const u16 q = f.polygon({f.vertex(0, 0, 0), f.vertex(100, 0, 0), f.vertex(0, 0, 100), f.vertex(100, 0, 100)});
    f.commit_map();
    const u32 centre = f.short_vec(50, 0, 50);
    // The centre lies in the middle of the quad, but each corner is 5000 away in squared distance
    // against a limit of 100, so nothing is found without option 0x8.
    EXPECT_EQ(f.collect(0, centre, 10, 10, 10), 0u);
    const u32 r = f.collect(0x8 | 0x40, centre, 10, 10, 10);
    EXPECT_EQ(f.polygons_found(r), (std::set<u32>{f.polygon_address(q)}));
    ASSERT_EQ(r >> 16, 4u);
    // The recorded distance is that of the centroid, which is 0 here, and not the 5000 of each
    // corner.
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(guest_read32(f.ctx, verts_at + 8 * i + 4), 0u);
}

TEST(geometry_collect, a_zone_takes_polygons_with_one_or_all_points_inside) {
    collect_fixture f;
    const u16 partly = f.polygon({f.vertex(10, 0, 10), f.vertex(200, 0, 10), f.vertex(10, 0, 200)});
    const u16 fully = f.polygon({f.vertex(-10, 0, -10), f.vertex(-40, 0, -10), f.vertex(-10, 0, -40)});
    f.commit_map();
    f.box_zone(50, 50, 50, -100, -100, 100, 100);
    u32 r = f.collect(0x2, 0, 99, 10, 10);
    EXPECT_EQ(f.polygons_found(r), (std::set<u32>{f.polygon_address(partly), f.polygon_address(fully)}));
    // Option 0x100 asks for all points inside, which drops the polygon whose corners reach out to
    // 200.
    r = f.collect(0x2 | 0x100 | 0x40, 0, 99, 10, 10);
    EXPECT_EQ(f.polygons_found(r), (std::set<u32>{f.polygon_address(fully)}));
    EXPECT_EQ(r >> 16, 3u);
    // a zone above the polygons: only with y left out
    zone(f.ctx, zone_at).set_centre(1, -200);
    EXPECT_EQ(f.collect(0x2, 0, 99, 10, 10), 0u);
    EXPECT_EQ(f.collect(0x2 | 0x4, 0, 99, 10, 10) & 0xffff, 2u);
}

TEST(geometry_collect, a_zone_over_the_whole_map_stops_at_the_cell_lists_end) {
    collect_fixture f;
    f.polygon({f.vertex(10, 0, 10), f.vertex(20, 0, 10), f.vertex(10, 0, 20)});
    f.commit_map();
    f.box_zone(30000, 30000, 30000, -70000, -70000, 70000, 70000);
    // Entry 512 is the first one past the list. A known word there shows whether the collector
    // writes too far.
    const u32 after = geometry_cell_list.address_of(512);
    guest_write32(f.ctx, after, 0x5a5a5a5a);
    f.collect(0x2, 0, 99, 10, 10);
    EXPECT_EQ(guest_read32(f.ctx, after), 0x5a5a5a5au);
    EXPECT_EQ(guest_read16(f.ctx, geometry_cell_list.address_of(0)), 0xffffu) << "column 0, row 0: clamped";
}

TEST(geometry_collect, the_coarse_collector_takes_coloured_vertices_within_the_radius) {
    collect_fixture f;
    // one run in the coarse cell of (1000, 0, 1000), sorted by y, largest first
    const s16 x = 1000, z = 1000;
    f.vertex(x, 300, z);
    f.vertex(x, 40, z);        // no colour
    f.vertex(x + 50, 0, z);    // exactly at the radius
    f.vertex(x, -10, z);
    f.vertex(x, -300, z);
    for (int i = 0; i < 60; ++i) f.vertex(x, 0, z);  // the runs of the wide test
    f.commit_map();
    world_mesh mesh(f.ctx, map_data_record(f.ctx).world_mesh());
    mesh.set_coarse_a(f.alloc(512));
    mesh.set_coarse_b(f.alloc(512));
    for (u16 i = 0; i < 65; ++i) table_entry<map_vertex>(f.ctx, mesh.vertices(), i).set_colour(i == 1 ? 0 : 0x7fff);
    // (1000 + 32768) >> 12 is 8 on both axes, so the cell is 8 * 16 + 8 = 136.
    const u32 cell = ((z + 0x8000) >> 12) * 16 + ((x + 0x8000) >> 12);
    // The first table holds the index of a run's first vertex, the second its length: here
    // vertices 0 to 4.
    guest_write16(f.ctx, mesh.coarse_a() + 2 * cell, 0);
    guest_write16(f.ctx, mesh.coarse_b() + 2 * cell, 5);
    const u32 point = f.alloc(12);
    long_vector(f.ctx, point).set_x(x);
    long_vector(f.ctx, point).set_z(z);
    guest_frame fr(f.ctx, 32);
    u32 n = call<world_geometry_collect_coarse>(f.ctx, point, 50, 10, verts_at, 0, 0);
    // Vertex 2 is 50 away and vertex 3 is 10 away. Vertex 1, at 40, would also fit but has colour
    // 0.
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(guest_read32(f.ctx, verts_at), f.vertex_address(2));
    EXPECT_EQ(guest_read32(f.ctx, verts_at + 4), 2500u);
    EXPECT_EQ(guest_read32(f.ctx, verts_at + 8), f.vertex_address(3));
    // an axis limit on x leaves the far one out
    n = call<world_geometry_collect_coarse>(f.ctx, point, 50, 10, verts_at, 1, 20);
    EXPECT_EQ(n, 1u);

    // a radius over 7 x 7 cells: at most 25 runs are kept
    for (u32 r = 0; r < 16; ++r)
        for (u32 c = 0; c < 16; ++c) {
            // Each cell gets a run of one vertex from 5 to 64, all at (1000, 0, 1000) and so
            // inside the radius. The returned count is then the number of runs kept.
            guest_write16(f.ctx, mesh.coarse_a() + 2 * (r * 16 + c), (u16)(5 + (r * 16 + c) % 60));
            guest_write16(f.ctx, mesh.coarse_b() + 2 * (r * 16 + c), 1);
        }
    // x and z run from -11000 to 13000, which is cells 5 to 11, or 49 runs. Room for 100 vertices
    // is given so that the array size is not what stops it at 25.
    n = call<world_geometry_collect_coarse>(f.ctx, point, 12000, 100, verts_at, 0, 0);
    EXPECT_EQ(n, 25u);
}
