/* A speed workload of table work: a CRC-32 through its lookup table, a
   quicksort through a comparison function, a heap sort, binary searches
   and a run-length coder over bytes. The rounds come from the first result
   word when the caller put one there, else a run of about a billion guest
   instructions. */
#include "guest.h"

/* A power of two, because round_of_work wraps an index with ITEMS - 1. */
#define ITEMS 2048
#define BYTES 8192

static u32 crc_table[256];
static u32 items[ITEMS];
static u32 heap[ITEMS];
static u8 data[BYTES];
/* Twice the input size covers the worst case, where no two neighbours match and each byte becomes
   a pair of its own. */
static u8 packed[2 * BYTES];
static u8 unpacked[BYTES];

static void make_crc_table(void) {
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        /* One step per bit, lowest bit first. For i = 128, seven shifts bring c down to 1 and the
           eighth gives 0xedb88320. */
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        crc_table[i] = c;
    }
}

static u32 __attribute__((noinline)) crc32(const u8* p, int count) {
    /* Starting from all ones makes leading zero bytes count. The final inversion makes an empty
       input give 0. */
    u32 c = 0xffffffffu;
    for (int i = 0; i < count; ++i) c = crc_table[(c ^ p[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

/* Comparing instead of subtracting keeps the sign right for values more than 2^31 apart. */
static int compare_ascending(u32 a, u32 b) { return a < b ? -1 : a > b; }
static int compare_low_bits(u32 a, u32 b) { return compare_ascending(a & 0xffff, b & 0xffff); }

static void __attribute__((noinline)) quicksort(u32* a, int low, int high, int (*compare)(u32, u32)) {
    while (low < high) {
        /* The pivot is held by value, since the swaps below may move its element. The scans have
           no bounds check and rely on the pivot or already swapped elements to stop them. */
        const u32 pivot = a[(low + high) / 2];
        int i = low, j = high;
        while (i <= j) {
            while (compare(a[i], pivot) < 0) ++i;
            while (compare(a[j], pivot) > 0) --j;
            /* Equal indices swap too, so both move past each other and the outer loop ends. */
            if (i <= j) {
                const u32 t = a[i];
                a[i++] = a[j];
                a[j--] = t;
            }
        }
        /* Recursing only into the smaller part and looping on the larger keeps the stack to about
           log2(ITEMS) = 11 levels. */
        if (j - low < high - i) {
            quicksort(a, low, j, compare);
            low = i;
        } else {
            quicksort(a, i, high, compare);
            high = j;
        }
    }
}

static void sift_down(u32* a, int at, int count) {
    for (;;) {
        int largest = at;
        const int left = 2 * at + 1, right = left + 1;
        if (left < count && a[left] > a[largest]) largest = left;
        if (right < count && a[right] > a[largest]) largest = right;
        if (largest == at) return;
        const u32 t = a[at];
        a[at] = a[largest];
        a[largest] = t;
        at = largest;
    }
}

static void __attribute__((noinline)) heap_sort(u32* a, int count) {
    /* Leaves need no sifting: with 2048 items the last parent is 1023, whose left child is 2047. */
    for (int i = count / 2 - 1; i >= 0; --i) sift_down(a, i, count);
    for (int end = count - 1; end > 0; --end) {
        const u32 t = a[0];
        a[0] = a[end];
        a[end] = t;
        sift_down(a, 0, end);
    }
}

static int __attribute__((noinline)) binary_search(const u32* a, int count, u32 key) {
    int low = 0, high = count - 1;
    while (low <= high) {
        const int middle = (low + high) >> 1;
        if (a[middle] == key) return middle;
        if (a[middle] < key) low = middle + 1;
        else high = middle - 1;
    }
    /* A miss returns -1 - low, where low is the insertion point, so it is negative even when the
       key belongs at index 0. */
    return -1 - low;
}

/* Runs of a byte as (count, byte) pairs. */
static int __attribute__((noinline)) run_length_pack(const u8* from, int count, u8* to) {
    int n = 0;
    for (int i = 0; i < count;) {
        /* A run stops at 255 because its length is stored in one byte: 300 equal bytes become
           (255, b), (45, b). */
        int k = 1;
        while (i + k < count && k < 255 && from[i + k] == from[i]) ++k;
        to[n++] = (u8)k;
        to[n++] = from[i];
        i += k;
    }
    return n;
}

static int __attribute__((noinline)) run_length_unpack(const u8* from, int count, u8* to) {
    int n = 0;
    for (int i = 0; i < count; i += 2)
        for (int k = 0; k < from[i]; ++k) to[n++] = from[i + 1];
    return n;
}

static u32 round_of_work(u32 seed) {
    u32 state = seed;
    for (int i = 0; i < BYTES; ++i) {
        const u32 r = next_random(&state);
        /* About three bytes in four depend only on i >> 5, which is constant for 32 positions, so
           there are runs to pack. The rest are random and break them. */
        data[i] = (r & 3) ? (u8)(i >> 5) : (u8)r;
    }
    const u32 crc = crc32(data, BYTES);
    const int packed_size = run_length_pack(data, BYTES, packed);
    const int unpacked_size = run_length_unpack(packed, packed_size, unpacked);
    /* Zero when unpacking restores the data exactly. */
    const u32 check = crc32(unpacked, unpacked_size) ^ crc;
    for (int i = 0; i < ITEMS; ++i) heap[i] = items[i] = next_random(&state);
    /* Odd seeds sort by the low halves first, so the second sort starts from a different order but
       ends with the same result. */
    quicksort(items, 0, ITEMS - 1, (seed & 1) ? compare_low_bits : compare_ascending);
    if (seed & 1) quicksort(items, 0, ITEMS - 1, compare_ascending);
    heap_sort(heap, ITEMS);
    u32 same = 0, found = 0;
    for (int i = 0; i < ITEMS; ++i) same += items[i] == heap[i];
    for (int i = 0; i < ITEMS; ++i) {
        /* Multiplying by 7, an odd number, visits each index once. Odd i search for the value plus
           one, which may be missing. */
        const int at = binary_search(items, ITEMS, heap[(i * 7) & (ITEMS - 1)] + (i & 1));
        found += at >= 0 ? (u32)at : (u32)(-at) << 12;
    }
    return check ^ (u32)packed_size << 16 ^ same ^ found;
}

int guest_main(u32* out) {
    const u32 rounds = out[0] ? out[0] : 350;
    make_crc_table();
    u32 total = 0;
    int n = 0;
    for (u32 r = 0; r < rounds; ++r) {
        const u32 v = round_of_work(r + 17);
        total = (total << 9 ^ total >> 23) + v;
        /* Only the first 64 round values are kept. The total follows them, so at most 65 words are
           written. */
        if (n < 64) out[n++] = v;
    }
    out[n++] = total;
    return n;
}
