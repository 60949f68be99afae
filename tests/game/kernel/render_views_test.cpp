/*
 * Runs the kernel's view code on a simulated guest machine and checks the records it leaves in
 * guest memory. Tests build a render_bench, create views through the guest entry points, then read
 * back view, layer, item and heap fields, the GTE registers or the calls caught by stubs. Views
 * sit in a priority-ordered list, a view holds layers made from the registered draw lists, and
 * layers hold the items that tie draw nodes to the view. Draw lists have to be registered before a
 * view is created, because creation builds the layers.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/library/gpu_lib.h"
#include "game/records/display_buffers.h"
#include "game/records/short_vector.h"
#include "game/records/vram_rect.h"
#include "runtime/core/gte.h"
#include "tests/game/kernel/render_fixture.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace {
// Passes its rectangle through one fixed guest address, so a later call overwrites the values of
// an earlier one. The n argument is the base-2 logarithm of the ordering table length. Returns the
// guest address of the view, or 0 when no slot is left.
u32 create_view(guest_context& ctx, s16 x, s16 y, s16 w, s16 h, u32 n, s32 priority) {
    const vram_rect rect(ctx, 0x80190000);
    rect.set_x(x);
    rect.set_y(y);
    rect.set_w(w);
    rect.set_h(h);
    return call<view_create>(ctx, rect.at, n, priority);
}

// Follows the next links from the list head, which doubles as the end marker of the circular list.
// The cap of 32 is twice the 16 view slots, so a broken link ends in a failed comparison instead
// of an endless loop.
std::vector<u32> views_in_order(guest_context& ctx) {
    std::vector<u32> out;
    render_view_list_head head = render_view_list(ctx);
    for (u32 at = head.next(); at != head.at && out.size() < 32; at = render_view(ctx, at).next()) out.push_back(at);
    return out;
}
}  // namespace

TEST(render_views, create_allocates_both_tables_and_sets_defaults) {
    render_bench b;
    // Has to be set before creation, since the new view picks its current table from this index.
    display_buffer_index.set(b.ctx, 1);
    // The view gets a block with old contents.
    u32 old = call<heap_alloc>(b.ctx, 444 + 2048, 0);
    // Only the 444 bytes of the view record are filled. The 2048 bytes behind them hold two tables
    // of 256 four-byte entries, which creation clears separately.
    poke_bytes(old, std::vector<u8>(444, 0xee));
    call<heap_free>(b.ctx, old);
    u32 v_at = create_view(b.ctx, 0, 0, 320, 240, 8, 0);
    // The zero checks below mean something only if the view really landed on the 0xee bytes, so a
    // different block stops the test here.
    ASSERT_EQ(v_at, old);
    render_view v(b.ctx, v_at);
    // A block in use stores its size negated: 444 + 2048 + 4 = 2496, so -2496. After a free the
    // size is positive, which the destruction test relies on.
    EXPECT_EQ(heap_block(b.ctx, v_at - heap_block::record_size).size(), -(s32)(444 + 2048 + 4));
    EXPECT_EQ(v.ot_count(), 256u);
    EXPECT_EQ(v.ot_log2(), 8u);
    // Shift and range fit the table length: 0x4000 >> 6 = 256, so a depth below the range lands
    // inside the table.
    EXPECT_EQ(v.depth_shift(), 6u);
    EXPECT_EQ(v.depth_range(), 0x4000u);
    EXPECT_EQ(v.ot0(), v_at + 444);
    EXPECT_EQ(v.ot1(), v_at + 444 + 1024);
    EXPECT_EQ(v.ot_entry(), v.ot1());  // display buffer 1 is being built
    ASSERT_EQ(b.ot_clears.size(), 2u);
    EXPECT_EQ(b.ot_clears[0], (std::pair<u32, u32>{v.ot0(), 256}));
    EXPECT_EQ(b.ot_clears[1], (std::pair<u32, u32>{v.ot1(), 256}));
    // Each cleared entry links to the one before it by a 24-bit address, hence the mask. Entry 255
    // points at entry 254, so a walk starts at the highest entry.
    EXPECT_EQ(peek32(v.ot0() + 4 * 255), (v.ot0() + 4 * 254) & 0xffffff);  // cleared in reverse
    EXPECT_EQ(v.projection(), 1000u);
    EXPECT_EQ(v.fog_near(), 0x3333);
    EXPECT_EQ(v.fog_far(), 0xffff);
    EXPECT_EQ(v.camera_matrix(), 0u);
    EXPECT_EQ(v.light_count(), 0u);
    EXPECT_EQ(peek_bytes(v_at + 224, 50), std::vector<u8>(50, 0));  // light matrix, slots and colours
    EXPECT_EQ(peek_bytes(v_at + 276, 12), std::vector<u8>(12, 0));
    EXPECT_EQ(v.far_colour(2), 0);
    EXPECT_EQ(v.back_colour(0), 0);
    EXPECT_EQ(v.slot(), 0u);
    EXPECT_EQ(view_slot_mask(b.ctx), 1u);
    // 320 x 240 is the unit screen: scale 1, centre in the middle.
    EXPECT_EQ(v.flags(), render_view::unscaled);
    EXPECT_EQ(v.scale(0), 4096);
    EXPECT_EQ(v.scale(4), 4096);
    EXPECT_EQ(v.scale(8), 4096);
    EXPECT_EQ(v.centre_x(), 160);
    EXPECT_EQ(v.centre_y(), 120);
    // Both display buffers start with the rebuild bit set, as neither has packets for the new view
    // yet.
    EXPECT_EQ(v.packets_flags(0) & render_view::rebuild_packets, 1u);
    EXPECT_EQ(v.packets_flags(1) & render_view::rebuild_packets, 1u);
    EXPECT_EQ(views_in_order(b.ctx), std::vector<u32>{v_at});
}

TEST(render_views, scale_depth_shift_and_colours) {
    render_bench b;
    render_view wide(b.ctx, create_view(b.ctx, 0, 0, 640, 240, 8, 0));
    // Scale is fixed point with 4096 as 1, measured against 320 x 240: 640 / 320 gives 8192 and
    // 240 / 240 gives 4096. Word 2 begins at halfword 4, the middle of the diagonal.
    EXPECT_EQ(wide.scale_words(0), 8192u);
    EXPECT_EQ(wide.scale_words(2), 4096u);
    EXPECT_EQ(wide.flags() & render_view::unscaled, 0u);
    // Word stores: the upper half of sx lands in m01 (0 here), sy's in m12.
    EXPECT_EQ(wide.scale(1), 0);
    EXPECT_EQ(wide.scale(2), 0);
    EXPECT_EQ(wide.scale(4), 4096);
    call<view_set_depth_shift>(b.ctx, wide.at, 2);
    // The range halves from 0x4000 to 0x2000 and the shift drops from 6 to 5, so 0x2000 >> 5 is
    // still 256 table entries.
    EXPECT_EQ(wide.depth_range(), 0x2000u);
    EXPECT_EQ(wide.depth_shift(), 5u);
    const short_vector colour(b.ctx, 0x80190012);  // halfword aligned only
    colour.set_x(10);
    colour.set_y(-16);
    colour.set_z(30);
    call<view_set_far_colour>(b.ctx, wide.at, colour);
    EXPECT_EQ(wide.far_colour(0), 10);
    EXPECT_EQ(wide.far_colour(1), -16);
    EXPECT_EQ(wide.far_colour(2), 30);
    call<view_set_fog_range>(b.ctx, wide.at, 100, 2000);
    EXPECT_EQ(wide.fog_near(), 100);
    EXPECT_EQ(wide.fog_far(), 2000);
}

// Areas are the clipped drawing rectangles per display buffer, while offsets keep the unclipped
// origin. In the case {-10, 10, 100, 300} the width loses 10 on the left and becomes 90, the
// height stops at 240 and becomes 230, and the offset stays -10. Buffer 1 adds 256 to y. A clipped
// side never shrinks below 1.
TEST(render_views, rectangles_clip_to_the_display_and_mark_off_screen_views) {
    struct case_ {
        s16 x, y, w, h;
        // Set when x is above 319 or x + w is below 0, and likewise for y with 239. A view of
        // width 20 at x = -20 therefore still counts as on screen, and at -21 it does not.
        bool off;
        s16 area0[4], area1[4], offset0[2], offset1[2];
    };
    // Display 320 x 240, buffer 0 at (0, 0), buffer 1 at (0, 256).
    const case_ cases[] = {
        {320, 0, 50, 50, true, {319, 0, 1, 50}, {319, 256, 1, 50}, {320, 0}, {320, 256}},
        {319, 0, 50, 50, false, {319, 0, 1, 50}, {319, 256, 1, 50}, {319, 0}, {319, 256}},
        {-20, 0, 20, 50, false, {0, 0, 1, 50}, {0, 256, 1, 50}, {-20, 0}, {-20, 256}},
        {-10, 10, 100, 300, false, {0, 10, 90, 230}, {0, 266, 90, 230}, {-10, 10}, {-10, 266}},
        {0, 240, 10, 10, true, {0, 239, 10, 1}, {0, 495, 10, 1}, {0, 240}, {0, 496}},
        // The other three edges at the limit and one past it.
        {0, 239, 10, 10, false, {0, 239, 10, 1}, {0, 495, 10, 1}, {0, 239}, {0, 495}},
        {-21, 0, 20, 50, true, {0, 0, 1, 50}, {0, 256, 1, 50}, {-21, 0}, {-21, 256}},
        {0, -20, 10, 20, false, {0, 0, 10, 1}, {0, 256, 10, 1}, {0, -20}, {0, 236}},
        {0, -21, 10, 20, true, {0, 0, 10, 1}, {0, 256, 10, 1}, {0, -21}, {0, 235}},
    };
    for (const case_& c : cases) {
        // A fresh bench per case keeps list, slots and heap from carrying over.
        render_bench b;
        render_view v(b.ctx, create_view(b.ctx, c.x, c.y, c.w, c.h, 4, 0));
        EXPECT_EQ((v.flags() & render_view::off_screen) != 0, c.off) << c.x << "," << c.y;
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ((s16)guest_read16(b.ctx, v.area(0).at + 2 * i), c.area0[i]) << c.x << "," << c.y << " area0 " << i;
            EXPECT_EQ((s16)guest_read16(b.ctx, v.area(1).at + 2 * i), c.area1[i]) << c.x << "," << c.y << " area1 " << i;
        }
        EXPECT_EQ(v.offset_x(0), c.offset0[0]) << c.x;
        EXPECT_EQ(v.offset_y(0), c.offset0[1]) << c.x;
        EXPECT_EQ(v.offset_x(1), c.offset1[0]) << c.x;
        EXPECT_EQ(v.offset_y(1), c.offset1[1]) << c.x;
    }
    // Without a rectangle the view covers the display; with a second one the
    // areas are taken as given.
    render_bench b;
    render_view v(b.ctx, call<view_create>(b.ctx, 0, 4, 0));
    EXPECT_EQ(v.rect().w(), 320);
    EXPECT_EQ(v.rect().h(), 240);
    const u32 r1 = 0x80190100, r2 = 0x80190108;
    // Both rectangles lie outside 320 x 240, so any clipping or buffer offset would show up in the
    // areas.
    const s16 first[4] = {700, 20, 64, 32}, second[4] = {800, 300, 16, 8};
    for (const auto& [at, r] : {std::pair{r1, first}, std::pair{r2, second}}) {
        const vram_rect rect(b.ctx, at);
        rect.set_x(r[0]);
        rect.set_y(r[1]);
        rect.set_w(r[2]);
        rect.set_h(r[3]);
    }
    // The flag is raised by hand so that the next check can tell "left alone" from "cleared": the
    // two-rectangle path must not recompute it.
    v.set_flags(v.flags() | render_view::off_screen);
    call<view_set_rect>(b.ctx, v.at, r1, r2, 0);
    EXPECT_EQ(v.flags(), render_view::off_screen | render_view::unscaled);  // untouched
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ((s16)guest_read16(b.ctx, v.area(0).at + 2 * i), first[i]);
        EXPECT_EQ((s16)guest_read16(b.ctx, v.area(1).at + 2 * i), second[i]);
    }
    EXPECT_EQ(v.offset_x(1), 800);
    EXPECT_EQ(v.offset_y(1), 300);
    EXPECT_EQ(v.centre_x(), 160);  // no scale requested: centre kept
}

TEST(render_views, sixteen_slots_and_the_list_order) {
    {
        render_bench b;
        std::vector<u32> views;
        for (int i = 0; i < 16; ++i) views.push_back(create_view(b.ctx, 0, 0, 32, 32, 2, 0));
        EXPECT_EQ(view_slot_mask(b.ctx), 0xffffu);
        // The seventeenth view is refused with 0, and the slot mask stays as it was.
        EXPECT_EQ(create_view(b.ctx, 0, 0, 32, 32, 2, 0), 0u);
        EXPECT_EQ(view_slot_mask(b.ctx), 0xffffu);
        // Destroying a view frees its slot for the next one.
        const u32 handle = 0x80190200;
        poke32(handle, views[5]);
        // Destruction takes the address of a word holding the view, not the view itself, and
        // zeroes that word.
        call<view_destroy>(b.ctx, handle);
        EXPECT_EQ(peek32(handle), 0u);
        // View 5 held slot 5, so the mask becomes 0xffdf. That is the one free bit, and the next
        // view must take it.
        EXPECT_EQ(view_slot_mask(b.ctx), 0xffffu & ~(1u << 5));
        u32 again = create_view(b.ctx, 0, 0, 32, 32, 2, 0);
        EXPECT_EQ(render_view(b.ctx, again).slot(), 5u);
    }

    // Ascending by priority; a later view of equal priority comes first.
    render_bench c;
    u32 a = create_view(c.ctx, 0, 0, 32, 32, 2, 5);
    u32 d = create_view(c.ctx, 0, 0, 32, 32, 2, 3);
    u32 e = create_view(c.ctx, 0, 0, 32, 32, 2, 5);
    u32 f = create_view(c.ctx, 0, 0, 32, 32, 2, -1);
    // The list grows as [a], [d a], [d e a], [f d e a]: e goes in front of a because both have
    // priority 5.
    EXPECT_EQ(views_in_order(c.ctx), (std::vector<u32>{f, d, e, a}));
    // The backward links are maintained separately from the forward ones, so they are checked too;
    // the head's prev is the last view.
    EXPECT_EQ(render_view(c.ctx, a).prev(), e);
    EXPECT_EQ(render_view_list(c.ctx).prev(), a);
}

TEST(render_views, layers_take_the_drawing_order_of_the_insertion_walk) {
    // Layer priorities of lists 0 to 5; list 4 is not registered. Each new
    // layer goes right after the first layer of at least its priority, else
    // first: 0 (2) -> [0]; 1 (5) -> [1 0]; 2 (1) -> [1 2 0]; 3 (5) -> [1 3 2 0];
    // 5 (0) -> [1 5 3 2 0].
    render_bench b;
    // The value -1 leaves a list unregistered, so list 4 gets no layer.
    b.register_lists({2, 5, 1, 5, -1, 0});
    render_view v(b.ctx, create_view(b.ctx, 0, 0, 320, 240, 4, 0));
    std::vector<u32> order;
    for (u32 l = v.first_layer(); l != v.layer_sentinel() && order.size() < 8; l = view_layer(b.ctx, l).next())
        order.push_back(view_layer(b.ctx, l).list_id());
    // The priorities read 5, 0, 5, 1, 2 in this order. The result depends on the order of
    // insertion and is not a sorted list.
    EXPECT_EQ(order, (std::vector<u32>{1, 5, 3, 2, 0}));
    EXPECT_EQ(view_layer(b.ctx, v.last_layer()).list_id(), 0u);
    view_layer three = v.layer(3);
    EXPECT_EQ(three.priority(), 5);
    // An empty layer points at its own sentinel rather than at 0, so code walking items must
    // compare with the sentinel.
    EXPECT_EQ(three.first_item(), three.item_sentinel());
    EXPECT_EQ(view_layer(b.ctx, three.prev()).list_id(), 5u);
    // view_draw runs the layers in that order.
    b.trace_layers();
    call<view_draw>(b.ctx, v.at);
    EXPECT_EQ(b.trace, (std::vector<std::string>{"pre 1", "post 1", "pre 5", "post 5", "pre 3", "post 3", "pre 2",
                                                 "post 2", "pre 0", "post 0"}));
}

TEST(render_views, draw_loads_the_view_and_draws_visible_items) {
    render_bench b;
    b.register_lists({0, -1, -1, -1, -1, -1});
    b.trace_layers();
    // The size 200 x 100 puts the centre at 100, 50, which differs from the full-screen default
    // and so proves that the view's own values get loaded.
    render_view v(b.ctx, create_view(b.ctx, 0, 0, 200, 100, 4, 0));
    v.set_projection(512);
    v.set_far_colour(0, -5);
    v.set_far_colour(1, 6);
    v.set_far_colour(2, 7);
    for (u32 i = 0; i < 3; ++i) v.set_back_colour(i, (s16)(20 + i));
    v.set_fog_near(300);
    v.set_fog_far(4000);
    for (u32 i = 0; i < 5; ++i) v.set_light_colour_words(i, 0x1000 + i);
    // Items: plain, hidden, owned by a hidden node, with pre and post functions.
    u32 plain_node = b.node(0, 0), hidden_node = b.node(0, draw_node::flag_hidden);
    // All nodes belong to list 0, so the three items go to layer 0, appended in the order of
    // creation.
    view_item plain(b.ctx, call<view_item_create>(b.ctx, plain_node, v.at, view_item_drawn));
    view_item hidden(b.ctx, call<view_item_create>(b.ctx, plain_node, v.at, view_item_hidden));
    view_item of_hidden(b.ctx, call<view_item_create>(b.ctx, hidden_node, v.at, 0));
    ASSERT_NE(plain.at, 0u);
    EXPECT_EQ(draw_node(b.ctx, plain_node).item_count(), 2u);
    EXPECT_EQ(plain.owner(), plain_node);
    EXPECT_EQ(plain.flags(), view_item_drawn);
    EXPECT_EQ(v.layer(0).first_item(), plain.at);
    EXPECT_EQ(v.layer(0).last_item(), of_hidden.at);
    plain.set_pre_draw(b.item_pre);
    plain.set_post_draw(b.item_post);
    hidden.set_pre_draw(b.item_pre);
    hidden.set_post_draw(b.item_post);
    of_hidden.set_post_draw(b.item_post);
    auto& fog = stub_at<gte_set_fog_range>();
    call<view_draw>(b.ctx, v.at);
    // Items are numbered in the order they were made: plain 0, hidden 1, of_hidden 2.
    EXPECT_EQ(b.trace, (std::vector<std::string>{"pre 0", "item pre 0", "draw 0", "item post 0", "item pre 1", "post 0"}));
    EXPECT_EQ(plain.flags(), 0u);  // bit 2 cleared before drawing
    // Four entries match the four item lines of the trace: pre, draw and post of item 0, and pre
    // of item 1.
    EXPECT_EQ(b.item_views, std::vector<u32>(4, v.at));
    // The GTE screen offsets are 16.16 fixed point, so a centre of 100 is loaded as 100 << 16.
    EXPECT_EQ(gte_read_control(b.ctx, 24), 100u << 16);  // OFX: centre x
    EXPECT_EQ(gte_read_control(b.ctx, 25), 50u << 16);
    EXPECT_EQ(gte_read_control(b.ctx, 26) & 0xffff, 512u);
    // Colour components are signed halfwords in the view and must be sign-extended to the 32-bit
    // register.
    EXPECT_EQ(gte_read_control(b.ctx, 21), (u32)-5);
    EXPECT_EQ(gte_read_control(b.ctx, 23), 7u);
    EXPECT_EQ(gte_read_control(b.ctx, 13), 20u);
    EXPECT_EQ(gte_read_control(b.ctx, 15), 22u);
    ASSERT_EQ(fog.calls.size(), 1u);
    EXPECT_EQ(fog.calls[0].a[0], 300u);
    EXPECT_EQ(fog.calls[0].a[1], 4000u);
    EXPECT_EQ(fog.calls[0].a[2], 512u);
    EXPECT_EQ(scratch_current_view(b.ctx), v.at);
    EXPECT_EQ(scratch_depth_shift(b.ctx), v.depth_shift());
    EXPECT_EQ(scratch_ot_count(b.ctx), 16u);
    EXPECT_EQ(scratch_ot_current(b.ctx), v.ot_entry());
    EXPECT_NE(gte_read_control(b.ctx, 16), 0x1000u);  // the light colours only with view_gte_setup
    // Emptied so that the setup call can be shown to load registers without running any layer or
    // item function.
    b.trace.clear();
    call<view_gte_setup>(b.ctx, v.at);
    EXPECT_TRUE(b.trace.empty());
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(gte_read_control(b.ctx, 16 + (int)i), 0x1000u + i);
    // Control register 20 holds just the ninth matrix element, so only its low half is compared.
    EXPECT_EQ(gte_read_control(b.ctx, 20) & 0xffff, 0x1004u);
    EXPECT_EQ(fog.calls.size(), 2u);
}

TEST(render_views, items_and_views_are_destroyed_with_their_destructors) {
    render_bench b;
    b.register_lists({0, 1, -1, -1, -1, -1});
    render_view v(b.ctx, create_view(b.ctx, 0, 0, 320, 240, 4, 0));
    u32 n0 = b.node(0, 0), n1 = b.node(1, 0);
    std::vector<u32> items;
    for (u32 node : {n0, n1, n0}) items.push_back(call<view_item_create>(b.ctx, node, v.at, 0));
    const u32 handle = 0x80190300;
    poke32(handle, items[0]);
    // The item goes through a handle that is zeroed, like a view, and the owning view is passed
    // along. Besides running the destructor, this lowers the node's item count, unlinks the item
    // and frees its block.
    call<view_item_destroy>(b.ctx, handle, v.at);
    EXPECT_EQ(peek32(handle), 0u);
    EXPECT_EQ(b.destroyed, std::vector<u32>{items[0]});
    EXPECT_EQ(draw_node(b.ctx, n0).item_count(), 1u);
    EXPECT_EQ(v.layer(0).first_item(), items[2]);
    EXPECT_EQ(view_item(b.ctx, items[2]).prev(), v.layer(0).item_sentinel());
    EXPECT_GT(heap_block(b.ctx, items[0] - heap_block::record_size).size(), 0);  // freed

    auto& sync = stub_at<gpu_sync>();
    poke32(handle, v.at);
    call<view_destroy>(b.ctx, handle);
    // Layer 1 has the higher priority and stands before layer 0, so items[1] goes before items[2].
    // The leading items[0] is from the single destruction above.
    EXPECT_EQ(b.destroyed, (std::vector<u32>{items[0], items[1], items[2]}));  // layer 1 comes first here
    EXPECT_EQ(draw_node(b.ctx, n0).item_count(), 0u);
    EXPECT_EQ(draw_node(b.ctx, n1).item_count(), 0u);
    // One wait for the GPU covers the whole view, however many items it held.
    EXPECT_EQ(sync.calls.size(), 1u);
    EXPECT_EQ(peek32(handle), 0u);
    EXPECT_EQ(view_slot_mask(b.ctx), 0u);
    EXPECT_TRUE(views_in_order(b.ctx).empty());
    EXPECT_GT(heap_block(b.ctx, v.at - heap_block::record_size).size(), 0);
    // A constructor that fails gives no item and counts nothing.
    render_view w(b.ctx, create_view(b.ctx, 0, 0, 320, 240, 4, 0));
    b.fail_items = true;
    // The node's count was 0 before this call, so a count raised too early, or an item left linked
    // in the layer, would show in the next two checks.
    EXPECT_EQ(call<view_item_create>(b.ctx, n0, w.at, 0), 0u);
    EXPECT_EQ(draw_node(b.ctx, n0).item_count(), 0u);
    EXPECT_EQ(w.layer(0).first_item(), w.layer(0).item_sentinel());
}

TEST(render_views, clearing_waits_for_the_gpu_first) {
    render_bench b;
    render_view v(b.ctx, create_view(b.ctx, 0, 0, 320, 240, 3, 0));
    std::vector<std::string> order;
    // Wait and clears write into the same vector, which is what makes their relative order
    // testable.
    stub_at<gpu_sync>([&](guest_context& ctx) {
        EXPECT_EQ(ctx.a0(), 0u);
        order.push_back("sync");
    });
    // Creating the view already cleared both tables, and those two records would otherwise come
    // first.
    b.ot_clears.clear();
    b.on_clear = [&] { order.push_back("clear"); };
    call<view_clear_order_tables>(b.ctx, v.at);
    EXPECT_EQ(order, (std::vector<std::string>{"sync", "clear", "clear"}));
    EXPECT_EQ(b.ot_clears[0], (std::pair<u32, u32>{v.ot0(), 8}));
    EXPECT_EQ(b.ot_clears[1], (std::pair<u32, u32>{v.ot1(), 8}));
}

TEST(render_views, cameras_give_each_view_its_rotation) {
    render_bench b;
    render_view flat(b.ctx, create_view(b.ctx, 0, 0, 320, 240, 4, 0));   // unscaled
    render_view wide(b.ctx, create_view(b.ctx, 0, 0, 640, 240, 4, 1));   // scaled
    render_view none(b.ctx, create_view(b.ctx, 0, 0, 640, 240, 4, 2));   // no camera
    const u32 camera = 0x80190400;
    gte_matrix cam(b.ctx, camera);
    // The elements are numbered 1 to 9 by row so that a transposed copy is recognisable: element 1
    // of the result must be element 3 of the camera, which is 4.
    for (u32 i = 0; i < 9; ++i) cam.set_m(i, (s16)(i + 1));
    for (u32 i = 0; i < 3; ++i) cam.set_t(i, (s32)(1000 * (i + 1)));
    flat.set_camera_matrix(camera);
    wide.set_camera_matrix(camera);
    // A marker value: it survives only if the update skips views whose camera matrix is 0.
    none.rotation().set_m(0, 77);
    // With the multiplication stubbed, the scaled view is judged by the arguments of the call, not
    // by its resulting rotation.
    auto& multiply = stub_at<matrix_multiply_to>();
    call<views_update_cameras>(b.ctx);
    const s16 transpose[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(flat.rotation().m(i), transpose[i]) << i;
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(flat.rotation().t(i), (s32)(1000 * (i + 1)));
        EXPECT_EQ(wide.rotation().t(i), (s32)(1000 * (i + 1)));
    }
    // One call for three views: the unscaled view takes the transpose directly, and the one
    // without a camera is skipped.
    ASSERT_EQ(multiply.calls.size(), 1u);
    EXPECT_EQ(multiply.calls[0].a[0], wide.at + 132);
    EXPECT_EQ(multiply.calls[0].a[1], scratch_camera_transpose);
    EXPECT_EQ(multiply.calls[0].a[2], wide.rotation().at);
    // The scaled view's product needs the transposed camera in the scratch matrix, so its contents
    // are checked as well as its address.
    gte_matrix scratch(b.ctx, scratch_camera_transpose);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(scratch.m(i), transpose[i]);
    EXPECT_EQ(none.rotation().m(0), 77);
}
