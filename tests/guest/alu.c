/* Arithmetic, logic, shifts, compares, products and quotients over a spread
   of operands, including the edge values. */
#include "guest.h"

/* Written in assembly because 0x80000000 / -1, which the edge values include, is undefined in C.
   With $zero as the destination the assembler emits the bare instruction, without its checks for
   zero and overflow. LO holds the quotient, HI the remainder. */
static u32 div_lo(s32 a, s32 b) {
    u32 lo;
    __asm__ volatile(".set noreorder\n div $zero, %1, %2\n mflo %0\n .set reorder" : "=r"(lo) : "r"(a), "r"(b) : "hi", "lo");
    return lo;
}
static u32 div_hi(s32 a, s32 b) {
    u32 hi;
    __asm__ volatile(".set noreorder\n div $zero, %1, %2\n mfhi %0\n .set reorder" : "=r"(hi) : "r"(a), "r"(b) : "hi", "lo");
    return hi;
}
static u32 divu_lo(u32 a, u32 b) {
    u32 lo;
    __asm__ volatile(".set noreorder\n divu $zero, %1, %2\n mflo %0\n .set reorder" : "=r"(lo) : "r"(a), "r"(b) : "hi", "lo");
    return lo;
}
static u32 divu_hi(u32 a, u32 b) {
    u32 hi;
    __asm__ volatile(".set noreorder\n divu $zero, %1, %2\n mfhi %0\n .set reorder" : "=r"(hi) : "r"(a), "r"(b) : "hi", "lo");
    return hi;
}
/* Fourteen values, used as both operands, make 196 pairs. 0xfffffff9 is -7, for signed division
   that does not come out even. */
static const u32 edges[] = {0, 1, 2, 7, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000u,
                            0x80000001u, 0xfffffff9u, 0xffffffffu, 0x12345678, 0xdeadbeefu};
#define EDGE_COUNT (sizeof edges / sizeof edges[0])

/* Writes 15 words, or 19 when b is not 0, and returns that count so the caller can move its output
   on. */
static int emit_pair(u32* out, u32 a, u32 b) {
    int n = 0;
    out[n++] = a + b;
    out[n++] = a - b;
    out[n++] = a & b;
    out[n++] = a | b;
    out[n++] = a ^ b;
    out[n++] = ~(a | b);
    out[n++] = (s32)a < (s32)b;
    out[n++] = a < b;
    /* Shift counts are masked because C leaves a shift by 32 or more undefined. */
    out[n++] = a << (b & 31);
    out[n++] = a >> (b & 31);
    out[n++] = (u32)((s32)a >> (b & 31));
    /* The two products differ in the high word: for 0xffffffff squared it is 0 signed and
       0xfffffffe unsigned. */
    long long sp = (long long)(s32)a * (s32)b;
    unsigned long long up = (unsigned long long)a * b;
    out[n++] = (u32)sp;
    out[n++] = (u32)(sp >> 32);
    out[n++] = (u32)up;
    out[n++] = (u32)(up >> 32);
    /* division by zero has no architected result on the reference; the
       console's results are checked by the system program */
    if (b != 0) {
        out[n++] = div_lo((s32)a, (s32)b);
        out[n++] = div_hi((s32)a, (s32)b);
        out[n++] = divu_lo(a, b);
        out[n++] = divu_hi(a, b);
    }
    return n;
}

int guest_main(u32* out) {
    int n = 0;
    for (unsigned i = 0; i < EDGE_COUNT; ++i)
        for (unsigned j = 0; j < EDGE_COUNT; ++j) n += emit_pair(out + n, edges[i], edges[j]);
    /* A fixed seed makes the random pairs the same on each run. */
    u32 state = 1;
    for (int k = 0; k < 64; ++k) {
        u32 a = next_random(&state), b = next_random(&state);
        n += emit_pair(out + n, a, b);
        /* Constant operands, so that the immediate forms of the instructions can be used as well. */
        out[n++] = a << 7;
        out[n++] = a >> 19;
        out[n++] = (u32)((s32)a >> 31);
        out[n++] = (s32)a < -5;
        out[n++] = a < 0xfffffff0u; /* SLTIU against a sign-extended immediate */
        out[n++] = a ^ 0xbeef;
        out[n++] = a | 0x8001;
        out[n++] = a & 0xf0f0;
    }
    return n;
}
