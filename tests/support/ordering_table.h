// An ordering table in guest RAM as the game's library builds it, for tests
// of the display-list passes.
#pragma once
#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/memory.h"

// A position word of a GP0 command.
inline u32 xy(int x, int y) { return (u32)(x & 0x7ff) | (u32)(y & 0x7ff) << 16; }

// An ordering table of `slots` entries at `base` as the game's library
// builds it: the head is the highest entry, each entry links to the one
// below, entry 0 links to a closing end marker. Packets are put in with
// ot_add, like the game's insertion.
struct ordering_table {
    guest_context& ctx;
    u32 base;
    int slots;
    u32 next_packet;
    ordering_table(guest_context& c, u32 at, int n, u32 packets) : ctx(c), base(at), slots(n), next_packet(packets) {
        for (int i = 0; i < n; ++i)
            guest_write32(ctx, base + 4 * i, i == 0 ? 0x00ffffff : (base + 4 * (i - 1)) & 0xffffff);
    }
    u32 head() const { return 0x80000000 | (base + 4 * (slots - 1)); }
    // Adds a packet at slot index k (0 = head, the farthest).
    void add(int k, const std::vector<u32>& words) {
        u32 entry = base + 4 * (slots - 1 - k);
        u32 p = next_packet;
        next_packet += 4 * (1 + (u32)words.size());
        u32 old = guest_read32(ctx, entry);
        guest_write32(ctx, p, (u32)words.size() << 24 | (old & 0xffffff));
        u32 i = 4;
        for (u32 w : words) guest_write32(ctx, p + i, w), i += 4;
        guest_write32(ctx, entry, (guest_read32(ctx, entry) & 0xff000000) | (p & 0xffffff));
    }
};

