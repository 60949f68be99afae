// The surface group mask: level code switches whole groups of floor surfaces
// on and off; the ground follower asks whether a surface's group is on.
#include "game/declarations/main/animation/animation_decl.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

GUEST_FUNCTION(0x80022de4, group_mask_clear, () -> void) {
    charge(ctx, 3);
    group_mask.set(ctx, 0);
    group_mask_refs.set(ctx, 0);
}

// Group 0 stays on while any holder has it on; other groups are plain bits.
// Group numbers count modulo 32, as the processor's shifts do.
GUEST_FUNCTION(0x80022df4, group_mask_set, (u32 n, u32 on) -> void) {
    charge(ctx, 12);
    const u32 bit = guest_sll(1, n);
    if (on != 0) {
        group_mask.set(ctx, (u16)(group_mask(ctx) | bit));
        if (n == 0) group_mask_refs.set(ctx, (u16)(group_mask_refs(ctx) + 1));
        return;
    }
    if (n == 0) {
        const s16 refs = (s16)(group_mask_refs(ctx) - 1);
        group_mask_refs.set(ctx, (u16)refs);
        if (refs > 0) return;
    }
    group_mask.set(ctx, (u16)(group_mask(ctx) & ~bit));
}

GUEST_FUNCTION(0x80022e6c, group_bit_test, (u32 group) -> u32) {
    charge(ctx, 4);
    return guest_srl(group_mask(ctx), group) & 1;
}

GUEST_FUNCTION(0x80022e80, object_group_enabled, (u32 word) -> u32) {
    charge(ctx, 6);
    return (word & surface_in_group) == 0 ? 0 : call<group_bit_test>(ctx, (word >> surface_group_shift) & 1);
}
