/*
 * Creates, sizes, draws and destroys views. A view is one heap block with two ordering tables and
 * its layers, linked into a ring kept by priority; items made for draw nodes hang in the layer of
 * their node's list. view_draw loads the coprocessor and the scratchpad words, then walks layers
 * and items and calls their handlers. views_init has to run before the first view_create, and draw
 * lists have to be registered before a view is created, since it sets up layers only for those it
 * finds. Rings end at a sentinel read as an ordinary link, so linking and unlinking need no case
 * for an empty list.
 */
#include "game/kernel/render_views.h"

#include "game/kernel/display.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_start.h"
#include "game/library/clib.h"
#include "game/library/gpu_lib.h"
#include "game/records/display_buffers.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"

namespace {
constexpr u32 screen_width_unit = 320;   // a view this wide is drawn at scale 1
constexpr u32 screen_height_unit = 240;
constexpr u16 default_projection = 1000;
constexpr s32 default_fog_near = 0x3333;
constexpr s32 default_fog_far = 0xffff;
// Equals 1 << 14 and goes with the shift of 14 - n in view_create; view_set_depth_shift with k = 1
// gives the same pair.
constexpr u16 default_depth_range = 0x4000;


render_view view_at(guest_context& ctx, u32 address) { return render_view(ctx, address); }

s16 clamp_to(s32 v, s32 high) { return (s16)(v < 0 ? 0 : v > high ? high : v); }

void set_area(const vram_rect& r, s16 x, s16 y, s16 w, s16 h) {
    r.set_x(x);
    r.set_y(y);
    r.set_w(w);
    r.set_h(h);
}

// Links `layer` right after `after` in drawing order.
void layer_link_after(guest_context& ctx, u32 after, const view_layer& layer) {
    // `after` may be the view's sentinel, in which case the layer becomes the first.
    view_layer stop(ctx, after);
    layer.set_next(stop.next());
    layer.set_prev(after);
    // The old neighbour is reached through stop.next(), so this must come before that link is
    // overwritten.
    view_layer(ctx, stop.next()).set_prev(layer.at);
    stop.set_next(layer.at);
}

// The coprocessor and scratchpad part of drawing a view, optionally with its light colours.
void load_view(guest_context& ctx, const render_view& v, bool with_light_colours) {
    // The screen offset registers hold 16.16 fixed point: a centre of 160 is written as
    // 0x00a00000.
    gte_write_control(ctx, gte_ofx, (u32)v.centre_x() << 16);
    gte_write_control(ctx, gte_ofy, (u32)v.centre_y() << 16);
    gte_write_control(ctx, gte_h, v.projection());
    for (u32 i = 0; i < 3; ++i) {
        // The colours are signed and are widened with their sign to fill the 32-bit registers.
        gte_write_control(ctx, gte_rfc + (int)i, (u32)(s32)v.far_colour(i));
        gte_write_control(ctx, gte_rbk + (int)i, (u32)(s32)v.back_colour(i));
    }
    call<gte_set_fog_range>(ctx, (u32)v.fog_near(), (u32)v.fog_far(), v.projection());
    if (with_light_colours)
        for (u32 i = 0; i < render_view::light_colour_words_count; ++i)
            gte_write_control(ctx, gte_lr1lr2 + (int)i, v.light_colour_words(i));
    // These are copies: a change to the view's depth shift or table entry does not reach the
    // scratchpad until the view is loaded again.
    scratch_current_view.set(ctx, v.at);
    scratch_depth_shift.set(ctx, v.depth_shift());
    scratch_ot_count.set(ctx, v.ot_count());
    scratch_ot_current.set(ctx, v.ot_entry());
}

// view_destroy's frame: the variable holding the item view_item_destroy clears.
struct destroy_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(handle_slot, item, 16);
    using guest_record::guest_record;
};
}  // namespace

GUEST_FUNCTION(0x8009bf6c, views_init, () -> void) {
    charge(ctx, 6);
    // An empty ring is a head that points to itself both ways. Views still linked would be dropped
    // without being freed.
    render_view_list_head head = render_view_list(ctx);
    head.set_prev(head.at);
    head.set_next(head.at);
    view_slot_mask.set(ctx, 0);
}

