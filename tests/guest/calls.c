/* Calls, recursion, function pointers, switch tables and loops over memory:
   the compiled workload of the interpreter tests and benchmark. */
#include "guest.h"

/* Fills a table with pseudo-random words from a fixed seed, sorts it, then reports a recursive
   result, a hash of the table and values from calls through pointers and a switch. The sort must
   come before the later loops, which read the table in sorted order. */
static u32 table[256];

static u32 __attribute__((noinline)) fib(u32 k) { return k < 2 ? k : fib(k - 1) + fib(k - 2); }
static u32 __attribute__((noinline)) twice(u32 v) { return v * 2 + 1; }
static u32 __attribute__((noinline)) thrice(u32 v) { return v * 3 ^ 5; }
static u32 (*const operations[])(u32) = {twice, thrice};

static u32 __attribute__((noinline)) classify(u32 v) {
    switch (v % 9) {
    case 0: return v + 11;
    case 1: return v ^ 0x55;
    case 2: return v << 3;
    case 3: return v >> 2;
    case 4: return ~v;
    case 5: return v * 7;
    case 6: return v - 100;
    case 7: return v | 0x1000;
    default: return 0;
    }
}

static void __attribute__((noinline)) sort(u32* a, int count) {
    for (int i = 1; i < count; ++i) {
        u32 v = a[i];
        int j = i - 1;
        /* The signed j reaches -1 when v is smaller than everything before it, and v then lands in
           a[0]. */
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

int guest_main(u32* out) {
    int n = 0;
    u32 state = 7;
    out[n++] = fib(18);
    for (int i = 0; i < 256; ++i) table[i] = next_random(&state);
    sort(table, 256);
    u32 sum = 0;
    /* Multiplying at each step makes the sum depend on order, so a misplaced element changes it. */
    for (int i = 0; i < 256; ++i) sum = sum * 31 + table[i];
    out[n++] = sum;
    for (int i = 0; i < 40; ++i) out[n++] = operations[i & 1](table[i]);
    for (int i = 0; i < 40; ++i) out[n++] = classify(table[i * 3]);
    return n;
}
