// Diagnostic traces of guest data: the store watch (`store_watch`: every
// 32-bit store to one address, traced by store_trace of memory.h) and the word
// watch (`--watch`: a word compared at the places that call watch_check, each
// change logged with the guest call stack).
#pragma once
#include "runtime/core/types.h"

// Watch word from `--watch` (0 = off).
void watch_set(u32 address);
void watch_check(const char* where);

// Turns the word watch off (the machine reset).
void store_watch_reset();
