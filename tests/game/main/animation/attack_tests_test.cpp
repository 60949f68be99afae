/*
 * Runs the attack hit test, the single-call object hit, the hit list insert and the zone test on
 * guest memory laid out by hand, then checks both the returned value and the records left behind.
 * The fixture owns the machine and puts records at fixed guest addresses; the record objects are
 * views of those addresses, so what a test sets through them is what the called routine reads. The
 * world query and the normalisation are stubbed, which lets a case decide whether a wall is in the
 * way. The zone fixture extends the same base with a grid, zones and recording shape tests. Steps
 * sharing one fixture build on what earlier steps wrote, so their order matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/attack_record.h"
#include "game/records/character_record.h"
#include "game/records/draw_list.h"
#include "game/records/level_group.h"
#include "game/records/map_header.h"
#include "game/records/model_data.h"
#include "game/records/zone.h"
#include "game/records/zone_grid.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/main/vector_stand_ins.h"

namespace {

// An attacker at the origin facing +z (identity matrix) and one target.
struct attack_fixture {
    // Must stay ahead of t, a and list: members are built in declaration order and those views
    // bind to m.ctx.
    game_machine m;
    static constexpr u32 target_at = 0x80180000, attack_at = 0x80180400, list_at = 0x80180500,
                         entries_at = 0x80180600, matrix_at = 0x80180800, origin_at = 0x80180900,
                         char_at = 0x80181000;
    game_object t{m.ctx, target_at};
    attack_record a{m.ctx, attack_at};
    hit_list list{m.ctx, list_at};
    // Held by reference so that a test can change query.result after construction; a nonzero
    // result means the line is blocked.
    guest_stub& query;
    attack_fixture() : query(stub_at<world_query>(0)) {
        const gte_matrix mx(m.ctx, matrix_at);
        // Only the diagonal is written, with 4096 as 1.0, so this is an identity matrix only while
        // the rest of the guest memory starts as zero.
        for (u32 i = 0; i < 3; ++i) mx.set_rc(i, i, 4096);
        list.set_capacity(4);
        list.set_entries(entries_at);
        // The range is in squared units: 1000000 is 1000 units, and the table below expects a
        // target at exactly that distance to be missed.
        a.set_range(1000000);
        stub_at<vector_normalize>(normalize_long_stand_in);
        // Fills the first quarter turn, at 4096 steps to a full turn and 4096 for 1.0; entry 512,
        // for example, is the sine of 45 degrees, 2896.
        for (u32 i = 0; i < 1024; ++i)
            sine_cosine_table.set(m.ctx, i, (u16)(s16)std::lround(std::sin(i * 2 * M_PI / 4096) * 4096));
        player_object.set(m.ctx, target_at);
    }
    // The radius is rewritten on each call, so leaving it out resets it to 0 instead of keeping
    // the previous one.
    void target_at_point(s16 x, s16 y, s16 z, u16 radius = 0) {
        t.set_aim_point(0, x);
        t.set_aim_point(1, y);
        t.set_aim_point(2, z);
        t.set_radius(radius);
    }
    // The answer is the squared distance, positive for a hit and negative for a miss, so the
    // returned register has to be read as signed.
    s32 test(u32 extra = 0) {
        return (s32)call<attack_hit_test>(m.ctx, t.at, a.at, list.at, matrix_at, origin_at, extra);
    }
};

TEST(attack_hit_test, reach_range_and_shapes) {
    struct case_ { const char* what; s16 x, y, z; u16 flags; u32 close; u32 blocked; bool hit; };
    // The first case sits exactly on the reach: radius 20 plus the extra 10 passed below is 30,
    // and that hit ignores both the cone and the wall. The close range is squared too, so (300, 0,
    // -10) at 90100 lies within 200000; there a wall refuses the hit even without 0x20, and 0x200
    // sends the target back to the cone, which it fails. The point (300, 0, 300) is exactly on the
    // 45 degree edge and counts as outside.
    const case_ cases[] = {
        {"within the reach, behind", 0, 0, -30, 0x10 | 0x20, 0, 1, true},
        {"out of range", 0, 0, 1000, 0x4, 0, 0, false},
        {"sphere", 0, 0, -300, 0x4, 0, 0, true},
        {"half-space in front", 5, 0, 300, 0x8, 0, 0, true},
        {"half-space beside", 300, 0, 0, 0x8, 0, 0, false},
        {"cone behind", 0, 0, -300, 0x10, 0, 0, false},
        {"cone inside", 100, 0, 300, 0x10, 0, 0, true},
        {"cone outside", 300, 0, 300, 0x10, 0, 0, false},
        {"close range shortcut", 300, 0, -10, 0x10, 200000, 0, true},
        {"close range, wall", 300, 0, -10, 0x10, 200000, 1, false},
        {"close range off", 300, 0, -10, 0x10 | 0x200, 200000, 0, false},
        {"line of sight blocked", 0, 0, 300, 0x4 | 0x20, 0, 1, false},
        {"no shape", 0, 0, -300, 0, 0, 1, true},
    };
    for (const case_& c : cases) {
        // A new machine for each case keeps flags, ranges and the query answer from leaking into
        // the next one.
        attack_fixture f;
        f.query.result = c.blocked;
        f.target_at_point(c.x, c.y, c.z, 20);
        f.a.set_flags(c.flags);
        f.a.set_close_range(c.close);
        f.a.set_cone_width(1024);  // 45 degrees each side
        f.a.set_cone_height(1024);
        // No case may use the origin itself: with d2 at 0 a hit and a miss would compare equal.
        const s32 d2 = c.x * c.x + c.y * c.y + c.z * c.z;
        EXPECT_EQ(f.test(10), c.hit ? d2 : -d2) << c.what;
    }
}

TEST(attack_hit_test, target_kinds_that_are_spared) {
    attack_fixture f;
    f.target_at_point(0, 0, 100);
    f.a.set_flags(attack_bits::sphere);
    f.t.set_character(attack_fixture::char_at);
    character_record(f.m.ctx, attack_fixture::char_at).set_events(character_event::crouching);
    EXPECT_EQ(f.test(), 10000);  // crouching in front of the attack
    f.target_at_point(0, 0, -100);
    EXPECT_EQ(f.test(), -10000);  // crouching behind it
    // Dropping the character takes the crouching rule out, so the misses that follow come from the
    // guard flags alone. The target stays at z -100, which a sphere attack otherwise reaches.
    f.t.set_character(0);
    f.t.set_flags_c(0x8000);
    EXPECT_EQ(f.test(), -10000);  // guarded
    f.a.set_flags(attack_bits::sphere | attack_bits::hits_guarded_open);
    EXPECT_EQ(f.test(), -10000);
    // The guard opens only when both sides agree: the attack bit alone was refused just above, and
    // adding 0x4000 on the target turns the same call into a hit.
    f.t.set_flags_c(0x8000 | 0x4000);
    EXPECT_EQ(f.test(), 10000);
}

TEST(attack_hit_object, one_call_one_list_and_held_targets_are_never_hit) {
    attack_fixture f;
    f.target_at_point(0, 0, 50);
    f.a.set_flags(attack_bits::sphere);
    // A leftover count of 3 in a list of capacity 4: an append would end at 4, so the count of 1
    // below proves that the call starts the list afresh.
    f.list.set_count(3);
    EXPECT_EQ(call<attack_hit_object>(f.m.ctx, f.a.at, f.list.at, attack_fixture::matrix_at,
                                      attack_fixture::origin_at, 0, 0),
              attack_fixture::target_at);
    EXPECT_EQ(f.list.count(), 1u);
    // This view reads guest memory on each access, so the same object also shows the entry written
    // by the second call.
    const hit_entry e(f.m.ctx, attack_fixture::entries_at);
    EXPECT_EQ(e.target(), attack_fixture::target_at);
    EXPECT_EQ(e.distance(), 2500u);
    EXPECT_EQ(e.zone_code(), 0u);
    // A target right on the origin is a hit at distance 0.
    f.target_at_point(0, 0, 0);
    EXPECT_EQ(call<attack_hit_object>(f.m.ctx, f.a.at, f.list.at, attack_fixture::matrix_at,
                                      attack_fixture::origin_at, 0, 0),
              attack_fixture::target_at);
    EXPECT_EQ(f.list.count(), 1u);
    EXPECT_EQ(e.distance(), 0u);
    // A held target leaves an empty list, not the entry of the previous call, so the count is
    // reset even when nothing is hit.
    f.t.set_life_state(life_state::held);
    EXPECT_EQ(call<attack_hit_object>(f.m.ctx, f.a.at, f.list.at, attack_fixture::matrix_at,
                                      attack_fixture::origin_at, 0, attack_fixture::target_at),
              0u);
    EXPECT_EQ(f.list.count(), 0u);
}

// A cone attack's matrix is transposed before the test: a matrix turned a
// quarter to the right still finds a target on its left-hand x axis.
TEST(attack_hit_object, a_cone_attack_uses_the_transposed_matrix) {
    attack_fixture f;
    const gte_matrix mx(f.m.ctx, attack_fixture::matrix_at);
    // Clears the fixture's diagonal first; otherwise the identity terms would remain beside the
    // new ones.
    for (u32 i = 0; i < 9; ++i) mx.set_m(i, 0);
    // The rows become (0, 0, 1), (0, 1, 0) and (-1, 0, 0). Multiplying (300, 0, 0) by the matrix
    // as stored gives z -300, behind the cone, while its transpose gives z 300, straight ahead, so
    // only the transposed matrix yields a hit.
    mx.set_rc(0, 2, 4096);
    mx.set_rc(1, 1, 4096);
    mx.set_rc(2, 0, -4096);
    f.a.set_flags(attack_bits::cone);
    f.a.set_cone_width(1024);
    f.a.set_cone_height(1024);
    f.target_at_point(300, 0, 0);
    EXPECT_EQ(call<attack_hit_object>(f.m.ctx, f.a.at, f.list.at, mx.at, attack_fixture::origin_at, 0, 0),
              attack_fixture::target_at);
    EXPECT_EQ(mx.at_rc(0, 2), 4096);  // the caller's matrix stays as it was
}

// The vectors hold distances in slot order, before and after the insert. held_targets_player is
// the index of the held entry aimed at the player, and 9 lies past every list, meaning none.
struct list_case { u32 capacity; u32 count; std::vector<u32> held; u32 held_targets_player; u16 flags;
                   u32 distance; u32 want_result; std::vector<u32> want; };

TEST(hit_list_insert, full_lists_keep_the_nearer_hits) {
    constexpr u32 player = 0x80190000, other = 0x80190100;
    // A full list gives up its farthest entry, and only to a strictly nearer hit; of two equal
    // farthest entries the first slot goes. With 0x80 an entry on the player is kept: from 100,
    // 300 (player) and 200, a hit at 150 replaces the 200.
    const list_case cases[] = {
        {4, 2, {100, 200}, 9, 0, 300, 1, {100, 200, 300}},
        {1, 1, {100}, 9, 0, 50, 1, {50}},
        {1, 1, {100}, 9, 0, 100, 0, {100}},
        {1, 1, {100}, 0, 0x80, 50, 0, {100}},
        {1, 1, {100}, 0, 0, 50, 1, {50}},
        {3, 3, {100, 300, 300}, 9, 0, 200, 1, {100, 200, 300}},
        {3, 3, {100, 300, 200}, 1, 0x80, 150, 1, {100, 300, 150}},
        {2, 2, {100, 300}, 9, 0, 300, 0, {100, 300}},
    };
    for (const list_case& c : cases) {
        attack_fixture f;
        player_object.set(f.m.ctx, player);
        f.list.set_capacity(c.capacity);
        f.list.set_count(c.count);
        f.a.set_flags(c.flags);
        for (u32 i = 0; i < c.held.size(); ++i) {
            const hit_entry h = table_entry<hit_entry>(f.m.ctx, attack_fixture::entries_at, i);
            h.set_target(i == c.held_targets_player ? player : other);
            h.set_distance(c.held[i]);
        }
        // The candidate lives outside the list's own entries, so a slot can change only if the
        // insert copies into it.
        const hit_entry e(f.m.ctx, 0x801a0000);
        e.set_target(other);
        e.set_distance(c.distance);
        e.set_zone_code(7);
        EXPECT_EQ(call<hit_list_insert>(f.m.ctx, e.at, f.a.at, f.list.at), c.want_result) << c.distance;
        std::vector<u32> got;
        for (u32 i = 0; i < c.want.size(); ++i)
            got.push_back(table_entry<hit_entry>(f.m.ctx, attack_fixture::entries_at, i).distance());
        EXPECT_EQ(got, c.want) << c.capacity << " " << c.distance;
        // The count grows only in the case with room left, from 2 to 3; a replacement or a refusal
        // leaves it alone.
        EXPECT_EQ(f.list.count(), (u32)std::max<size_t>(c.count, c.want.size()));
    }
}

// A level with one area, a 4 x 4 zone grid of cells 256 units wide (after the
// half-cell shift) and blocking zones in cell (1, 1).
struct zone_fixture : attack_fixture {
    static constexpr u32 map_at = 0x801b0000, header_at = 0x801b0100, grid_at = 0x801b0200,
                         cells_at = 0x801b0300, list_at_ = 0x801b0500, level_at = 0x801b0600,
                         table_at = 0x801b0700, groups_at = 0x801b0800, zones_at = 0x801b0900,
                         class_at = 0x801b1000, entry_at = 0x801b2000;
    // One word per shape test, in call order: the class index from bit 16, size 0 from bit 8 and
    // size 2 in the low byte.
    std::vector<u32> visited;
    guest_stub* shape_test;
    explicit zone_fixture(u32 answer) {
        map_data_pointer.set(m.ctx, map_at);
        level_data_pointer.set(m.ctx, level_at);
        map_data(m.ctx, map_at).set_zone_grid(grid_at);
        map_data(m.ctx, map_at).set_header(header_at);
        map_header(m.ctx, header_at).set_area(0);
        zone_grid g(m.ctx, grid_at);
        g.set_width(4);
        g.set_shift(8);
        g.set_cells(cells_at);
        map_data(m.ctx, level_at).set_zones(table_at);
        level_group_table(m.ctx, table_at).set_groups(groups_at);
        level_group(m.ctx, groups_at).set_items(zones_at);
        // Cells are stored row by row, so cell (1, 1) of a grid 4 wide is entry 5.
        const zone_grid_cell cell = table_entry<zone_grid_cell>(m.ctx, cells_at, 1 * 4 + 1);
        cell.set_zone_list(list_at_);
        cell.set_zone_count(3);
        const u16 flags[] = {0x8 | 0x2, 0x40, 0x8 | 0x1};  // walked from the last
        for (u16 i = 0; i < 3; ++i) {
            guest_write16(m.ctx, list_at_ + 2 * i, i);
            const zone z = table_entry<zone>(m.ctx, zones_at, i);
            z.set_flags(flags[i]);
            z.set_half_extent(0, 10);
            z.set_half_extent(1, 20);
            z.set_half_extent(2, 30);
        }
        // Each class gets its own routine address, so the recorded index tells which class the
        // zone was turned into.
        for (u32 k = 0; k < 3; ++k) {
            const draw_class dc(m.ctx, class_at + 16 * k);
            dc.set_segment_test(0x801b1800 + 16 * k);
            draw_class_table.set(m.ctx, k, dc.at);
        }
        // The stubs capture this, so the fixture must not be copied or moved once built.
        for (u32 k = 0; k < 3; ++k)
            stub_at(0x801b1800 + 16 * k, [this, answer, k](guest_context& c) {
                const model_face s(c, c.a0());
                visited.push_back(k << 16 | s.size(0) << 8 | s.size(2));
                c.v0() = answer;
            });
    }
    u32 run(s32 px, s32 pz, s32 qx, s32 qz) {
        const long_vector p(m.ctx, 0x801b3000), q(m.ctx, 0x801b3010);
        p.set_x(px);
        p.set_z(pz);
        q.set_x(qx);
        q.set_z(qz);
        // 99 is neither expected answer, so reading 0 or 1 afterwards proves that the call wrote
        // the code.
        hit_entry(m.ctx, entry_at).set_zone_code(99);
        call<attack_zones_test>(m.ctx, p.at, q.at, entry_at);
        return hit_entry(m.ctx, entry_at).zone_code();
    }
};

TEST(attack_zones_test, blocking_zones_of_the_spanned_cells) {
    {
        zone_fixture f(0x1);  // the segment meets the first zone tested
        EXPECT_EQ(f.run(-32768 + 300, -32768 + 300, -32768 + 400, -32768 + 400), 1u);
        EXPECT_EQ(f.visited, (std::vector<u32>{0 << 16 | 20 << 8 | 60}));  // box: extents doubled
    }
    {
        zone_fixture f(0x4);  // no low bits: every blocking zone is tried, then 0
        EXPECT_EQ(f.run(-32768 + 300, -32768 + 300, -32768 + 300, -32768 + 300), 0u);
        // Zone 2 comes first, as a class 0 box. Zone 1 lacks 0x8 and is passed over. Zone 0
        // carries 0x2 and goes to class 2, where size 0 is the plain extent 10 and only size 2 is
        // doubled, from 30 to 60.
        EXPECT_EQ(f.visited, (std::vector<u32>{0 << 16 | 20 << 8 | 60, 2u << 16 | 10 << 8 | 60}));
    }
    {
        zone_fixture f(0x1);  // the target's cell lies below the origin's: nothing visited
        EXPECT_EQ(f.run(-32768 + 300, -32768 + 300, -32768 + 100, -32768 + 300), 0u);
        EXPECT_TRUE(f.visited.empty());
    }
    {
        zone_fixture f(0x1);  // rows and columns beyond the grid are skipped
        // Four cells of 256 units end at 1024, so 1300 is past the grid. Both coordinates need
        // their own bounds check, because an outside pair can still index cell (1, 1): 5 * 4 - 15
        // is 5.
        EXPECT_EQ(f.run(-32768 - 5000, -32768 + 1300, -32768 + 5000, -32768 + 1300), 0u);
        EXPECT_TRUE(f.visited.empty());
        EXPECT_EQ(f.run(-32768 - 5000, -32768 + 300, -32768 + 5000, -32768 + 300), 1u);
        EXPECT_EQ(f.visited.size(), 1u);
    }
}

}  // namespace
