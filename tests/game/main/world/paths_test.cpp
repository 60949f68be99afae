/*
 * Checks the lookup of an area's path, of its nearest node and of the nearest point on a link by
 * writing small records into guest memory and calling the game functions on them. The paths
 * fixture commits the map and level tables first; a test then fills records through path and nodes
 * before it makes a call. track holds the words that path_track_point writes, and since mode 1
 * also reads the node and next words, one call's result can steer the next.
 */
#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "game/records/path_record.h"
#include "tests/game/main/world/world_fixture.h"

namespace {
struct paths : world_fixture {
    paths() {
        commit_map(1);
        commit_level_tables(2, 1, 1, 4, 4);
    }
    // Calling this again with the same i overwrites that record, which is how a test disables or
    // replaces a path half way through.
    path_record path(u32 i, s16 x, s16 y, s16 z, u32 radius_sq, u32 flags = 0) {
        path_record p(ctx, path_item(1, i));
        p.set_centre(0, x), p.set_centre(1, y), p.set_centre(2, z);
        p.set_radius_sq(radius_sq);
        p.set_flags(flags);
        return p;
    }
    // Nodes at the given positions, each linked to the nodes listed.
    void nodes(path_record p, std::vector<std::array<s16, 3>> at, std::vector<std::vector<u16>> links = {},
               std::vector<std::vector<u16>> values = {}) {
        p.set_node_count((u16)at.size());
        p.set_nodes(alloc(28 * (u32)at.size()));
        for (u32 i = 0; i < at.size(); ++i) {
            path_node n = table_entry<path_node>(ctx, p.nodes(), i);
            for (u32 k = 0; k < 3; ++k) n.set_position(k, at[i][k]);
            if (i < links.size()) {
                n.set_link_count((u16)links[i].size());
                n.set_links(alloc(2 * (u32)links[i].size() + 2));
                for (u32 k = 0; k < links[i].size(); ++k) guest_write16(ctx, n.links() + 2 * k, links[i][k]);
            }
            // values runs parallel to links: with {{1, 2}} and {{7, 9}} the link from node 0 to
            // node 1 carries 7 and the one to node 2 carries 9.
            if (i < values.size()) {
                n.set_link_values(alloc(2 * (u32)values[i].size() + 2));
                for (u32 k = 0; k < values[i].size(); ++k) guest_write16(ctx, n.link_values() + 2 * k, values[i][k]);
            }
        }
    }
    u32 node(path_record p, u32 i) { return p.nodes() + 28 * i; }
    // Bit 0 of mask admits camera paths and bit 1 the others; 3 admits both.
    u32 find(s16 x, s16 y, s16 z, u32 mask = 3) { return call<area_path_find>(ctx, short_vec(x, y, z), mask); }
};

// The outputs of path_track_point.
struct track {
    paths& w;
    u32 words;
    track(paths& p) : w(p), words(p.alloc(32)) {
        // A recognisable fill, so that a word the call leaves alone can be told from one it sets
        // to 0 or -1.
        for (u32 i = 0; i < 32; i += 4) guest_write32(w.ctx, words + i, 0x77777777);
    }
    u32 path_word() const { return words; }
    u32 node_word() const { return words + 4; }
    u32 next_word() const { return words + 8; }
    u32 point() const { return words + 12; }
    u32 position() const { return words + 20; }
    u32 value() const { return words + 24; }
    u32 run(s16 x, s16 y, s16 z, u32 mode, u32 kinds = 3) {
        const u32 pt = w.short_vec(x, y, z);
        return call<path_track_point>(w.ctx, pt, path_word(), node_word(), next_word(), point(), position(), value(), mode,
                                      kinds);
    }
    std::array<s16, 3> nearest() const {
        return {(s16)guest_read16(w.ctx, point()), (s16)guest_read16(w.ctx, point() + 2), (s16)guest_read16(w.ctx, point() + 4)};
    }
};
using v3 = std::array<s16, 3>;
}  // namespace