// n is the base-2 logarithm of the table length. With n = 10 each table has 1024 entries and takes
// 4096 bytes, so 8192 bytes follow the record. Returns 0 when all slots are taken or the heap has
// no room.
GUEST_FUNCTION(0x8009bf84, view_create, (u32 rect, u32 n, s32 priority_word) -> u32) {
    const s16 priority = (s16)priority_word;
    charge(ctx, 40);
    u32 mask = view_slot_mask(ctx);
    // Finds the lowest clear bit of the mask: with slots 0, 1 and 3 in use it stops at 2.
    u32 slot = 0;
    while (slot < view_slot_count && (mask >> slot & 1)) ++slot;
    if (slot == view_slot_count) return 0;
    u32 table_bytes = guest_sll(4, n);
    u32 address = call<heap_alloc>(ctx, render_view::record_size + 2 * table_bytes, untagged_heap_block);
    if (address == 0) return 0;
    render_view v(ctx, address);
    v.set_slot(slot);
    // The slot is claimed only after the allocation has succeeded, so a failed call leaves the
    // mask unchanged.
    view_slot_mask.set(ctx, mask | 1u << slot);
    v.set_ot_count((u16)guest_sll(1, n));
    v.set_ot_log2((u16)n);
    v.set_ot0(v.tables());
    v.set_ot1(v.tables() + table_bytes);
    v.set_depth_range(default_depth_range);
    // Shifts a depth below the range down to a table index: with n = 10 the shift is 4 and 0x3fff
    // becomes 1023, the last entry. n must not exceed 14, or the subtraction wraps.
    v.set_depth_shift((u16)(14 - n));
    v.set_ot_entry(display_buffer_index(ctx) ? v.ot1() : v.ot0());
    call<ot_clear_reverse>(ctx, v.ot0(), v.ot_count());
    call<ot_clear_reverse>(ctx, v.ot1(), v.ot_count());
    v.set_projection(default_projection);
    v.set_flags(0);
    v.set_camera_matrix(0);
    v.set_fog_near(default_fog_near);
    v.set_fog_far(default_fog_far);
    for (u32 i = 0; i < 3; ++i) {
        v.set_far_colour(i, 0);
        v.set_back_colour(i, 0);
        v.set_spare_words(i, 0);
    }
    // The light matrix, the light slots and the light colours.
    u32 lights = v.light_matrix_address();
    // One fill clears all three groups, so it depends on them lying next to each other in the
    // record. light_blue_address(3) is the end, one past the last blue value.
    call<mem_fill>(ctx, lights, 0, v.light_blue_address(3) - lights);
    v.set_light_count(0);
    // Must follow set_flags(0), because this call adds its own flags for the rectangle. Flag 1
    // asks for the scale and centre to be set too, and a rect of 0 covers the whole display
    // buffer.
    call<view_set_rect>(ctx, v, rect, 0, 1);

    // Views stay ascending by priority along next; a new view goes before
    // older ones of the same priority.
    render_view_list_head head = render_view_list(ctx);
    // The walk stops at the first view that is not lower, or at the head when all are lower, which
    // puts the new view last.
    u32 at = head.next();
    while (at != head.at && view_at(ctx, at).priority() < priority) {
        at = view_at(ctx, at).next();
        charge(ctx, 5);
    }
    render_view before = view_at(ctx, at);
    v.set_next(at);
    // Both uses of before.prev() have to come ahead of before.set_prev, which replaces it.
    v.set_prev(before.prev());
    view_at(ctx, before.prev()).set_next(v.at);
    before.set_prev(v.at);
    v.set_priority(priority);

    // One layer per registered draw list. The drawing order comes from this
    // walk: a new layer goes right after the first layer whose priority is at
    // least its own, or first when there is none.
    u32 sentinel = v.layer_sentinel();
    v.set_first_layer(sentinel);
    v.set_last_layer(sentinel);
    for (u32 i = 0; i < render_view::layer_count; ++i) {
        charge(ctx, 12);
        u32 list_address = draw_list_table(ctx, i);
        // The layer of an unregistered list is neither set up nor linked, so no node of such a
        // list may get an item in this view.
        if (list_address == 0) continue;
        view_layer layer = v.layer(i);
        layer.set_first_item(layer.item_sentinel());
        layer.set_last_item(layer.item_sentinel());
        layer.set_priority(draw_list(ctx, list_address).layer_priority());
        layer.set_list_id(i);
        // The order depends on the table order and need not be sorted: priorities 2, 3, 1 taken in
        // turn give 2, then 3 2, then 3 1 2, because 1 already stops at the 3.
        u32 stop = view_layer(ctx, sentinel).next();
        while (stop != sentinel && view_layer(ctx, stop).priority() < layer.priority()) {
            stop = view_layer(ctx, stop).next();
            charge(ctx, 5);
        }
        layer_link_after(ctx, stop, layer);
    }
    return v.at;
}

