/* Loads and stores of every width, sign extension, and unaligned words at
   every alignment through LWL/LWR/SWL/SWR. */
#include "guest.h"

/* Reads and writes a small buffer at each width and alignment and reports the values or the words
   around each store. The buffer is refilled before each group of stores, so that bytes left by one
   alignment cannot show up in the next. */
static u8 buffer[64] __attribute__((aligned(4)));

struct __attribute__((packed)) unaligned_word { u32 v; };

static u32 load_lwl(const u8* p, u32 start) {
    u32 r = start;
    /* The instruction replaces only some bytes of the register, so r is both input and output. At
       offset 0, 0x11223344 becomes 0xb9223344; LWR there loads the whole word, 0xcec7c0b9. */
    __asm__ volatile("lwl %0, 0(%1)" : "+r"(r) : "r"(p) : "memory");
    return r;
}
static u32 load_lwr(const u8* p, u32 start) {
    u32 r = start;
    __asm__ volatile("lwr %0, 0(%1)" : "+r"(r) : "r"(p) : "memory");
    return r;
}
static void store_swl(u8* p, u32 v) { __asm__ volatile("swl %0, 0(%1)" : : "r"(v), "r"(p) : "memory"); }
static void store_swr(u8* p, u32 v) { __asm__ volatile("swr %0, 0(%1)" : : "r"(v), "r"(p) : "memory"); }

static void fill(void) {
    /* Steps of 7 give 64 distinct bytes, so a wrong address shows. The first 16 run from 0x81 to
       0xea, all negative when read as signed. */
    for (int i = 0; i < 64; ++i) buffer[i] = (u8)(0x81 + i * 7);
}

int guest_main(u32* out) {
    int n = 0;
    fill();
    for (int i = 0; i < 16; ++i) {
        out[n++] = (u32)(s32)((volatile s8*)buffer)[i];
        out[n++] = ((volatile u8*)buffer)[i];
    }
    for (int i = 0; i < 16; i += 2) {
        out[n++] = (u32)(s32)*(volatile s16*)(buffer + i);
        out[n++] = *(volatile u16*)(buffer + i);
    }
    for (int a = 0; a < 4; ++a) {
        out[n++] = ((volatile struct unaligned_word*)(buffer + 8 + a))->v;
        out[n++] = load_lwl(buffer + 8 + a, 0x11223344);
        out[n++] = load_lwr(buffer + 8 + a, 0x11223344);
    }
    for (int a = 0; a < 4; ++a) {
        fill();
        ((volatile struct unaligned_word*)(buffer + 20 + a))->v = 0xcafef00du;
        /* Dumps the neighbouring words too, to show that nothing outside the four bytes changed. */
        for (int k = 16; k < 32; k += 4) out[n++] = *(volatile u32*)(buffer + k);
        fill();
        store_swl(buffer + 20 + a, 0xa1b2c3d4u);
        store_swr(buffer + 36 + a, 0xa1b2c3d4u);
        for (int k = 16; k < 44; k += 4) out[n++] = *(volatile u32*)(buffer + k);
    }
    fill();
    *(volatile u8*)(buffer + 3) = 0x5a;
    *(volatile u16*)(buffer + 6) = 0xbeef;
    *(volatile u32*)(buffer + 12) = 0x01020304;
    /* The first two words read 0x5a8f8881 and 0xbeefa49d: narrow stores keep the bytes beside
       them. */
    for (int k = 0; k < 16; k += 4) out[n++] = *(volatile u32*)(buffer + k);
    return n;
}
