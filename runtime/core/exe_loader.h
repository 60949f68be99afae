// Console executables ("PS-X EXE"): a 2048-byte header, then the code.
#pragma once
#include "runtime/core/context.h"

// Loads an executable image held in host memory into guest RAM and sets pc,
// gp, sp and fp from its header. False (with a log line) when the image is not
// a console executable or does not fit in guest RAM.
bool exe_load(guest_context& ctx, const u8* image, size_t size);
bool exe_load_file(guest_context& ctx, const char* path);