// With rect2 = 0 the rectangle is relative to the display buffers and is clipped to them. With
// rect2 given, the two rectangles are used as they stand, one per buffer, and the off_screen flag
// is not touched. Bit 0 of flags also resets the scale and centre.
GUEST_FUNCTION(0x8009c26c, view_set_rect, (render_view v, u32 rect, u32 rect2, u32 flags) -> void) {
    charge(ctx, 60);
    display_buffers display(ctx, display_buffers_ptr(ctx));
    vram_rect buffer0 = display.rect(0), buffer1 = display.rect(1);
    vram_rect r = v.rect();
    if (rect == 0) {
        r.set_x(0);
        r.set_y(0);
        r.set_w(buffer0.w());
        r.set_h(buffer0.h());
    } else {
        vram_rect given(ctx, rect);
        r.set_x(given.x());
        r.set_y(given.y());
        r.set_w(given.w());
        r.set_h(given.h());
    }
    s16 x = r.x(), y = r.y(), w = r.w(), h = r.h();
    if (rect2 != 0) {
        vram_rect second(ctx, rect2);
        set_area(v.area(0), x, y, w, h);
        set_area(v.area(1), second.x(), second.y(), second.w(), second.h());
        v.set_offset(0, x, y);
        v.set_offset(1, second.x(), second.y());
    } else {
        s32 dw = buffer0.w(), dh = buffer0.h();
        // Found anew on each such call, so a view moved back onto the screen loses the flag. In a
        // buffer 320 wide, x = 320 is off because the last column is 319.
        bool off = dw - 1 < x || dh - 1 < y || x + w < 0 || y + h < 0;
        v.set_flags(off ? v.flags() | render_view::off_screen : v.flags() & ~render_view::off_screen);
        // Both edges are inclusive, hence the + 1 below. With x = -20, w = 100 and a buffer 320
        // wide, left is 0, right is 79 and the clipped width is 80. A view beyond the right edge
        // still gets a width of 1, as both edges clamp to 319.
        s16 left = clamp_to(x, dw - 1), right = clamp_to(x + w - 1, dw - 1);
        s16 top = clamp_to(y, dh - 1), bottom = clamp_to(y + h - 1, dh - 1);
        s16 cw = (s16)(right - left + 1), ch = (s16)(bottom - top + 1);
        set_area(v.area(0), (s16)(buffer0.x() + left), (s16)(buffer0.y() + top), cw, ch);
        set_area(v.area(1), (s16)(buffer1.x() + left), (s16)(buffer1.y() + top), cw, ch);
        // The offset uses the unclipped position, so clipping cuts the picture off instead of
        // shifting it.
        v.set_offset(0, (s16)(buffer0.x() + x), (s16)(buffer0.y() + y));
        v.set_offset(1, (s16)(buffer1.x() + x), (s16)(buffer1.y() + y));
    }
    if (flags & 1) {
        // 4096 stands for 1.0: a view 160 wide gets 2048, half size, and one 240 high gets 4096.
        s32 sx = guest_sdiv((s32)w * 4096, (s32)screen_width_unit).quot;
        s32 sy = guest_sdiv((s32)h * 4096, (s32)screen_height_unit).quot;
        // Word stores: m01 and m12 receive the upper halves of sx and sy.
        v.set_scale_words(0, (u32)sx);
        v.set_scale_words(1, 0);
        v.set_scale_words(2, (u32)sy);
        v.set_scale_words(3, 0);
        // The four words cover the first eight 16-bit elements; this is the ninth, which keeps
        // depth at scale 1.
        v.set_scale(8, 4096);
        v.set_centre_x((s16)(w >> 1));
        v.set_centre_y((s16)(h >> 1));
        if ((s16)sx == 4096 && (s16)sy == 4096) v.set_flags(v.flags() | render_view::unscaled);
    }
    for (u32 i = 0; i < 2; ++i) v.set_packets_flags(i, v.packets_flags(i) | render_view::rebuild_packets);
}

