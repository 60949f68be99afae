// A machine for the HUD's tests: the game heap (walked when the test ends),
// a packet window in the scratchpad words, the HUD layer and the world view
// as render views with ordering tables a decoder walks, a texture slot table
// and a colour table.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/world/world.h"
#include "game/records/heap_block.h"
#include "game/records/render_view.h"
#include "tests/game/main/call_recorder.h"

struct hud_machine {
    static constexpr u32 heap_base = 0x80120000, heap_size = 0x20000;
    static constexpr u32 packets = 0x80150000, packets_end = 0x80158000;
    static constexpr u32 hud_layer = 0x80160000, world_layer = 0x80160400;
    static constexpr u32 slot_table = 0x80161000, slot_records = 0x80161400;
    static constexpr u32 ot_entries = 4;

    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder log;
    u32 live_blocks = 0;  // heap blocks the test expects to remain allocated

    hud_machine() {
        call<heap_init>(ctx, heap_base, heap_size);
        packet_write_ptr.set(ctx, packets);
        packet_limit.set(ctx, packets_end);
        view_at(hud_layer);
        view_at(world_layer);
        hud_view.set(ctx, hud_layer);
        main_view.set(ctx, world_layer);
        texture_slot_table.set(ctx, slot_table);
    }
    ~hud_machine() { heap_walk(); }

    // A render view whose ordering table (4 entries) lies just behind it.
    void view_at(u32 view) {
        render_view v(ctx, view);
        const u32 ot = view + 0x200;
        v.set_ot_entry(ot);
        for (u32 i = 0; i < ot_entries; ++i) guest_write32(ctx, ot + 4 * i, 0x00ffffff);
    }
    u32 ot_entry(u32 view, u32 index = hud_ot_index) { return render_view(ctx, view).ot_entry() + 4 * index; }

    // The packets linked into an ordering-table entry, in drawing order.
    std::vector<u32> walk(u32 entry) const {
        std::vector<u32> out;
        u32 link = guest_read32(ctx, entry) & 0xffffff;
        while (link != 0xffffff && out.size() < 4096) {
            const u32 p = 0x80000000 | link;
            out.push_back(p);
            link = guest_read32(ctx, p) & 0xffffff;
        }
        return out;
    }
    std::vector<u32> hud_packets() const {
        return walk(render_view(ctx, hud_layer).ot_entry() + 4 * hud_ot_index);
    }
    // The command words after a packet's tag.
    std::vector<u32> words(u32 packet) const {
        std::vector<u32> out;
        const u32 n = guest_read32(ctx, packet) >> 24;
        for (u32 i = 1; i <= n; ++i) out.push_back(guest_read32(ctx, packet + 4 * i));
        return out;
    }

    texture_slot_record image(u32 slot) {
        const texture_slot_record r(ctx, slot_records + texture_slot_record::record_size * slot);
        guest_write32(ctx, slot_table + 4 * slot, r.at);
        return r;
    }
    // Room left in the packet window.
    void room(u32 bytes) { packet_write_ptr.set(ctx, packet_limit(ctx) - bytes); }

    // Every block of the heap in order: links agree both ways, the chain
    // covers the heap, allocated blocks keep their guard word, and no more
    // blocks are allocated than the test keeps.
    void heap_walk() const {
        u32 at = heap_base, prev = 0, covered = 0, allocated = 0;
        while (at) {
            const heap_block b(ctx, at);
            ASSERT_EQ(b.prev(), prev) << std::hex << at;
            const s32 size = b.size();
            ASSERT_NE(size, 0);
            const u32 bytes = (u32)(size > 0 ? size : -size);
            if (size < 0) {
                ++allocated;
                EXPECT_EQ(guest_read32(ctx, b.user() + bytes - 4), heap_guard_word) << std::hex << at;
            }
            covered += bytes + heap_block::record_size;
            if (b.next()) { ASSERT_EQ(b.next(), at + heap_block::record_size + bytes); }
            prev = at;
            at = b.next();
        }
        EXPECT_EQ(covered, heap_size);
        EXPECT_EQ(allocated, live_blocks) << "heap blocks left allocated";
    }
};

// An element of the table with its handlers at recorder addresses and a fade
// record of its own.
struct element_setup {
    static constexpr u32 handlers = 0x80180000, fades = 0x80164000;
    static u32 handler(u32 n, u32 role) { return handlers + 0x100 * n + 0x10 * role; }
    enum role : u32 { init = 0, update, shutdown, open, close, finish };
};
