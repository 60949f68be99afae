#include "game/main/code_modules/code_modules.h"

#include "runtime/core/events.h"
#include "runtime/core/function_table.h"

// The runtime first recognises the image (its relocation list follows it
// directly) and binds its native functions, then the list is applied. Each
// entry names a word of the image (offset & ~3) and how to rebase it (& 3); a
// type-1 entry is followed by the offset its instruction pair addresses. A
// list that runs to the end of RAM without its end word stops there.
GUEST_FUNCTION(0x800615f4, module_relocate) {
    const u32 base = ctx.a0();
    u32 list = ctx.a1();
    charge(ctx, 6);
    overlay_register(base, list);
    const u32 list_limit = 0x80000000u + guest_ram_size;
    for (u32 entry; (list | 0x80000000u) < list_limit && (entry = guest_read32(ctx, list)) != relocation_end;) {
        charge(ctx, 12);
        list += 4;
        const u32 target = base + (entry & ~3u);
        const u32 w = guest_read32(ctx, target);
        switch (entry & 3) {
        case 0: guest_write32(ctx, target, w + base); break;
        case 1: {
            const u32 extra = guest_read32(ctx, list);
            list += 4;
            guest_write32(ctx, target, (w & 0xffff0000u) | (((base + extra + 0x8000u) >> 16) & 0xffff));
            break;
        }
        case 2: guest_write32(ctx, target, (w & 0xffff0000u) | ((w + base) & 0xffff)); break;
        default:
            guest_write32(ctx, target, (w & 0xfc000000u) | (((((w & 0x03ffffffu) << 2) + base) >> 2) & 0x03ffffffu));
            break;
        }
    }
}
