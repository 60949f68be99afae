// The process list: long-lived services as nodes of one circular list in
// priority order, with update, draw and destroy passes.
#include "game/library/clib.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/game_progress.h"
#include "runtime/core/events.h"

namespace {
// Runs `callback_of(node)` for every node from the head's successor on; the
// successor is read before the call so a callback may unlink and free its own node.
template <class Pick>
void pass(guest_context& ctx, u32 head, Pick pick) {
    u32 node = process_node(ctx, head).next();
    while (node != head) {
        charge(ctx, 10);
        process_node p(ctx, node);
        const u32 next = p.next();
        const u32 callback = pick(p);
        if (callback != 0) call_address(ctx, callback, node);
        node = next;
    }
}

template <class Step>
u32 search(guest_context& ctx, u32 node, u32 kind, Step step) {
    for (u32 n = step(process_node(ctx, node));;) {
        charge(ctx, 8);
        process_node p(ctx, n);
        if (p.kind() == process_kind::head) return 0;
        if (p.kind() == (kind & 0xffff)) return n;
        n = step(p);
    }
}
}  // namespace

GUEST_FUNCTION(0x80038c4c, process_list_init, (process_node h, s16 priority) -> void) {
    charge(ctx, 10);
    call<mem_fill>(ctx, h.at, 0u, process_node::record_size);
    h.set_priority(priority);
    h.set_next(h.at);
    h.set_prev(h.at);
    h.set_kind((u8)process_kind::head);
}

// Update pass; while the game is paused only nodes marked to run then.
GUEST_FUNCTION(0x80038c9c, process_list_update, (process_node head) -> void) {
    charge(ctx, 8);
    const bool paused = (game_progress(ctx).flags() & progress_bits::paused) != 0;
    pass(ctx, head.at, [&](const process_node& p) {
        if (paused && (p.flags() & process_bits::run_while_paused) == 0) return 0u;
        return p.update();
    });
}

GUEST_FUNCTION(0x80038d28, process_list_draw, (process_node head) -> void) {
    charge(ctx, 8);
    pass(ctx, head.at, [](const process_node& p) { return p.draw(); });
}

// Destroy pass: each destroy callback unlinks and frees its own node. The
// second argument is 0 at the one call site and is not used.
GUEST_FUNCTION(0x80038d80, process_list_destroy_all, (process_node head, u32) -> void) {
    charge(ctx, 8);
    pass(ctx, head.at, [](const process_node& p) { return p.destroy(); });
}

// Links the node after every entry of lower or equal priority, searching
// from both ends at once.
GUEST_FUNCTION(0x80038e14, process_insert, (process_node h, process_node n, s16 p) -> void) {
    charge(ctx, 12);
    const u32 node = n.at;
    u32 f = h.next(), b = h.prev();
    for (;;) {
        charge(ctx, 8);
        process_node fw(ctx, f), bw(ctx, b);
        if (p < fw.priority()) {
            n.set_next(f);
            n.set_prev(fw.prev());
            process_node(ctx, fw.prev()).set_next(node);
            fw.set_prev(node);
            break;
        }
        if (p >= bw.priority()) {
            n.set_prev(b);
            n.set_next(bw.next());
            process_node(ctx, bw.next()).set_prev(node);
            bw.set_next(node);
            break;
        }
        f = fw.next();
        b = bw.prev();
    }
    n.set_priority(p);
}

GUEST_FUNCTION(0x80038e80, process_unlink, (process_node, process_node n) -> void) {
    charge(ctx, 6);
    process_node(ctx, n.prev()).set_next(n.next());
    process_node(ctx, n.next()).set_prev(n.prev());
}

GUEST_FUNCTION(0x80038ea0, process_find_kind, (process_node node, u32 kind) -> u32) {
    charge(ctx, 6);
    return search(ctx, node.at, kind, [](const process_node& p) { return p.next(); });
}

GUEST_FUNCTION(0x80038ef4, process_next_of_kind, (process_node node, u32 kind) -> u32) {
    charge(ctx, 6);
    return search(ctx, node.at, kind, [](const process_node& p) { return p.prev(); });
}
