/* Reads controller port 0 through the serial port registers every pass and
   returns once the buttons are exactly cross and up (active-low 0xbfef). */
#include "guest.h"

#define JOY_DATA (*(volatile u8*)0x1f801040)
#define JOY_STAT (*(volatile u32*)0x1f801044)
#define JOY_CTRL (*(volatile u16*)0x1f80104a)

static u32 exchange(u32 byte) {
    JOY_DATA = byte;
    while (!(JOY_STAT & 2)) {
    }
    return JOY_DATA;
}

int guest_main(u32* out) {
    for (;;) {
        JOY_CTRL = 0x0002; /* select port 0 */
        exchange(0x01);
        u32 id = exchange(0x42);
        exchange(0x00);
        u32 low = exchange(0x00);
        u32 high = exchange(0x00);
        JOY_CTRL = 0;
        u32 buttons = low | (high << 8);
        out[0] = id;
        out[1] = buttons;
        if (buttons == 0xbfef) return 2;
    }
}
