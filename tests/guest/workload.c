/* The interpreter's speed workload: sorting, hashing, recursion and memory
   traffic, repeated for a number of rounds. The rounds come from the first
   result word when the caller put one there (the benchmark does), else a
   run of about three billion guest instructions (the whole-program run of
   the workload disc and its reference build under qemu-mipsel). */
#include "guest.h"

#define ITEMS 2048

static u32 items[ITEMS];
static u32 scratch[ITEMS];
static u8 bytes[8192];

static u32 __attribute__((noinline)) fib(u32 k) { return k < 2 ? k : fib(k - 1) + fib(k - 2); }

static u32 __attribute__((noinline)) hash_bytes(const u8* p, int count, u32 h) {
    for (int i = 0; i < count; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

static void __attribute__((noinline)) merge_sort(u32* a, u32* tmp, int count) {
    if (count < 2) return;
    int half = count / 2;
    merge_sort(a, tmp, half);
    merge_sort(a + half, tmp, count - half);
    int i = 0, j = half, k = 0;
    while (i < half && j < count) tmp[k++] = a[i] <= a[j] ? a[i++] : a[j++];
    while (i < half) tmp[k++] = a[i++];
    while (j < count) tmp[k++] = a[j++];
    for (k = 0; k < count; ++k) a[k] = tmp[k];
}

static void __attribute__((noinline)) insertion_sort(u32* a, int count) {
    for (int i = 1; i < count; ++i) {
        u32 v = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

static u32 __attribute__((noinline)) copy_and_sum(u8* dst, const u8* src, int count) {
    u32 s = 0;
    for (int i = 0; i < count; ++i) {
        dst[i] = src[count - 1 - i];
        s += (u32)(s16)(dst[i] << 8 | src[i]);
    }
    return s;
}

static u32 __attribute__((noinline)) divide_mix(u32 v) {
    u32 s = 0;
    for (u32 d = 3; d < 40; d += 2) s += v / d + (u32)((s32)v % (s32)d);
    return s;
}

static u32 round_of_work(u32 seed, u32* out, int* n) {
    u32 state = seed;
    for (int i = 0; i < ITEMS; ++i) items[i] = next_random(&state);
    merge_sort(items, scratch, ITEMS);
    u32 sum = 0;
    for (int i = 0; i < ITEMS; ++i) sum = sum * 31 + items[i];
    for (int i = 0; i < 256; ++i) scratch[i] = items[(i * 37) & (ITEMS - 1)];
    insertion_sort(scratch, 256);
    for (int i = 0; i < 8192; ++i) bytes[i] = (u8)next_random(&state);
    u32 h = hash_bytes(bytes, 8192, 2166136261u);
    u32 c = copy_and_sum(bytes + 4096, bytes, 4096);
    u32 f = fib(20);
    u32 d = divide_mix(sum ^ h);
    out[(*n)++] = sum ^ scratch[0] ^ scratch[255];
    out[(*n)++] = h + c;
    out[(*n)++] = f + d;
    return sum ^ h;
}

int guest_main(u32* out) {
    u32 rounds = out[0] ? out[0] : 2300;
    int n = 0;
    u32 seed = 12345;
    u32 total = 0;
    for (u32 r = 0; r < rounds; ++r) {
        int m = 0;
        seed = round_of_work(seed + r, out + 1, &m);
        total ^= seed + out[1] + out[2] + out[3];
    }
    out[n++] = total;
    return n;
}
