// Console executables ("PS-X EXE"): a 2048-byte header, then the code.
#pragma once
#include "runtime/core/context.h"

// What a loaded executable's header said (the load address as written).
struct exe_header {
    u32 pc;
    u32 gp;
    u32 load_address;
    u32 load_size;
    u32 stack;
};

// Loads an executable image held in host memory into guest RAM and sets pc,
// gp, sp and fp from its header (stack 0 means 0x801ffff0); `header`, when
// given, receives the header's fields. False, with nothing changed, when the
// image is not a console executable (no log line) or when its code does not
// fit in guest RAM or is longer than the file (with a log line).
bool exe_load(guest_context& ctx, const u8* image, size_t size, exe_header* header = nullptr);
// Reads a whole host file and loads it; false when it cannot be opened.
bool exe_load_file(guest_context& ctx, const char* path);
