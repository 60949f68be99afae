// Vertex motion controllers: a circular list of heap nodes, each moving a set
// of vertices (and optionally a transform record) by its step routine once a
// frame. The list's init runs from level_effects_install (level_effects.cpp);
// the pass, the removal, the clear and the two supplied step routines are
// here.
#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"

namespace {
// The head itself closes the ring: its word 1 leads to the first node, and a link equal to its
// address marks the end, at once in an empty list.
u32 head() { return controller_list_head.address; }

// Step and exit routines get no argument; controller_current is how they learn which node to work
// on.
motion_controller current_node(guest_context& ctx) { return motion_controller(ctx, controller_current(ctx)); }

// The routine at `slot` of the node's descriptor, 0 none.
u32 step_of(const motion_controller& node) { return controller_descriptor(*node.ctx, node.descriptor()).step(); }
u32 exit_of(const motion_controller& node) { return controller_descriptor(*node.ctx, node.descriptor()).exit(); }
}  // namespace

GUEST_FUNCTION(0x80090944, controller_list_clear, () -> void) {
    charge(ctx, 6);
    controller_current.set(ctx, controller_list_head(ctx, 1));
    while (controller_current(ctx) != head()) {
        const motion_controller node = current_node(ctx);
        const u32 next = node.next();
        call<controller_remove>(ctx, node);
        controller_current.set(ctx, next);
    }
    call<controller_list_init>(ctx);
}

GUEST_FUNCTION(0x800909ac, controller_list_update, () -> void) {
    charge(ctx, 6);
    controller_current.set(ctx, controller_list_head(ctx, 1));
    while (controller_current(ctx) != head()) {
        charge(ctx, 12);
        const motion_controller node = current_node(ctx);
        // Taken before the step, because the node may be freed below. A step routine must
        // therefore not remove the node after its own, and one it links in right behind itself
        // waits for the next pass.
        const u32 next = node.next();
        if ((node.flags() & motion_controller_bits::active) != 0) {
            if (const u32 step = step_of(node)) call_address(ctx, step);
        }
        // Tested outside the active check, so an inactive node can still be removed, and a flag
        // set by the step takes effect in the same pass.
        const motion_controller again = current_node(ctx);
        if ((again.flags() & motion_controller_bits::remove) != 0) call<controller_remove>(ctx, again);
        controller_current.set(ctx, next);
    }
}

GUEST_FUNCTION(0x80090a58, controller_remove, (motion_controller node) -> void) {
    charge(ctx, 14);
    if (const u32 exit = exit_of(node)) {
        // The exit routine needs the node as current, while a walk over the list may have another
        // one there; saving and restoring keeps that walk intact. It runs before the unlinking, so
        // the node is still in the list.
        const u32 saved = controller_current(ctx);
        controller_current.set(ctx, node.at);
        call_address(ctx, exit);
        controller_current.set(ctx, saved);
    }
    motion_controller(ctx, node.next()).set_prev(node.prev());
    motion_controller(ctx, node.prev()).set_next(node.next());
    call<heap_free>(ctx, node.at);
}

GUEST_FUNCTION(0x80090ad4, controller_ease_step, () -> void) {
    charge(ctx, 30);
    const motion_controller node = current_node(ctx);
    const ease_params p(ctx, node.params());
    const controller_vertex_set set(ctx, node.vertices());
    s32 delta[3];
    for (u32 i = 0; i < 3; ++i)
        delta[i] = call<ease_curve_step>(ctx, (u32)p.mode(), p.distance(i), p.steps(), p.step());
    const s32 count = set.count();
    for (s32 e = 0; e < count; ++e) {
        charge(ctx, 20);
        const ease_entry entry(ctx, set.entry((u32)e, ease_entry::record_size));
        const short_vector vertex(ctx, entry.vertex());
        for (u32 i = 0; i < 3; ++i) {
            // The offset is 16.16 fixed point and keeps its fraction between frames: a delta of
            // 0x8000 twice puts the vertex 0, then 1 above its base. Adding to the stored base
            // keeps rounding from building up.
            const s32 offset = (s32)((u32)entry.offset(i) + (u32)delta[i]);
            entry.set_offset(i, offset);
            vertex.set_v(i, (s16)(entry.base(i) + (offset >> 16)));
        }
    }
    const s32 t = p.step() + 1;
    p.set_step(t);
    // With 10 steps counted from 0 the tenth call sets the flag, and controller_list_update
    // removes the node in the same pass. The test is for equality, so the count must start below
    // steps.
    if (t == p.steps()) node.set_flags(node.flags() | motion_controller_bits::remove);
}

GUEST_FUNCTION(0x80090c04, controller_matrix_step, () -> void) {
    charge(ctx, 20);
    const motion_controller node = current_node(ctx);
    const matrix_params p(ctx, node.params());
    const controller_vertex_set set(ctx, node.vertices());
    const gte_matrix m(ctx, p.driver());
    const s32 count = set.count();
    for (s32 e = 0; e < count; ++e) {
        charge(ctx, 16);
        const matrix_entry entry(ctx, set.entry((u32)e, matrix_entry::record_size));
        const short_vector vertex(ctx, entry.vertex());
        // Works from the stored local position, not from last frame's result, so rounding does not
        // accumulate; the driver's translation is added after the rotation.
        call<matrix_apply_short>(ctx, m, entry.local_address(), vertex);
        for (u32 i = 0; i < 3; ++i) vertex.set_v(i, (s16)(vertex.v(i) + (s16)m.t(i)));
    }
    if ((p.flags() & matrix_params_bits::drive_attached) == 0) return;
    const gte_matrix r(ctx, p.attached() + attached_matrix_offset);
    const gte_matrix local = p.local();
    call<matrix_multiply_to>(ctx, m, local, r);
    r.set_spare(p.attached_word());
    // The attached translation is the driver's rotation applied to the local translation, plus the
    // driver's own translation.
    call<matrix_apply_long>(ctx, m, local.t_address(), r.t_address());
    for (u32 i = 0; i < 3; ++i) r.set_t(i, (s32)((u32)r.t(i) + (u32)m.t(i)));
}

GUEST_FUNCTION(0x80090d3c, controller_matrix_restore, () -> void) {
    charge(ctx, 20);
    const motion_controller node = current_node(ctx);
    const matrix_params p(ctx, node.params());
    const controller_vertex_set set(ctx, node.vertices());
    const gte_matrix r(ctx, p.attached() + attached_matrix_offset);
    const bool drive = (p.flags() & matrix_params_bits::drive_attached) != 0;
    if ((p.flags() & matrix_params_bits::restore_vertices) != 0) {
        const s32 count = set.count();
        for (s32 e = 0; e < count; ++e) {
            const matrix_entry entry(ctx, set.entry((u32)e, matrix_entry::record_size));
            const short_vector vertex(ctx, entry.vertex());
            vertex.set_xy_word(entry.saved_xy());
            vertex.set_z((s16)entry.saved_z());
            vertex.set_spare(entry.saved_w());
        }
        if (!drive) return;
        // Four words carry eight of the nine matrix elements; the last one is a halfword of its
        // own.
        for (u32 i = 0; i < 4; ++i) r.set_rotation_word(i, p.saved_rotation_words(i));
        r.set_m(8, (s16)p.saved_rotation_last());
        for (u32 i = 0; i < 3; ++i) r.set_t(i, p.saved_translation(i));
    }
    // Reached with or without the vertex restore: a driven record gets its spare word set in both
    // cases.
    if (drive) r.set_spare(p.attached_word());
}
