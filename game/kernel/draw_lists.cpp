/*
 * Keeps the lists of nodes that run every frame and makes two kinds of node for them, lights and
 * model nodes. Registered lists form a ring in priority order, and each list holds its nodes in a
 * ring of its own, both closed by a sentinel. draw_lists_init has to come before the first
 * registration, and a list has to be registered before nodes are added to it by id. draw_lists_run
 * then walks lists and nodes, calling handlers through the block each node points to. The light
 * item functions copy a light node into one of a view's light slots and clear that slot again when
 * the item goes.
 */
#include "game/kernel/draw_lists.h"

#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/library/gpu_lib.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"

namespace {
// Compared as a squared distance: 0x40000 is 512 * 512.
constexpr u32 light_range_far_start = 0x40000;

draw_list list_of(guest_context& ctx, u32 id) { return draw_list(ctx, draw_list_table(ctx, id)); }

// Copies three halfwords (a vector or a colour) between guest records.
void copy_vector(const short_vector& to, const short_vector& from) {
    for (u32 i = 0; i < short_vector::v_count; ++i) to.set_v(i, from.v(i));
}

// draw_node_unlink's frame: the variable holding the item view_item_destroy clears.
struct unlink_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(handle_slot, item, 16);
    using guest_record::guest_record;
};

void light_colour_store(const render_view& v, u32 slot, s16 r, s16 g, s16 b) {
    v.set_light_red(slot, r);
    v.set_light_green(slot, g);
    v.set_light_blue(slot, b);
}

// Row `slot` of the view's light matrix and entry `slot` of its light colours.
void light_slot_store(const render_view& v, u32 slot, const light_node* light) {
    // Each slot owns three consecutive matrix entries, so slot 2 writes entries 6 to 8. A null
    // light writes zeros to the row and the colour.
    for (u32 k = 0; k < 3; ++k) v.set_light_matrix(slot * 3 + k, light ? light->direction(k) : (s16)0);
    if (light)
        light_colour_store(v, slot, light->colour(0), light->colour(1), light->colour(2));
    else
        light_colour_store(v, slot, 0, 0, 0);
}

light_node light_of(guest_context& ctx, const view_item& item) { return light_node(ctx, item.owner()); }
}  // namespace

// The table keeps the record's address, not a copy, so the record must stay in place. The id must
// be 0 to 2, and registering an id again replaces the earlier entry.
GUEST_FUNCTION(0x800a538c, draw_class_register, (draw_class c) -> void) {
    charge(ctx, 5);
    draw_class_table.set(ctx, c.id(), c.at);
}

GUEST_FUNCTION(0x800a5748, draw_lists_init, () -> void) {
    charge(ctx, 6);
    draw_list_chain chain = draw_run_chain(ctx);
    // An empty chain links to itself, so registering and running need no null checks.
    chain.set_run_next(chain.at);
    chain.set_run_prev(chain.at);
    draw_list_count.set(ctx, 0);
}

GUEST_FUNCTION(0x800a5760, draw_list_register, (draw_list list) -> void) {
    charge(ctx, 20);
    list.set_first_node(list.node_sentinel());
    list.set_last_node(list.node_sentinel());
    list.set_node_count(0);
    draw_list_table.set(ctx, list.id(), list.at);
    // From the end of the run order back to the first list of at least this
    // priority: lists of equal priority run in the order they were registered.
    draw_list_chain chain = draw_run_chain(ctx);
    // The run order falls from high priority to low. With lists of 30, 20 and 10, a new 20 passes
    // the 10, stops at the old 20 and goes in after it. If every list has a lower priority, the
    // search ends on the chain head and the new list becomes the first.
    u32 stop = chain.run_prev();
    while (stop != chain.at && draw_list(ctx, stop).run_priority() < list.run_priority()) {
        stop = draw_list(ctx, stop).run_prev();
        charge(ctx, 5);
    }
    draw_list_chain after(ctx, stop);
    list.set_run_next(after.run_next());
    list.set_run_prev(stop);
    // The old successor is read through `after`, so this must happen before the next line
    // overwrites that link.
    draw_list_chain(ctx, after.run_next()).set_run_prev(list.at);
    after.set_run_next(list.at);
    draw_list_count.set(ctx, draw_list_count(ctx) + 1);
}

GUEST_FUNCTION(0x800a57e8, draw_list_add, (u32 id, draw_node node, u32 user, u32 flags) -> void) {
    charge(ctx, 20);
    draw_list list = list_of(ctx, id);
    // On an empty list this is the sentinel itself, so setting its next link below also sets the
    // list's first node.
    draw_node last(ctx, list.last_node());
    node.set_next(list.node_sentinel());
    node.set_prev(last.at);
    last.set_next(node.at);
    list.set_last_node(node.at);
    list.set_node_count(list.node_count() + 1);
    node.set_list_id(id);
    node.set_flags(flags);
    node.set_item_count(0);
    node.set_user(user);
    // The node stores the address of the list's handler block, so all nodes of a list share one
    // block.
    node.set_handlers(list.handlers().at);
}

