/* Gives the GPU more work than it can ever do and never waits for it: a
   display list of one packet linked to itself that copies the whole of VRAM,
   started by DMA again and again, with whole-VRAM copies written to GP0 in
   between. The run must still end at the frame limit. */
#include "guest.h"

#define REG(a) (*(volatile u32*)(a))
#define GP0 REG(0x1f801810)
#define DPCR REG(0x1f8010f0)
#define DMA2_MADR REG(0x1f8010a0)
#define DMA2_BCR REG(0x1f8010a4)
#define DMA2_CHCR REG(0x1f8010a8)

static u32 packet[5];

int guest_main(u32* out) {
    u32 address = (u32)packet & 0x1ffffc;
    packet[0] = 4u << 24 | address; /* four words, then this packet again */
    packet[1] = 0x80000000;         /* VRAM copy */
    packet[2] = 0;                  /* from 0,0 */
    packet[3] = 0;                  /* to 0,0 */
    packet[4] = 0;                  /* 1024 x 512 */
    DPCR |= 0x800;
    for (;;) {
        DMA2_MADR = address;
        DMA2_BCR = 0;
        DMA2_CHCR = 0x01000401; /* linked list, to the GPU, start */
        GP0 = 0x80000000;
        GP0 = 0;
        GP0 = 0;
        GP0 = 0;
        out[0] += 1;
    }
    return 0;
}
