/*
 * Checks the polygon switch, an object that gathers set, clear and toggle requests into three
 * pending masks and applies them to map polygons at its next update. Messages change the masks
 * alone; the update collects zones, searches each for matching polygons, rewrites their flags and
 * empties the masks. The fixture replaces both collecting routines, so tests choose how many zones
 * and polygons are reported and can inspect the search arguments.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/world/world.h"
#include "game/records/map_polygon.h"
#include "game/records/polygon_switch_record.h"
#include "game/records/zone.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
// Guest arrays with strides of 32 bytes per polygon and 64 per zone.
constexpr u32 polygons = 0x80140000, zones = 0x80148000;

// Holds one switch object with its private block and entity. o must stay declared before p and n,
// because members are initialised in declaration order and both are built from it.
struct switch_world : object_fixture {
    call_recorder rec;
    game_object o;
    polygon_switch p;
    polygon_switch_entity n;
    u32 zone_count = 1;
    u32 found_per_zone = 3;
    std::vector<std::vector<u32>> searches;  // the nine arguments of every search

    switch_world()
        : o(add_object(100, 0x801)), p(m.ctx, o.at + game_object::record_size), n(m.ctx, o.entity()) {
        o.set_private_block(p.at);
        current_object.set(m.ctx, o.at);
        n.set_polygon_filter(0x100);
        rec.watch(level_ref_collect::address, 0, [this](guest_context& c) {
            // Writes no more zones than the default array holds but reports the full zone_count,
            // leaving it to the update to limit itself.
            for (u32 i = 0; i < zone_count; ++i) {
                const zone z(c, zones + 64 * i);
                z.set_id((u16)(0x800 + i));
                if (i < level_ref_default_array.count) level_ref_default_array.set(c, i, z.at);
            }
            c.v0() = zone_count;
        });
        stub_at(world_geometry_collect::address, [this](guest_context& c) {
            std::vector<u32> args{c.a0(), c.a1(), c.a2(), c.a3()};
            // Arguments five to nine lie on the guest stack, starting 16 bytes above the stack
            // pointer, after the space for the four register arguments.
            for (u32 i = 4; i < 9; ++i) args.push_back(guest_read32(c, c.sp() + 4 * i));
            searches.push_back(args);
            // Turns the zone id back into an index, so zone 0x801 yields polygons from 64 on and
            // zones do not share any.
            const u32 zone_index = c.a2() - 0x800;
            // Keeps the stub inside the 32-word list even when it reports a larger count.
            const u32 written = found_per_zone < 32 ? found_per_zone : 32;
            for (u32 i = 0; i < written; ++i)
                guest_write32(c, args[5] + 4 * i, polygon(zone_index * 64 + i).at);
            // The junk in the upper half makes a caller that uses the whole word go wrong.
            c.v0() = 0xabcd0000 | found_per_zone;  // only the low half counts
        });
    }
    map_polygon polygon(u32 i) { return map_polygon(m.ctx, polygons + 32 * i); }
    u32 send(u32 message, u32 mask) { return call<polygon_switch_message>(m.ctx, n.at, o.at, message, mask); }
    void update() { call<polygon_switch_update>(m.ctx); }
    std::vector<u32> masks() { return {p.set_mask(), p.clear_mask(), p.toggle_mask()}; }
};
}  // namespace

// Message 0 sets, 1 clears and 2 toggles, and a bit ends up in one mask at most. A later set or
// clear overrides what was pending for its bits. A toggle reverses a pending clear into a set:
// clear 0x3 followed by toggle 0x1 leaves set 0x1 and clear 0x2. Refused messages return 0 and
// change nothing.
TEST(polygon_switch, messages_combine_into_pending_masks) {
    struct step {
        u32 message, mask, result;
    };
    struct {
        const char* name;
        std::vector<step> steps;
        std::vector<u32> masks;  // set, clear, toggle
    } cases[] = {
        {"set", {{0, 0x11, 1}}, {0x11, 0, 0}},
        {"set then clear leaves the clear", {{0, 0x3, 1}, {1, 0x1, 1}}, {0x2, 0x1, 0}},
        {"clear then toggle leaves a set", {{1, 0x3, 1}, {2, 0x1, 1}}, {0x1, 0x2, 0}},
        {"toggle keeps a pending set, toggles the rest", {{0, 0x1, 1}, {2, 0x7, 1}}, {0x1, 0, 0x6}},
        {"set cancels a toggle", {{2, 0xf, 1}, {0, 0x3, 1}}, {0x3, 0, 0xc}},
        {"clear cancels a toggle", {{2, 0xf, 1}, {1, 0x1, 1}}, {0, 0x1, 0xe}},
        {"other messages are refused", {{0, 0x1, 1}, {3, 0xff, 0}, {7, 0xff, 0}}, {0x1, 0, 0}},
    };
    for (auto& c : cases) {
        switch_world w;
        // All steps of a case go to the same switch, since the result depends on what is already
        // pending.
        for (auto s : c.steps) EXPECT_EQ(w.send(s.message, s.mask), s.result) << c.name;
        EXPECT_EQ(w.masks(), c.masks) << c.name;
    }
    switch_world w;
    EXPECT_EQ(call<polygon_switch_message>(w.m.ctx, w.n.at, 0u, 0u, 0xffu), 0u);  // no live object
    EXPECT_EQ(w.masks(), (std::vector<u32>{0, 0, 0}));
}

TEST(polygon_switch, create_sends_the_entitys_initial_masks) {
    {
        switch_world w;
        // The masks overlap in 0x10 to show the order: set goes first, so the later clear takes
        // that bit and leaves set 0x20. The reverse order would leave set 0x30.
        w.n.set_initial_set(0x30);
        w.n.set_initial_clear(0x10);
        call<polygon_switch_create>(w.m.ctx);
        EXPECT_EQ(w.masks(), (std::vector<u32>{0x20, 0x10, 0}));
    }
    switch_world none;
    call<polygon_switch_create>(none.m.ctx);
    EXPECT_EQ(none.masks(), (std::vector<u32>{0, 0, 0}));
}

TEST(polygon_switch, update_applies_the_masks_to_every_polygon_found_then_forgets_them) {
    switch_world w;
    w.zone_count = 2;
    for (u32 z = 0; z < 2; ++z)
        for (u32 i = 0; i < 3; ++i) w.polygon(64 * z + i).set_flags(0x10f);
    w.polygon(64 * 2).set_flags(0x10f);  // past the ones found
    // The three masks share no bits, so each operation can be seen in the result: 0x10f becomes
    // 0x13f after the set, 0x13e after the clear and 0x138 after the toggle.
    w.send(0, 0x30);
    w.send(1, 0x01);
    w.send(2, 0x06);
    w.update();
    ASSERT_EQ(w.searches.size(), 2u);
    // The search receives the zone id third, the entity's filter fifth, then the list address and
    // its capacity of 32.
    EXPECT_EQ(w.searches[0], (std::vector<u32>{0x22, 0, 0x800, 0, 0x100, polygon_switch_polygons.address, 32, 0, 0}));
    EXPECT_EQ(w.searches[1][2], 0x801u);
    auto collect = w.rec.to(level_ref_collect::address);
    ASSERT_EQ(collect.size(), 1u);
    EXPECT_EQ(collect[0], (recorded_call{level_ref_collect::address, 0x10, 0, 0, 0}));
    for (u32 z = 0; z < 2; ++z)
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(w.polygon(64 * z + i).flags(), ((0x10fu | 0x30) & ~1u) ^ 6u);
    EXPECT_EQ(w.polygon(128).flags(), 0x10fu);
    EXPECT_EQ(w.masks(), (std::vector<u32>{0, 0, 0}));

    // Nothing pending: no search at all.
    w.update();
    // The count is still the one from the first update.
    EXPECT_EQ(w.rec.to(level_ref_collect::address).size(), 1u);
    // No zone: the masks are still consumed.
    w.zone_count = 0;
    w.send(0, 1);
    w.update();
    EXPECT_EQ(w.masks(), (std::vector<u32>{0, 0, 0}));
}

// While the flag is set, requests keep collecting and the update leaves them pending, so they take
// effect once the flag is gone.
TEST(polygon_switch, flag_0x400_holds_the_update_but_not_the_messages) {
    switch_world w;
    w.polygon(0).set_flags(0);
    w.o.set_flags_a(0x400);
    EXPECT_EQ(w.send(0, 0x8), 1u);
    w.update();
    EXPECT_TRUE(w.searches.empty());
    EXPECT_EQ(w.masks(), (std::vector<u32>{0x8, 0, 0}));
    w.o.set_flags_a(0);
    w.update();
    EXPECT_EQ(w.polygon(0).flags(), 0x8u);
}

TEST(polygon_switch, searches_are_bounded_by_the_polygon_list_and_the_zone_array) {
    struct {
        u32 zones, found;
        size_t searches;
        u32 changed;  // polygons changed in zone 0
    } cases[] = {
        {1, 32, 1, 32},
        {1, 40, 1, 32},   // a count beyond the list's 32 words is not trusted
        {12, 1, 10, 1},   // the default array holds 10 zones
    };
    for (auto c : cases) {
        switch_world w;
        w.zone_count = c.zones;
        w.found_per_zone = c.found;
        w.send(0, 0x1);
        w.update();
        EXPECT_EQ(w.searches.size(), c.searches) << c.zones << " " << c.found;
        u32 changed = 0;
        // Looks at all 64 polygon slots of zone 0, so a change beyond the 32 listed ones would be
        // counted too.
        for (u32 i = 0; i < 64; ++i) changed += w.polygon(i).flags() & 1;
        EXPECT_EQ(changed, c.changed) << c.zones << " " << c.found;
    }
}
