// The bytes of a file the archive loader put in a heap block: fix-ups of
// loaded files check every offset and count they follow against it.
#pragma once
#include "game/kernel/heap.h"

// From the file's start to the end of its heap block (the block's guard word excluded).
struct file_span {
    u32 base = 0;
    u32 end = 0;
    u32 size() const { return end - base; }
    u32 at(u32 offset) const { return base + offset; }
    bool holds(u32 address, u64 bytes) const {
        return address >= base && address <= end && bytes <= (u64)(end - address);
    }
    // An address field: 0 (none) or an offset inside the file or at its end.
    bool offset_ok(u32 offset) const { return offset <= size(); }
    // An address field naming `count` records of `bytes` each.
    bool array_ok(u32 offset, u32 count, u32 bytes) const {
        if (count == 0) return offset_ok(offset);
        return offset != 0 && offset <= size() && holds(at(offset), (u64)count * bytes);
    }
};

// Finds the allocated heap block whose user area holds `data`.
inline bool loaded_span(guest_context& ctx, u32 data, file_span& span) {
    u32 at = heap_base_word(ctx);
    // The chain runs in address order; a link that does not lead upwards ends the walk.
    while (at != 0) {
        heap_block b(ctx, at);
        s32 size = b.size();
        if (size < 0 && data >= b.user() && data - b.user() < (u32)-size) {
            span.base = data;
            span.end = b.user() + (u32)-size - 4;
            return data <= span.end;
        }
        u32 next = b.next();
        if (next <= at) break;
        at = next;
    }
    return false;
}
