/*
 * Checks the lookups that turn map positions into grid cells: the collision or zone cell under a
 * point, the cells near a point, and the cells a segment crosses. Results are compared as entry
 * addresses or cell numbers. Coordinates run from -32768 to 32767, so on the 64-wide collision
 * grid a column is (x + 32768) / 1024, and a cell number is row * 64 + column.
 */
#include <gtest/gtest.h>

#include "tests/game/main/world/world_fixture.h"

namespace {
// Every collision cell present (with no polygons), so cell n is entry n.
struct full_grid : world_fixture {
    full_grid() {
        for (u32 c = 0; c < 64 * 64; ++c) forced_cells[c] = {};
        commit_map();
    }
    u32 cells() { return collision_grid(ctx, map_data_record(ctx).collision_grid()).cells(); }
};
}  // namespace

TEST(map_lookups, collision_cell_under_a_point_with_the_map_border_and_outside) {
    full_grid w;
    struct case_ { s32 x, z; s32 cell; };
    // For {1023, -1025} the column is 33791 / 1024 = 32 and the row is 31743 / 1024 = 30. A cell
    // of -1 stands for a point off the map, where the lookup gives 0.
    const case_ cases[] = {{-32768, -32768, 0}, {32767, 32767, 4095}, {-1, 0, 32 * 64 + 31}, {0, 0, 32 * 64 + 32},
                           {1023, -1025, 30 * 64 + 32}, {40000, 0, -1}, {0, -32769, -1}};
    for (auto c : cases) {
        const u32 want = c.cell < 0 ? 0 : w.cells() + 12 * (u32)c.cell;
        EXPECT_EQ(call<map_cell_lookup>(w.ctx, (u32)c.x, (u32)c.z), want) << c.x << "," << c.z;
    }
}

TEST(map_lookups, an_empty_collision_cell_gives_zero_not_cell_zero) {
    world_fixture w;
    w.floor(0, 0, 100, 100, 0);
    w.commit_map();
    EXPECT_NE(call<map_cell_lookup>(w.ctx, 50u, 50u), 0u);
    EXPECT_EQ(call<map_cell_lookup>(w.ctx, (u32)-5000, 50u), 0u);
}

TEST(map_lookups, zone_cell_by_the_grid_shift_and_width) {
    world_fixture w;
    // Shift 13 makes cells 8192 wide, so 8 of them span the map and the point 0, 0 lies in column
    // 4, row 4.
    map_data md = w.commit_map(0, 8, 13);
    const u32 cells = zone_grid(w.ctx, md.zone_grid()).cells();
    EXPECT_EQ(call<zone_cell_lookup>(w.ctx, 0u, 0u), cells + 12 * (4 * 8 + 4));
    EXPECT_EQ(call<zone_cell_lookup>(w.ctx, (u32)-32768, 32767u), cells + 12 * (7 * 8 + 0));
    EXPECT_EQ(call<zone_cell_lookup>(w.ctx, 40000u, 0u), 0u);
    // A grid narrower than the map square: points past its last cell get the border cell.
    zone_grid(w.ctx, md.zone_grid()).set_width(4);
    // Column 4 and row 4 are both held to 3, the last index for a width of 4.
    EXPECT_EQ(call<zone_cell_lookup>(w.ctx, 0u, 0u), cells + 12 * (3 * 4 + 3));
    EXPECT_EQ(call<zone_cell_lookup>(w.ctx, (u32)-32768, 0u), cells + 12 * (3 * 4 + 0));
}

TEST(map_lookups, cells_near_a_point_in_column_then_row_order) {
    world_fixture w;
    struct case_ { s32 x, z, r; std::vector<s16> want; };
    // The list holds offsets from the point's own cell, row * 64 + column. At 1034, 1034 a radius
    // of 20 reaches back to 1014, across the border at 1024 both ways: -65 and -1 are the column
    // before, -64 and 0 the point's own.
    const case_ cases[] = {
        {500, 500, 5, {0}},
        {1034, 500, 20, {-1, 0}},
        {1034, 1034, 20, {-65, -1, -64, 0}},
        {1020, 500, 20, {0, 1}},
    };
    for (const auto& c : cases) {
        const u32 n = call<grid_cells_near>(w.ctx, (u32)c.x, (u32)c.z, (u32)c.r, 10u, 64u);
        std::vector<s16> got;
        for (u32 i = 0; i < n; ++i) got.push_back(near_cell_list(w.ctx, i));
        EXPECT_EQ(got, c.want) << c.x << "," << c.z << " r " << c.r;
    }
}

TEST(map_lookups, cells_near_stops_at_the_end_of_its_list) {
    world_fixture w;
    // A guard word that must survive when the radius covers far more than 256 cells.
    guest_write32(w.ctx, level_data_record.address, 0x12345678);
    const u32 n = call<grid_cells_near>(w.ctx, 0u, 0u, 100000u, 10u, 64u);
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(guest_read32(w.ctx, level_data_record.address), 0x12345678u);
}

TEST(segment_cells, walk_order_and_direction) {
    full_grid w;
    guest_frame f(w.ctx, 32);
    // The flag is an output: 1 says that the list runs from the segment's end to its start.
    const u32 flag = f.base() + 16;
    auto walk = [&](s16 x0, s16 z0, s16 x1, s16 z1) {
        const u32 n = call<segment_cells_collect>(w.ctx, w.short_vec(x0, 0, z0), w.short_vec(x1, 0, z1), query_cell_list.address, flag);
        std::vector<s16> got;
        for (u32 i = 0; i < n; ++i) got.push_back(query_cell_list(w.ctx, i));
        return got;
    };
    const s16 row32 = 32 * 64;
    EXPECT_EQ(walk(100, 100, 2200, 100), (std::vector<s16>{row32 + 32, row32 + 33, row32 + 34}));
    EXPECT_EQ(guest_read32(w.ctx, flag), 0u);
    // Decreasing z: listed from the end toward the start, and flagged.
    EXPECT_EQ(walk(100, 2500, 100, 100), (std::vector<s16>{row32 + 32, row32 + 64 + 32, row32 + 128 + 32}));
    EXPECT_EQ(guest_read32(w.ctx, flag), 1u);
    EXPECT_EQ(walk(100, 100, 100, 100), (std::vector<s16>{row32 + 32}));
    // A diagonal step crosses into the next row inside the first column.
    EXPECT_EQ(walk(100, 900, 1200, 1200), (std::vector<s16>{row32 + 32, row32 + 64 + 32, row32 + 64 + 33}));
    // Across the whole map the list ends at 64 cells.
    EXPECT_EQ(walk(-32000, -32000, 32000, 31000).size(), 64u);
}

TEST(segment_cells, empty_cells_are_left_out) {
    world_fixture w;
    w.floor(2100, 0, 2200, 100, 0);
    w.commit_map();
    guest_frame f(w.ctx, 32);
    const u32 n = call<segment_cells_collect>(w.ctx, w.short_vec(100, 0, 50), w.short_vec(2200, 0, 50), query_cell_list.address, f.base() + 16);
    ASSERT_EQ(n, 1u);
    // A list value is an entry number, which need not equal the cell number when the grid has
    // empty cells, so addresses are compared instead.
    EXPECT_EQ(w.grid_cell_at(2150, 50), collision_grid(w.ctx, map_data_record(w.ctx).collision_grid()).cells() + 12 * (u32)query_cell_list(w.ctx, 0));
}
