// Idle loops counted without running every pass change nothing a program can
// see: each test disc booted and run for a number of frames with the skip on
// and off ends with the same CPU state (cycle count and registers), the same
// hardware time, events and interrupt controller, the same RAM and VRAM and
// the same display.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/fibre.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/memory.h"
#include "runtime/devices/disc.h"
#include "runtime/firmware/firmware.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/renderer.h"
#include "runtime/machine/boot.h"
#include "tests/support/fresh_machine.h"

namespace {

// Where the CD test disc's program finds its script.
constexpr u32 cd_script_address = 0x80170000;

int stop_frame;
bool program_returned;
display_record last_display;

void stop_at_frame(const display_record& display) {
    last_display = display;
    if (frame_counter >= stop_frame) coroutine_switch(guest_main_coroutine(), host_coroutine());
}

void boot_entry(void*) {
    call_guest_native(guest_cpu, guest_cpu.pc);
    program_returned = true;
    for (;;) coroutine_switch(guest_main_coroutine(), host_coroutine());
}

struct machine_after {
    std::vector<u8> cpu, ram, vram, time;
    int frames = 0;
    bool returned = false;
    display_record display {};
    u64 idle_passes_skipped = 0;
};

template <class T>
void append(std::vector<u8>& to, const T& value) {
    const u8* p = reinterpret_cast<const u8*>(&value);
    to.insert(to.end(), p, p + sizeof value);
}

// Boots the disc's program as the program does and runs it to the end of
// frame `frames` (or until it returns).
machine_after run_disc(const std::string& disc, int frames, bool skip, const std::vector<u32>& poke) {
    host_link_table host {};
    host.frame_end = stop_at_frame;
    fresh_machine m(host);
    interpreter_idle_skip = skip;
    machine_after a;
    std::vector<u8> boot;
    const std::string sheet = std::filesystem::path(QEL_TEST_DISC_DIR) / (disc + ".cue");
    EXPECT_TRUE(disc_open(sheet.c_str())) << disc;
    EXPECT_TRUE(iso_read_file("VRNU_401.27", boot)) << disc;
    if (boot.empty() || !boot_executable_load(m.ctx, boot.data(), boot.size())) return a;
    firmware_init_ram(m.ctx);
    gpu_init();
    for (size_t i = 0; i < poke.size(); ++i) guest_write32(m.ctx, cd_script_address + 4 * (u32)i, poke[i]);
    EXPECT_TRUE(coroutine_stacks_init());
    stop_frame = frames;
    program_returned = false;
    last_display = {};
    const u64 skipped_before = interpreter_counts().idle_passes_skipped;
    coroutine_create(guest_main_coroutine(), 0, boot_entry, nullptr);
    coroutine_switch(host_coroutine(), guest_main_coroutine());
    interpreter_idle_skip = true;

    append(a.cpu, m.ctx);
    a.ram.assign(guest_ram, guest_ram + guest_ram_size);
    a.ram.insert(a.ram.end(), scratchpad, scratchpad + scratchpad_size);
    const u8* v = reinterpret_cast<const u8*>(vram_mirror);
    a.vram.assign(v, v + sizeof vram_mirror);
    append(a.time, hw_clock);
    append(a.time, event_deadline);
    append(a.time, irq_stat);
    append(a.time, irq_mask);
    a.frames = frame_counter;
    a.returned = program_returned;
    a.display = last_display;
    a.idle_passes_skipped = interpreter_counts().idle_passes_skipped - skipped_before;
    return a;
}

}  // namespace

TEST(idle_skip, every_test_disc_ends_its_frames_as_without_it) {
    // The CD test program's script: status, initialise, seek, read three
    // sectors, each answer awaited by polling I_STAT.
    enum : u32 { op_end, op_command, op_read };
    const std::vector<u32> cd_script = {op_command, 0x01 | 1 << 16, 0,
                                        op_command, 0x0a | 2 << 16, 0,
                                        op_command, 0x02 | 3 << 8 | 1 << 16, 0x160200,
                                        op_command, 0x15 | 2 << 16, 0,
                                        op_read, 3, 0x80100000, 0x06,
                                        op_end};
    struct disc_case {
        const char* disc;
        int frames;
        bool polls;  // its program waits in an idle loop
        std::vector<u32> script;
    };
    const disc_case cases[] = {
        {"demo", 40, true, {}},          {"shell_frames", 30, false, {}}, {"shell_tty", 30, false, {}},
        {"shell_pad", 30, false, {}},    {"gpu_flood", 20, false, {}},
        {"workload", 12, false, {}},     {"cdtest", 600, true, cd_script},
    };
    for (const disc_case& c : cases) {
        SCOPED_TRACE(c.disc);
        const machine_after off = run_disc(c.disc, c.frames, false, c.script);
        const machine_after on = run_disc(c.disc, c.frames, true, c.script);
        EXPECT_EQ(off.idle_passes_skipped, 0u);
        if (c.polls) {
            EXPECT_GT(on.idle_passes_skipped, 1000u);
        }
        EXPECT_EQ(on.frames, off.frames);
        EXPECT_EQ(on.returned, off.returned);
        if (!off.returned) {
            EXPECT_EQ(off.frames, c.frames);
        }
        EXPECT_TRUE(on.cpu == off.cpu);
        EXPECT_TRUE(on.time == off.time);
        EXPECT_TRUE(on.ram == off.ram);
        EXPECT_TRUE(on.vram == off.vram);
        EXPECT_EQ(std::memcmp(&on.display, &off.display, sizeof on.display), 0);
    }
}
