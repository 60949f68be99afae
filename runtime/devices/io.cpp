/*
 * Sends each guest read and write in the hardware-register window to the device that owns the
 * address, and saves or restores the state of DMA, root counters and controller port. The sound
 * chip, CD-ROM drive and controller port are tested first because they take the exact address; the
 * later tests mostly work on the containing word. Word registers are shifted down for narrow
 * reads, and narrow writes are merged where the device expects a whole word. The GPU is reached
 * through a table whose entries may be unset.
 */
#include "runtime/devices/io.h"

#include <cstring>

#include "runtime/core/events.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/io_devices.h"
#include "runtime/devices/pad.h"
#include "runtime/devices/timers.h"

namespace {
// The ranges are half-open: each end is the first address that no longer belongs to the device.
constexpr u32 spu_start = 0x1f801c00, spu_end = 0x1f802000;
constexpr u32 cd_start = 0x1f801800, cd_end = 0x1f801804;
constexpr u32 sio_start = 0x1f801040, sio_end = 0x1f801060;
constexpr u32 i_stat_address = 0x1f801070, i_mask_address = 0x1f801074;
constexpr u32 dma_start_address = 0x1f801080, dma_end = 0x1f801100;
constexpr u32 counters_start = 0x1f801100, counters_end = 0x1f801130;
constexpr u32 gp0_address = 0x1f801810, gp1_address = 0x1f801814;
constexpr u32 mdec_start = 0x1f801820, mdec_end = 0x1f801828, mdec_status = 0x1f801824;
constexpr u32 ram_size_address = 0x1f801060;
constexpr u32 window_end = 0x1f802000;  // the 4 KB above are dropped silently

u32 width_mask(int width) { return width == 1 ? 0xffu : width == 2 ? 0xffffu : 0xffffffffu; }

// A narrow write merged into the word it lands in.
u32 merged(u32 current, u32 address, u32 value, int width) {
    if (width == 4) return value;
    // Example: byte 0xab written at offset 1 of a word holding 0x11223344 gives shift 8 and mask
    // 0xff, so the result is 0x1122ab44.
    u32 shift = 8 * (address & 3);
    u32 mask = width_mask(width);
    return (current & ~(mask << shift)) | ((value & mask) << shift);
}
}  // namespace

u32 io_read(u32 a, int width) {
    if (a >= spu_start && a < spu_end) {
        // Sound registers are 16 bits wide, so a word read joins two of them, the lower address in
        // the low half.
        if (width == 4) return spu_register_read(a) | spu_register_read(a + 2) << 16;
        u32 reg = spu_register_read(a & ~1u);
        if (width == 2) return reg;
        return (reg >> (8 * (a & 1))) & 0xff;
    }
    if (a >= cd_start && a < cd_end) return cd_reg_read(a & 3);
    if (a >= sio_start && a < sio_end) return sio_register_read(a, width);
    // Example: a = 0x1f801072 gives c = 0x1f801070 and shift 16, which brings the upper half down.
    // The result is not masked, so bits above the width can remain set.
    const u32 c = a & ~3u, shift = 8 * (a & 3);
    if (c == i_stat_address) return irq_stat >> shift;
    if (c == i_mask_address) return irq_mask >> shift;
    if (c >= dma_start_address && c < dma_end) return dma_register_read(c) >> shift;
    if (c >= counters_start && c < counters_end) return counter_register_read(c) >> shift;
    if (c == gp0_address) return (gpu_ports.read ? gpu_ports.read() : 0) >> shift;
    if (c == gp1_address) return (gpu_ports.status_read ? gpu_ports.status_read() : 0) >> shift;
    if (a >= mdec_start && a < mdec_end) return (c == mdec_status ? 0x80040000u : 0) >> shift;
    // The words from 0x1f801000 to 0x1f80103c map to indexes 0-15; 0x1f801010, for example, is
    // index 4.
    if (c < sio_start) return memory_control[(c >> 2) & 15] >> shift;
    if (c == ram_size_address) return ram_size_register >> shift;
    if (log_level >= 2) log_printf("io r%d %08x\n", width, a);
    return 0;
}