TEST(paths, the_path_holding_the_point_or_the_least_excess) {
    paths w;
    path_record a = w.path(0, 0, 0, 0, 1000 * 1000), b = w.path(1, 500, 0, 0, 1000 * 1000);
    // With radius 9000 this path also covers x 1400, so index order decides for b there. At (1100,
    // 5000) the squared distance less the squared radius is about 23.2e6 here, 24.4e6 for b and
    // 25.2e6 for a, so this path wins although its centre is the farthest.
    path_record far_big = w.path(2, 10000, 0, 0, 9000u * 9000u), camera = w.path(3, 3000, 0, 0, 100 * 100, path_bits::camera_kind);
    EXPECT_EQ(w.find(400, 0, 0), a.at);   // inside both: the first
    EXPECT_EQ(w.find(1400, 0, 0), b.at);  // inside b only
    // Outside all: 2200 from b (excess 3.84e6), 7800 from the big one (excess -> 2.16e7 - ...).
    EXPECT_EQ(w.find(1100, 5000, 0), far_big.at);
    EXPECT_EQ(w.find(3000, 0, 0, 1), camera.at);
    EXPECT_EQ(w.find(3000, 0, 0, 2), far_big.at);
    // With the big path off nothing holds x 3000 under mask 2, and b has the smaller excess:
    // 6.25e6 - 1e6 = 5.25e6 against 8e6 for a.
    w.path(2, 10000, 0, 0, 9000u * 9000u, path_bits::disabled);
    EXPECT_EQ(w.find(3000, 0, 0, 2), b.at);
    // No paths chunk, or a map area the level has no group for.
    map_data(w.ctx, level_data_pointer(w.ctx)).set_paths(0);
    EXPECT_EQ(w.find(0, 0, 0), 0u);
}

TEST(paths, nearest_node_with_and_without_height_preference) {
    paths w;
    path_record p = w.path(0, 0, 0, 0, 1u << 30);
    // Node 0 is 601 away in height, just past the 600 window, so it wins without the preference
    // and loses to node 1 with it. Node 2 would be nearest both times and is barred by its flag.
    w.nodes(p, {{0, -601, 0}, {100, 0, 1000}, {50, 0, 0}, {0, 600, 2000}});
    table_entry<path_node>(w.ctx, p.nodes(), 2).set_flags(path_bits::node_not_selectable);
    const u32 pt = w.short_vec(0, 0, 0);
    EXPECT_EQ(call<path_nearest_node>(w.ctx, pt, p.at, 0u), 0u);
    EXPECT_EQ(call<path_nearest_node>(w.ctx, pt, p.at, 1u), 1u);
    const u32 low = w.short_vec(0, -1300, 0);  // nothing within 600 in height
    EXPECT_EQ(call<path_nearest_node>(w.ctx, low, p.at, 1u), 0u);
    for (u32 i = 0; i < 4; ++i) table_entry<path_node>(w.ctx, p.nodes(), i).set_flags(path_bits::node_not_selectable);
    EXPECT_EQ(call<path_nearest_node>(w.ctx, pt, p.at, 1u), 0xffffu);
}

