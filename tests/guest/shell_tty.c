/* Prints through the firmware's console calls and returns, as a program
   started from the disc would. */
#include "guest.h"

int fw_printf(const char* format, ...);
int fw_puts(const char* text);

/* Firmware calls the console way: t2 = vector, t1 = function number, jump. */
__asm__(".set push\n .set noreorder\n"
        ".globl fw_printf\nfw_printf:\n li $t2, 0xa0\n jr $t2\n li $t1, 0x3f\n"
        ".globl fw_puts\nfw_puts:\n li $t2, 0xa0\n jr $t2\n li $t1, 0x3e\n"
        ".set pop\n");

int guest_main(u32* out) {
    fw_printf("hello from the guest %d\n", 42);
    fw_puts("second line");
    fw_printf("\n");
    out[0] = 1;
    return 1;
}
