#include "game/kernel/heap.h"

#include "game/library/clib.h"
#include "game/records/heap_block.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"

namespace {
constexpr u32 split_rest_min = 104;   // a smaller rest stays with the allocated block
constexpr u32 shrink_gain_min = 105;  // shrinking must free at least this much

// The leading-zero count comes from the geometry coprocessor (LZCS in, LZCR
// out). Block sizes and sensible requests stay below 2^31, where the
// coprocessor's sign-bit count is the zero count; a request of 2^31 bytes or
// more is counted by its zeros as well, so it starts in the last class and
// fails there instead of searching "classes" below the class records.
u32 leading_count(guest_context& ctx, u32 value) {
    gte_write_data(ctx, gte_lzcs, value);
    return value == 0 ? 32 : (u32)__builtin_clz(value);
}

// Class of a free block: 27 - count taken unsigned and capped at 11, so blocks
// under 16 bytes land in the last class too.
u32 class_of_size(guest_context& ctx, u32 size) {
    u32 k = 27u - leading_count(ctx, size);
    return k > 11 ? 11 : k;
}

void unlink(const heap_block& b) {
    b.at_address(b.free_prev()).set_free_next(b.free_next());
    b.at_address(b.free_next()).set_free_prev(b.free_prev());
}
}  // namespace

GUEST_FUNCTION(0x8009b9e0, heap_init, (u32 base, u32 size) -> void) {
    size = (size + 3) & ~3u;
    charge(ctx, 20);
    for (u32 k = 0; k < 11; ++k) {
        heap_block c = heap_classes(ctx, k);
        c.set_free_prev(c.at);
        c.set_free_next(c.at);
        c.set_size(heap_class_sentinel_size);
        charge(ctx, 5);
    }
    heap_block last = heap_classes(ctx, 11);
    last.set_size(heap_class_sentinel_size);
    last.set_free_prev(base);
    last.set_free_next(base);
    // The whole heap starts as one free block in the last class, whatever its size.
    heap_block b(ctx, base);
    b.set_prev(0);
    b.set_next(0);
    b.set_free_prev(last.at);
    b.set_free_next(last.at);
    b.set_size((s32)(size - heap_block::record_size));
    b.set_tag(0);
    heap_base_word.set(ctx, base);
    heap_size_word.set(ctx, size);
}

GUEST_FUNCTION(0x8009ba7c, heap_alloc, (u32 bytes, u32 tag) -> u32) {
    u32 need = (bytes + 7) & ~3u;  // the request plus the guard word
    charge(ctx, 16);
    if (need < 16) need = 16;
    s32 start = 26 - (s32)leading_count(ctx, need);
    if (start > 10) start = 10;
    start += 1;
    u32 chosen = 0;
    for (s32 k = start; k < 12 && chosen == 0; ++k) {
        heap_block c = heap_classes(ctx, (u32)k);
        charge(ctx, 6);
        if (c.free_next() == c.at) continue;
        // Walk from both ends at once towards the smallest block that fits.
        heap_block low = c.at_address(c.free_next());
        heap_block high = c.at_address(c.free_prev());
        u32 pick;
        for (;;) {
            charge(ctx, 10);
            if ((u32)low.size() >= need) {
                pick = low.at;
                break;
            }
            if ((u32)high.size() < need) {
                pick = high.free_next();
                break;
            }
            low = low.at_address(low.free_next());
            high = high.at_address(high.free_prev());
        }
        if (pick != c.at) chosen = pick;
    }
    if (chosen == 0) return 0;
    heap_block b(ctx, chosen);
    u32 rest = (u32)b.size() - need;
    if (rest >= split_rest_min) {
        heap_block tail(ctx, chosen + heap_block::record_size + need);
        tail.set_prev(chosen);
        tail.set_next(b.next());
        tail.set_size((s32)(rest - heap_block::record_size));
        call<heap_block_insert>(ctx, tail);
        if (b.next() != 0) b.at_address(b.next()).set_prev(tail.at);
        b.set_next(tail.at);
        b.set_size((s32)need);
    }
    unlink(b);
    guest_write32(ctx, b.guard_address(), heap_guard_word);
    b.set_tag(tag);
    b.set_size(-b.size());
    return b.user();
}

