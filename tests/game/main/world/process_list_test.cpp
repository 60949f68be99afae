/*
 * Checks a doubly linked list of processes, sorted by priority, whose nodes carry update, draw and
 * destroy callbacks. The head is a node itself and closes the ring, so in an empty list it points
 * at itself. The processes fixture makes the head ready, then add fills a node and inserts it; the
 * stubs log callback and node in call order, which is what the tests compare.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "tests/game/main/world/world_fixture.h"

namespace {
constexpr u32 update_fn = 0x80170000, draw_fn = 0x80170010, destroy_fn = 0x80170020;

struct processes : world_fixture {
    std::vector<std::pair<u32, u32>> log;  // callback, node
    u32 head = process_list;
    processes() {
        call<process_list_init>(ctx, head, 0x7fffu);
        for (u32 fn : {update_fn, draw_fn, destroy_fn})
            stub_at(fn, [this, fn](guest_context& c) { log.push_back({fn, c.a0()}); });
    }
    process_node add(s16 priority, u8 kind = 3, u8 flags = 0) {
        process_node n(ctx, alloc(32));
        n.set_update(update_fn);
        n.set_draw(draw_fn);
        n.set_destroy(destroy_fn);
        n.set_kind(kind);
        n.set_flags(flags);
        // Widened with its sign, so -3 arrives as 0xfffffffd and sorts before the positive
        // priorities.
        call<process_insert>(ctx, head, n.at, (u32)(s32)priority);
        return n;
    }
    std::vector<u32> nodes_called(u32 fn) {
        std::vector<u32> out;
        for (auto [f, n] : log)
            if (f == fn) out.push_back(n);
        return out;
    }
};
}  // namespace

TEST(process_list, init_and_an_empty_list) {
    processes w;
    process_node h(w.ctx, w.head);
    EXPECT_EQ(h.next(), w.head);
    EXPECT_EQ(h.prev(), w.head);
    EXPECT_EQ(h.priority(), 0x7fff);
    EXPECT_EQ(h.kind(), 1);
    call<process_list_update>(w.ctx, w.head);
    call<process_list_draw>(w.ctx, w.head);
    call<process_list_destroy_all>(w.ctx, w.head, 0u);
    EXPECT_TRUE(w.log.empty());
    EXPECT_EQ(call<process_find_kind>(w.ctx, w.head, 3u), 0u);
    EXPECT_EQ(call<process_next_of_kind>(w.ctx, w.head, 3u), 0u);
}

TEST(process_list, priority_order_with_equal_priorities_in_insertion_order) {
    processes w;
    // e has the head's own priority of 0x7fff and still ends up last, in front of the head that
    // ends the walk.
    process_node a = w.add(5), b = w.add(2), c = w.add(5), d = w.add(-3, 2), e = w.add(0x7fff);
    call<process_list_update>(w.ctx, w.head);
    EXPECT_EQ(w.nodes_called(update_fn), (std::vector<u32>{d.at, b.at, a.at, c.at, e.at}));
    EXPECT_EQ(a.priority(), 5);
    // Searches: the first camera in update order, the last one backwards, and from a node on.
    EXPECT_EQ(call<process_find_kind>(w.ctx, w.head, 3u), b.at);
    // This search runs backwards from the given node, so from the head it meets e first.
    EXPECT_EQ(call<process_next_of_kind>(w.ctx, w.head, 3u), e.at);
    // The upper half of the kind argument is dropped: 0x10002 finds kind 2.
    EXPECT_EQ(call<process_find_kind>(w.ctx, w.head, 0x10002u), d.at);
    // The starting node is not tested itself, and the search ends at the head with 0.
    EXPECT_EQ(call<process_find_kind>(w.ctx, d.at, 2u), 0u);
    EXPECT_EQ(call<process_next_of_kind>(w.ctx, c.at, 3u), a.at);
}

TEST(process_list, pause_limits_updates_but_not_draws) {
    processes w;
    process_node plain = w.add(1), paused_too = w.add(2, 3, process_bits::run_while_paused);
    process_node no_update = w.add(3);
    // A null update is skipped, paused or not, while draw still runs.
    no_update.set_update(0);
    game_progress(w.ctx).set_flags(progress_bits::paused);
    call<process_list_update>(w.ctx, w.head);
    call<process_list_draw>(w.ctx, w.head);
    EXPECT_EQ(w.nodes_called(update_fn), (std::vector<u32>{paused_too.at}));
    EXPECT_EQ(w.nodes_called(draw_fn), (std::vector<u32>{plain.at, paused_too.at, no_update.at}));
    game_progress(w.ctx).set_flags(0);
    w.log.clear();
    call<process_list_update>(w.ctx, w.head);
    EXPECT_EQ(w.nodes_called(update_fn), (std::vector<u32>{plain.at, paused_too.at}));
}

TEST(process_list, a_callback_may_unlink_and_free_its_own_node) {
    processes w;
    process_node a = w.add(1), b = w.add(2), c = w.add(3);
    // Replaces the logging stub. The walk has to fetch the following node before the callback,
    // since the callback unlinks this one and overwrites its first word.
    stub_at(destroy_fn, [&w](guest_context& ctx) {
        const u32 node = ctx.a0();
        w.log.push_back({destroy_fn, node});
        call<process_unlink>(ctx, w.head, node);
        guest_write32(ctx, node, 0xdeadbeef);  // freed
    });
    call<process_list_destroy_all>(w.ctx, w.head, 0u);
    EXPECT_EQ(w.nodes_called(destroy_fn), (std::vector<u32>{a.at, b.at, c.at}));
    EXPECT_EQ(process_node(w.ctx, w.head).next(), w.head);
    EXPECT_EQ(process_node(w.ctx, w.head).prev(), w.head);
}
