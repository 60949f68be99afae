// Small helpers shared by the kernel service tests.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/memory.h"

inline void poke_bytes(u32 address, const std::vector<u8>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) guest_write8(guest_cpu, address + (u32)i, bytes[i]);
}
// Writes the closing zero too, so "abc" takes four bytes.
inline void poke_string(u32 address, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) guest_write8(guest_cpu, address + (u32)i, i < s.size() ? (u8)s[i] : 0);
}
inline std::vector<u8> peek_bytes(u32 address, size_t n) {
    std::vector<u8> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = (u8)guest_read8(guest_cpu, address + (u32)i);
    return out;
}
// The length so far is also the read offset. Reading stops at a zero byte or after 4096
// characters, so text without a terminator can't run on for ever.
inline std::string peek_string(u32 address) {
    std::string s;
    for (u32 c; (c = guest_read8(guest_cpu, address + (u32)s.size())) != 0 && s.size() < 4096;) s.push_back((char)c);
    return s;
}
// Works on guest_cpu, not on a context handed in.
inline u32 peek32(u32 address) { return guest_read32(guest_cpu, address); }
inline void poke32(u32 address, u32 v) { guest_write32(guest_cpu, address, v); }
