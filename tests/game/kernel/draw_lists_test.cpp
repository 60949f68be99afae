/*
 * These tests build draw lists, nodes, views and items in guest memory through the real functions
 * and then check the links, counts and callback order. A registered list supplies handlers, and
 * its nodes are run, released and given view items through them. Nodes hang in a ring per list,
 * lists in a chain sorted by priority, and items in the layer of a view that matches their node's
 * list. Lists must be registered before nodes are added, and nodes and views must exist before
 * items join them. Stubs at fixed guest addresses stand for the callbacks and record what reaches
 * them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/library/gpu_lib.h"
#include "runtime/core/gte.h"
#include "tests/game/kernel/render_fixture.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace {
// Guest code addresses that the tests store in list and handler fields. The code under test calls
// through those fields, and stub_at catches the call at the same address.
constexpr u32 per_frame_fn = 0x80071000, pre_run_fn = 0x80071010, post_run_fn = 0x80071020;
constexpr u32 release_fn = 0x80071030;
constexpr u32 handles = 0x80190000;  // words the tests free nodes through

// Follows the chain until it returns to its own head. The cap of 16 makes a broken ring fail the
// comparison instead of looping forever.
std::vector<u32> run_order(guest_context& ctx) {
    std::vector<u32> out;
    draw_list_chain chain = draw_run_chain(ctx);
    for (u32 at = chain.run_next(); at != chain.at && out.size() < 16; at = draw_list(ctx, at).run_next())
        out.push_back(draw_list(ctx, at).id());
    return out;
}

u32 make_view(guest_context& ctx) { return call<view_create>(ctx, 0, 4, 0); }

void set_vector(guest_context& ctx, u32 at, s16 a, s16 b, s16 c) {
    const short_vector v(ctx, at);
    v.set_x(a);
    v.set_y(b);
    v.set_z(c);
}
}  // namespace

TEST(draw_lists, run_in_priority_order_with_nodes_freed_during_the_run) {
    render_bench b;
    // Run priorities 5, 3, 5: the two 5s run first, in registration order.
    const s16 priorities[3] = {5, 3, 5};
    for (u32 i = 0; i < 3; ++i) {
        draw_list l = b.list(i);
        l.set_id(i);
        l.set_run_priority(priorities[i]);
        l.handlers().set_per_frame(per_frame_fn);
        l.set_pre_run(pre_run_fn);
        l.set_post_run(post_run_fn);
        call<draw_list_register>(b.ctx, l.at);
    }
    // The table is indexed by list id and ignores priority; only the run chain is sorted.
    EXPECT_EQ(draw_list_count(b.ctx), 3u);
    EXPECT_EQ(draw_list_table(b.ctx, 1), b.list(1).at);
    EXPECT_EQ(run_order(b.ctx), (std::vector<u32>{0, 2, 1}));

    // List 0 holds A B C D E. B frees itself and C; D adds F at the end and
    // F, the last node when it runs, adds G: F runs in this pass, G only in the next.
    std::vector<u32> n;
    for (int i = 0; i < 5; ++i) n.push_back(b.node(0, 0));
    u32 late = 0;
    std::vector<std::string> trace;
    // Names go by position in n, so a freed node whose entry was zeroed has no letter, and an
    // address not in n gives "?".
    auto name = [&](u32 node) {
        for (u32 i = 0; i < n.size(); ++i)
            if (n[i] == node) return std::string(1, (char)('A' + i));
        return std::string("?");
    };
    stub_at(pre_run_fn, [&](guest_context& c) { trace.push_back("pre " + std::to_string(draw_list(c, c.a0()).id())); });
    stub_at(post_run_fn, [&](guest_context& c) { trace.push_back("post " + std::to_string(draw_list(c, c.a0()).id())); });
    stub_at(per_frame_fn, [&](guest_context& c) {
        u32 node = c.a0();
        trace.push_back(name(node));
        EXPECT_NE(draw_current_node(c), 0u);
        if (node == n[1]) {
            // draw_node_free takes the address of a word holding the node and zeroes that word.
            // Here the running node goes first and then its successor, so the run may follow
            // neither B's link nor a successor remembered before the callback.
            poke32(handles, n[1]);
            call<draw_node_free>(c, handles, 1);
            poke32(handles, n[2]);
            call<draw_node_free>(c, handles, 1);
            n[1] = n[2] = 0;  // the heap may hand their blocks to F and G
        } else if (node == n[3]) {
            n.push_back(b.node(0, 0));  // F
        } else if (n.size() == 6 && node == n[5]) {
            late = b.node(0, 0);  // G
            n.push_back(late);
        }
    });
    call<draw_lists_run>(b.ctx);
    // Lists 2 and 1 have no nodes, yet their pre and post callbacks still run.
    EXPECT_EQ(trace, (std::vector<std::string>{"pre 0", "A", "B", "D", "E", "F", "post 0", "pre 2", "post 2", "pre 1",
                                              "post 1"}));
    EXPECT_EQ(draw_current_node(b.ctx), 0u);
    // Five nodes less B and C, plus F and G.
    EXPECT_EQ(b.list(0).node_count(), 5u);  // A D E F G
    EXPECT_EQ(peek32(handles), 0u);
    trace.clear();
    // The new stub only records, so this pass leaves the list as it found it and G gets its first
    // turn.
    stub_at(per_frame_fn, [&](guest_context& c) { trace.push_back(name(c.a0())); });
    call<draw_lists_run>(b.ctx);
    EXPECT_EQ(trace, (std::vector<std::string>{"pre 0", "A", "D", "E", "F", "G", "post 0", "pre 2", "post 2", "pre 1",
                                              "post 1"}));
}

TEST(draw_lists, adding_and_freeing_nodes_keep_the_chain_and_the_counts) {
    render_bench b;
    b.register_lists({0, 1});
    // The caller supplies the node's memory; draw_list_add fills in the header fields and links
    // the node at the end.
    u32 a = call<heap_alloc>(b.ctx, 64, 0), c = call<heap_alloc>(b.ctx, 64, 0);
    call<draw_list_add>(b.ctx, 1, a, 0x1234, 0x10);
    call<draw_list_add>(b.ctx, 1, c, 0, 0);
    draw_node node(b.ctx, a);
    EXPECT_EQ(node.list_id(), 1u);
    EXPECT_EQ(node.flags(), 0x10u);
    EXPECT_EQ(node.user(), 0x1234u);
    EXPECT_EQ(node.item_count(), 0u);
    EXPECT_EQ(node.handlers(), b.list(1).handlers().at);
    EXPECT_EQ(node.prev(), b.list(1).node_sentinel());
    EXPECT_EQ(node.next(), c);
    EXPECT_EQ(b.list(1).last_node(), c);
    EXPECT_EQ(b.list(1).node_count(), 2u);
    // Set after the nodes were added, and still effective: a node holds the address of its list's
    // handler record, not a copy of it.
    b.list(1).handlers().set_node_release(release_fn);
    auto& release = stub_at(release_fn);
    poke32(handles, a);
    call<draw_node_free>(b.ctx, handles, 0);
    EXPECT_EQ(peek32(handles), 0u);
    EXPECT_EQ(b.list(1).first_node(), c);
    EXPECT_EQ(draw_node(b.ctx, c).prev(), b.list(1).node_sentinel());
    EXPECT_EQ(b.list(1).node_count(), 1u);
    ASSERT_EQ(release.calls.size(), 1u);
    EXPECT_EQ(release.calls[0].a[0], a);
    // The block header sits directly before the node. A positive size marks a free block, a
    // negative one a block in use.
    EXPECT_GT(heap_block(b.ctx, a - heap_block::record_size).size(), 0);
}

TEST(draw_lists, freeing_a_node_destroys_its_items_in_every_view_first) {
    render_bench b;
    b.register_lists({0, 1, 2});
    u32 v1 = make_view(b.ctx), v2 = make_view(b.ctx);
    u32 node = b.node(2, 0), other = b.node(2, 0);
    u32 i1 = call<view_item_create>(b.ctx, node, v1, 0);
    // Shares view v1 and layer 2 with i1 but belongs to another node, so it shows that items are
    // picked by their node and not by their layer.
    u32 keep = call<view_item_create>(b.ctx, other, v1, 0);
    u32 i2 = call<view_item_create>(b.ctx, node, v2, 0);
    EXPECT_EQ(draw_node(b.ctx, node).item_count(), 2u);
    std::vector<std::string> order;
    stub_at(render_bench::item_destroy, [&](guest_context& c) { order.push_back("item " + std::to_string(b.index_of(c.a0()))); });
    b.list(2).handlers().set_node_release(release_fn);
    stub_at(release_fn, [&](guest_context&) { order.push_back("release"); });
    poke32(handles, node);
    call<draw_node_free>(b.ctx, handles, 0);
    // The later view of equal priority comes first in the view list.
    EXPECT_EQ(order, (std::vector<std::string>{"item " + std::to_string(b.index_of(i2)),
                                               "item " + std::to_string(b.index_of(i1)), "release"}));
    EXPECT_EQ(render_view(b.ctx, v1).layer(2).first_item(), keep);
    // A first item equal to the sentinel means the layer is empty.
    EXPECT_EQ(render_view(b.ctx, v2).layer(2).first_item(), render_view(b.ctx, v2).layer(2).item_sentinel());
    // With skip_items the items stay where they are.
    order.clear();
    poke32(handles, other);
    call<draw_node_free>(b.ctx, handles, 1);
    EXPECT_EQ(order, std::vector<std::string>{"release"});
    EXPECT_EQ(render_view(b.ctx, v1).layer(2).first_item(), keep);
}

TEST(draw_lists, lights_take_slots_in_views) {
    render_bench b;
    b.register_lists({0});
    // Light items are made and destroyed through the views, as the game's light list does.
    b.list(0).handlers().set_item_create(light_item_create::address);
    b.list(0).handlers().set_item_destroy(light_item_destroy::address);
    // The library's normaliser: a stand-in that doubles each component.
    stub_at<vector_normalize_short>([](guest_context& c) {
        // Doubling makes normalised values easy to tell from raw ones: a direction of 100 is
        // stored as 200. The source comes in a0, the destination in a1.
        for (u32 i = 0; i < 3; ++i) guest_write16(c, c.a1() + 2 * i, guest_read16(c, c.a0() + 2 * i) * 2);
    });
    const u32 direction = 0x80190100, colour = 0x80190108;
    set_vector(b.ctx, direction, 100, -200, 300);
    set_vector(b.ctx, colour, 10, 20, 30);
    // The table's words carry the sine in the low half and the cosine in the high half.
    const u32 cone_sine = sine_cosine_table(b.ctx, light_default_cone_angle) & 0xffff;
    sine_cosine_table.set(b.ctx, light_default_cone_angle, cone_sine | 0xfff0u << 16);
    set_vector(b.ctx, default_light_direction.address, 1, 2, 3);
    struct light_node sun(b.ctx, call<direction_node_create>(b.ctx, 0, direction, colour, 0));
    ASSERT_NE(sun.at, 0u);
    EXPECT_EQ(sun.node().list_id(), 0u);
    EXPECT_EQ(sun.kind(), 0u);
    EXPECT_EQ(sun.direction(0), 200);
    EXPECT_EQ(sun.direction(1), -400);
    EXPECT_EQ(sun.colour(2), 30);
    EXPECT_EQ(sun.near_squared(), 0u);
    // The default far distance is stored squared: 0x40000 is 512 * 512.
    EXPECT_EQ(sun.far_squared(), 0x40000u);
    EXPECT_EQ(sun.cone_cosine(), -16);
    struct light_node lamp(b.ctx, call<direction_node_create>(b.ctx, 1, direction, colour, 0));
    // The default direction's third component, 3, goes through the doubling normaliser too and
    // becomes 6.
    EXPECT_EQ(lamp.direction(2), 6);  // kind 1 takes the default direction
    u32 spot = call<direction_node_create>(b.ctx, 2, direction, colour, 0);
    u32 fourth = call<direction_node_create>(b.ctx, 0, direction, colour, 0);

    render_view v(b.ctx, make_view(b.ctx));
    view_item s(b.ctx, call<view_item_create>(b.ctx, sun.at, v.at, 0));
    view_item l(b.ctx, call<view_item_create>(b.ctx, lamp.at, v.at, 0));
    u32 p = call<view_item_create>(b.ctx, spot, v.at, 0);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(s.light_index(), 0u);
    EXPECT_EQ(l.light_index(), 1u);
    EXPECT_EQ(view_item(b.ctx, p).light_index(), 2u);
    EXPECT_EQ(v.light_count(), 2u);           // the two non-directional lights
    // The matrix is indexed by slot * 3 + component, so a light's slot is also its row. The sun's
    // -200 was doubled when the node was created.
    EXPECT_EQ(v.light_matrix(0 * 3 + 1), -400);  // row 0: the sun's direction
    EXPECT_EQ(v.light_matrix(1 * 3 + 0), 0);     // a lamp leaves its row alone
    EXPECT_EQ(v.light_red(1), 10);   // slot 1: the lamp's colour
    EXPECT_EQ(v.light_blue(1), 30);
    // A fourth light gets no slot and changes nothing.
    std::vector<u8> before = peek_bytes(v.at, render_view::record_size);
    EXPECT_EQ(call<view_item_create>(b.ctx, fourth, v.at, 0), 0u);
    EXPECT_EQ(peek_bytes(v.at, render_view::record_size), before);
    call<light_colours_load>(b.ctx, v.layer(0).at, v.at);
    // Control registers 16 to 20 hold the GTE's light colour matrix: nine halfwords, two to a
    // register, which leaves one in the fifth.
    for (u32 i = 0; i < 5; ++i) {
        u32 mask = i == 4 ? 0xffffu : ~0u;  // the last register holds one halfword
        EXPECT_EQ(gte_read_control(b.ctx, 16 + (int)i) & mask, v.light_colour_words(i) & mask);
    }

    // Destroying the lamp's item gives back slot 1: the count drops from 2 to 1, the slot is
    // marked unused and its colour goes to zero. The other lights keep their slots.
    poke32(handles, l.at);
    call<view_item_destroy>(b.ctx, handles, v.at);
    EXPECT_EQ(v.light_count(), 1u);
    EXPECT_EQ(v.light_used(1), 0u);
    EXPECT_EQ(v.light_red(1), 0);
    EXPECT_NE(call<view_item_create>(b.ctx, fourth, v.at, 0), 0u);  // the slot is free again

    // A changed light reaches only the first view that updates its item.
    render_view w(b.ctx, make_view(b.ctx));
    view_item s2(b.ctx, call<view_item_create>(b.ctx, sun.at, w.at, 0));
    // Written straight into the node, so 999 arrives in the view undoubled; the normaliser is not
    // part of an update.
    sun.set_direction(0, 999);
    sun.set_colour(0, 77);
    sun.node().set_flags(light_node::flag_changed);
    call<light_item_update>(b.ctx, s.at, v.at);
    call<light_item_update>(b.ctx, s2.at, w.at);
    EXPECT_EQ(v.light_matrix(0), 999);
    EXPECT_EQ(v.light_red(0), 77);
    // The first update cleared the flag on the shared node, so the second finds nothing to do and
    // w keeps the values from its item's creation, 200 and 10.
    EXPECT_EQ(w.light_matrix(0), 200);
    EXPECT_EQ(w.light_red(0), 10);
    EXPECT_EQ(sun.node().flags(), 0u);
    // Other kinds are never copied.
    struct light_node spot_light(b.ctx, spot);
    spot_light.node().set_flags(light_node::flag_changed);
    call<light_item_update>(b.ctx, p, v.at);
    EXPECT_EQ(spot_light.node().flags(), light_node::flag_changed);
}

TEST(draw_lists, model_nodes_classes_and_out_of_memory) {
    render_bench b;
    // Two lists are needed because light nodes go to list 0 and model nodes to list 1.
    b.register_lists({0, 0});
    // A transform argument of 0 makes the node use the one inside itself; a nonzero address, as
    // for placed below, is stored as given.
    model_node own(b.ctx, call<model_node_create>(b.ctx, 0x1234, 0, 0x8));
    ASSERT_NE(own.at, 0u);
    EXPECT_EQ(own.node().list_id(), 1u);
    EXPECT_EQ(own.node().flags(), 0x8u);
    EXPECT_EQ(own.node().user(), own.transform().at);  // its own transform
    EXPECT_EQ(own.model(), 0x1234u);
    EXPECT_EQ(own.scale(), 4096);
    EXPECT_EQ(own.colour(), 0x808080u);
    // An identity matrix in fixed point, where 4096 is 1.0. Indices 0, 4 and 8 are the diagonal.
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(own.transform().m(i), i % 4 == 0 ? 4096 : 0);
    // The three source pointers start out aimed at the node's own model, scale and colour fields.
    EXPECT_EQ(own.model_source(), own.at + 28);
    EXPECT_EQ(own.scale_source(), own.at + 32);
    EXPECT_EQ(own.colour_source(), own.at + 36);
    const u16 halves[5] = {0, 1, 1, 0, 0};
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(own.extra_halves(i), halves[i]);
    model_node placed(b.ctx, call<model_node_create>(b.ctx, 7, 0x80190000, 0));
    EXPECT_EQ(placed.node().user(), 0x80190000u);
    u32 item = call<model_node_item_create>(b.ctx, own.at, 0, 0);
    ASSERT_NE(item, 0u);
    EXPECT_EQ(model_node_item(b.ctx, item).state(), 0u);
    EXPECT_EQ(heap_block(b.ctx, item - heap_block::record_size).size(), -52);

    const u32 cls = 0x80190200;
    // The first word of a class record is its index in the table, here 2.
    poke32(cls, 2);
    call<draw_class_register>(b.ctx, cls);
    EXPECT_EQ(draw_class_table(b.ctx, 2), cls);

    // An exhausted heap: nothing is made, nothing is added.
    u32 count = b.list(1).node_count();
    // Large blocks use up most of the heap quickly, then 16-byte requests take the remaining gaps,
    // so that even a small node cannot be allocated.
    while (call<heap_alloc>(b.ctx, 4000, 0) != 0) {}
    while (call<heap_alloc>(b.ctx, 16, 0) != 0) {}
    EXPECT_EQ(call<model_node_create>(b.ctx, 1, 0, 0), 0u);
    EXPECT_EQ(call<direction_node_create>(b.ctx, 0, 0x80190000, 0x80190000, 0), 0u);
    EXPECT_EQ(call<model_node_item_create>(b.ctx, 0, 0, 0), 0u);
    // The unchanged count shows that a failed creation gave up before touching the list.
    EXPECT_EQ(b.list(1).node_count(), count);
}
