/* Puts the stand-ins of task_stand_ins.S at the game's addresses and sets up
   their buffer allocator. */
#ifndef TASK_STAND_INS_H
#define TASK_STAND_INS_H
#include "guest.h"

extern u32 stand_in_task_reset[], stand_in_task_reset_end[];
extern u32 stand_in_task_yield[], stand_in_task_yield_end[];

static inline void place_code(u32 address, const u32* from, const u32* to) {
    volatile u32* out = (volatile u32*)address;
    while (from < to) *out++ = *from++;
}

static inline void install_task_stand_ins(void) {
    place_code(0x800359ec, stand_in_task_reset, stand_in_task_reset_end);
    place_code(0x80035c68, stand_in_task_yield, stand_in_task_yield_end);
    *(volatile u32*)0x80170000 = 0x80140000;
    *(volatile u32*)0x80170004 = 0;
}
#endif
