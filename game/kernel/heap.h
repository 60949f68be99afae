// The game heap: best fit over one chain of blocks in address order, with
// twelve size-class free lists kept sorted by size.
#pragma once
#include "game/kernel/game_globals.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8009b9e0, heap_init);          // a0 base, a1 size
GUEST_DECLARE(0x8009ba7c, heap_alloc);         // a0 bytes, a1 tag -> user pointer or 0
GUEST_DECLARE(0x8009bc40, heap_alloc_zeroed);  // a0 bytes, a1 tag -> user pointer or 0
GUEST_DECLARE(0x8009bc88, heap_free);          // a0 user pointer
GUEST_DECLARE(0x8009bd84, heap_block_insert);  // a0 header of a free block
GUEST_DECLARE(0x8009be54, heap_shrink);        // a0 user pointer, a1 new size

constexpr u32 heap_class_records = 0x80100f98;  // 12 sentinels of 24 bytes
constexpr u32 heap_class_count = 12;
constexpr u32 heap_class_sentinel_size = 0x7fffffff;
constexpr u32 heap_guard_word = 0xdeadface;
constexpr u32 heap_size_word = gp_word(3208);
constexpr u32 heap_base_word = gp_word(3212);
static_assert(heap_size_word == 0x800f0898 && heap_base_word == 0x800f089c);

constexpr u32 heap_class_record(u32 k) { return heap_class_records + 24 * k; }
