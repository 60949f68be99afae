/*
 * Logs guest stores and changes of one watched word, each with the newest shadow stack entries.
 * watch_set picks the word and watch_check compares it with the value last seen.
 */
#include "runtime/core/store_watch.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/function_table.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace {
u32 watch_address;
u32 watch_last;
}  // namespace

void store_trace(guest_context&, u32 address, u32 value) {
    u32 stack[8];
    int n = shadow_newest(stack, 8);
    char line[256];
    int used = std::snprintf(line, sizeof line, "STORE %08x <- %08x frame %d in:", address, value, frame_counter);
    for (int i = 0; i < n; ++i) used += std::snprintf(line + used, sizeof line - used, " %08x", stack[i]);
    log_printf("%s\n", line);
}

void watch_set(u32 address) {
    watch_address = address;
    // The old value is taken as zero, so the first check reports a word that is already non-zero.
    watch_last = 0;
}

void watch_check(const char* where) {
    if (!watch_address) return;
    u32 now;
    // The mask drops the segment bits and aligns to a word: 0x80012346 reads RAM offset 0x12344.
    std::memcpy(&now, guest_ram + (watch_address & 0x1ffffc), 4);
    if (now == watch_last) return;
    u32 stack[16];
    int n = shadow_newest(stack, 16);
    char line[512];
    int used = std::snprintf(line, sizeof line, "WATCH %08x: %08x -> %08x at %s frame %d ra=%08x stack:",
                             watch_address, watch_last, now, where, frame_counter, guest_cpu.r[reg_ra]);
    for (int i = 0; i < n; ++i) used += std::snprintf(line + used, sizeof line - used, " %08x", stack[i]);
    log_printf("%s |\n", line);
    watch_last = now;
}

void store_watch_reset() { watch_set(0); }