// The handle is a variable holding the view's address and is set to 0 at the end, so its owner
// keeps no stale pointer.
GUEST_FUNCTION(0x8009c5ac, view_destroy, (handle_slot handle) -> void) {
    render_view v(ctx, handle.target());
    charge(ctx, 20);
    guest_frame_of<destroy_frame> frame(ctx);
    const handle_slot item_handle = frame->item();
    view_slot_mask.set(ctx, view_slot_mask(ctx) & ~guest_sll(1, v.slot()));
    for (u32 l = v.first_layer(); l != v.layer_sentinel(); l = view_layer(ctx, l).next()) {
        view_layer layer(ctx, l);
        for (u32 it = layer.first_item(); it != layer.item_sentinel();) {
            charge(ctx, 8);
            // The item is freed by the call, so its own next link cannot be used afterwards. Its
            // predecessor survives, and once the item is unlinked that one's next is the item to
            // visit; for the first item the predecessor is the sentinel.
            u32 before = view_item(ctx, it).prev();
            item_handle.set_target(it);
            call<view_item_destroy>(ctx, item_handle, v);
            it = view_item(ctx, before).next();
        }
    }
    // Unlinking reads the view's own links, so it must come before the block is freed.
    view_at(ctx, v.prev()).set_next(v.next());
    view_at(ctx, v.next()).set_prev(v.prev());
    call<gpu_sync>(ctx, 0);  // the GPU may still be reading the tables
    call<heap_free>(ctx, v.at);
    handle.set_target(0);
}

GUEST_FUNCTION(0x8009c694, view_item_create, (draw_node node, render_view v, u32 flags) -> u32) {
    charge(ctx, 24);
    // The constructor must return a block from the game heap, because view_item_destroy passes it
    // to heap_free.
    u32 address = call_address(ctx, node.handler_block().item_create(), node.at, v.at, flags);
    if (address == 0) return 0;
    node.set_item_count(node.item_count() + 1);
    view_item item(ctx, address);
    item.set_owner(node.at);
    // These fields are written after the constructor has run, so the flags and the three routines
    // it may have stored are overwritten; set the routines after this function returns.
    item.set_flags(flags);
    item.set_draw_routine(0);
    item.set_pre_draw(0);
    item.set_post_draw(0);
    view_layer layer = v.layer(node.list_id());
    // Items are appended, so they are drawn in order of creation. In an empty layer `last` is the
    // sentinel, and setting its next sets the layer's first item.
    view_item last(ctx, layer.last_item());
    item.set_next(layer.item_sentinel());
    item.set_prev(last.at);
    last.set_next(item.at);
    layer.set_last_item(item.at);
    return item.at;
}

GUEST_FUNCTION(0x8009c750, view_item_destroy, (handle_slot handle, render_view view) -> void) {
    view_item item(ctx, handle.target());
    charge(ctx, 20);
    // The item leaves the list before its destructor runs, so a destructor that walks the layer no
    // longer meets it.
    view_item(ctx, item.prev()).set_next(item.next());
    view_item(ctx, item.next()).set_prev(item.prev());
    // The owner is fetched while the item still exists, since the count is lowered after the block
    // has been freed.
    draw_node node(ctx, item.owner());
    // The view is still in a1 for destructors that need it (the light slots).
    if (u32 destructor = node.handler_block().item_destroy()) call_address(ctx, destructor, item.at, view.at);
    call<heap_free>(ctx, item.at);
    handle.set_target(0);
    node.set_item_count(node.item_count() - 1);
}

GUEST_FUNCTION(0x8009c7e8, view_clear_order_tables, (render_view v) -> void) {
    charge(ctx, 12);
    // Waits for the GPU to finish, as either table may be the one it was last given.
    call<gpu_sync>(ctx, 0);
    call<ot_clear_reverse>(ctx, v.ot0(), v.ot_count());
    call<ot_clear_reverse>(ctx, v.ot1(), v.ot_count());
}

