/* A program that times itself with the root counters, as the game's
   libraries do: polls counter 2 up to a value, waits for its target
   interrupt request, and reads counter 0 twice two instructions apart. */
#include "guest.h"

#define REG32(a) (*(volatile u32*)(a))
#define I_STAT 0x1f801070
#define I_MASK 0x1f801074
#define COUNT(i) (0x1f801100 + 16 * (i))
#define MODE(i) (0x1f801104 + 16 * (i))
#define TARGET(i) (0x1f801108 + 16 * (i))

static u32 cause(void) {
    u32 v;
    __asm__ volatile("mfc0 %0, $13\n\tnop" : "=r"(v));
    return v;
}

int guest_main(u32* out) {
    int n = 0;
    REG32(I_MASK) = 1 << 6;
    REG32(TARGET(2)) = 100;
    REG32(MODE(2)) = 0x258; /* system clock / 8, reset at target, interrupt, repeat */

    u32 polls = 0;
    while (REG32(COUNT(2)) < 50) polls++;
    out[n++] = polls > 10;

    while (!(REG32(I_STAT) & (1 << 6))) {}
    out[n++] = REG32(MODE(2));           /* target reached; bit 10 back to 1 after its pulse */
    out[n++] = REG32(MODE(2)) & 0x1800;  /* the reached bits clear once read */
    out[n++] = (cause() >> 10) & 1;      /* the pending request shows in Cause */
    REG32(I_STAT) = ~(1u << 6);
    out[n++] = (cause() >> 10) & 1;
    out[n++] = REG32(COUNT(2)) <= 100;   /* it wrapped at the target */

    /* Counter 0 on the system clock: ticks between two reads two guest
       instructions apart give the hardware cycles per instruction. */
    REG32(MODE(0)) = 0;
    u32 first, second;
    __asm__ volatile(
        "lui   $t0, 0x1f80\n\t"
        "lw    %0, 0x1100($t0)\n\t"
        "nop\n\t"
        "lw    %1, 0x1100($t0)\n\t"
        "nop"
        : "=&r"(first), "=&r"(second)
        :
        : "t0");
    out[n++] = second - first;
    return n;
}
