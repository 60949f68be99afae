#include "game/kernel/render_start.h"

#include "game/kernel/vblank.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/devices/gte.h"

namespace {
bool stack_in_scratchpad(guest_context& ctx) { return (ctx.sp() >> 16) == 0x1f80; }

void identity_matrix(guest_context& ctx, u32 m) {
    guest_write32(ctx, m + 0, 4096);
    guest_write32(ctx, m + 4, 0);
    guest_write32(ctx, m + 8, 4096);
    guest_write32(ctx, m + 12, 0);
    guest_write16(ctx, m + 16, 4096);
}
}  // namespace

GUEST_FUNCTION(0x800a1110, stack_to_scratchpad) {
    charge(ctx, 8);
    if (stack_in_scratchpad(ctx)) guest_break(ctx, stack_to_scratchpad_break);  // already there: reported
    guest_write32(ctx, saved_stack_pointer, ctx.sp());
    ctx.sp() = scratchpad_stack_top;
}

GUEST_FUNCTION(0x800a1144, stack_from_scratchpad) {
    charge(ctx, 6);
    if (!stack_in_scratchpad(ctx)) guest_break(ctx, stack_from_scratchpad_break);
    ctx.sp() = guest_read32(ctx, saved_stack_pointer);
}

GUEST_FUNCTION(0x800a1b14, render_init) {
    charge(ctx, 30);
    call<frame_tick_start>(ctx);
    call_address(ctx, draw_lists_init_address);
    call_address(ctx, views_init_address);
    identity_matrix(ctx, identity_matrix_a);
    identity_matrix(ctx, identity_matrix_b);
    for (u32 i = 20; i <= 28; i += 4) guest_write32(ctx, identity_matrix_b + i, 0);
    guest_write32(ctx, display_buffer_index, 0);
    guest_write32(ctx, scratch_current_view, 0);
    gte_write_control(ctx, 29, 1365);  // ZSF3: about 1/3 for the three-point average depth
    gte_write_control(ctx, 30, 1024);  // ZSF4: 1/4
    guest_write32(ctx, render_ready_word, 1);
}
