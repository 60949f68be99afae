/*
 * Copies, fills, searches and compares bytes and strings in guest memory, reaching the buffers by
 * guest address. The string routines share two helpers: length_of finds the terminator, and
 * compare gives the signed order that both public comparisons return. Strings end at a zero byte
 * and no routine knows a buffer's size, so the caller must provide enough room at the destination.
 */
#include "game/library/clib.h"

#include "runtime/core/events.h"

namespace {
// Length of the string at s (no null test: callers make it).
u32 length_of(guest_context& ctx, u32 s) {
    u32 n = 0;
    while (guest_read8(ctx, s + n) != 0) {
        ++n;
        charge(ctx, 4);
    }
    return n;
}

// Byte-by-byte comparison of signed bytes; limit < 0 means no limit.
s32 compare(guest_context& ctx, u32 s1, u32 s2, s64 limit) {
    // Null sorts before any string and two nulls are equal; this is settled before the limit is
    // looked at.
    if (s1 == 0 || s2 == 0) {
        if (s1 == s2) return 0;
        return s2 == 0 ? 1 : -1;
    }
    for (s64 i = 0; limit < 0 || i < limit; ++i) {
        charge(ctx, 8);
        // Bytes count as signed, so 0x80 (-128) sorts below 'A' (65), with a result of -193.
        s32 a = (s8)guest_read8(ctx, s1 + (u32)i);
        s32 b = (s8)guest_read8(ctx, s2 + (u32)i);
        if (a != b) return a - b;
        if (a == 0) return 0;
    }
    return 0;
}
}  // namespace

// Forward copy, a group of four words at a time when both ends are aligned.
GUEST_FUNCTION(0x800a2768, mem_copy, (u32 dst, u32 src, u32 count) -> void) {
    charge(ctx, 8);
    // If either address is off a word boundary, the whole count goes through the byte loop. With
    // both aligned, a count of 31 moves as 16 + 8 + 4 bytes and then 3 single ones.
    if (((dst | src) & 3) == 0) {
        for (u32 g = count / 16; g > 0; --g) {
            for (int i = 0; i < 4; ++i) guest_write32(ctx, dst + 4 * i, guest_read32(ctx, src + 4 * i));
            dst += 16;
            src += 16;
            charge(ctx, 12);
        }
        if (count & 8) {
            for (int i = 0; i < 2; ++i) guest_write32(ctx, dst + 4 * i, guest_read32(ctx, src + 4 * i));
            dst += 8;
            src += 8;
        }
        if (count & 4) {
            guest_write32(ctx, dst, guest_read32(ctx, src));
            dst += 4;
            src += 4;
        }
        count &= 3;
    }
    for (u32 i = 0; i < count; ++i) {
        guest_write8(ctx, dst + i, guest_read8(ctx, src + i));
        charge(ctx, 5);
    }
}

GUEST_FUNCTION(0x800a2824, mem_fill, (u32 dst, u32 value, u32 count) -> void) {
    const u32 v = value & 0xff;
    charge(ctx, 8);
    if (count == 0) return;
    u32 pattern = v | v << 8 | v << 16 | v << 24;
    // Single bytes go first until dst is word-aligned. With dst ending in 1 and a count of 30, 3
    // bytes align it and the other 27 go as 16 + 8 + 3.
    while ((dst & 3) && count > 0) {
        guest_write8(ctx, dst++, v);
        --count;
        charge(ctx, 4);
    }
    for (u32 g = count / 16; g > 0; --g) {
        for (int i = 0; i < 4; ++i) guest_write32(ctx, dst + 4 * i, pattern);
        dst += 16;
        charge(ctx, 7);
    }
    if (count & 8) {
        for (int i = 0; i < 2; ++i) guest_write32(ctx, dst + 4 * i, pattern);
        dst += 8;
    }
    for (u32 i = 0; i < (count & 7); ++i) {
        guest_write8(ctx, dst + i, v);
        charge(ctx, 4);
    }
}

