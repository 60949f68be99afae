/*
 * Runs the ground contact collection over small maps built polygon by polygon, and checks which
 * contacts come back and in what order. A test adds its polygons, commits the map and then calls
 * collect, which returns the number of contacts; they are read back through the order list.
 * Objects come from a stubbed segment test that reports hits at given heights. As y grows
 * downwards, highest first means ascending y.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "tests/game/main/world/world_fixture.h"

namespace {
struct contacts : world_fixture {
    u32 point = 0;
    // The last argument is an arbitrary address that has to reach the segment test unchanged, as
    // its second stack word.
    u32 collect(s16 x, s16 y, s16 z, u32 objects = 0) {
        point = short_vec(x, y, z);
        return call<ground_contacts_collect>(ctx, point, objects, 0x80123450u);
    }
    // Goes through the order list, because the sorting shows there and not in the slots of the
    // contact array.
    collision_result sorted(u32 i) { return collision_result(ctx, ground_contact_order(ctx, i)); }
    std::vector<s16> heights(u32 n) {
        std::vector<s16> out;
        for (u32 i = 0; i < n; ++i) out.push_back(sorted(i).point(1));
        return out;
    }
    // Objects at the given heights, found when a segment passes them.
    guest_stub& objects_at(std::vector<s16> ys) {
        // The heights are captured by value because the stub runs after this method has returned.
        return stub_at<objects_segment_hit>([ys](guest_context& c) {
            // The two ends are compared as a range, so a segment matches in either direction, and
            // a height equal to one end counts as hit.
            const s16 a = (s16)guest_read16(c, c.a0() + 2), b = (s16)guest_read16(c, c.a1() + 2);
            u32 n = 0;
            for (s16 y : ys)
                if (y >= std::min(a, b) && y <= std::max(a, b)) {
                    collision_result r(c, object_hit_results.address_of(n++));
                    r.set_point(1, y);
                    r.set_polygon(no_polygon);
                }
            c.v0() = n;
        });
    }
};
using v3 = std::array<s16, 3>;
}  // namespace

TEST(ground_contacts, floors_and_a_ceiling_come_back_highest_first) {
    contacts w;
    const u16 low = w.ground(0, 0, 512, 512, 100, 0x300000), high = w.ground(0, 0, 512, 512, -200);
    const u16 roof = w.ceiling(0, 0, 512, 512, -500);
    w.commit_map();
    ASSERT_EQ(w.collect(100, 0, 100), 3u);
    EXPECT_EQ(w.heights(3), (std::vector<s16>{-500, -200, 100}));
    collision_result top = w.sorted(0), bottom = w.sorted(2);
    EXPECT_EQ(top.polygon(), w.polygon_address(roof));
    EXPECT_EQ((v3{top.normal(0), top.normal(1), top.normal(2)}), (v3{0, 4096, 0}));
    EXPECT_EQ(bottom.polygon(), w.polygon_address(low));
    // The polygon's own flag bits travel with the contact; the mask leaves the remaining bits
    // unchecked.
    EXPECT_EQ(bottom.flags() & 0x300000, 0x300000u);
    EXPECT_EQ((v3{bottom.normal(0), bottom.normal(1), bottom.normal(2)}), (v3{0, -4096, 0}));
    EXPECT_EQ((v3{bottom.point(0), bottom.point(1), bottom.point(2)}), (v3{100, 100, 100}));
    EXPECT_EQ((v3{bottom.slide(0), bottom.slide(1), bottom.slide(2)}), (v3{100, 100, 100}));
    EXPECT_EQ(w.sorted(1).polygon(), w.polygon_address(high));
}

TEST(ground_contacts, a_quad_names_the_triangle_holding_the_point) {
    contacts w;
    w.ground(0, 0, 512, 512, 0);
    w.commit_map();
    struct case_ { s16 x, z; v3 want; };
    // The diagonal runs where x + z = 512. The sum 200 falls on the side of corner 0 and the sum
    // 800 on that of corner 3, while corners 1 and 2 belong to both triangles.
    for (auto c : {case_{100, 100, {0, 1, 2}}, case_{400, 400, {1, 3, 2}}}) {
        ASSERT_EQ(w.collect(c.x, -50, c.z), 1u);
        EXPECT_EQ((v3{(s16)w.sorted(0).vertex(0), (s16)w.sorted(0).vertex(1), (s16)w.sorted(0).vertex(2)}), c.want);
    }
}

TEST(ground_contacts, shared_edges_sloped_planes_and_skipped_polygons) {
    contacts w;
    // Two triangles over one square, meeting on its diagonal.
    w.polygon({w.vertex(0, 0, 0), w.vertex(0, 0, 512), w.vertex(512, 0, 0)});
    w.polygon({w.vertex(512, 0, 512), w.vertex(512, 0, 0), w.vertex(0, 0, 512)});
    w.ground(0, 0, 512, 512, -300, 0x1000);  // no collision
    // A slope rising 1 in 4 along x, in the next cell.
    w.polygon({w.vertex(1024, 0, 0), w.vertex(1024, 0, 512), w.vertex(1536, -128, 0)});
    w.commit_map();
    // 256 + 256 = 512 puts the point exactly on the diagonal, so both triangles count, while the
    // polygon at -300 stays out.
    EXPECT_EQ(w.collect(256, -10, 256), 2u);
    ASSERT_EQ(w.collect(1124, 0, 100), 1u);
    // The point is 100 units into the slope, so the surface is 100 / 4 = 25 higher there.
    EXPECT_EQ(w.sorted(0).point(1), -25);
    // Outside every polygon of the cell, and over an empty cell even with objects asked.
    EXPECT_EQ(w.collect(1500, 0, 500), 0u);
    auto& hits = w.objects_at({0});
    EXPECT_EQ(w.collect(-5000, 0, 0, 1), 0u);
    EXPECT_TRUE(hits.calls.empty());
}

TEST(ground_contacts, objects_within_6000_units_are_sorted_in) {
    contacts w;
    w.ground(0, 0, 512, 512, 100);
    w.commit_map();
    // The search reaches 6000 either way from y 0, which takes in -5000 and leaves out 7000.
    auto& hits = w.objects_at({-5000, 7000});
    ASSERT_EQ(w.collect(100, 0, 100, 1), 3u);  // the object once per direction, and the floor
    EXPECT_EQ(w.heights(3), (std::vector<s16>{-5000, -5000, 100}));
    EXPECT_EQ(w.sorted(0).polygon(), no_polygon);
    ASSERT_EQ(hits.calls.size(), 2u);
    EXPECT_EQ(hits.calls[0].a[2], 0x100u);
    EXPECT_EQ(hits.calls[0].a[3], 0u);
    EXPECT_EQ(hits.calls[0].stack[0], 0x3000u);
    EXPECT_EQ(hits.calls[0].stack[1], 0x80123450u);
    EXPECT_EQ((s16)guest_read16(w.ctx, hits.calls[0].a[0] + 2), -6000);
    EXPECT_EQ((s16)guest_read16(w.ctx, hits.calls[0].a[1] + 2), 6000);
}

TEST(ground_contacts, object_contacts_stop_at_sixteen) {
    contacts w;
    for (s16 i = 0; i < 15; ++i) w.ground(0, 0, 512, 512, (s16)(100 * i));
    w.commit_map();
    const u32 after = ground_contact_order.address_of(16);
    // Guard word just past the sixteenth order entry; a seventeenth contact would overwrite it.
    guest_write32(w.ctx, after, 0x5a5a5a5a);
    w.objects_at({-100, -200, -300});
    // Fifteen floors leave one place. The first object hit, at -100, takes it and sorts above the
    // floor at 0; the later hits are dropped.
    ASSERT_EQ(w.collect(100, 0, 100, 1), 16u);
    EXPECT_EQ(w.sorted(0).point(1), -100);
    EXPECT_EQ(guest_read32(w.ctx, after), 0x5a5a5a5au);
}
