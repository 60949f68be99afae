/*
 * Runs the guest's memory, string and character routines on a fresh_machine and compares the
 * outcome with the host C library or with literal values. Each test pokes its inputs at offsets
 * from one guest address, runs the routine through call<...> with guest addresses as arguments,
 * then checks the return value, the bytes peeked back, or both. Literal values cover inputs the
 * host leaves undefined, such as null pointers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "game/library/clib.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"

namespace {
constexpr u32 area = 0x80120000;
int sign_of(s32 v) { return (v > 0) - (v < 0); }
}  // namespace

// Copies and fills against the host's memcpy / memset / memmove over random
// alignments and counts, including the group, two-word, one-word and byte tails.
TEST(clib, copy_fill_move_match_host_references) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<u8> before(512);
        for (auto& b : before) b = (u8)rng();
        poke_bytes(area, before);
        // The destination ends by 127 + 69 = 196, before the source can start at 200, because
        // memcpy needs separate ranges. The source ends by 327 + 69 = 396, inside the 512 bytes.
        u32 dst = rng() % 128, src = rng() % 128 + 200, count = rng() % 70;
        // These are the rounds that reach mem_copy, so its copies here start on word boundaries
        // and count alone varies the tail.
        if (round % 3 == 0) dst &= ~3u, src &= ~3u;
        std::vector<u8> want = before;
        switch (round % 3) {
        case 0:
            call<mem_copy>(m.ctx, area + dst, area + src, count);
            std::memcpy(&want[dst], &want[src], count);
            break;
        case 1:
            call<mem_fill>(m.ctx, area + dst, 0x1c5, count);
            std::memset(&want[dst], 0xc5, count);
            break;
        default:
            src = dst + rng() % 9;  // overlapping either way
            // Odd rounds put the destination at or above the source, so both copy directions are
            // exercised.
            if (round % 2) std::swap(src, dst);
            call<mem_move>(m.ctx, area + dst, area + src, count);
            std::memmove(&want[dst], &want[src], count);
        }
        ASSERT_EQ(peek_bytes(area, 512), want) << "round " << round;
    }
}

TEST(clib, string_routines_against_host_and_null_rules) {
    fresh_machine m;
    const char* words[] = {"", "a", "b", "ab", "abc", "abd", "zz", "\x80", "\x7f", "\x80x"};
    for (const char* s1 : words)
        for (const char* s2 : words) {
            poke_string(area, s1);
            poke_string(area + 64, s2);
            // Bytes compare as signed values, so 0x80 sorts below 0x7f.
            int host = 0;
            // The host strcmp compares unsigned bytes, so the expected value is worked out here:
            // the difference at the first mismatch, or 0 at a shared terminator. "abc" against
            // "abd" gives 99 - 100 = -1.
            for (size_t i = 0;; ++i) {
                int a = (s8)s1[i], b = (s8)s2[i];
                if (a != b || a == 0) {
                    host = a - b;
                    break;
                }
            }
            EXPECT_EQ((s32)call<str_compare>(m.ctx, area, area + 64), host) << s1 << " / " << s2;
            // strncmp only tells whether the first bytes differ. If they do, host is their signed
            // difference and supplies the sign; "ab" and "abc" count as equal.
            EXPECT_EQ(sign_of((s32)call<str_compare_n>(m.ctx, area, area + 64, 1)),
                      sign_of(std::strncmp(s1, s2, 1) ? host : 0))
                << s1 << " / " << s2;
        }
    poke_string(area, "\x80");
    poke_string(area + 64, "\x7f");
    EXPECT_EQ((s32)call<str_compare>(m.ctx, area, area + 64), -255);

    struct null_case {
        u32 s1, s2;
        s32 n;
        s32 want;
    };
    poke_string(area, "x");
    poke_string(area + 64, "y");
    // A null string sorts below a non-null one even with a count of 0, so {0, area, 0} gives -1.
    // With two real strings, a count of 0 or below gives 0 although "x" and "y" differ.
    const null_case cases[] = {{0, 0, 5, 0}, {area, 0, 5, 1}, {0, area, 5, -1}, {0, area, 0, -1}, {area, area + 64, 0, 0},
                               {area, area + 64, -3, 0}};
    for (auto c : cases) {
        EXPECT_EQ((s32)call<str_compare_n>(m.ctx, c.s1, c.s2, c.n), c.want) << c.s1 << " " << c.s2 << " " << c.n;
        if (c.n == 5) {
            EXPECT_EQ((s32)call<str_compare>(m.ctx, c.s1, c.s2), c.want);
        }
    }
    EXPECT_EQ(call<str_length>(m.ctx, 0), 0u);
    EXPECT_EQ(call<str_copy>(m.ctx, 0, area), 0u);
    EXPECT_EQ(call<str_copy>(m.ctx, area, 0), 0u);
    EXPECT_EQ(call<str_append>(m.ctx, area, 0), 0u);
    EXPECT_EQ(call<byte_copy>(m.ctx, 0, area, 4), 0u);
    EXPECT_EQ(call<byte_copy>(m.ctx, area, area + 64, -1), area);
    EXPECT_EQ(call<mem_find_byte>(m.ctx, 0, 'x', 4), 0u);
    EXPECT_EQ(call<mem_find_byte>(m.ctx, area, 'x', 0), 0u);
}

TEST(clib, append_copy_length_find) {
    fresh_machine m;
    poke_string(area, "iron");
    poke_string(area + 64, " dusk");
    EXPECT_EQ(call<str_append>(m.ctx, area, area + 64), area);
    EXPECT_EQ(peek_string(area), "iron dusk");
    EXPECT_EQ(call<str_length>(m.ctx, area), 9u);
    // Appending a string onto itself changes nothing and gives 0.
    EXPECT_EQ(call<str_append>(m.ctx, area, area), 0u);
    EXPECT_EQ(peek_string(area), "iron dusk");
    EXPECT_EQ(call<str_copy>(m.ctx, area + 128, area), area + 128);
    EXPECT_EQ(peek_string(area + 128), "iron dusk");
    EXPECT_EQ(call<mem_find_byte>(m.ctx, area, 0x164, 9), area + 5);  // 'd', low 8 bits of a1
    EXPECT_EQ(call<mem_find_byte>(m.ctx, area, 'd', 5), 0u);
    EXPECT_EQ(call<mem_find_byte>(m.ctx, area, 'i', 1), area) << "a single byte is searched too";
}

TEST(clib, edge_cases) {
    fresh_machine m;
    // A fill 1 byte past a word boundary: 3 bytes, a group of 16, 2 bytes.
    poke_bytes(area, std::vector<u8>(32, 0xee));
    call<mem_fill>(m.ctx, area + 1, 0x11, 21);
    std::vector<u8> want(32, 0xee);
    std::memset(&want[1], 0x11, 21);
    EXPECT_EQ(peek_bytes(area, 32), want);
    // Misaligned copy of 0 bytes copies nothing.
    call<mem_copy>(m.ctx, area + 1, area + 6, 0);
    EXPECT_EQ(peek_bytes(area, 32), want);
    // Overlap by one, destination above: no smearing.
    poke_bytes(area, {1, 2, 3, 4, 5});
    // A plain forward byte copy would read back what it had just written and leave 1, 1, 1, 1, 1.
    call<mem_move>(m.ctx, area + 1, area, 4);
    EXPECT_EQ(peek_bytes(area, 5), (std::vector<u8>{1, 1, 2, 3, 4}));
    // Upper case through the character-class table of the executable.
    char_class_table.set(m.ctx, 'q', char_class_lower);
    EXPECT_EQ(call<char_to_upper>(m.ctx, 0x100 + 'q'), (u32)'Q');
    // The result is a signed character: 0xe9 is 233, which comes back as 233 - 256 = -23.
    EXPECT_EQ((s32)call<char_to_upper>(m.ctx, 0xe9), -23);
}
