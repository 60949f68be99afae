// Behaviour stacks: nodes pushed over an object's normal behaviour, run by
// the passes on the top node, popped with their exit handlers.
#include "game/kernel/heap.h"
#include "game/library/clib.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/behaviour_node.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 stack_bottom = 0xffffffff;
}

// A node already in the stack with the template's update and draw handlers
// only gets the template's timer.
GUEST_FUNCTION(0x80032124, object_behaviour_push, (game_object o, behaviour_node t) -> u32) {
    charge(ctx, 12);
    if (o.behaviour_top() != 0) {
        for (u32 n = o.behaviour_top(); n != stack_bottom; n = behaviour_node(ctx, n).next()) {
            charge(ctx, 8);
            behaviour_node node(ctx, n);
            if (node.update_handler() == t.update_handler() && node.draw_handler() == t.draw_handler()) {
                node.set_timer(t.timer());
                return 1;
            }
        }
    }
    const u32 size = t.data_size();
    charge(ctx, 20);
    behaviour_node node(ctx, call<heap_alloc>(ctx, size + behaviour_node::record_size, behaviour_node_tag));
    node.set_update_handler(t.update_handler());
    node.set_draw_handler(t.draw_handler());
    node.set_exit_handler(t.exit_handler());
    node.set_timer(t.timer());
    node.set_tag(t.tag());
    node.set_data(size != 0 ? node.at + behaviour_node::record_size : 0);
    if ((s32)size > 0) call<mem_fill>(ctx, node.at + behaviour_node::record_size, 0, size);
    node.set_next(o.behaviour_top() != 0 ? o.behaviour_top() : stack_bottom);
    o.set_behaviour_top(node.at);
    return 0;
}

// The exit handler gets the object and the new top (0 for none), with
// `current_behaviour_node` still the popped node.
GUEST_FUNCTION(0x80032248, object_behaviour_pop, (game_object o) -> void) {
    charge(ctx, 12);
    if (o.behaviour_top() == 0) return;  // nothing to pop
    behaviour_node n(ctx, o.behaviour_top());
    const u32 below = n.next();
    o.set_behaviour_top(below == stack_bottom ? 0 : below);
    if (n.exit_handler() != 0) {
        current_behaviour_node.set(ctx, n.at);
        call_address(ctx, n.exit_handler(), o.at, below == stack_bottom ? 0 : below);
    }
    call<heap_free>(ctx, n.at);
}

// From an update handler: the node below runs this frame too. Timed nodes
// below expire here, leaving the stack without their exit handlers.
GUEST_FUNCTION(0x800322a8, object_behaviour_continue, () -> void) {
    charge(ctx, 6);
    behaviour_node s(ctx, current_behaviour_node(ctx));
    for (;;) {
        charge(ctx, 10);
        if (s.next() == stack_bottom) return;  // nothing below the bottom node
        behaviour_node t(ctx, s.next());
        current_behaviour_node.set(ctx, t.at);
        const s32 timer = t.timer();
        if (timer == -1) break;
        t.set_timer(timer - 1);
        if (timer != 1) break;
        s.set_next(t.next());
        call<heap_free>(ctx, t.at);
    }
    behaviour_node current(ctx, current_behaviour_node(ctx));
    if (current.update_handler() != 0) call_address(ctx, current.update_handler(), current.at);
}

GUEST_FUNCTION(0x80032328, object_behaviour_draw_continue, () -> void) {
    charge(ctx, 8);
    const u32 below = behaviour_node(ctx, current_behaviour_node(ctx)).next();
    if (below == stack_bottom) return;  // nothing below the bottom node
    behaviour_node n(ctx, below);
    current_behaviour_node.set(ctx, n.at);
    if (n.draw_handler() != 0) call_address(ctx, n.draw_handler(), n.at);
}
