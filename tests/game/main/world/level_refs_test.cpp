/*
 * Checks that links between level items resolve to the right table entry, and that walks along a
 * chain of links find, collect and stop as expected. The tests write links into the fixture's
 * tables, call the guest functions and compare the returned addresses. A walk marks items with
 * 0x80 in their link's type byte, and a marked reference resolves to nothing, so the walking tests
 * also check that no mark is left.
 */
#include <gtest/gtest.h>

#include "game/records/game_object.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/entity_record.h"
#include "game/records/level_ref.h"
#include "tests/game/main/world/world_fixture.h"

namespace {
constexpr u32 t_entity = level_ref_type::entity, t_link = level_ref_type::link, t_path = level_ref_type::path,
              t_zone = level_ref_type::zone;
struct refs : world_fixture {
    refs() {
        commit_map(1);
        commit_level_tables(4, 8, 12, 4, 4);
    }
    // Uses a fresh four-byte reference that belongs to no chain, so resolving is tested without a
    // walk.
    u32 named(u32 type, u32 group, u32 index) {
        const u32 r = alloc(4);
        link(r, type, group, index);
        return call<level_ref_resolve>(ctx, r);
    }
    // Scans the 8 entities, the 4 groups of 12 zones and the 4 paths of group 0. Link items are
    // not covered, so a chain through one would need its own check.
    bool any_marked() {
        std::vector<u32> items;
        for (u32 i = 0; i < 8; ++i) items.push_back(entity(i));
        for (u32 a = 0; a < 4; ++a)
            for (u32 i = 0; i < 12; ++i) items.push_back(zone_item(a, i));
        for (u32 i = 0; i < 4; ++i) items.push_back(path_item(0, i));
        for (u32 item : items)
            if (guest_read8(ctx, item + 2) & 0x80) return true;
        return false;
    }
};
}  // namespace

TEST(level_refs, resolve_by_type_group_and_index) {
    refs w;
    EXPECT_EQ(w.named(t_zone, 3, 5), w.zone_item(3, 5));
    // The group is ignored for an entity: 3 and 5 give entity 5.
    EXPECT_EQ(w.named(t_entity, 3, 5), w.entity(5));
    EXPECT_EQ(w.named(t_path, 0, 2), w.path_item(0, 2));
    EXPECT_EQ(w.named(t_link, 1, 3), w.link_item(1, 3));
    // Nothing: other types, a visited mark, and anything past the end of a table.
    const std::array<u32, 3> none[] = {{0, 0, 0}, {5, 0, 0}, {t_zone | 0x80, 3, 5}, {t_zone, 4, 0},
                                       {t_zone, 0, 12}, {t_entity, 0, 8}, {t_path, 0, 4}, {t_link, 31, 0}};
    for (auto [type, group, index] : none)
        EXPECT_EQ(w.named(type, group, index), 0u) << type << " " << group << " " << index;
}

TEST(level_refs, find_by_definition_type_and_zone_flags) {
    refs w;
    entity_record(w.ctx, w.entity(1)).set_type(5);
    entity_record(w.ctx, w.entity(2)).set_type(136);
    zone(w.ctx, w.zone_item(0, 0)).set_flags(0x10);
    zone(w.ctx, w.zone_item(0, 1)).set_flags(0x4010);
    // entity 0 -> entity 1 -> zone 0 -> zone 1 -> entity 2
    w.link(w.entity(0), t_entity, 0, 1);
    w.link(w.entity(1), t_zone, 0, 0);
    w.link(w.zone_item(0, 0), t_zone, 0, 1);
    w.link(w.zone_item(0, 1), t_entity, 0, 2);
    // The first argument is a mask of item types, 0x2 for entities and 0x10 for zones. The second
    // is a definition type for entities, with -1 for any, and flags to match for zones. The start
    // is not a candidate, so -1 gives entity 1, not entity 0.
    EXPECT_EQ(call<level_ref_find>(w.ctx, 0x2u, 136u, w.entity(0)), w.entity(2));
    EXPECT_EQ(call<level_ref_find>(w.ctx, 0x2u, (u32)-1, w.entity(0)), w.entity(1));
    EXPECT_EQ(call<level_ref_find>(w.ctx, 0x10u, 0x4000u, w.entity(0)), w.zone_item(0, 1));
    EXPECT_EQ(call<level_ref_find>(w.ctx, 0x8u, (u32)-1, w.entity(0)), 0u);
    EXPECT_FALSE(w.any_marked());
    // Start 0: the entity record of the current object.
    const u32 object = w.alloc(196);
    game_object(w.ctx, object).set_entity(w.entity(1));
    current_object.set(w.ctx, object);
    EXPECT_EQ(call<level_ref_find>(w.ctx, 0x2u, 136u, 0u), w.entity(2));
    EXPECT_FALSE(w.any_marked());
}

