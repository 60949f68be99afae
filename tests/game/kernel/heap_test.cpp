#include <gtest/gtest.h>

#include <map>
#include <random>

#include "game/kernel/heap.h"
#include "game/records/heap_block.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"

namespace {
constexpr u32 base = 0x80120000;

u32 class_of(u32 size) {
    u32 lz = size == 0 ? 32 : (u32)__builtin_clz(size);
    u32 k = 27u - lz;
    return k > 11 ? 11 : k;
}

// Walks the chain and the class lists and checks every invariant of the heap:
// chain links agree both ways and tile the heap, no two free blocks touch,
// every free block is in the list of its class exactly once and the lists are
// sorted by size, allocated blocks keep their guard word.
void check_heap(guest_context& ctx, u32 heap_size, const std::map<u32, u32>& live) {
    u32 free_seen = 0;
    u32 at = base, prev = 0, covered = 0;
    bool prev_free = false;
    while (at) {
        heap_block b(ctx, at);
        ASSERT_EQ(b.prev(), prev) << std::hex << at;
        s32 size = b.size();
        ASSERT_NE(size, 0);
        bool is_free = size > 0;
        ASSERT_FALSE(is_free && prev_free) << "adjacent free blocks at " << std::hex << at;
        u32 bytes = (u32)(is_free ? size : -size);
        if (is_free) {
            ++free_seen;
            ASSERT_EQ(live.count(b.user()), 0u);
        } else {
            ASSERT_EQ(live.count(b.user()), 1u) << std::hex << at;
            EXPECT_EQ(peek32(b.user() + bytes - 4), heap_guard_word) << std::hex << at;
        }
        covered += bytes + 24;
        if (b.next()) {
            EXPECT_EQ(b.next(), at + 24 + bytes);
        }
        prev_free = is_free;
        prev = at;
        at = b.next();
    }
    EXPECT_EQ(covered, heap_size);
    u32 listed = 0;
    for (u32 k = 0; k < heap_classes.count; ++k) {
        heap_block c = heap_classes(ctx, k);
        s32 last = 0;
        u32 steps = 0;
        for (u32 p = c.free_next(); p != c.at; p = heap_block(ctx, p).free_next()) {
            heap_block b(ctx, p);
            ASSERT_LT(++steps, 10000u);
            ASSERT_GT(b.size(), 0);
            EXPECT_EQ(class_of((u32)b.size()), k);
            EXPECT_GE(b.size(), last) << "class " << k << " not sorted";
            EXPECT_EQ(heap_block(ctx, b.free_next()).free_prev(), p);
            last = b.size();
            ++listed;
        }
    }
    EXPECT_EQ(listed, free_seen);
}
}  // namespace

TEST(heap, random_sequences_keep_the_invariants) {
    for (u32 seed = 1; seed <= 6; ++seed) {
        fresh_machine m;
        m.ctx.sp() = 0x801ff000;
        const u32 size = 0x20000;
        call<heap_init>(m.ctx, base, size);
        std::mt19937 rng(seed);
        std::map<u32, u32> live;  // user pointer -> requested size
        for (int step = 0; step < 1500; ++step) {
            u32 op = rng() % 10;
            if (op < 5 || live.empty()) {
                u32 n = (rng() % 4 == 0) ? rng() % 40000 : rng() % 300;
                u32 p = call<heap_alloc>(m.ctx, n, 0x800bf084);
                if (p) {
                    ASSERT_EQ(live.count(p), 0u);
                    EXPECT_GE((u32)-heap_block(m.ctx, p - heap_block::record_size).size(), n + 4 > 16 ? n + 4 : 16u);
                    live[p] = n;
                }
            } else {
                auto it = live.begin();
                std::advance(it, rng() % live.size());
                if (op < 8) {
                    call<heap_free>(m.ctx, it->first);
                    live.erase(it);
                } else {
                    u32 n = rng() % (it->second + 1);
                    call<heap_shrink>(m.ctx, it->first, n);
                    it->second = n;
                }
            }
            check_heap(m.ctx, size, live);
            if (HasFatalFailure() || HasFailure()) FAIL() << "seed " << seed << " step " << step;
        }
        for (auto& [p, n] : live) call<heap_free>(m.ctx, p);
        // Everything released: one free block over the whole heap again.
        heap_block first(m.ctx, base);
        EXPECT_EQ(first.next(), 0u);
        EXPECT_EQ(first.size(), (s32)size - 24);
    }
}

TEST(heap, init_sizes_and_guard) {
    {
        fresh_machine m;
        call<heap_init>(m.ctx, base, 1001);  // rounded up to 1004
        EXPECT_EQ(heap_base_word(m.ctx), base);
        EXPECT_EQ(heap_size_word(m.ctx), 1004u);
        heap_block only(m.ctx, base);
        EXPECT_EQ(only.size(), 980);
        // A small heap still starts in the last class.
        EXPECT_EQ(heap_classes(m.ctx, 11).free_next(), base);
    }

    struct request_case {
        u32 n, area;
    };
    // Requests from 32768 bytes on all search the last class only: 65532 + 4, 100000 + 4 too.
    const request_case cases[] = {{0, 16}, {12, 16}, {13, 20}, {100, 104}, {32764, 32768}, {65532, 65536}, {100000, 100004}};
    for (auto c : cases) {
        fresh_machine fm;
        call<heap_init>(fm.ctx, base, 0x40000);
        u32 p = call<heap_alloc>(fm.ctx, c.n, 0x1234);
        heap_block b(fm.ctx, p - heap_block::record_size);
        EXPECT_EQ(b.size(), -(s32)c.area) << c.n;
        EXPECT_EQ(b.tag(), 0x1234u);
        EXPECT_EQ(peek32(p + c.area - 4), heap_guard_word) << c.n;
        // The rest was split off as a free block behind it.
        EXPECT_EQ(b.next(), p + c.area);
    }
}

