// 24-byte header in front of every block of the game heap. Blocks form one
// chain in address order (prev/next); free blocks also sit in the circular
// list of their size class (free_prev/free_next). The size is negated while the
// block is allocated. A class record has the same layout and serves as the
// sentinel of its list.
#pragma once
#include "game/records/guest_record.h"

struct heap_block : guest_record {
    static constexpr u32 header_size = 24;
    static constexpr u32 prev_offset = 0;
    static constexpr u32 next_offset = 4;
    static constexpr u32 free_prev_offset = 8;
    static constexpr u32 free_next_offset = 12;
    static constexpr u32 size_offset = 16;
    static constexpr u32 tag_offset = 20;

    using guest_record::guest_record;
    u32 prev() const { return read32(prev_offset); }
    u32 next() const { return read32(next_offset); }
    u32 free_prev() const { return read32(free_prev_offset); }
    u32 free_next() const { return read32(free_next_offset); }
    s32 size() const { return (s32)read32(size_offset); }
    u32 tag() const { return read32(tag_offset); }
    void set_prev(u32 v) const { write32(prev_offset, v); }
    void set_next(u32 v) const { write32(next_offset, v); }
    void set_free_prev(u32 v) const { write32(free_prev_offset, v); }
    void set_free_next(u32 v) const { write32(free_next_offset, v); }
    void set_size(s32 v) const { write32(size_offset, (u32)v); }
    void set_tag(u32 v) const { write32(tag_offset, v); }
    u32 user() const { return at + header_size; }
    heap_block at_address(u32 address) const { return heap_block(*ctx, address); }
};
