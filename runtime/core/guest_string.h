// Guest strings read into host strings (kept out of memory.h, which nearly
// every file includes, so that those files do not all parse <string>).
#pragma once
#include <string>
#include "runtime/core/memory.h"

// A zero-terminated guest string, read into a host string of at most `limit`
// bytes (the terminator is not kept).
inline std::string guest_string(guest_context& ctx, u32 address, u32 limit) {
    std::string s;
    for (u32 i = 0; i < limit; ++i) {
        u8 c = (u8)guest_read8(ctx, address + i);
        if (!c) break;
        s.push_back((char)c);
    }
    return s;
}
