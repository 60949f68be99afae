// The stack switch for deep calls from the scratchpad stack, and the copy of
// one run of a text through a write cursor.
#include "game/kernel/render_start.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "runtime/core/events.h"

GUEST_FUNCTION(0x800616e8, stack_restore, () -> void) {
    charge(ctx, 3);
    ctx.sp() = scratch_stack_pointer(ctx);
}

GUEST_FUNCTION(0x800616fc, stack_switch_alt, () -> void) {
    charge(ctx, 5);
    scratch_stack_pointer.set(ctx, ctx.sp());
    ctx.sp() = normal_stack_pointer(ctx);
}

// Copies until a byte below 2 or until capacity - 1 bytes, ends the copy
// with 0 and leaves the cursor after the terminator. A capacity below 1
// copies nothing but the terminator.
// The cursor is a bare word and the texts are byte strings.
GUEST_FUNCTION(0x8006171c, text_copy_run, (u32 cursor, u32 text, u32 capacity) -> s32) {
    u32 source = text;
    charge(ctx, 8);
    u32 out = guest_read32(ctx, cursor);
    s32 copied = 0;
    for (; copied < (s32)capacity - 1; ++copied) {
        charge(ctx, 6);
        const u8 c = guest_read8(ctx, source++);
        if (c < 2) break;
        guest_write8(ctx, out++, c);
    }
    guest_write8(ctx, out++, 0);
    guest_write32(ctx, cursor, out);
    return copied;
}