// Overlap-safe copy: forwards when the destination lies below the source.
GUEST_FUNCTION(0x800b2fe0, mem_move, (u32 dst, u32 src, s32 count) -> void) {
    charge(ctx, 6);
    if (count <= 0) return;
    if (dst < src) {
        for (s32 i = 0; i < count; ++i) {
            guest_write8(ctx, dst + (u32)i, guest_read8(ctx, src + (u32)i));
            charge(ctx, 6);
        }
    } else {
        // With the destination above the source, starting at the last byte reads each overlapped
        // source byte before it is overwritten.
        for (s32 i = count - 1; i >= 0; --i) {
            guest_write8(ctx, dst + (u32)i, guest_read8(ctx, src + (u32)i));
            charge(ctx, 6);
        }
    }
}

GUEST_FUNCTION(0x800b2f90, mem_find_byte, (u32 buffer, u32 value, s32 count) -> u32) {
    const u32 byte = value & 0xff;
    charge(ctx, 6);
    if (buffer == 0 || count <= 0) return 0;
    for (s32 i = 0; i < count; ++i) {
        charge(ctx, 6);
        if (guest_read8(ctx, buffer + (u32)i) == byte) return buffer + (u32)i;
    }
    return 0;
}

GUEST_FUNCTION(0x800b03bc, byte_copy, (u32 dst, u32 src, s32 count) -> u32) {
    charge(ctx, 6);
    if (dst == 0) return dst;
    for (s32 i = 0; i < count; ++i) {
        guest_write8(ctx, dst + (u32)i, guest_read8(ctx, src + (u32)i));
        charge(ctx, 6);
    }
    return dst;
}

GUEST_FUNCTION(0x800b5f50, str_compare, (u32 s1, u32 s2) -> s32) {
    charge(ctx, 8);
    return compare(ctx, s1, s2, -1);
}

GUEST_FUNCTION(0x800adb70, str_compare_n, (u32 s1, u32 s2, s32 n) -> s32) {
    charge(ctx, 8);
    // compare takes a negative limit as no limit, so a count of zero or less must be answered
    // here. Null arguments still go on to compare, whatever the count.
    if (s1 != 0 && s2 != 0 && n <= 0) return 0;
    return compare(ctx, s1, s2, n);
}

GUEST_FUNCTION(0x800adbf0, char_to_upper, (u32 character) -> s32) {
    u32 c = character & 0xff;
    charge(ctx, 8);
    // The table's flag decides, not the range of the code: a flagged 0x61 becomes 0x41.
    if (char_class_table(ctx, c) & char_class_lower) c -= 32;
    return (s32)(s8)(u8)c;
}

GUEST_FUNCTION(0x800adf40, str_append, (u32 dst, u32 src) -> u32) {
    charge(ctx, 10);
    if (dst == 0 || src == 0) return 0;
    u32 dst_end = dst + length_of(ctx, dst);
    // Equal ends also catch a source that is only a tail of dst, such as dst + 1; dst then stays
    // unchanged.
    u32 src_end = src + length_of(ctx, src);
    // Appending a string to itself would never find its end.
    if (src_end == dst_end) return 0;
    for (u32 i = 0;; ++i) {
        u32 c = guest_read8(ctx, src + i);
        guest_write8(ctx, dst_end + i, c);
        charge(ctx, 5);
        if (c == 0) break;
    }
    return dst;
}

GUEST_FUNCTION(0x800adff0, str_length, (u32 string) -> u32) {
    charge(ctx, 4);
    return string == 0 ? 0 : length_of(ctx, string);
}

GUEST_FUNCTION(0x800ae030, str_copy, (u32 dst, u32 src) -> u32) {
    charge(ctx, 6);
    if (dst == 0 || src == 0) return 0;
    for (u32 i = 0;; ++i) {
        u32 c = guest_read8(ctx, src + i);
        guest_write8(ctx, dst + i, c);
        charge(ctx, 5);
        if (c == 0) break;
    }
    return dst;
}