GUEST_FUNCTION(0x8009bc40, heap_alloc_zeroed, (u32 bytes, u32 tag) -> u32) {
    charge(ctx, 8);
    u32 p = call<heap_alloc>(ctx, bytes, tag);
    if (p != 0) call<mem_fill>(ctx, p, 0, bytes);
    return p;
}

GUEST_FUNCTION(0x8009bc88, heap_free, (u32 user) -> void) {
    heap_block b(ctx, user - heap_block::record_size);
    charge(ctx, 16);
    b.set_size(-b.size());
    u32 above = b.next();
    if (b.prev() != 0) {
        heap_block below = b.at_address(b.prev());
        if (below.size() > 0) {
            below.set_next(b.next());
            if (b.next() != 0) b.at_address(b.next()).set_prev(below.at);
            below.set_size(below.size() + b.size() + (s32)heap_block::record_size);
            unlink(below);
            b = below;
            charge(ctx, 14);
        }
    }
    if (above != 0) {
        heap_block up = b.at_address(above);
        if (up.size() > 0) {
            b.set_next(up.next());
            if (up.next() != 0) b.at_address(up.next()).set_prev(b.at);
            b.set_size(b.size() + up.size() + (s32)heap_block::record_size);
            unlink(up);
            charge(ctx, 14);
        }
    }
    call<heap_block_insert>(ctx, b);
}

GUEST_FUNCTION(0x8009bd84, heap_block_insert, (heap_block b) -> void) {
    charge(ctx, 12);
    s32 size = b.size();
    heap_block c = heap_classes(ctx, class_of_size(ctx, (u32)size));
    heap_block low = c.at_address(c.free_next());
    heap_block high = c.at_address(c.free_prev());
    for (;;) {
        charge(ctx, 10);
        if (low.size() >= size) {  // before low
            u32 before = low.free_prev();
            b.set_free_prev(before);
            b.set_free_next(low.at);
            b.at_address(before).set_free_next(b.at);
            low.set_free_prev(b.at);
            return;
        }
        if (high.size() <= size) {  // after high
            u32 after = high.free_next();
            b.set_free_prev(high.at);
            b.set_free_next(after);
            b.at_address(after).set_free_prev(b.at);
            high.set_free_next(b.at);
            return;
        }
        low = low.at_address(low.free_next());
        high = high.at_address(high.free_prev());
    }
}

GUEST_FUNCTION(0x8009be54, heap_shrink, (u32 p, u32 bytes) -> void) {
    heap_block b(ctx, p - heap_block::record_size);
    charge(ctx, 16);
    u32 cur = (u32)-b.size();
    u32 now = (bytes + 7) & ~3u;
    if ((s32)(cur - now) < (s32)shrink_gain_min) return;
    heap_block tail(ctx, p + now);
    tail.set_prev(b.at);
    tail.set_next(b.next());
    tail.set_size((s32)(cur - now - heap_block::record_size));
    call<mem_copy>(ctx, p + now - 4, p + cur - 4, 4);  // moves the guard word
    if (b.next() != 0) b.at_address(b.next()).set_prev(tail.at);
    b.set_next(tail.at);
    b.set_size(-(s32)now);
    if (tail.next() != 0) {
        heap_block up = b.at_address(tail.next());
        if (up.size() > 0) {
            tail.set_next(up.next());
            if (up.next() != 0) b.at_address(up.next()).set_prev(tail.at);
            tail.set_size(tail.size() + up.size() + (s32)heap_block::record_size);
            unlink(up);
        }
    }
    call<heap_block_insert>(ctx, tail);
}
