#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_record.h"
#include "game/records/entity_table.h"
#include "game/records/game_object.h"
#include "game/records/map_data.h"
#include "game/records/spawn_private.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 spawned = 0x1, created = 0x8000, not_member = 0x80;
constexpr u32 died = 0x400, cancelled = 0x800;

struct groups : game_machine {
    static constexpr u32 records = 0x80150000;
    u32 count = 0;
    entity_table table{ctx, 0x80140100};
    groups() {
        const map_data level(ctx, 0x80140000);
        level.set_object_defs(table.at);
        table.set_records(records);
        level_data_pointer.set(ctx, level.at);
    }
    // A record of group `group` with flags +40 and +44 and a type.
    entity_record add(u8 group, u32 flags, u32 fate = 0, u16 type = 1) {
        const entity_record e = table_entry<entity_record>(ctx, records, count++);
        e.set_group(group);
        e.set_flags(flags);
        e.set_flags_b(fate);
        e.set_type(type);
        e.set_id((s32)count);
        table.set_count((u16)count);
        return e;
    }
    group_status status(u32 mode, u32 group) { return group_status(ctx, call<entity_group_status>(ctx, mode, group, 0u)); }
};
}  // namespace

TEST(group_status, buckets_and_candidates_per_mode) {
    struct {
        u32 mode;
        u16 buckets[3];
        s32 selected;  // index of the picked record, -1 none
    } cases[] = {
        {0, {2, 2, 2}, 2}, {1, {2, 2, 2}, -1}, {2, {2, 2, 2}, 4},
        {3, {3, 0, 3}, 0}, {4, {1, 2, 3}, -1},
    };
    for (auto c : cases) {
        groups g;
        g.add(3, spawned, died | cancelled);             // 0 dead, cancelled
        g.add(3, spawned, died);                          // 1 dead (held-back bits too: counts as dead)
        g.add(3, spawned);                                // 2 held back
        g.add(3, spawned);                                // 3 held back
        g.add(3, spawned | created);                      // 4 alive
        g.add(3, 0);                                      // 5 not yet spawned
        g.add(4, spawned);                                // another group
        g.add(3, not_member);                             // neither counted nor the controller (type 1)
        const group_status s = g.status(c.mode, 0x103);   // only the low byte names the group
        EXPECT_EQ(s.members(), 6) << c.mode;
        for (u32 b = 0; b < 3; ++b) EXPECT_EQ(s.buckets(b), c.buckets[b]) << c.mode << " bucket " << b;
        EXPECT_EQ(s.selected(), c.selected < 0 ? 0u : g.records + entity_record::record_size * (u32)c.selected) << c.mode;
        EXPECT_EQ(s.controller(), 0u);
        EXPECT_EQ(s.at, shared_group_status.address);
    }
}

TEST(group_status, mode_1_cancels_the_held_back_and_counts_the_changes) {
    groups g;
    const entity_record held = g.add(5, spawned);
    const entity_record alive = g.add(5, spawned | created);
    g.add(5, spawned);
    g.status(1, 5);
    EXPECT_EQ(held.flags(), spawned | created);
    EXPECT_EQ(held.flags_b(), 0xc01u);
    EXPECT_EQ(alive.flags_b(), 0u);
    EXPECT_EQ(entity_groups(g.ctx, 5).change_counter(), 2);
    // Now all dead: a second pass cancels nothing.
    const group_status s = g.status(1, 5);
    EXPECT_EQ(s.buckets(0), 2);
    EXPECT_EQ(s.buckets(2), 1);
    EXPECT_EQ(entity_groups(g.ctx, 5).change_counter(), 2);
}

TEST(group_status, group_bytes_past_the_table_write_no_entry) {
    groups g;
    const entity_record held = g.add(40, spawned);
    const u32 after_table = entity_groups.address + 8 * entity_groups_count;
    guest_write32(g.ctx, after_table + 8 * 8 + 4, 0x12345678);  // where group 40's counter would be
    g.status(1, 40);
    EXPECT_EQ(held.flags_b(), 0xc01u);
    EXPECT_EQ(guest_read32(g.ctx, after_table + 8 * 8 + 4), 0x12345678u);
}

TEST(group_status, controller_pickup_and_the_controllers_source) {
    for (bool live : {true, false}) {
        groups g;
        call_recorder rec;
        const u32 object = 0x80160000;
        game_object(g.ctx, object).set_private_block(object + 0x200);
        spawn_controller_private(g.ctx, object + 0x200).set_source(0x80161234);
        rec.watch(object_lookup::address, live ? object : 0);
        const entity_record first_pickup = g.add(2, 0, 0, 2);
        const entity_record controller = g.add(2, not_member, 0, 9);
        const entity_record pickup = g.add(2, spawned, 0, 2);
        g.add(2, spawned);
        group_status own(g.ctx, 0x80170000);
        EXPECT_EQ(call<entity_group_status>(g.ctx, 5u, 2u, own.at), own.at);
        EXPECT_EQ(own.controller(), controller.at);
        EXPECT_EQ(own.pickup(), pickup.at);
        EXPECT_NE(own.pickup(), first_pickup.at);
        EXPECT_EQ(own.members(), 0);  // mode 5 counts nothing
        EXPECT_EQ(own.selected(), live ? 0x80161234u : 0u);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].a0, (u32)controller.id());
        EXPECT_EQ(rec.calls[0].a1, 2u);
    }
    // An empty group: all zero, and no look-up.
    groups g;
    call_recorder rec;
    rec.watch(object_lookup::address, 0x80160000);
    const group_status s = g.status(5, 9);
    EXPECT_EQ(s.controller() | s.pickup() | s.selected() | s.members(), 0u);
    EXPECT_TRUE(rec.calls.empty());
}
