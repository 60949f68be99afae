#include "runtime/devices/dma.h"

#include <cstring>
#include <initializer_list>

#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/memory.h"
#include "runtime/devices/io_devices.h"

dma_controller dma;

namespace {
constexpr u32 dpcr_address = 0x1f8010f0;
constexpr u32 dicr_address = 0x1f8010f4;
constexpr u32 channels_start = 0x1f801080;
constexpr u32 chcr_start = 1u << 24;
constexpr u32 chcr_trigger = 1u << 28;  // cleared when the transfer begins
constexpr u32 list_end = 0x800000;      // a linked-list address with this bit ends the chain

// Clears an ordering table backwards from `madr`: every entry links to the
// one below it, the last holds the end marker.
void clear_ordering_table(u32 madr, u32 bcr) {
    u32 n = bcr & 0xffff;
    if (n == 0) n = 0x10000;
    u32 a = madr & 0x1ffffc;
    for (u32 i = 0; i < n; ++i) {
        u32 below = (a - 4) & 0x1ffffc;
        guest_write32(guest_cpu, a, i + 1 == n ? 0x00ffffffu : below);
        a = below;
    }
}

// Clears the channel's start bit and gives its DICR flag and interrupt.
void finish(int channel) {
    dma.chcr[channel] &= ~chcr_start;
    if (!(dma.dicr & (1u << (16 + channel)))) return;
    dma.dicr |= 1u << (24 + channel);
    if (dma.dicr & (1u << 23)) {
        dma.dicr |= 1u << 31;
        raise_irq(irq_dma);
    }
}
}  // namespace

u32 dma_register_read(u32 c) {
    if (c == dpcr_address) return dma.dpcr;
    if (c == dicr_address) return dma.dicr;
    if (c >= channels_start && c < 0x1f8010f0) {
        int ch = (c - channels_start) >> 4;
        switch (c & 0xc) {
        case 0: return dma.madr[ch];
        case 4: return dma.bcr[ch];
        case 8: return dma.chcr[ch];
        default: return 0;
        }
    }
    return 0;
}

void dma_register_write(u32 c, u32 v) {
    if (c == dpcr_address) {
        dma.dpcr = v;
        return;
    }
    if (c == dicr_address) {
        // Writing 1 to a flag acknowledges it.
        u32 next = (dma.dicr & ~v & 0x7f000000) | (v & 0x00ff803f);
        bool flagged = ((next >> 24) & (v >> 16) & 0x7f) != 0;
        if ((v & 0x8000) || ((v & 0x800000) && flagged)) next |= 1u << 31;
        dma.dicr = next;
        return;
    }
    if (c < channels_start || c >= 0x1f8010f0) return;
    int ch = (c - channels_start) >> 4;
    switch (c & 0xc) {
    case 0:
        dma.madr[ch] = v & 0xffffff;
        break;
    case 4:
        dma.bcr[ch] = v;
        break;
    case 8:
        // The ordering-table channel only ever counts down.
        dma.chcr[ch] = ch == 6 ? (v & 0x51000000) | 2 : v;
        // The ordering-table channel also needs its trigger bit, as every
        // channel in synchronisation mode 0 does on the console.
        if ((v & chcr_start) && (ch != 6 || (v & chcr_trigger))) dma_start(ch);
        break;
    default:
        break;
    }
}

void dma_start(int ch) {
    if (!(dma.dpcr & (8u << (4 * ch)))) return;  // disabled: the start stays pending
    const u32 madr = dma.madr[ch], bcr = dma.bcr[ch], chcr = dma.chcr[ch];
    dma.chcr[ch] &= ~chcr_trigger;
    const bool blocks = ((chcr >> 9) & 3) == 1;
    u64 words = bcr & 0xffff;
    if (blocks) words *= bcr >> 16;

    int slot = -1;
    s64 delay = 0;
    s64 device_busy = 0;  // the device takes longer than the transfer: completion waits for it
    switch (ch) {
    case 0:
    case 1:  // picture decoder: nothing to move
        slot = slot_dma_mdec, delay = 64;
        break;
    case 2:
        // A chain whose first address is already the end marker moves nothing
        // and completes as an empty list.
        if (((chcr >> 9) & 3) != 2 || !(madr & list_end))
            device_busy = gpu_ports.dma2 ? gpu_ports.dma2(madr, bcr, chcr) : 0;
        slot = slot_dma2, delay = (s64)(words / 4) + 128;
        break;
    case 3:
        cd_dma3(madr, bcr, chcr);
        slot = slot_dma3, delay = (s64)(2 * words) + 128;
        break;
    case 4:
        spu_dma4(madr, bcr, chcr);
        slot = slot_dma4, delay = (s64)words + 128;
        break;
    case 6:
        clear_ordering_table(madr, bcr);
        slot = slot_dma6, delay = (s64)(words / 2) + 64;
        break;
    default:  // channel 5, the expansion port: nothing is attached
        break;
    }
    if (blocks) {
        u32 bytes = (u32)(words * 4);
        dma.madr[ch] = ((chcr & 2) ? madr - bytes : madr + bytes) & 0xffffff;
        dma.bcr[ch] &= 0xffff;
    }
    static const char* const names[7] = {"dma0", "dma1", "dma2", "dma3", "dma4", "dma5", "dma6"};
    watch_check(names[ch]);
    if (slot < 0) {
        finish(ch);
        return;
    }
    if (delay > dma_max_delay) delay = dma_max_delay;
    event_schedule(slot, delay > device_busy ? delay : device_busy, dma_complete);
}

void dma_complete(int slot, s64) {
    int ch;
    switch (slot) {
    case slot_dma2: ch = 2; break;
    case slot_dma3: ch = 3; break;
    case slot_dma4: ch = 4; break;
    case slot_dma6: ch = 6; break;
    default:  // the picture decoder's pair shares one slot
        dma.chcr[0] &= ~chcr_start;
        dma.chcr[1] &= ~chcr_start;
        ch = (dma.dicr & (1u << 17)) ? 1 : 0;
        break;
    }
    finish(ch);
}

void dma_reset() {
    std::memset(&dma, 0, sizeof dma);
    dma.dpcr = 0x07654321;
    for (int slot : {slot_dma2, slot_dma3, slot_dma4, slot_dma6, slot_dma_mdec}) event_set_owner(slot, dma_complete);
}
