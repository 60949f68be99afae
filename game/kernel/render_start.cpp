/*
 * Moves the stack pointer into the scratchpad and back, and sets up the render state once. The old
 * stack pointer has a single save place, so the two moves come in pairs and do not nest.
 */
#include "game/kernel/render_start.h"

#include "game/kernel/draw_lists.h"
#include "game/kernel/render_views.h"
#include "game/library/vblank.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"

namespace {
// The upper half of the address is enough: the scratchpad starts at 0x1f800000.
bool stack_in_scratchpad(guest_context& ctx) { return (ctx.sp() >> 16) == 0x1f80; }

}  // namespace

GUEST_FUNCTION(0x800a1110, stack_to_scratchpad, () -> void) {
    charge(ctx, 8);
    if (stack_in_scratchpad(ctx)) guest_break(ctx, stack_to_scratchpad_break);  // already there: reported
    // Saved before sp is overwritten, or the way back would be lost.
    normal_stack_pointer.set(ctx, ctx.sp());
    ctx.sp() = scratchpad_stack_top;
}

GUEST_FUNCTION(0x800a1144, stack_from_scratchpad, () -> void) {
    charge(ctx, 6);
    if (!stack_in_scratchpad(ctx)) guest_break(ctx, stack_from_scratchpad_break);
    ctx.sp() = normal_stack_pointer(ctx);
}

GUEST_FUNCTION(0x800a1b14, render_init, () -> void) {
    charge(ctx, 30);
    call<frame_tick_start>(ctx);
    call<draw_lists_init>(ctx);
    call<views_init>(ctx);
    identity_matrix_a(ctx).set_rotation_identity();
    identity_matrix_b(ctx).set_rotation_identity();
    for (u32 i = 0; i < gte_matrix::t_count; ++i) identity_matrix_b(ctx).set_t(i, 0);
    display_buffer_index.set(ctx, 0);
    scratch_current_view.set(ctx, 0);
    gte_write_control(ctx, gte_zsf3, 1365);  // about 1/3 for the three-point average depth
    gte_write_control(ctx, gte_zsf4, 1024);  // 1/4
    // Set last, once the lists, views and matrices are in place.
    render_ready_word.set(ctx, 1);
}
