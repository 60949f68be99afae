/* A running machine for the save-state tests: every pass changes RAM, VRAM
   (GPU fills) and sound RAM (sound chip transfer port) from a generator kept in
   RAM, counts a frame on the vertical-blank word and waits on it through the
   game's wait routine, whose native replacement is the save and load point. */
#include "guest.h"

#define GP0 (*(volatile u32*)0x1f801810)
#define GP1 (*(volatile u32*)0x1f801814)
#define SPU_TRANSFER_ADDRESS (*(volatile u16*)0x1f801da6)
#define SPU_FIFO (*(volatile u16*)0x1f801da8)
#define VBLANK_COUNTER (*(volatile s32*)0x800eeb98)
#define WAIT_VBLANK_COUNT ((void (*)(s32, s32))0x800a18d0)

int guest_main(u32* out) {
    volatile u32* work = out;
    u32 state = 12345;
    GP1 = 0x03000000; /* display on */
    for (;;) {
        for (int i = 0; i < 64; ++i) work[next_random(&state) & 1023] += next_random(&state);
        u32 r = next_random(&state);
        GP0 = 0x02000000 | (r & 0xffffff);
        GP0 = ((r >> 8) & 0x1f0) << 16 | ((r >> 20) & 0x3f0);
        GP0 = 16 << 16 | 16;
        SPU_TRANSFER_ADDRESS = (u16)(r >> 4);
        for (int i = 0; i < 8; ++i) SPU_FIFO = (u16)next_random(&state);
        work[1024] = state;
        for (volatile int spin = 0; spin < 2000; ++spin) {
        }
        VBLANK_COUNTER = VBLANK_COUNTER + 1;
        WAIT_VBLANK_COUNT(VBLANK_COUNTER, 0);
    }
    return 0;
}