TEST(heap, best_fit_split_threshold_and_merges) {
    {
        fresh_machine m;
        m.ctx.sp() = 0x801ff000;
        call<heap_init>(m.ctx, base, 0x4000);
        // Free blocks of 40 and 48 bytes in class 1, kept apart by allocated ones.
        u32 a = call<heap_alloc>(m.ctx, 44, 0);  // 48
        u32 keep1 = call<heap_alloc>(m.ctx, 4, 0);
        u32 b = call<heap_alloc>(m.ctx, 36, 0);  // 40
        u32 keep2 = call<heap_alloc>(m.ctx, 4, 0);
        call<heap_free>(m.ctx, a);
        call<heap_free>(m.ctx, b);
        // A request of 30 (need 36) takes the 40-byte block whole (rest 4 < 104).
        EXPECT_EQ(call<heap_alloc>(m.ctx, 30, 0), b);
        EXPECT_EQ(heap_block(m.ctx, b - heap_block::record_size).size(), -40);
        (void)keep1;
        (void)keep2;
    }

    // The split threshold: a rest of exactly 104 bytes becomes a free block (80 bytes after its
    // header), a rest of 100 stays with the block.
    struct split_case {
        u32 request;
        s32 want_size, want_rest;  // 0: no block after it
    };
    for (split_case c : {split_case{892, -896, 80}, split_case{896, -1000, 0}}) {
        fresh_machine m;
        call<heap_init>(m.ctx, base, 1024);  // one free block of 1000 bytes
        u32 p = call<heap_alloc>(m.ctx, c.request, 0);
        ASSERT_EQ(p, base + heap_block::record_size) << c.request;
        heap_block b(m.ctx, base);
        EXPECT_EQ(b.size(), c.want_size) << c.request;
        if (c.want_rest) {
            EXPECT_EQ(heap_block(m.ctx, b.next()).size(), c.want_rest) << c.request;
        } else {
            EXPECT_EQ(b.next(), 0u) << c.request;
        }
    }

    // Freeing the block between two free neighbours leaves one block over all three headers.
    fresh_machine f;
    f.ctx.sp() = 0x801ff000;
    call<heap_init>(f.ctx, base, 0x4000);
    u32 x = call<heap_alloc>(f.ctx, 200, 0);
    u32 y = call<heap_alloc>(f.ctx, 200, 0);
    u32 z = call<heap_alloc>(f.ctx, 200, 0);
    call<heap_alloc>(f.ctx, 200, 0);
    call<heap_free>(f.ctx, x);
    call<heap_free>(f.ctx, z);
    call<heap_free>(f.ctx, y);
    EXPECT_EQ(heap_block(f.ctx, x - heap_block::record_size).size(), 3 * 204 + 2 * 24);
}

TEST(heap, shrink_threshold_moves_the_guard) {
    struct shrink_case {
        u32 request;
        s32 want_size;     // of the shrunk block
        s32 want_tail;     // free tail size, 0 = none
    };
    // 200 -> 96 frees 104 bytes, fewer than 105: nothing; 200 -> 92 frees 108.
    const shrink_case cases[] = {{90, -200, 0}, {89, -200, 0}, {88, -92, 84}, {85, -92, 84}, {80, -84, 92}, {300, -200, 0}};
    for (auto c : cases) {
        fresh_machine m;
        m.ctx.sp() = 0x801ff000;
        call<heap_init>(m.ctx, base, 0x4000);
        u32 p = call<heap_alloc>(m.ctx, 196, 0);  // a 200-byte block
        call<heap_alloc>(m.ctx, 8, 0);            // keeps the tail from merging
        call<heap_shrink>(m.ctx, p, c.request);
        heap_block b(m.ctx, p - heap_block::record_size);
        EXPECT_EQ(b.size(), c.want_size) << c.request;
        if (c.want_tail) {
            heap_block tail(m.ctx, b.next());
            EXPECT_EQ(tail.size(), c.want_tail);
            EXPECT_EQ(peek32(p + (u32)-c.want_size - 4), heap_guard_word) << c.request;
        }
    }
}

TEST(heap, out_of_memory_returns_zero_and_changes_nothing) {
    fresh_machine m;
    call<heap_init>(m.ctx, base, 0x1000);
    auto before = peek_bytes(base, 64);
    EXPECT_EQ(call<heap_alloc>(m.ctx, 0x2000, 0), 0u);
    EXPECT_EQ(call<heap_alloc_zeroed>(m.ctx, 0x2000, 0), 0u);
    EXPECT_EQ(peek_bytes(base, 64), before);
    // A request of 2^31 bytes or more counts its leading zeros (none), so it
    // searches the last class and fails. The words just below the class
    // records are made to look like classes listing a block of 0xffffffff
    // bytes: a negative class number would take it.
    const u32 below = heap_classes.address - 96;
    for (u32 a = below; a < heap_classes.address; a += 4) poke32(a, below);
    heap_block(m.ctx, below).set_size((s32)0xffffffff);
    for (u32 n : {0x80000000u, 0xfffffff0u, 0xfffffff8u}) EXPECT_EQ(call<heap_alloc>(m.ctx, n, 0), 0u) << std::hex << n;
    EXPECT_EQ(peek_bytes(base, 64), before);
    poke_bytes(base + 24, std::vector<u8>(64, 0xff));
    u32 p = call<heap_alloc_zeroed>(m.ctx, 10, 0);
    EXPECT_EQ(peek_bytes(p, 10), std::vector<u8>(10, 0));
}
