// The CORE and HWIO sections: a machine saved in the middle of its work runs
// on identically after loading, and a damaged state file fails the load
// without putting out-of-range values into the machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/events.h"
#include "runtime/core/function_table.h"
#include "runtime/core/core_state.h"
#include "runtime/machine/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/io.h"
#include "runtime/devices/pad.h"
#include "runtime/devices/timers.h"
#include "runtime/devices/pad_input.h"
#include "tests/support/fresh_machine.h"
#include "game/declarations/overlays/overlay_list_decl.h"

namespace {
// Byte offsets of the stored items, in the order the sections transfer them.
constexpr size_t core_ram = 4;
// CORE opens with a four-byte tag, so guest RAM starts at 4. Each constant is the one before it
// plus the size of that item, so an item added to the section must be added here too, or every
// later offset names the wrong bytes.
constexpr size_t core_context = core_ram + guest_ram_size + scratchpad_array_size;
constexpr size_t core_irq = core_context + sizeof(guest_context);
// The last three terms are the sizes of the items between the interrupt state and the clock. The
// clock itself is two 8-byte anchors, hardware time first and guest cycles 8 bytes on.
constexpr size_t core_clock = core_irq + 8 + 64 + 4;
constexpr size_t core_rate = core_clock + 16;
constexpr size_t core_deadlines = core_rate + 8;
constexpr size_t core_armed = core_deadlines + 8 * event_slot_count;
constexpr size_t core_guard = core_armed + event_slot_count;
constexpr size_t core_depth = core_guard + 1;
constexpr size_t core_shadow = core_depth + 4;
constexpr size_t core_overlay_count = core_shadow + 4 * shadow_ring_size + 4;
constexpr size_t core_overlays = core_overlay_count + 4;
// This size holds only for a file with exactly one loaded overlay, whose entry takes 8 bytes: the
// descriptor index, then the base. busy_machine loads one, so HWIO starts at this offset in the
// saved bytes.
constexpr size_t core_size_one_overlay = core_overlays + 8 + 4 * game_overlay_count;

// The hwio_ offsets count from the HWIO tag, not from the start of the file; users add
// core_size_one_overlay to them.
constexpr size_t hwio_divider = 4 + 96;
constexpr size_t hwio_dma = hwio_divider + 4;
constexpr size_t hwio_pad_modes = hwio_dma + 3 * 28 + 8;
constexpr size_t hwio_position = hwio_pad_modes + 22 + 6 + 4 + 2;
constexpr size_t hwio_reply_size = hwio_position + 4 + 1 + 40;
constexpr size_t hwio_size = hwio_reply_size + 4 + 40;

// Saves both sections through a temporary file and returns its bytes. The second field of
// state_stream is 0 for saving and 1 for loading, as the same two functions serve both directions.
// CORE must go first, as the offsets above assume.
std::vector<u8> save_machine() {
    FILE* f = std::tmpfile();
    state_stream s{f, 0, 1};
    core_save_state(s);
    hwio_save_state(s);
    EXPECT_TRUE(s.ok);
    std::vector<u8> bytes((size_t)std::ftell(f));
    // ftell gave the size while the position was still at the end. The rewind then allows reading
    // from the start, and C requires such a repositioning between writing and reading one stream.
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

// Runs the sections in the same order as save_machine and hands back the stream's verdict rather
// than expecting success, because the damaged files are meant to fail here.
bool load_machine(const std::vector<u8>& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    state_stream s{f, 1, 1};
    core_save_state(s);
    hwio_save_state(s);
    std::fclose(f);
    return s.ok;
}

template <class T>
std::vector<u8> patched(std::vector<u8> bytes, size_t offset, T value) {
    // The type of the value decides how many bytes change, so callers cast to the width of the
    // stored field: an s64 for a time, a u8 for a flag, a char for one letter of a tag. The vector
    // comes in by value, so the caller's good image stays as it was.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
}

void exchange_byte(u8 b) { guest_write8(guest_cpu, 0x1f801040, b); }
u8 rx() { return (u8)guest_read8(guest_cpu, 0x1f801040); }

// A machine in the middle of its work: an ordering-table clear and a pad
// exchange waiting for completion, a counter counting to its interrupt, an
// overlay loaded, a call stack in the shadow ring.
void busy_machine(guest_context& ctx) {
    // At a bias of 1.0 one guest cycle is one hardware cycle, so the cycle count of 123456 below
    // can be compared directly with deadlines and anchors.
    set_cpu_bias(1.0);
    ctx.cycles = 123456;
    ctx.r[reg_s0] = 0xfeedface;
    guest_write32(ctx, 0x80001000, 0x11223344);
    guest_write8(ctx, 0x1f8003ff, 0x5a);
    guest_write32(ctx, 0x1f801008, 0x13243);
    guest_write32(ctx, 0x1f801074, 0x7f);                  // I_MASK
    guest_write32(ctx, 0x1f8010f0, 0x0fedcba9);             // DPCR: every channel enabled
    guest_write32(ctx, 0x1f8010f4, 0x00ff0000 | 0x800000);  // DICR: all enabled, master on
    guest_write32(ctx, 0x1f8010e0, 0x80002010);             // OT of 4 entries ending here
    guest_write32(ctx, 0x1f8010e4, 4);
    // This write starts the transfer, so address and count have to be in place before it.
    guest_write32(ctx, 0x1f8010e8, 0x11000002);
    guest_write32(ctx, 0x1f801118, 300);                   // counter 1 target
    guest_write32(ctx, 0x1f801114, 0x58);                  // reset at target, irq, repeat
    const u8 sticks[4] = {1, 2, 3, 4};
    pad_poll_source = nullptr;  // keep the state set here
    host_pad_set(0, 0xbeef, sticks);
    // The port is selected and its acknowledge interrupt enabled before the first byte. Two bytes
    // are then exchanged, each reply being read, which leaves the sequence at position 2 with the
    // rest of the reply still to come.
    guest_write16(ctx, 0x1f80104a, 0x1003);
    exchange_byte(0x01);
    rx();
    exchange_byte(0x42);
    rx();
    dot_clock_divider = 5;
    shadow_push(0x80012340);
    shadow_push(0x80045670);
    loaded_overlays_restore({{1, 0x80100000}});
    overlay_base_tovak1 = 0x80100000;
}

void run_for(guest_context& ctx, s64 cycles) {
    // Single cycles make every cycle a possible check point, so an event is handled when it falls
    // due and not late at the end of one large charge.
    for (s64 i = 0; i < cycles; ++i) charge(ctx, 1);
}
}  // namespace

TEST(core_state, layout_of_the_sections) {
    fresh_machine m;
    busy_machine(m.ctx);
    std::vector<u8> bytes = save_machine();
    // This pins the offset constants to what the sections really write. If it fails, the patches
    // in the damage test would hit other fields than their names say.
    ASSERT_EQ(bytes.size(), core_size_one_overlay + hwio_size);
    EXPECT_EQ(std::memcmp(bytes.data(), "CORE", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + core_size_one_overlay, "HWIO", 4), 0);
    s64 rate;
    std::memcpy(&rate, bytes.data() + core_rate, 8);
    EXPECT_EQ(rate, 256);
    EXPECT_EQ(bytes[core_armed + slot_dma6], 1);
    EXPECT_EQ(bytes[core_armed + slot_counter0 + 1], 1);
    EXPECT_EQ(bytes[core_armed + slot_pad_ack], 1);
    // The GPU slot has to be idle in this state, because the damage test arms it by patching to
    // get an armed slot without an owner.
    EXPECT_EQ(bytes[core_armed + slot_gpu], 0);
    u32 count;
    std::memcpy(&count, bytes.data() + core_overlay_count, 4);
    EXPECT_EQ(count, 1u);
    s32 position;
    std::memcpy(&position, bytes.data() + core_size_one_overlay + hwio_position, 4);
    EXPECT_EQ(position, 2);
}

TEST(core_state, a_loaded_machine_runs_on_like_the_saved_one) {
    fresh_machine m;
    busy_machine(m.ctx);
    std::vector<u8> bytes = save_machine();

    // What the saved machine does next.
    auto observe = [&]() {
        // Calling this moves the machine on, so the state must be saved before the first call. The
        // two pad bytes come first, then 50 cycles, with the ordering-table clear still running,
        // then 400 more, which take it past completion.
        std::vector<u32> seen;
        exchange_byte(0);
        seen.push_back(rx());
        exchange_byte(0);
        seen.push_back(rx());
        run_for(m.ctx, 50);
        seen.push_back(guest_read32(m.ctx, 0x1f8010e8));  // still running
        run_for(m.ctx, 400);
        seen.push_back(guest_read32(m.ctx, 0x1f8010e8));  // completed
        seen.push_back(guest_read32(m.ctx, 0x1f8010f4));
        seen.push_back(guest_read32(m.ctx, 0x1f801070));
        seen.push_back(guest_read32(m.ctx, 0x1f801110));
        // Reads five words downwards, from 0x80002004, the lowest of the four table entries, to
        // 0x80001ff4, so a difference in the last entry or just below the table shows up in the
        // comparison.
        for (u32 a = 0x80002004; a > 0x80001ff0; a -= 4) seen.push_back(guest_read32(m.ctx, a));
        seen.push_back((u32)hw_now());
        return seen;
    };
    std::vector<u32> want = observe();
    EXPECT_EQ(want[0], 0x5au);
    // The button word 0xbeef goes out low byte first, so 0xef follows the 0x5a.
    EXPECT_EQ(want[1], 0xefu);
    EXPECT_EQ(want[3] & (1u << 24), 0u);

    // Wipes what observe() left behind, so that the values checked below can only come from the
    // file.
    machine_reset();
    pad_input_reset();
    const u8 sticks[4] = {1, 2, 3, 4};
    pad_poll_source = nullptr;  // keep the state set here
    host_pad_set(0, 0xbeef, sticks);
    ASSERT_TRUE(load_machine(bytes));
    // These direct checks come before the second observe(), which would change cycles and the
    // device state again.
    EXPECT_EQ(m.ctx.r[reg_s0], 0xfeedfaceu);
    EXPECT_EQ(m.ctx.cycles, 123456);
    EXPECT_EQ(guest_read32(m.ctx, 0x80001000), 0x11223344u);
    EXPECT_EQ(guest_read8(m.ctx, 0x1f8003ff), 0x5au);
    EXPECT_EQ(memory_control[2], 0x13243u);
    EXPECT_EQ(irq_mask, 0x7fu);
    EXPECT_EQ(dot_clock_divider, 5u);
    EXPECT_EQ(shadow_depth, 2u);
    EXPECT_EQ(shadow_main_ring[1], 0x80045670u);
    ASSERT_EQ(loaded_overlays().size(), 1u);
    EXPECT_EQ(loaded_overlays()[0].descriptor, 1);
    EXPECT_EQ(loaded_overlays()[0].base, 0x80100000u);
    EXPECT_EQ(overlay_base_tovak1, 0x80100000u);
    // The same steps must give the same sequence, hardware time included, so a lost deadline or
    // anchor shows even where no single field is checked above.
    EXPECT_EQ(observe(), want);
}

// A counter written in the very cycle of the save (its last update is now) is a good state.
TEST(core_state, a_counter_updated_at_the_save_loads) {
    fresh_machine m;
    busy_machine(m.ctx);
    guest_write32(m.ctx, 0x1f801104, 0x0008);  // counter 0 restarts now
    // Makes sure the test really sits on the limit: last_update equal to now must load, while the
    // damage test below expects a later one to be refused.
    ASSERT_EQ(root_counters[0].last_update, hw_now());
    const std::vector<u8> good = save_machine();
    machine_reset();
    EXPECT_TRUE(load_machine(good));
}

TEST(core_state, damaged_files_fail_without_out_of_range_values) {
    fresh_machine m;
    busy_machine(m.ctx);
    const std::vector<u8> good = save_machine();
    const size_t h = core_size_one_overlay;
    struct damage_case {
        const char* what;
        std::vector<u8> bytes;
    };
    // Each case alters the good image in one respect: cut short, wrong tag, value out of range, or
    // times that contradict each other. Many values sit just past a limit. Reply size 41 is one
    // more than the 40 stored bytes, and a cpu anchor of 123457 is one more than the saved cycle
    // count. The unowned slot needs two patches, flag and deadline, so that the missing owner is
    // the only thing wrong with it.
    std::vector<damage_case> cases = {
        {"ends in guest RAM", std::vector<u8>(good.begin(), good.begin() + 1000)},
        {"ends in the armed flags", std::vector<u8>(good.begin(), good.begin() + core_armed + 3)},
        {"ends in the HWIO reply", std::vector<u8>(good.begin(), good.begin() + h + hwio_reply_size - 10)},
        {"ends one byte short", std::vector<u8>(good.begin(), good.end() - 1)},
        {"CORE tag", patched(good, 0, 'X')},
        {"HWIO tag", patched(good, h, 'X')},
        {"rate 0", patched(good, core_rate, (s64)0)},
        {"rate above the cap", patched(good, core_rate, event_rate_max + 1)},
        {"negative rate", patched(good, core_rate, (s64)-512)},
        {"armed flag 2", patched(good, core_armed + 3, (u8)2)},
        {"armed slot without a deadline", patched(good, core_deadlines + 8 * slot_dma6, event_idle)},
        {"armed slot nobody owns",
         patched(patched(good, core_armed + slot_gpu, (u8)1), core_deadlines + 8 * slot_gpu, (s64)1000)},
        {"guard byte 7", patched(good, core_guard, (u8)7)},
        {"interrupt depth -1", patched(good, core_depth, (s32)-1)},
        {"interrupt depth 2", patched(good, core_depth, (s32)2)},
        {"25 loaded overlays", patched(good, core_overlay_count, (u32)25)},
        {"huge overlay count", patched(good, core_overlay_count, (u32)0xffffffff)},
        {"descriptor index 24", patched(good, core_overlays, (s32)24)},
        {"descriptor index -1", patched(good, core_overlays, (s32)-1)},
        {"dot-clock divider 0", patched(good, h + hwio_divider, (u32)0)},
        {"dot-clock divider huge", patched(good, h + hwio_divider, (u32)0x80000000)},
        {"sequence position 41", patched(good, h + hwio_position, (s32)41)},
        {"sequence position -2", patched(good, h + hwio_position, (s32)-2)},
        {"reply size 41", patched(good, h + hwio_reply_size, (s32)41)},
        {"reply size -1", patched(good, h + hwio_reply_size, (s32)-1)},
        // Time values checked against each other: the clock would otherwise
        // make every device catch up over years.
        {"cycles + 2^53", patched(good, core_context + offsetof(guest_context, cycles), (s64)123456 + ((s64)1 << 53))},
        {"negative cycles", patched(good, core_context + offsetof(guest_context, cycles), (s64)-1)},
        {"next event far ahead",
         patched(good, core_context + offsetof(guest_context, next_event), (s64)123456 + ((s64)1 << 40))},
        {"cpu anchor ahead of now", patched(good, core_clock + 8, (s64)123457)},
        {"negative hardware anchor", patched(good, core_clock, (s64)-1)},
        {"armed deadline years ahead", patched(good, core_deadlines + 8 * slot_dma6, (s64)1 << 50)},
        {"armed deadline long past", patched(good, core_deadlines + 8 * slot_dma6, (s64)-hw_cycles_per_frame)},
        {"counter updated after now", patched(good, h + 4 + 32 + 16, (s64)1 << 40)},
        {"counter updated ages ago", patched(good, h + 4 + 32 + 16, -((s64)1 << 50))},
    };
    for (const auto& c : cases) {
        // Each case starts from a reset machine, so values left by the one before cannot satisfy
        // or upset the checks.
        machine_reset();
        // Every slot has an owner on a full machine; the GPU's slot (not
        // armed in these files) is left without one for the "nobody owns" case.
        event_set_owner(slot_gpu, nullptr);
        // Whatever the file held, these stay in their ranges.
        EXPECT_FALSE(load_machine(c.bytes)) << c.what;
        EXPECT_GE(hw_clock.rate, 1) << c.what;
        EXPECT_LE(hw_clock.rate, event_rate_max) << c.what;
        EXPECT_LE(event_guard, 1) << c.what;
        EXPECT_TRUE(interrupt_depth == 0 || interrupt_depth == 1) << c.what;
        for (const auto& o : loaded_overlays()) EXPECT_LT(o.descriptor, (int)overlay_descriptors().size()) << c.what;
        EXPECT_GE(dot_clock_divider, 1u) << c.what;
        EXPECT_LE(dot_clock_divider, dot_clock_divider_max) << c.what;
        // -1 is a legal position, which is why the damage case uses -2.
        EXPECT_GE(sio.position, -1) << c.what;
        EXPECT_LE(sio.position, pad_reply_capacity) << c.what;
        EXPECT_GE(sio.reply_size, 0) << c.what;
        EXPECT_LE(sio.reply_size, pad_reply_capacity) << c.what;
        EXPECT_LE(m.ctx.cycles, state_time_max) << c.what;
        // Hardware time is worked out from the cycles since this anchor, so an anchor ahead of the
        // cycle count would give a negative span.
        EXPECT_LE(hw_clock.cpu_anchor, m.ctx.cycles) << c.what;
        for (const root_counter& rc : root_counters) EXPECT_LE(rc.last_update, hw_now()) << c.what;
        for (int i = 0; i < event_slot_count; ++i) {
            // An armed slot without an owner would have no handler to call when it fell due.
            if (event_is_scheduled(i)) {
                EXPECT_TRUE(event_has_owner(i)) << c.what << " slot " << i;
            }
        }
        // The machine still runs (the caller restores its undo state next).
        event_recompute();
        run_for(m.ctx, 10);
    }
    std::string log = m.read_file("qel.log");
    // The log is read once after the loop, so this shows that each section reported a mismatch at
    // least once, not which case caused it.
    EXPECT_NE(log.find("save state: section CORE out of step\n"), std::string::npos);
    EXPECT_NE(log.find("save state: section HWIO out of step\n"), std::string::npos);
}
