#include <gtest/gtest.h>

#include <random>

#include "game/kernel/archive.h"
#include "game/kernel/pp20.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/pp20_encoder.h"

namespace {
constexpr u32 block = 0x80130000;

// The bit-reversal table comes from archive_open; the tests build it the same way.
void reversal_table() {
    for (u32 i = 0; i < 256; ++i) {
        u32 r = 0;
        for (u32 b = 0; b < 8; ++b)
            if (i & (1u << b)) r |= 0x80u >> b;
        bit_reversal_table.set(guest_cpu, i, (u8)r);
    }
}

std::vector<u8> sample(u32 seed, size_t n) {
    std::mt19937 rng(seed);
    std::vector<u8> d(n);
    for (size_t i = 0; i < n; ++i) {
        // Runs, repeats at short and long distances, and noise.
        u32 kind = rng() % 4;
        d[i] = kind == 0 ? (u8)rng() : kind == 1 && i > 0 ? d[i - 1] : kind == 2 && i > 300 ? d[i - 300] : (u8)(i / 7);
    }
    return d;
}
}  // namespace

// Packed streams decode in place: the output starts a few words after the
// packed data in the same block, as the archive loader does it. The last one
// is over 64 KB, so all three bytes of the size in the trailer count.
TEST(pp20, in_place_unpacking_of_packed_streams) {
    for (u32 seed = 1; seed <= 6; ++seed) {
        fresh_machine m;
        m.ctx.sp() = 0x801ff000;
        reversal_table();
        std::vector<u8> data = sample(seed, seed == 6 ? 0x11234 : 100 + 900 * seed);
        std::vector<u8> packed = pp20_pack(data);
        poke_bytes(block, packed);
        const u32 margin = 64;  // bytes of safety gap between reader and writer
        u32 guard_above = block + margin + (u32)data.size();
        poke32(guard_above, 0x5a5a5a5a);
        ASSERT_EQ(call<pp20_unpack>(m.ctx, block, block + margin, (u32)packed.size()), 1u) << seed;
        EXPECT_EQ(peek_bytes(block + margin, data.size()), data) << seed;
        EXPECT_EQ(peek32(guard_above), 0x5a5a5a5au);
    }
}

// Hand-built codes: a literal run of 3,3,1 (8 bytes), then a match x = 3 with
// a 7-bit offset 0 and length codes 7, 2 (14 bytes of the byte just written).
TEST(pp20, hand_built_codes) {
    fresh_machine m;
    reversal_table();
    std::vector<u8> bits;
    auto put = [&](u32 v, u32 n) {
        for (u32 i = n; i-- > 0;) bits.push_back((v >> i) & 1);
    };
    put(0, 1);
    put(3, 2), put(3, 2), put(1, 2);
    const u8 literals[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    for (u8 b : literals) put(b, 8);
    put(3, 2), put(0, 1), put(0, 7), put(7, 3), put(2, 3);
    // 22 bytes: 8 literals from the top down, then 14 copies of the last one.
    u32 skip = (32 - bits.size() % 32) % 32;
    bits.insert(bits.begin(), skip, 0);
    std::vector<u8> s = {'P', 'P', '2', '0', 9, 10, 11, 12};
    size_t words = bits.size() / 32;
    for (size_t j = words; j-- > 0;) {
        u32 w = 0;
        for (u32 k = 0; k < 32; ++k) w |= (u32)bits[32 * j + k] << k;
        s.insert(s.end(), {(u8)(w >> 24), (u8)(w >> 16), (u8)(w >> 8), (u8)w});
    }
    s.insert(s.end(), {0, 0, 22, (u8)skip});
    poke_bytes(block, s);
    ASSERT_EQ(call<pp20_unpack>(m.ctx, block, block + 0x100, (u32)s.size()), 1u);
    std::string want(14, 'h');
    want += "hgfedcba";
    auto got = peek_bytes(block + 0x100, 22);
    EXPECT_EQ(std::string(got.begin(), got.end()), want);
}

TEST(pp20, read_bits_serves_the_stream_from_its_end) {
    fresh_machine m;
    reversal_table();
    // Stream word 0x12345678 just below the pointer: bits come from its least
    // significant end, the first bit read becoming the most significant.
    poke_bytes(block, {0x12, 0x34, 0x56, 0x78});
    pp20_stream_pointer.set(m.ctx, block + 4);
    pp20_bits_left.set(m.ctx, 0);
    pp20_bit_buffer.set(m.ctx, 0);
    EXPECT_EQ(call<pp20_read_bits>(m.ctx, 0), 0u);
    EXPECT_EQ(pp20_stream_pointer(m.ctx), block + 4);  // n = 0 changes nothing
    u32 want = 0;
    for (u32 k = 0; k < 12; ++k) want = want << 1 | ((0x12345678u >> k) & 1);
    EXPECT_EQ(call<pp20_read_bits>(m.ctx, 12), want);
    EXPECT_EQ(pp20_bits_left(m.ctx), 20u);
    EXPECT_EQ(pp20_stream_pointer(m.ctx), block);
}

TEST(pp20, bad_magic_writes_nothing) {
    fresh_machine m;
    reversal_table();
    std::vector<u8> packed = pp20_pack(sample(3, 200));
    packed[2] = '1';
    poke_bytes(block, packed);
    poke_bytes(block + 0x1000, std::vector<u8>(200, 0x77));
    EXPECT_EQ(call<pp20_unpack>(m.ctx, block, block + 0x1000, (u32)packed.size()), 0u);
    EXPECT_EQ(peek_bytes(block + 0x1000, 200), std::vector<u8>(200, 0x77));
}

// A stream whose bit data is cut short (its start is missing) decodes garbage
// from what lies before it, but the output stays inside [D, D + U).
TEST(pp20, truncated_stream_stays_inside_the_destination) {
    for (size_t cut : {4u, 40u, 200u}) {
        fresh_machine m;
        m.ctx.sp() = 0x801ff000;
        reversal_table();
        std::vector<u8> data = sample(9, 3000);
        std::vector<u8> packed = pp20_pack(data);
        packed.erase(packed.begin() + 8, packed.begin() + 8 + (long)cut);
        const u32 src = block, dst = block + 0x4000;
        poke_bytes(src, packed);
        poke_bytes(dst - 64, std::vector<u8>(64, 0xcc));
        poke_bytes(dst + 3000, std::vector<u8>(64, 0xcc));
        EXPECT_EQ(call<pp20_unpack>(m.ctx, src, dst, (u32)packed.size()), 1u);
        EXPECT_EQ(peek_bytes(dst - 64, 64), std::vector<u8>(64, 0xcc)) << cut;
        EXPECT_EQ(peek_bytes(dst + 3000, 64), std::vector<u8>(64, 0xcc)) << cut;
    }
}