GUEST_FUNCTION(0x8009c830, view_draw, (render_view v) -> void) {
    charge(ctx, 40);
    // Leaves the light colour registers alone; view_gte_setup is the variant that loads them.
    load_view(ctx, v, false);
    for (u32 l = v.first_layer(); l != v.layer_sentinel(); l = view_layer(ctx, l).next()) {
        view_layer layer(ctx, l);
        // The list is looked up again on each draw, so it must stay registered as long as a view
        // has a layer for it.
        draw_list list(ctx, draw_list_table(ctx, layer.list_id()));
        charge(ctx, 12);
        if (u32 pre = list.layer_pre()) call_address(ctx, pre, layer.at, v.at);
        for (u32 it = layer.first_item(); it != layer.item_sentinel(); it = view_item(ctx, it).next()) {
            view_item item(ctx, it);
            charge(ctx, 14);
            item.set_flags(item.flags() & ~view_item_drawn);
            // Runs before the hidden test, so it is called for hidden items too and may show or
            // hide its item for this same pass.
            if (u32 pre = item.pre_draw()) call_address(ctx, pre, item.at, v.at);
            draw_node node(ctx, item.owner());
            // Skips the draw and the post routine alike when either the node or this one item is
            // hidden.
            if ((node.flags() & draw_node::flag_hidden) || (item.flags() & view_item_hidden)) continue;
            if (u32 draw = node.handler_block().item_draw()) call_address(ctx, draw, item.at, v.at);
            if (u32 post = item.post_draw()) call_address(ctx, post, item.at, v.at);
        }
        if (u32 post = list.layer_post()) call_address(ctx, post, layer.at, v.at);
    }
}

GUEST_FUNCTION(0x8009ca4c, view_gte_setup, (render_view v) -> void) {
    charge(ctx, 40);
    load_view(ctx, v, true);
}

GUEST_FUNCTION(0x8009cb34, views_update_cameras, () -> void) {
    charge(ctx, 6);
    render_view_list_head head = render_view_list(ctx);
    for (u32 at = head.next(); at != head.at; at = view_at(ctx, at).next()) {
        render_view v(ctx, at);
        charge(ctx, 8);
        // A view without a camera keeps the rotation it has.
        if (v.camera_matrix() == 0) continue;
        charge(ctx, 40);
        gte_matrix camera(ctx, v.camera_matrix());
        gte_matrix rotation = v.rotation();
        if (v.flags() & render_view::unscaled) {
            // The index swaps rows and columns: i = 1 reads element 3 and i = 5 reads element 7.
            // For a pure rotation the transpose is also the inverse.
            for (u32 i = 0; i < 9; ++i) rotation.set_m(i, camera.m(i % 3 * 3 + i / 3));
        } else {
            // The multiply takes its operands by address, so the transpose needs a place of its
            // own; the camera's matrix stays unchanged.
            gte_matrix transpose(ctx, scratch_camera_transpose);
            for (u32 i = 0; i < 9; ++i) transpose.set_m(i, camera.m(i % 3 * 3 + i / 3));
            call<matrix_multiply_to>(ctx, v.scale_address(), transpose.at, rotation.at);
        }
        // The translation is copied as it is, neither rotated nor scaled, in both cases.
        for (u32 i = 0; i < gte_matrix::t_count; ++i) rotation.set_t(i, camera.t(i));
    }
}

// Sets range and shift together so that the range shifted down equals the table length: with 1024
// entries and k = 2 the range is 0x2000 and the shift 3. k plus ot_log2 must not exceed 15, or the
// shift wraps.
GUEST_FUNCTION(0x800a6960, view_set_depth_shift, (render_view v, u32 k) -> void) {
    charge(ctx, 8);
    v.set_depth_range((u16)guest_sll(1, 15 - k));
    v.set_depth_shift((u16)(15 - k - v.ot_log2()));
}

// Only stored here; the coprocessor gets the colour when the view is next loaded.
GUEST_FUNCTION(0x800a6988, view_set_far_colour, (render_view v, short_vector colour) -> void) {
    charge(ctx, 6);
    for (u32 i = 0; i < 3; ++i) v.set_far_colour(i, colour.v(i));
}

// Stored like the far colour: load_view passes both distances on, together with the projection.
GUEST_FUNCTION(0x800a69a0, view_set_fog_range, (render_view v, s32 near, s32 far) -> void) {
    charge(ctx, 4);
    v.set_fog_near(near);
    v.set_fog_far(far);
}