TEST(paths, tracking_a_point_along_the_links_of_the_nearest_node) {
    paths w;
    path_record p = w.path(0, 0, 0, 0, 1u << 30);
    w.nodes(p, {{0, 0, 0}, {1000, 0, 0}, {0, 0, 1000}}, {{1, 2}}, {{7, 9}});
    track t(w);
    // Taken from the game's own square root, so the expected fractions share its rounding. With a
    // length of 1000 the position is 1228800 / 1000 = 1228, where 4096 is the whole link.
    const u32 length = call<fixed_sqrt>(w.ctx, 1000000u);
    // Projected on the link to node 1 the point is 100 away, on the link to node 2 it is 300 away,
    // so the first link is taken.
    ASSERT_EQ(t.run(300, 0, 100, 0), 1u);
    EXPECT_EQ(guest_read32(w.ctx, t.path_word()), p.at);
    EXPECT_EQ(guest_read32(w.ctx, t.node_word()), w.node(p, 0));
    EXPECT_EQ(guest_read32(w.ctx, t.next_word()), w.node(p, 1));
    EXPECT_EQ(t.nearest(), (v3{300, 0, 0}));
    EXPECT_EQ(guest_read32(w.ctx, t.position()), (300u << 12) / length);
    EXPECT_EQ(guest_read16(w.ctx, t.value()), 7);
    // Mode 1 without a current node searches it and tests all its links, last to first.
    guest_write32(w.ctx, t.node_word(), 0);
    ASSERT_EQ(t.run(300, 0, 100, 1), 1u);
    EXPECT_EQ(guest_read32(w.ctx, t.node_word()), w.node(p, 0));
    EXPECT_EQ(guest_read32(w.ctx, t.next_word()), w.node(p, 1));
    EXPECT_EQ(t.nearest(), (v3{300, 0, 0}));
    EXPECT_EQ(guest_read16(w.ctx, t.value()), 7);
    // A projection exactly at the far node: position 4096.
    guest_write32(w.ctx, t.node_word(), w.node(p, 0));
    guest_write32(w.ctx, t.next_word(), w.node(p, 1));
    ASSERT_EQ(t.run(1000, 0, 50, 1), 1u);
    EXPECT_EQ(t.nearest(), (v3{1000, 0, 0}));
    EXPECT_EQ(guest_read32(w.ctx, t.position()), 4096u);
    // Mode 1 with a current node: only the segment toward the given far node.
    guest_write32(w.ctx, t.node_word(), w.node(p, 0));
    // The link to node 1 lies closer, but the given pair rules it out, so the projection is (0, 0,
    // 100) and the value is 9.
    guest_write32(w.ctx, t.next_word(), w.node(p, 2));
    ASSERT_EQ(t.run(300, 0, 100, 1), 1u);
    EXPECT_EQ(t.nearest(), (v3{0, 0, 100}));
    EXPECT_EQ(guest_read32(w.ctx, t.next_word()), w.node(p, 2));
    EXPECT_EQ(guest_read32(w.ctx, t.position()), (100u << 12) / length);
    EXPECT_EQ(guest_read16(w.ctx, t.value()), 9);
}

TEST(paths, tracking_without_a_path_or_a_node_writes_nothing) {
    paths w;
    track t(w);
    for (u32 i = 0; i < 4; ++i) w.path(i, 0, 0, 0, 0, path_bits::disabled);
    EXPECT_EQ(t.run(0, 0, 0, 0), 0u);  // no path of the area
    EXPECT_EQ(guest_read32(w.ctx, t.path_word()), 0x77777777u);
    path_record p = w.path(0, 0, 0, 0, 100);
    // The path is found now, but its nodes are barred, so the call must stop before it writes the
    // link's outputs.
    w.nodes(p, {{0, 0, 0}, {10, 0, 0}}, {{1}});
    for (u32 i = 0; i < 2; ++i) table_entry<path_node>(w.ctx, p.nodes(), i).set_flags(path_bits::node_not_selectable);
    EXPECT_EQ(t.run(0, 0, 0, 0), 0u);
    EXPECT_EQ(guest_read32(w.ctx, t.next_word()), 0x77777777u);
    EXPECT_EQ(guest_read32(w.ctx, t.point()), 0x77777777u);
}

TEST(paths, a_zero_length_link_gives_position_minus_one) {
    paths w;
    path_record p = w.path(0, 0, 0, 0, 1u << 30);
    // Both ends share one place, so a division by the link length has no answer and the position
    // is -1. No value list is given, and the value halfword comes back as 0xffff.
    w.nodes(p, {{5, 0, 5}, {5, 0, 5}}, {{1}});
    track t(w);
    ASSERT_EQ(t.run(100, 0, 100, 0), 1u);
    EXPECT_EQ(guest_read32(w.ctx, t.position()), 0xffffffffu);
    EXPECT_EQ(t.nearest(), (v3{5, 0, 5}));
    EXPECT_EQ(guest_read16(w.ctx, t.value()), 0xffff);
}

TEST(paths, link_entries_of_the_current_area) {
    paths w;
    const u32 entries = link_group(w.ctx, guest_read32(w.ctx, w.level.link_groups() + 8) + 20).entries();
    // Entries are 8 bytes apart, so index 3 is at 24; bit 15 of the index is dropped.
    EXPECT_EQ(call<area_link_entry>(w.ctx, 3u), entries + 24);
    EXPECT_EQ(call<area_link_entry>(w.ctx, 0x8003u), entries + 24);
}
