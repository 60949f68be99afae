#include "runtime/core/hmac_sha256.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr u32 round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

u32 rotr(u32 x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(u32 h[8], const u8* p) {
    u32 w[64];
    for (int i = 0; i < 16; ++i) w[i] = (u32)p[4 * i] << 24 | (u32)p[4 * i + 1] << 16 | (u32)p[4 * i + 2] << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        u32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        u32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        u32 t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + round_constants[i] + w[i];
        u32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

#if defined(__x86_64__)
// The same rounds on the processor's SHA extensions, four rounds per step,
// the state kept as ABEF / CDGH as those instructions want it.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha_extensions(u32 h[8], const u8* p, size_t blocks) {
    const __m128i byte_order = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xb1);
    __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1b);
    __m128i abef = _mm_alignr_epi8(t, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, t, 0xf0);
    for (; blocks > 0; --blocks, p += 64) {
        const __m128i abef_before = abef, cdgh_before = cdgh;
        __m128i w[4];
        for (int i = 0; i < 16; ++i) {
            __m128i m;
            if (i < 4) {
                m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byte_order);
            } else {
                m = _mm_sha256msg1_epu32(w[i & 3], w[(i + 1) & 3]);
                m = _mm_add_epi32(m, _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4));
                m = _mm_sha256msg2_epu32(m, w[(i + 3) & 3]);
            }
            w[i & 3] = m;
            __m128i wk = _mm_add_epi32(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(round_constants + 4 * i)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0e));
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }
    t = _mm_shuffle_epi32(abef, 0x1b);
    cdgh = _mm_shuffle_epi32(cdgh, 0xb1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(t, cdgh, 0xf0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(cdgh, t, 8));
}

// CPUID: leaf 7 EBX bit 29 SHA; leaf 1 ECX bit 19 SSE4.1, bit 9 SSSE3.
bool processor_has_sha_extensions() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 19)) || !(c & (1u << 9))) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 29)) != 0;
}
const bool have_sha_extensions = processor_has_sha_extensions();
#else
const bool have_sha_extensions = false;
void compress_sha_extensions(u32*, const u8*, size_t) {}
#endif

// `blocks` whole blocks of 64 bytes.
void compress_blocks(u32 h[8], const u8* p, size_t blocks) {
    if (have_sha_extensions && !sha256_portable_rounds) return compress_sha_extensions(h, p, blocks);
    for (; blocks > 0; --blocks, p += 64) compress(h, p);
}

}  // namespace

bool sha256_portable_rounds = false;

void sha256_start(sha256_state& s) {
    static constexpr u32 initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(s.h, initial, sizeof initial);
    s.length = 0;
    s.used = 0;
}

void sha256_add(sha256_state& s, const void* data, size_t n) {
    const u8* p = static_cast<const u8*>(data);
    s.length += n;
    while (n > 0) {
        if (s.used == 0 && n >= 64) {
            size_t blocks = n / 64;
            compress_blocks(s.h, p, blocks);
            p += 64 * blocks;
            n -= 64 * blocks;
            continue;
        }
        size_t take = 64 - s.used < n ? 64 - s.used : n;
        std::memcpy(s.block + s.used, p, take);
        s.used += take;
        p += take;
        n -= take;
        if (s.used == 64) {
            compress_blocks(s.h, s.block, 1);
            s.used = 0;
        }
    }
}

void sha256_finish(sha256_state& s, u8 digest[sha256_size]) {
    const u64 bits = s.length * 8;
    const u8 one = 0x80, zero = 0;
    sha256_add(s, &one, 1);
    while (s.used != 56) sha256_add(s, &zero, 1);
    u8 length[8];
    for (int i = 0; i < 8; ++i) length[i] = (u8)(bits >> (56 - 8 * i));
    sha256_add(s, length, 8);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = (u8)(s.h[i] >> (24 - 8 * j));
}

void hmac_sha256(const u8* key, size_t key_size, const void* data, size_t n, u8 tag[sha256_size]) {
    u8 block[64] = {};
    if (key_size > 64) {
        sha256_state k;
        sha256_start(k);
        sha256_add(k, key, key_size);
        sha256_finish(k, block);
    } else if (key_size) {
        std::memcpy(block, key, key_size);
    }
    u8 pad[64];
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
    sha256_state inner;
    sha256_start(inner);
    sha256_add(inner, pad, 64);
    sha256_add(inner, data, n);
    u8 inner_digest[sha256_size];
    sha256_finish(inner, inner_digest);
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
    sha256_state outer;
    sha256_start(outer);
    sha256_add(outer, pad, 64);
    sha256_add(outer, inner_digest, sha256_size);
    sha256_finish(outer, tag);
}

bool tags_equal(const u8* a, const u8* b, size_t n) {
    u8 difference = 0;
    for (size_t i = 0; i < n; ++i) difference |= a[i] ^ b[i];
    return difference == 0;
}
