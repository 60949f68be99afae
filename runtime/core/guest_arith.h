// Integer helpers for game code: the guest's own results for every input, so
// values from the disc or the memory card never reach host undefined behaviour
// (division by zero, INT_MIN / -1, shift counts of 32 or more).
#pragma once
#include <climits>
#include "runtime/core/types.h"

struct guest_quotient {
    s32 quot;
    s32 rem;
};
struct guest_quotient_u {
    u32 quot;
    u32 rem;
};

// DIV: by zero gives quotient -1 (1 for a negative dividend) and the dividend
// as remainder; INT_MIN / -1 gives INT_MIN remainder 0.
inline guest_quotient guest_sdiv(s32 a, s32 b) {
    if (b == 0) return {a < 0 ? 1 : -1, a};
    if (a == INT32_MIN && b == -1) return {INT32_MIN, 0};
    return {a / b, a % b};
}

// DIVU: by zero gives quotient 0xffffffff and the dividend as remainder.
inline guest_quotient_u guest_udiv(u32 a, u32 b) {
    if (b == 0) return {0xffffffffu, a};
    return {a / b, a % b};
}

// Variable shifts use the low five bits of the count, as SLLV/SRLV/SRAV do.
inline u32 guest_sll(u32 v, u32 n) { return v << (n & 31); }
inline u32 guest_srl(u32 v, u32 n) { return v >> (n & 31); }
inline s32 guest_sra(s32 v, u32 n) { return v >> (n & 31); }

// Bits equal to the sign bit counted from the top (1 to 32): the geometry
// coprocessor's leading-bit count (LZCS in, LZCR out).
inline u32 guest_leading_sign_bits(u32 v) {
    u32 x = (v & 0x80000000u) ? ~v : v;
    return x == 0 ? 32u : (u32)__builtin_clz(x);
}
