// The game heap: best fit over one chain of blocks in address order, with
// twelve size-class free lists kept sorted by size.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/heap_block.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8009b9e0, heap_init, (u32 base, u32 size) -> void);
// The user pointer, or 0 when no block fits.
GUEST_DECLARE(0x8009ba7c, heap_alloc, (u32 bytes, u32 tag) -> u32);
GUEST_DECLARE(0x8009bc40, heap_alloc_zeroed, (u32 bytes, u32 tag) -> u32);
GUEST_DECLARE(0x8009bc88, heap_free, (u32 user) -> void);
GUEST_DECLARE(0x8009bd84, heap_block_insert, (heap_block block) -> void);  // a free block
GUEST_DECLARE(0x8009be54, heap_shrink, (u32 user, u32 bytes) -> void);

// The sentinels of the twelve class lists.
GUEST_GLOBAL_ARRAY(heap_block, heap_classes, 0x80100f98, 12);
constexpr s32 heap_class_sentinel_size = 0x7fffffff;
constexpr u32 heap_guard_word = 0xdeadface;
GUEST_GP_GLOBAL(u32, heap_size_word, 3208, 0x800f0898);
GUEST_GP_GLOBAL(u32, heap_base_word, 3212, 0x800f089c);
