/*
 * Checks the zone queries: whether a zone contains a point, which zones lie at a point, lookup by
 * id, world bounds and linked portals. The zones fixture sets up three areas and loads the map of
 * one; make() fills a zone record in guest memory and list() attaches zone indices to a grid cell.
 * Searches by point see only what the cell's list names, so list() must run before them. Searches
 * by id or link need just the ids, codes and flags. Cases within a test share one guest and
 * overwrite the same records.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "tests/game/main/world/world_fixture.h"

namespace {
constexpr u16 box = 0x1, cylinder = 0x2, sphere = 0x4, link_zone = 0x80, unlisted = 0x200;
using v3 = std::array<s32, 3>;

struct zones : world_fixture {
    u32 point = 0;
    // Three areas of `per_area` zones each; the map of `area` is loaded.
    explicit zones(u32 per_area = 12, s32 area = 0) {
        commit_level_tables(3, 0, per_area, 0, 0);
        commit_map(area);
        point = alloc(12);
    }
    // Zone i of the area: identity rotation unless given, bounding radius `bound`.
    zone make(u32 area, u32 i, u16 flags, v3 centre, std::array<u16, 3> extent, u32 bound = 2000,
              std::array<s16, 9> m = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}) {
        const zone z(ctx, zone_item(area, i));
        for (u32 k = 0; k < 9; ++k) z.set_rotation(k, m[k]);
        for (u32 k = 0; k < 3; ++k) z.set_centre(k, centre[k]), z.set_extent(k, extent[k]);
        // The radius is stored squared, in steps of 16 units, above the low 8 bits: 160 gives 10 *
        // 10 = 100, stored as 25600. A radius below 65536 keeps the square within the upper 24
        // bits.
        z.set_bounding_word((bound / 16) * (bound / 16) << 8);
        z.set_flags(flags);
        // The area sits from bit 11 up and the index below it, so item 7 of area 2 has id 4103.
        z.set_id((u16)(area << 11 | i));
        return z;
    }
    // Each call overwrites the same 12 bytes and returns their address, so only one point is live
    // at a time.
    u32 at(v3 p) {
        for (u32 k = 0; k < 3; ++k) guest_write32(ctx, point + 4 * k, (u32)p[k]);
        return point;
    }
    // The zone list of the grid cell under (x, z).
    void list(s32 x, s32 z, std::vector<u16> indices) {
        const zone_grid_cell cell(ctx, call<zone_cell_lookup>(ctx, x, z));
        ASSERT_NE(cell.at, 0u);
        const u32 l = alloc(2 * (u32)indices.size() + 2);
        for (u32 i = 0; i < indices.size(); ++i) guest_write16(ctx, l + 2 * i, indices[i]);
        cell.set_zone_list(l);
        cell.set_zone_count((u16)indices.size());
    }
    std::vector<u32> find(v3 p, u32 mask, u32 capacity, u32 with_unlisted = 0) {
        const u32 out = alloc(64);
        // The output is filled with a marker first; the word just past the returned count must
        // still hold it, which catches a search that writes more than it reports.
        for (u32 i = 0; i < 16; ++i) guest_write32(ctx, out + 4 * i, 0xdead);
        const u32 n = call<zones_find_at_point>(ctx, at(p), mask, out, capacity, with_unlisted);
        std::vector<u32> got;
        for (u32 i = 0; i < n; ++i) got.push_back(guest_read32(ctx, out + 4 * i));
        if (n < 16) {
            EXPECT_EQ(guest_read32(ctx, out + 4 * n), 0xdeadu) << "written past the count";
        }
        return got;
    }
};
}  // namespace

TEST(zone_contains_point, boxes_spheres_and_cylinders_with_their_boundaries_inside) {
    zones w;
    const std::array<s16, 9> quarter_turn = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};  // local x = world z
    struct case_ {
        const char* name;
        u16 flags;
        std::array<u16, 3> extent;
        u32 bound;
        bool turned;
        v3 offset;
        u32 want;
    };
    // The expected values fit a comparison in steps of 16 units with the shift rounding down. For
    // extent 100 the limit is 6: offset 100 gives 6 and is inside, 116 gives 7 and is outside, -96
    // gives -6 and is inside, -100 gives -7 and is outside. For the cylinder of radius 160 the
    // squared limit is 100: offsets of 120 on x and y give 49 + 49 = 98, offsets of 130 give 64 +
    // 64 = 128.
    const case_ cases[] = {
        {"box face", box, {100, 50, 200}, 1000, false, {100, 0, 0}, 1},
        {"box beyond the face", box, {100, 50, 200}, 1000, false, {116, 0, 0}, 0},
        {"box corner", box, {100, 50, 200}, 1000, false, {-96, 63, 207}, 1},
        {"the shift rounds a negative offset away", box, {100, 50, 200}, 1000, false, {-100, 0, 0}, 0},
        {"box below", box, {100, 50, 200}, 1000, false, {0, 64, 0}, 0},
        {"box inside its extents, outside the bounding sphere", box, {100, 50, 200}, 160, false, {0, 0, 180}, 0},
        {"turned box: world z is local x", box, {320, 50, 32}, 1000, true, {0, 0, 300}, 1},
        {"turned box: world x is local z", box, {320, 50, 32}, 1000, true, {300, 0, 0}, 0},
        {"sphere surface", sphere, {0, 0, 0}, 160, false, {160, 0, 0}, 1},
        {"sphere just outside", sphere, {0, 0, 0}, 160, false, {0, -176, 0}, 0},
        {"flags 0: a cylinder about local z, rim", 0, {160, 0, 80}, 1000, false, {160, 0, 80}, 1},
        {"cylinder beyond its radius", 0, {160, 0, 80}, 1000, false, {130, 130, 0}, 0},
        {"cylinder inside its radius", 0, {160, 0, 80}, 1000, false, {120, 120, 0}, 1},
        {"cylinder beyond its height", 0, {160, 0, 80}, 1000, false, {0, 0, 96}, 0},
        {"cylinder flag alone is the same shape", cylinder, {160, 0, 80}, 1000, false, {0, 150, 0}, 1},
    };
    const v3 centre = {5000, -300, 7000};
    for (const auto& c : cases) {
        const zone z = c.turned ? w.make(0, 0, c.flags, centre, c.extent, c.bound, quarter_turn)
                                : w.make(0, 0, c.flags, centre, c.extent, c.bound);
        const v3 p = {centre[0] + c.offset[0], centre[1] + c.offset[1], centre[2] + c.offset[2]};
        EXPECT_EQ(call<zone_contains_point>(w.ctx, w.at(p), z), c.want) << c.name;
    }
}

TEST(zones_find_at_point, smallest_first_from_at_most_eight_candidates) {
    zones w;
    const v3 p = {100, 0, 100};
    // Spheres around the point, sizes 16 * (i + 1); zone 11 is the largest.
    for (u32 i = 0; i < 12; ++i) w.make(0, i, sphere | 0x20, {100, 0, 100}, {(u16)(16 * (i + 1)), 0, 0});
    auto zone_at = [&](u32 i) { return w.zone_item(0, i); };
    struct case_ {
        const char* name;
        std::vector<u16> list;
        u32 capacity;
        std::vector<u32> want;
    };
    // Capacity cuts the result after sorting: the first three met in the first list are 1, 3 and
    // 0, yet 0, 1 and 2 come back. In the last case the walk meets 8, 9, 10, 11, 7, 6, 5 and 4,
    // then stops at eight candidates.
    const case_ cases[] = {
        {"three of five", {4, 2, 0, 3, 1}, 3, {0, 1, 2}},
        {"capacity 0", {4, 2, 0}, 0, {}},
        {"a negative capacity takes all", {4, 2}, 0xffffffff, {2, 4}},
        // The walk runs from the end: zones 0 and 1 (the smallest) are never met.
        {"more than eight", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, {2, 3, 4, 5, 6, 7, 8, 9}},
        {"the walk stops at the eighth", {0, 1, 2, 3, 4, 5, 6, 7, 11, 10, 9, 8}, 10, {4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto& c : cases) {
        w.list(p[0], p[2], c.list);
        std::vector<u32> want;
        for (u32 i : c.want) want.push_back(zone_at(i));
        EXPECT_EQ(w.find(p, 0x20, c.capacity), want) << c.name;
    }
}

TEST(zones_find_at_point, equal_sizes_masks_and_the_unlisted_flag) {
    zones w;
    const v3 p = {-3000, 40, 2000};
    w.make(0, 0, box | 0x40, {-3000, 40, 2000}, {160, 160, 160});
    w.make(0, 1, box | 0x40, {-2990, 40, 2000}, {160, 160, 160});       // the same size
    w.make(0, 2, sphere | 0x40 | unlisted, {-3000, 40, 2000}, {32, 0, 0});  // smallest, unlisted
    w.make(0, 3, box | 0x8000, {-3000, 40, 2000}, {16, 16, 16});          // another category
    w.make(0, 4, box | 0x40, {-6000, 40, 2000}, {160, 160, 160});         // elsewhere
    w.list(p[0], p[2], {1, 0, 2, 3, 4});
    // Equal keys: the zone earlier in the cell's list comes first.
    EXPECT_EQ(w.find(p, 0x40, 8), (std::vector<u32>{w.zone_item(0, 1), w.zone_item(0, 0)}));
    // With the last argument set, the unlisted zone joins in and comes first, its extent of 32
    // being smaller than 160.
    EXPECT_EQ(w.find(p, 0x40, 8, 1), (std::vector<u32>{w.zone_item(0, 2), w.zone_item(0, 1), w.zone_item(0, 0)}));
    // One shared bit is enough to match the mask, so zones 0, 1 and 3 all qualify; capacity 1
    // leaves the smallest, zone 3.
    EXPECT_EQ(w.find(p, 0x8040, 1), (std::vector<u32>{w.zone_item(0, 3)}));
    EXPECT_EQ(w.find(p, 0x1000, 8), (std::vector<u32>{}));
}

TEST(zones_find_at_point, a_point_off_the_grid_or_a_bad_cell_list_finds_nothing) {
    zones w(3);
    w.make(0, 0, sphere | 0x20, {0, 0, 0}, {1000, 0, 0}, 2000);
    // The list is walked from its end, so the bad index is met before zone 0 and ends the search,
    // although zone 0 contains the point. The same search succeeds below once the list holds zone
    // 0 alone.
    w.list(0, 0, {0, 7});  // entry 7 names no zone of the area's three
    EXPECT_EQ(w.find({0, 0, 0}, 0x20, 8), (std::vector<u32>{}));
    EXPECT_EQ(call<zone_find_at_point>(w.ctx, w.at({0, 0, 0}), 0u), 0u);
    // The grid has 64 cells of 1024 units to a side, starting at -32768, so 40000 and -40000 fall
    // outside it.
    EXPECT_EQ(w.find({40000, 0, 0}, 0x20, 8), (std::vector<u32>{}));
    EXPECT_EQ(call<zone_find_at_point>(w.ctx, w.at({0, 0, -40000}), 0u), 0u);
    w.list(0, 0, {0});
    EXPECT_EQ(w.find({0, 0, 0}, 0x20, 8), (std::vector<u32>{w.zone_item(0, 0)}));
}

TEST(zone_find_at_point, the_first_zone_of_the_kind_met_decides) {
    zones w;
    const v3 p = {500, 0, 500};
    w.make(0, 0, box, {500, 0, 500}, {100, 100, 100}).set_code(7);  // contains the point
    w.make(0, 1, box, {900, 0, 500}, {100, 100, 100}).set_code(7);  // does not
    w.make(0, 2, box, {500, 0, 500}, {100, 100, 100}).set_code(3);
    // From the end, zone 2 is passed over for its code, and zone 1 has code 7 but misses the
    // point, which ends the search with 0 before zone 0 is tried. With the list {1, 0} zone 0 is
    // met first and is returned.
    w.list(p[0], p[2], {0, 1, 2});
    EXPECT_EQ(call<zone_find_at_point>(w.ctx, w.at(p), 0x10007u), 0u);  // zone 1 is met first
    EXPECT_EQ(call<zone_find_at_point>(w.ctx, w.at(p), 3u), w.zone_item(0, 2));
    EXPECT_EQ(call<zone_find_at_point>(w.ctx, w.at(p), 9u), 0u);
    w.list(p[0], p[2], {1, 0});
    EXPECT_EQ(call<zone_find_at_point>(w.ctx, w.at(p), 7u), w.zone_item(0, 0));
}

TEST(zone_find_by_id, search_modes_and_the_group_count) {
    zones w(2, 1);  // the current area is 1
    w.make(0, 1, box, {}, {}).set_id(5);
    w.make(1, 0, box, {}, {}).set_id(1 << 11 | 5);
    w.make(2, 1, box, {}, {}).set_id(2 << 11 | 5);
    w.make(2, 0, box, {}, {}).set_id(2 << 11 | 7);
    const u32 a0 = w.zone_item(0, 1), a1 = w.zone_item(1, 0), a2 = w.zone_item(2, 1), seven = w.zone_item(2, 0);
    struct case_ {
        u32 id, mode, area, want;
    };
    // Only the low 11 bits of the id count: 0xfffff805 is looked up as 5. Mode 1 searches the
    // current area, mode 2 the area passed in, and mode 5 leaves that area out, so 7 is not found
    // when area 2 is excluded. Modes 0, 6 and 0xffffffff find nothing.
    const case_ cases[] = {
        {5, 0, 0, 0},   {5, 1, 0, a1}, {5, 2, 2, a2},          {7, 2, 0, 0},          {5 | 3 << 11, 3, 0, a0},
        {5, 4, 0, a0},  {5, 5, 0, a1}, {7, 5, 2, 0},           {7, 4, 0, seven},      {5, 6, 0, 0},
        {5, 0xffffffff, 0, 0},         {0xfffff805, 1, 0, a1}, {9, 3, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call<zone_find_by_id>(w.ctx, c.id, c.mode, c.area), c.want) << c.id << " mode " << c.mode;
    // A group count that is not positive: only the single-group modes search.
    map_header(w.ctx, level_data(w.ctx, level_data_pointer(w.ctx)).header()).set_area(0);
    EXPECT_EQ(call<zone_find_by_id>(w.ctx, 5u, 3u, 0u), 0u);
    EXPECT_EQ(call<zone_find_by_id>(w.ctx, 5u, 5u, 1u), 0u);
    // Mode 1 still finds the zone of area 1, so the current area is not taken from the header
    // field changed above.
    EXPECT_EQ(call<zone_find_by_id>(w.ctx, 5u, 1u, 0u), a1);
}

TEST(zone_bounds_compute, the_world_box_of_the_turned_box) {
    zones w;
    // Three bits, 2, 4 and 8, pick the side of the centre on each axis: 0 is the upper corner and
    // 14, with all three set, the lower.
    const std::array<u16, 8> every = {0, 2, 4, 6, 8, 10, 12, 14};
    // Tables where one entry alone names the upper corner: every entry counts.
    const std::array<u16, 8> upper_first = {0, 14, 14, 14, 14, 14, 14, 14};
    const std::array<u16, 8> upper_last = {14, 14, 14, 14, 14, 14, 14, 0};
    const std::array<s16, 9> quarter_turn = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};
    struct case_ {
        const char* name;
        v3 centre;
        bool turned;
        v3 lo, hi;
        std::array<u16, 8> signs;
    };
    // With half sizes 10, 20 and 30 the upright box spans 90 to 110 on x; turned, x takes the 30
    // and spans 70 to 130, while z takes the 10. In the third case the corners lie at -40020 and
    // -39980 on y, but the upper bound comes out no lower than -32768.
    const case_ cases[] = {
        {"upright", {100, 200, 300}, false, {90, 180, 270}, {110, 220, 330}, every},
        {"a quarter turn swaps x and z", {100, 200, 300}, true, {70, 180, 290}, {130, 220, 310}, every},
        {"every corner below -32767", {0, -40000, 0}, false, {-10, -40020, -30}, {10, -32768, 30}, every},
        {"the upper corner from entry 0", {100, 200, 300}, false, {90, 180, 270}, {110, 220, 330}, upper_first},
        {"the upper corner from entry 7", {100, 200, 300}, false, {90, 180, 270}, {110, 220, 330}, upper_last},
    };
    for (const auto& c : cases) {
        // The sign table is guest state shared by the cases, so each one writes all eight entries
        // before the call.
        for (u32 i = 0; i < 8; ++i) zone_corner_signs.set(w.ctx, i, c.signs[i]);
        // The upright cases carry the sphere flag and the turned one no flag, yet all are measured
        // as boxes from their three extents.
        const zone z = c.turned ? w.make(0, 0, 0, c.centre, {10, 20, 30}, 100, quarter_turn)
                                : w.make(0, 0, sphere, c.centre, {10, 20, 30});
        const u32 lo = w.alloc(12), hi = w.alloc(12);
        call<zone_bounds_compute>(w.ctx, z, lo, hi);
        v3 got_lo, got_hi;
        for (u32 k = 0; k < 3; ++k) got_lo[k] = (s32)guest_read32(w.ctx, lo + 4 * k), got_hi[k] = (s32)guest_read32(w.ctx, hi + 4 * k);
        EXPECT_EQ(got_lo, c.lo) << c.name;
        EXPECT_EQ(got_hi, c.hi) << c.name;
    }
}

TEST(zone_portal_find, follows_an_armed_link_into_the_target_area) {
    zones w(3);
    // Here the current area comes from the game progress, while the loaded map is that of area 0.
    game_progress(w.ctx).set_area(2);
    // Centre and extents stay zero throughout, since the links are followed by flags, code and id
    // alone.
    const zone arrival = w.make(0, 2, box, {}, {});
    arrival.set_id(9);  // area 0, item 9
    const zone other = w.make(1, 0, box, {}, {});
    other.set_id(1 << 11 | 4);
    // In area 1: an unarmed link to item 9 first, then an armed one.
    zone unarmed = w.make(1, 1, link_zone, {}, {});
    unarmed.set_code(9), unarmed.set_warp_flags(0x1);
    // A link counts only with both warp bits, 0x1 and 0x4, set: 0x1 alone fails above and 0x4
    // alone fails further down. Its code is the item number looked up in the target area, and the
    // zone returned is that item, not the link.
    zone armed = w.make(1, 2, link_zone, {}, {});
    armed.set_code(9), armed.set_warp_flags(0x5);
    EXPECT_EQ(call<zone_portal_find>(w.ctx, 0u), arrival.at);
    // The current area's own links come first: area 2's leads into area 1.
    w.make(2, 0, link_zone, {}, {}).set_code(4);
    // A second zone object over the same address edits the same guest record, as the one make()
    // returned was used up by set_code.
    zone(w.ctx, w.zone_item(2, 0)).set_warp_flags(0x5);
    EXPECT_EQ(call<zone_portal_find>(w.ctx, 1u), other.at);
    armed.set_warp_flags(0x4);
    // With area 1's link disarmed, area 2's link is still armed, but its code 4 names no item in
    // area 0, so the result is 0.
    EXPECT_EQ(call<zone_portal_find>(w.ctx, 0u), 0u);
    map_header(w.ctx, level_data(w.ctx, level_data_pointer(w.ctx)).header()).set_area(1);  // no groups
    EXPECT_EQ(call<zone_portal_find>(w.ctx, 1u), 0u);
}