GUEST_FUNCTION(0x800a5878, draw_node_free, (handle_slot handle, u32 skip_items) -> void) {
    draw_node node(ctx, handle.target());
    charge(ctx, 14);
    // Unlinking comes first because the item destruction and the release handler still use the
    // node's memory.
    call<draw_node_unlink>(ctx, node, skip_items);
    // A run in progress continues after the node: it still holds its old link.
    if (draw_current_node(ctx) == node.at) draw_current_node.set(ctx, node.next());
    call<heap_free>(ctx, node.at);
    handle.set_target(0);
}

GUEST_FUNCTION(0x800a58d4, draw_node_unlink, (draw_node node, u32 skip_items) -> void) {
    charge(ctx, 20);
    draw_node(ctx, node.prev()).set_next(node.next());
    draw_node(ctx, node.next()).set_prev(node.prev());
    draw_list list = list_of(ctx, node.list_id());
    list.set_node_count(list.node_count() - 1);
    // A node without items saves the walk through every layer of every view.
    if (skip_items == 0 && node.item_count() != 0) {
        guest_frame_of<unlink_frame> frame(ctx);
        const handle_slot item_handle = frame->item();
        render_view_list_head views = render_view_list(ctx);
        for (u32 at = views.next(); at != views.at; at = render_view(ctx, at).next()) {
            render_view v(ctx, at);
            for (u32 l = v.first_layer(); l != v.layer_sentinel(); l = view_layer(ctx, l).next()) {
                view_layer layer(ctx, l);
                charge(ctx, 6);
                if (layer.list_id() != node.list_id()) continue;
                for (u32 it = layer.first_item(); it != layer.item_sentinel();) {
                    view_item item(ctx, it);
                    charge(ctx, 6);
                    if (item.owner() != node.at) {
                        it = item.next();
                        continue;
                    }
                    // The item cannot be read once it is destroyed, so the walk resumes from its
                    // predecessor, which is the layer's sentinel when the item was first. This
                    // relies on view_item_destroy taking the item out of the layer's ring.
                    u32 before = item.prev();
                    item_handle.set_target(it);
                    call<view_item_destroy>(ctx, item_handle, v);
                    it = view_item(ctx, before).next();
                }
            }
        }
    }
    // The handler gets a node that is already off its list but still allocated. A zero word means
    // there is no handler.
    if (u32 release = node.handler_block().node_release()) call_address(ctx, release, node.at);
}

GUEST_FUNCTION(0x800a5a34, draw_lists_run, () -> void) {
    charge(ctx, 8);
    draw_list_chain chain = draw_run_chain(ctx);
    for (u32 at = chain.run_next(); at != chain.at; at = draw_list(ctx, at).run_next()) {
        draw_list list(ctx, at);
        charge(ctx, 12);
        // The pre and post handlers run even when the list has no nodes.
        if (u32 pre = list.pre_run()) call_address(ctx, pre, list.at);
        // The next node is taken before a node runs, so a node may free
        // itself; freeing the next node moves this word past it.
        draw_current_node.set(ctx, list.first_node());
        // The word is read afresh on each pass because handlers can change it. If A of the nodes
        // A, B appends C to this list, C still runs in this pass; if B appends it, the word
        // already holds the sentinel and C waits for the next run.
        while (draw_current_node(ctx) != list.node_sentinel()) {
            draw_node node(ctx, draw_current_node(ctx));
            draw_current_node.set(ctx, node.next());
            charge(ctx, 10);
            if (u32 run = node.handler_block().per_frame()) call_address(ctx, run, node.at);
        }
        if (u32 post = list.post_run()) call_address(ctx, post, list.at);
    }
    // Outside a run no node address can match, so draw_node_free leaves the word alone.
    draw_current_node.set(ctx, 0);
}

GUEST_FUNCTION(0x800a5fdc, direction_node_create,
               (u32 kind, short_vector direction, short_vector colour, u32 flags) -> u32) {
    charge(ctx, 30);
    if (kind == 1) direction = default_light_direction(ctx);
    u32 address = call<heap_alloc>(ctx, light_node::record_size, untagged_heap_block);
    if (address == 0) return 0;
    light_node light(ctx, address);
    call<draw_list_add>(ctx, light_list_id, light.at, 0, flags);
    copy_vector(short_vector(ctx, light.colour_address()), colour);
    copy_vector(short_vector(ctx, light.direction_address()), direction);
    // Normalises in place on the node's copy, leaving the caller's vector as it was.
    call<vector_normalize_short>(ctx, light.direction_address(), light.direction_address());
    light.set_kind(kind);
    light.set_near_squared(0);
    light.set_far_squared(light_range_far_start);
    light.set_cone_cosine((s16)(sine_cosine_table(ctx, light_default_cone_angle) >> 16));
    return light.at;
}

