// Common base of the guest record views: a record is an address in guest
// memory; its fields are read and written through the bounds-safe accessors,
// so a wrong address from game data stays inside guest memory.
#pragma once
#include "runtime/core/memory.h"

struct guest_record {
    guest_context* ctx;
    u32 at;  // guest address of the record

    guest_record(guest_context& c, u32 address) : ctx(&c), at(address) {}
    u32 read8(u32 offset) const { return guest_read8(*ctx, at + offset); }
    u32 read16(u32 offset) const { return guest_read16(*ctx, at + offset); }
    u32 read32(u32 offset) const { return guest_read32(*ctx, at + offset); }
    void write8(u32 offset, u32 v) const { guest_write8(*ctx, at + offset, v); }
    void write16(u32 offset, u32 v) const { guest_write16(*ctx, at + offset, v); }
    void write32(u32 offset, u32 v) const { guest_write32(*ctx, at + offset, v); }
};
