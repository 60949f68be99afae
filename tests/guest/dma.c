/* Clears an ordering table with DMA channel 6 and waits for the completion
   as the game's graphics library does, then reports the table, DICR and the
   interrupt request the completion raised. */
#include "guest.h"

#define REG32(a) (*(volatile u32*)(a))
#define I_STAT 0x1f801070
#define I_MASK 0x1f801074
#define DPCR 0x1f8010f0
#define DICR 0x1f8010f4
#define MADR6 0x1f8010e0
#define BCR6 0x1f8010e4
#define CHCR6 0x1f8010e8

static volatile u32 table[8];

int guest_main(u32* out) {
    int n = 0;
    for (int i = 0; i < 8; ++i) table[i] = 0xdeadbeef;
    REG32(I_MASK) = 1 << 3;
    REG32(DPCR) |= 0x08000000;    /* enable channel 6 */
    REG32(DICR) = 0x00c00000;     /* channel 6 interrupt, master enable */
    REG32(MADR6) = (u32)&table[7];
    REG32(BCR6) = 8;
    REG32(CHCR6) = 0x11000002;

    out[n++] = table[0] == 0x00ffffff;   /* the table is written at the start */
    out[n++] = (REG32(I_STAT) >> 3) & 1; /* but completion comes later */
    u32 polls = 0;
    while (REG32(CHCR6) & 0x01000000) polls++;
    out[n++] = polls > 2;
    out[n++] = REG32(CHCR6);
    out[n++] = REG32(DICR);
    out[n++] = (REG32(I_STAT) >> 3) & 1;
    REG32(DICR) = 0x00c00000 | 0x40000000; /* acknowledge channel 6 */
    out[n++] = REG32(DICR);
    out[n++] = (u32)table;
    for (int i = 0; i < 8; ++i) out[n++] = table[i];
    return n;
}
