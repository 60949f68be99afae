/*
 * Tests world_query by casting segments at small maps of floors and triangles. Polygons are added
 * first, commit_map follows, and query::run then casts a segment and leaves its answer in the
 * shared result record. Here y grows downward, so a segment from y = -100 to y = 100 meets a floor
 * from its front. The tests pin down which side counts as a hit, how the include and exclude masks
 * filter, how far outside an edge a hit is still accepted and which of several candidates wins.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/models/models.h"
#include "tests/game/main/world/world_fixture.h"

namespace {
struct query : world_fixture {
    collision_result result{ctx, 0};
    query() { result = collision_result(ctx, alloc(48)); }
    u32 run(s16 x0, s16 y0, s16 z0, s16 x1, s16 y1, s16 z1, u32 include = 0, u32 exclude = 0, u32 objects = 0) {
        // The fixed value 0x80123450 is easy to recognise; the object test checks that it reaches
        // ray_cast_objects unchanged.
        return call<world_query>(ctx, short_vec(x0, y0, z0), short_vec(x1, y1, z1), include, exclude, objects, 0x80123450u, result.at);
    }
    std::array<s16, 3> point() { return {result.point(0), result.point(1), result.point(2)}; }
};
using v3 = std::array<s16, 3>;
}  // namespace

TEST(world_query, a_floor_hit_from_above_fills_the_result) {
    query q;
    const u16 p = q.floor(0, 0, 512, 512, 0, 0x200000);
    q.commit_map();
    ASSERT_EQ(q.run(100, -100, 100, 100, 100, 100), 1u);
    EXPECT_EQ(q.point(), (v3{100, 0, 100}));
    EXPECT_EQ((v3{q.result.slide(0), q.result.slide(1), q.result.slide(2)}), (v3{100, 0, 100}));
    EXPECT_EQ((v3{q.result.normal(0), q.result.normal(1), q.result.normal(2)}), (v3{0, -4096, 0}));
    EXPECT_EQ(q.result.polygon(), q.polygon_address(p));
    EXPECT_EQ(q.result.flags() & 0x200000, 0x200000u);
    EXPECT_EQ(q.result.edge_flags(), 0);
    EXPECT_EQ((v3{(s16)q.result.vertex(0), (s16)q.result.vertex(1), (s16)q.result.vertex(2)}), (v3{0, 1, 2}));
    // The far half of the quad is its second triangle.
    ASSERT_EQ(q.run(400, -100, 400, 400, 100, 400), 1u);
    EXPECT_EQ((v3{(s16)q.result.vertex(0), (s16)q.result.vertex(1), (s16)q.result.vertex(2)}), (v3{1, 3, 2}));
}

TEST(world_query, segment_ends_sides_and_masks) {
    struct case_ { const char* what; s16 y0, y1; u32 include, exclude, flags; u32 want; };
    // The start must be strictly in front while the end may touch the plane, so two segments
    // joined at a point on a floor hit it once. Include 0x10000001 switches the test to back faces
    // instead of adding them. Bit 0x1000 rules a polygon out even when include names it.
    const case_ cases[] = {
        {"starts on the plane", 0, 200, 0, 0, 0, 0},
        {"ends on the plane", -200, 0, 0, 0, 0, 1},
        {"from the back", 100, -100, 0, 0, 0, 0},
        {"back faces asked, from the back", 100, -100, 0x10000001, 0, 0, 1},
        {"back faces asked, from the front", -100, 100, 0x10000001, 0, 0, 0},
        {"include misses", -100, 100, 0x40, 0, 0, 0},
        {"include selects", -100, 100, 0x40, 0, 0x40, 1},
        {"excluded", -100, 100, 0, 0x40, 0x40, 0},
        {"no collision bit", -100, 100, 0x1000, 0, 0x1000, 0},
        {"no collision bit 13", -100, 100, 0, 0, 0x2000, 0},
    };
    for (auto c : cases) {
        query q;
        const u16 p = q.floor(0, 0, 512, 512, 0, c.flags);
        q.commit_map();
        // The marker must survive a miss, so the polygon field may be written only on a hit.
        q.result.set_polygon(0xdeadbeef);
        EXPECT_EQ(q.run(100, c.y0, 100, 100, c.y1, 100, c.include, c.exclude), c.want) << c.what;
        EXPECT_EQ(q.result.polygon(), c.want ? q.polygon_address(p) : 0xdeadbeef) << c.what;
    }
}

TEST(world_query, hits_just_outside_an_edge_and_at_a_corner) {
    // The expected edge flags are 1 for the edge between the first two vertices, z = 100, and 4
    // for the edge from the third back to the first, x = 100. One unit outside a single edge still
    // hits, two units miss, and one unit outside both edges at the corner misses.
    struct case_ { s16 x, z; u32 want; u16 edges; };
    // Triangle (100,100) (612,100) (100,612): its edges x = 100 and z = 100 meet at a right angle.
    const case_ cases[] = {{99, 200, 1, 4}, {98, 200, 0, 0}, {97, 200, 0, 0}, {200, 99, 1, 1}, {99, 99, 0, 0}, {200, 200, 1, 0}};
    for (auto c : cases) {
        query q;
        q.polygon({q.vertex(100, 0, 100), q.vertex(612, 0, 100), q.vertex(100, 0, 612)});
        q.commit_map();
        // Slanted, so that the segment's bounds reach the triangle's.
        EXPECT_EQ(q.run(c.x - 50, -100, c.z - 50, c.x + 50, 100, c.z + 50), c.want) << c.x << "," << c.z;
        if (c.want) {
            EXPECT_EQ(q.result.edge_flags(), c.edges) << c.x << "," << c.z;
        }
    }
}

TEST(world_query, the_nearest_polygon_of_a_cell_whatever_its_list_position) {
    for (bool reversed : {false, true}) {
        query q;
        // The segment covers 256 units of y from -100, so it meets a after 40 of them and b after
        // 100. The cell's list is forced both ways round to show that a wins regardless.
        const u16 a = q.floor(0, 0, 512, 512, -60), b = q.floor(0, 0, 512, 512, 0);
        q.forced_cells[q.cell_of(0, 0)] = reversed ? std::vector<u16>{b, a} : std::vector<u16>{a, b};
        q.commit_map();
        ASSERT_EQ(q.run(100, -100, 100, 100, 156, 100), 1u);
        EXPECT_EQ(q.result.point(1), -60) << reversed;
    }
}

TEST(world_query, the_first_cell_in_walking_order_with_a_hit_ends_the_walk) {
    query q;
    // The segment runs toward smaller z and downward; the floor near its start is met first.
    const u16 near_start = q.floor(0, 2100, 400, 2600, -80), near_end = q.floor(0, 0, 400, 900, 80);
    q.commit_map();
    // The segment crosses both floors, y = -80 near z = 2260 and y = 80 near z = 340, so only the
    // walking order decides.
    ASSERT_EQ(q.run(100, -100, 2500, 100, 100, 100), 1u);
    EXPECT_EQ(q.result.polygon(), q.polygon_address(near_start));
    // The exact fraction is 20 / 200, kept as 25 / 256. Then 200 * 25 / 256 is cut to 19, and -100
    // + 19 = -81 instead of -80.
    EXPECT_EQ(q.result.point(1), -81);  // t = 25/256 of the segment
    // Walking the other way meets the other floor first.
    ASSERT_EQ(q.run(100, 100, 100, 100, -100, 2500, 0x10000001), 1u);
    EXPECT_EQ(q.result.polygon(), q.polygon_address(near_end));
}

TEST(world_query, objects_replace_a_polygon_hit_only_when_strictly_nearer) {
    // The polygon is hit at y = 0, so an object at -50 is nearer, one at 0 ties and one at 30 is
    // farther. The stub reports a hit each time, yet only the first may replace the polygon.
    for (s16 object_y : {-50, 0, 30}) {
        query q;
        q.floor(0, 0, 512, 512, 0);
        q.commit_map();
        auto& cast = stub_at<ray_cast_objects>([object_y](guest_context& c) {
            const collision_result out(c, guest_read32(c, c.sp() + 24));
            out.set_point(0, 100), out.set_point(1, object_y), out.set_point(2, 100);
            out.set_polygon(no_polygon);
            out.set_object(0x80124000);
            c.v0() = 1;
        });
        ASSERT_EQ(q.run(100, -100, 100, 100, 100, 100, 0x7, 0x8, 1), 1u);
        ASSERT_EQ(cast.calls.size(), 1u);
        EXPECT_EQ(cast.calls[0].a[2], 0x100u);
        EXPECT_EQ(cast.calls[0].a[3], 0x7u);
        // The caller's exclude mask 0x8 arrives with 0x3000 added, the two bits that the mask
        // cases above expect to prevent a hit.
        EXPECT_EQ(cast.calls[0].stack[0], 0x3008u);
        EXPECT_EQ(cast.calls[0].stack[1], 0x80123450u);
        EXPECT_EQ(q.result.point(1), object_y < 0 ? object_y : 0);
        EXPECT_EQ(q.result.polygon(), object_y < 0 ? no_polygon : q.polygon_address(0));
    }
    // An object alone is a hit too.
    query q;
    q.commit_map();
    stub_at<ray_cast_objects>([](guest_context& c) {
        collision_result(c, guest_read32(c, c.sp() + 24)).set_object(0x80124000);
        c.v0() = 1;
    });
    ASSERT_EQ(q.run(100, -100, 100, 100, 100, 100, 0, 0, 1), 1u);
    EXPECT_EQ(q.result.object(), 0x80124000u);
}