void io_write(u32 a, u32 value, int width) {
    if (a >= spu_start && a < spu_end) {
        if (width == 4) {
            spu_register_write(a, value & 0xffff);
            spu_register_write(a + 2, value >> 16);
        } else if (width == 2) {
            spu_register_write(a, value & 0xffff);
        } else {
            // A byte write has to rebuild the whole 16-bit register: at an odd address shift is 8,
            // so the low byte is kept and the high byte replaced.
            u32 reg = spu_register_read(a & ~1u);
            u32 shift = 8 * (a & 1);
            spu_register_write(a & ~1u, (reg & ~(0xffu << shift)) | ((value & 0xff) << shift));
        }
        return;
    }
    if (a >= cd_start && a < cd_end) {
        cd_reg_write(a & 3, value & 0xff);
        return;
    }
    if (a >= sio_start && a < sio_end) {
        sio_register_write(a, value);
        return;
    }
    const u32 c = a & ~3u;
    if (c == i_stat_address) {
        // Both interrupt registers receive the raw address and width, so no merge is done here.
        irq_stat_write(a, value, width);
    } else if (c == i_mask_address) {
        irq_mask_write(a, value, width);
    } else if (c >= dma_start_address && c < dma_end) {
        // dma_register_write takes whole words, so the current value supplies the bytes a narrow
        // write leaves out.
        u32 current = dma_register_read(c);
        // The untouched part of DICR must not acknowledge flags the guest did
        // not write: its flag bits count as zeros in the merge.
        if (c == 0x1f8010f4) current &= ~0x7f000000u;
        dma_register_write(c, merged(current, a, value, width));
    } else if (c >= counters_start && c < counters_end) {
        counter_register_write(c, value & 0xffff);
    } else if (c == gp0_address) {
        if (gpu_ports.gp0_write) gpu_ports.gp0_write(value);
    } else if (c == gp1_address) {
        if (gpu_ports.gp1_write) gpu_ports.gp1_write(value);
    } else if (c == mdec_start || c == mdec_status) {
        // picture decoder: commands are ignored
    } else if (c == ram_size_address) {
        ram_size_register = merged(ram_size_register, a, value, width);
    } else if (c < sio_start) {
        u32& word = memory_control[(c >> 2) & 15];
        word = merged(word, a, value, width);
    } else if (a < window_end && log_level >= 2) {
        log_printf("io w%d %08x = %08x\n", width, a, value);
    }
}

void io_reset() {
    dma_reset();
    counters_reset();
    sio_reset();
}

void hwio_save_state(state_stream& s) {
    stream_section(s, "HWIO");
    // A counter catches up from its last update to now: never ahead of the
    // clock, and not so far behind that the catch-up overflows.
    root_counter counters[3];
    // Works on a copy so that counters rejected by the check below never reach the live ones.
    std::memcpy(counters, root_counters, sizeof counters);
    stream_value(s, counters);
    const s64 now = hw_now();
    bool counters_good = true;
    for (const root_counter& c : counters)
        counters_good = counters_good && c.last_update <= now && c.last_update >= now - ((s64)1 << 40);
    if (stream_require(s, counters_good)) std::memcpy(root_counters, counters, sizeof counters);
    // The order of these calls is the section's layout for both saving and loading; moving one
    // makes existing states unreadable. The lower bound of 1 keeps a zero divider out.
    stream_checked(s, dot_clock_divider, 1u, dot_clock_divider_max);
    stream_value(s, dma.madr);
    stream_value(s, dma.bcr);
    stream_value(s, dma.chcr);
    stream_value(s, dma.dpcr);
    stream_value(s, dma.dicr);
    stream_value(s, pad_modes);
    stream_value(s, sio.ctrl);
    stream_value(s, sio.mode);
    stream_value(s, sio.baud);
    stream_value(s, sio.stat);
    stream_value(s, sio.rx);
    stream_value(s, sio.rx_ready);
    // Position and reply size index the reply buffer: a state file may only
    // hold values inside it.
    stream_checked(s, sio.position, -1, pad_reply_capacity);
    stream_value(s, sio.command);
    stream_value(s, sio.reply);
    stream_checked(s, sio.reply_size, 0, pad_reply_capacity);
    stream_value(s, sio.spare);
}