TEST(level_refs, collect_all_or_the_first_run) {
    refs w;
    // entity 0 -> zone 0 -> zone 1 -> path 0 -> zone 2 -> entity 3
    w.link(w.entity(0), t_zone, 0, 0);
    w.link(w.zone_item(0, 0), t_zone, 0, 1);
    w.link(w.zone_item(0, 1), t_path, 0, 0);
    w.link(w.path_item(0, 0), t_zone, 0, 2);
    w.link(w.zone_item(0, 2), t_entity, 0, 3);
    const u32 array = w.alloc(64);
    auto got = [&](u32 n) {
        std::vector<u32> out;
        for (u32 i = 0; i < n; ++i) out.push_back(guest_read32(w.ctx, array + 4 * i));
        return out;
    };
    // Bit 0x20 ends the walk at the first item that does not match after a run of matches: zones 0
    // and 1 are taken and path 0 stops it. Without that bit, path 0 is skipped.
    ASSERT_EQ(call<level_ref_collect>(w.ctx, 0x32u, 0u, array, w.entity(0)), 2u);
    EXPECT_EQ(got(2), (std::vector<u32>{w.zone_item(0, 0), w.zone_item(0, 1)}));
    ASSERT_EQ(call<level_ref_collect>(w.ctx, 0x12u, 0u, array, w.entity(0)), 4u);
    EXPECT_EQ(got(4), (std::vector<u32>{w.zone_item(0, 0), w.zone_item(0, 1), w.zone_item(0, 2), w.entity(3)}));
    EXPECT_FALSE(w.any_marked());
    // An empty chain.
    EXPECT_EQ(call<level_ref_collect>(w.ctx, 0x1eu, 0u, array, w.entity(3)), 0u);
}

TEST(level_refs, a_chain_that_loops_ends_at_the_first_item_seen_twice) {
    refs w;
    w.link(w.zone_item(0, 0), t_zone, 0, 1);
    w.link(w.zone_item(0, 1), t_zone, 0, 2);
    w.link(w.zone_item(0, 2), t_zone, 0, 0);
    const u32 array = w.alloc(64);
    // From zone 0 the walk takes zones 1 and 2, then meets zone 0 again, so the start counts as
    // seen but is not collected.
    ASSERT_EQ(call<level_ref_collect>(w.ctx, 0x10u, 0u, array, w.zone_item(0, 0)), 2u);
    EXPECT_EQ(call<level_ref_find>(w.ctx, 0x10u, 0x8000u, w.zone_item(0, 0)), 0u);
    EXPECT_FALSE(w.any_marked());
}

TEST(level_refs, the_default_array_holds_ten) {
    refs w;
    for (u32 i = 0; i < 11; ++i) w.link(w.zone_item(0, i), t_zone, 0, i + 1);
    const u32 after = level_ref_default_array.address_of(10);
    guest_write32(w.ctx, after, 0x5a5a5a5a);
    // Array 0 selects the default array. Zones 1 to 10 fill entries 0 to 9, zone 11 is dropped,
    // and the guard word at entry 10 must survive.
    ASSERT_EQ(call<level_ref_collect>(w.ctx, 0x10u, 0u, 0u, w.zone_item(0, 0)), 10u);
    EXPECT_EQ(level_ref_default_array(w.ctx, 9), w.zone_item(0, 10));
    EXPECT_EQ(guest_read32(w.ctx, after), 0x5a5a5a5au);
    EXPECT_FALSE(w.any_marked());
}