GUEST_FUNCTION(0x800a60b8, light_colours_load, (u32, render_view v) -> void) {
    charge(ctx, 12);
    // The colour matrix registers are consecutive, so word i goes to the i-th register from
    // gte_lr1lr2.
    for (u32 i = 0; i < render_view::light_colour_words_count; ++i)
        gte_write_control(ctx, gte_lr1lr2 + (int)i, v.light_colour_words(i));
}

GUEST_FUNCTION(0x800a60ec, light_item_create, (light_node light, render_view v) -> u32) {
    charge(ctx, 30);
    u32 slot = 0;
    while (slot < render_view::light_used_count && v.light_used(slot) != 0) ++slot;
    // With every slot taken, the function gives up before allocating anything.
    if (slot == render_view::light_used_count) return 0;
    u32 address = call<heap_alloc>(ctx, light_item_size, untagged_heap_block);
    if (address == 0) return 0;
    view_item item(ctx, address);
    // The slot is claimed only after the allocation has succeeded, so a failure leaves the view
    // unchanged.
    v.set_light_used(slot, 1);
    // The view's light count covers only lights of nonzero kind, whose matrix row is not written
    // here. Kind 0 is not counted and writes its direction at once.
    if (light.kind() != 0)
        v.set_light_count(v.light_count() + 1);
    else
        for (u32 k = 0; k < 3; ++k) v.set_light_matrix(slot * 3 + k, light.direction(k));
    light_colour_store(v, slot, light.colour(0), light.colour(1), light.colour(2));
    item.set_light_index(slot);
    return item.at;
}

GUEST_FUNCTION(0x800a6214, light_item_destroy, (view_item item, render_view v) -> void) {
    charge(ctx, 20);
    // The kind is read from the owning light, which must therefore still be allocated and have the
    // kind it was created with, or the count would drift.
    if (light_of(ctx, item).kind() != 0) v.set_light_count(v.light_count() - 1);
    u32 slot = item.light_index();
    v.set_light_used(slot, 0);
    light_slot_store(v, slot, nullptr);
}

GUEST_FUNCTION(0x800a6290, light_item_update, (view_item item, render_view v) -> void) {
    charge(ctx, 10);
    light_node light = light_of(ctx, item);
    draw_node node = light.node();
    // Only kind 0 is refreshed, and only while its changed flag is set, so altering the node's
    // direction or colour has no effect here without that flag.
    if (light.kind() != 0 || !(node.flags() & light_node::flag_changed)) return;
    charge(ctx, 16);
    light_slot_store(v, item.light_index(), &light);
    node.set_flags(node.flags() & ~light_node::flag_changed);
}

GUEST_FUNCTION(0x800a74cc, model_node_create, (u32 model, u32 transform, u32 flags) -> u32) {
    charge(ctx, 40);
    u32 address = call<heap_alloc>(ctx, model_node::record_size, untagged_heap_block);
    if (address == 0) return 0;
    model_node m(ctx, address);
    // The node's user word holds the matrix address: the caller's, which must then outlive the
    // node, or the node's own, set to identity below.
    call<draw_list_add>(ctx, model_node_list_id, m.at, transform != 0 ? transform : m.transform().at, flags);
    m.set_model(model);
    // 4096 is 1.0 in the geometry coprocessor's fixed-point format.
    m.set_scale(4096);
    m.set_colour(0x808080);
    gte_matrix own = m.transform();
    own.set_identity();
    m.set_centre_xy(0);
    m.set_centre_z(0);
    m.set_depth_bias(0);
    // These three hold addresses rather than values, and start out pointing at the node's own
    // fields.
    m.set_model_source(m.model_address());
    m.set_scale_source(m.scale_address());
    m.set_colour_source(m.colour_address());
    m.set_extra_word(0);
    const u16 halves[] = {0, 1, 1, 0, 0};
    for (u32 i = 0; i < model_node::extra_halves_count; ++i) m.set_extra_halves(i, halves[i]);
    return m.at;
}

GUEST_FUNCTION(0x800a75c0, model_node_item_create, (u32, u32, u32) -> u32) {
    charge(ctx, 10);
    u32 address = call<heap_alloc>(ctx, model_node_item::record_size, untagged_heap_block);
    // The state is set only when the allocation succeeded; a failed one is passed on as 0.
    if (address != 0) model_node_item(ctx, address).set_state(0);
    return address;
}
