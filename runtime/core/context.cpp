/*
 * Holds the guest CPU and frame counter, and sets their start values.
 */
#include "runtime/core/context.h"

#include <cstring>

guest_context guest_cpu;
int frame_counter;

void context_reset() {
    std::memset(&guest_cpu, 0, sizeof guest_cpu);
    guest_cpu.cop0[cop0_sr] = 0x10900000;
    guest_cpu.cop0[cop0_prid] = 2;
    frame_counter = 0;
}
