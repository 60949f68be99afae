#include "runtime/machine/machine.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <vector>
#include <string>

#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/native_draw.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_links.h"
#include "runtime/devices/io.h"
#include "runtime/devices/io_devices.h"
#include "runtime/devices/pad_input.h"
#include "runtime/devices/spu.h"
#include "runtime/firmware/firmware.h"
#include "runtime/graphics/enhance/primitive_filter.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/gpu_capture.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/graphics/native_batch.h"
#include "runtime/graphics/software_renderer.h"
#include "tests/support/fresh_machine.h"

namespace {
void no_delivery(guest_context&) {}
u32 no_register(u32, int) { return 0x1234; }

// The host's entries the wiring connects, by the links they end up in: what a
// machine without the shell lacks.
const char* const host_link_names =
    "device_links.user_notice, pad_poll_source, gpu_links.frame_end, gpu_links.run_frame_callbacks, "
    "gpu_links.capture_enabled, gpu_links.seconds_now, software_present_output, "
    "native3d_links.classic_view_active, native3d_links.paced_time, native3d_links.display_time, "
    "native3d_links.seconds_now, hw_links.display_aspect, hw_links.present_callback_active, hook_links.safe_point, hook_links.classic_view, hook_links.eye_view_tangents";

// A host record with every entry set (none of them is called here).
host_link_table full_host() {
    host_link_table h {};
    h.frame_end = [](const display_record&) {};
    h.software_present = [](const u32*, int, int) {};
    h.run_frame_callbacks = [] {};
    h.capture_enabled = [] { return false; };
    h.seconds_now = [] { return 0.0; };
    h.paced_time = [] { return 0.0; };
    h.display_time = [] { return 0.0; };
    h.classic_view = [] { return false; };
    h.safe_point = [] {};
    h.eye_view_tangents = [](float*, float*) { return false; };
    h.pad_poll = [] {};
    h.audio_push_frames = nullptr;  // not required: a headless run has none
    h.user_notice = [](const char*) {};
    h.display_aspect = [] { return 4.0 / 3.0; };
    h.present_callback_active = [] { return false; };
    // window_size, swap and ui_frame are not required: null is a headless renderer
    return h;
}
}  // namespace

// The reset connects every link a lower layer has to the one above it, again
// after a test replaced one.
TEST(machine, reset_connects_the_links) {
    {
        fresh_machine m;
        EXPECT_EQ(register_window_read, io_read);
        EXPECT_EQ(register_window_write, io_write);
        EXPECT_EQ(firmware_entry, firmware_call);
        EXPECT_EQ(interrupt_entry, firmware_interrupt_entry);
        EXPECT_EQ(device_links.deliver_event, deliver_event);
        EXPECT_EQ(device_links.tty_putc, tty_putc);
        EXPECT_NE(device_links.disc_read_sector, nullptr);
        EXPECT_EQ(device_links.audio_push_frames, nullptr) << "the audio output is the shell's";
        interrupt_entry = no_delivery;
        register_window_read = no_register;
        EXPECT_EQ(guest_read32(m.ctx, 0x1f801070), 0x1234u);
    }
    fresh_machine m;
    EXPECT_EQ(interrupt_entry, firmware_interrupt_entry);
    EXPECT_EQ(register_window_read, io_read);
    EXPECT_EQ(guest_read32(m.ctx, 0x1f801074), 0u) << "I_MASK, cleared by the reset";
}

// The links of the upper layers the wiring connects to the machine's own
// functions, each replaced the way a test does and back after a reset.
TEST(machine, reset_connects_the_gpu_native_and_game_links_again) {
    auto check_wired = [] {
        EXPECT_EQ(gpu_ports.gp0_write, gpu_gp0_write);
        EXPECT_EQ(gpu_ports.dma2, gpu_dma2);
        EXPECT_EQ(gpu_links.primitive_filter, enhance_primitive_filter);
        EXPECT_EQ(gpu_links.slot_depth, primitive_depth);
        EXPECT_EQ(gpu_links.capture_display_list, capture_display_list);
        EXPECT_EQ(gpu_links.native_batch_at, native_batch_at);
        EXPECT_NE(gpu_links.widescreen_analyse, nullptr);
        EXPECT_NE(native_draw_ops.quad_add, nullptr);
        EXPECT_NE(game_links.screen_state, nullptr);
        ASSERT_NE(game_links_registered, nullptr) << "the game registers its record as the program starts";
        EXPECT_EQ(game_links.european_address, game_links_registered->european_address);
        EXPECT_EQ(game_links.install_hooks, game_links_registered->install_hooks);
    };
    {
        fresh_machine m;
        check_wired();
        gpu_ports.gp0_write = nullptr;
        gpu_ports.dma2 = nullptr;
        gpu_links.primitive_filter = nullptr;
        gpu_links.slot_depth = nullptr;
        gpu_links.capture_display_list = nullptr;
        gpu_links.native_batch_at = nullptr;
        gpu_links.widescreen_analyse = nullptr;
        native_draw_ops.quad_add = nullptr;
        game_links.screen_state = nullptr;
        game_links.european_address = nullptr;
        game_links.install_hooks = nullptr;
        machine_reset();
        check_wired();
    }
    fresh_machine m;
    check_wired();
}

// The firmware's GPU command (A(49h)) reaches the GPU through the devices'
// port table, and only through it.
TEST(machine, the_firmware_reaches_the_gpu_through_the_port_table) {
    fresh_machine m;
    static std::vector<u32> words;
    words.clear();
    gpu_ports.gp0_write = [](u32 word) { words.push_back(word); };
    m.ctx.r[reg_a0] = 0xe1000123;
    m.ctx.r[reg_t1] = 0x49;
    firmware_call(m.ctx, 0xa0);
    guest_write32(m.ctx, 0x1f801810, 0x02000000);  // and through the register window
    EXPECT_EQ(words, (std::vector<u32>{0xe1000123, 0x02000000}));
    gpu_ports = {};
    EXPECT_EQ(guest_read32(m.ctx, 0x1f801814), 0u) << "no GPU connected: GPUSTAT reads 0";
}

// The start-up check: a bare machine lacks exactly the host's links; with a
// full host record nothing is missing; a link taken away is named alone.
TEST(machine, missing_links_are_named) {
    {
        fresh_machine m;
        EXPECT_EQ(machine_links_missing(), host_link_names);
    }
    fresh_machine m(full_host());
    EXPECT_EQ(machine_links_missing(), "");
    struct case_ {
        const char* name;
        void (*take_away)();
    };
    const case_ cases[] = {
        {"firmware_entry", [] { firmware_entry = nullptr; }},
        {"device_links.tty_putc", [] { device_links.tty_putc = nullptr; }},
        {"gpu_ports.status_read", [] { gpu_ports.status_read = nullptr; }},
        {"gpu_links.capture_enabled", [] { gpu_links.capture_enabled = nullptr; }},
        {"native3d_links.display_time", [] { native3d_links.display_time = nullptr; }},
        {"hook_links.eye_view_tangents", [] { hook_links.eye_view_tangents = nullptr; }},
        {"native_draw_ops.active", [] { native_draw_ops.active = nullptr; }},
        {"game_links.screen_state", [] { game_links.screen_state = nullptr; }},
        {"game_links.european_address", [] { game_links.european_address = nullptr; }},
    };
    for (const case_& c : cases) {
        c.take_away();
        EXPECT_EQ(machine_links_missing(), c.name);
        machine_reset();
        EXPECT_EQ(machine_links_missing(), "") << "the reset connects " << c.name << " again";
    }
    device_links.audio_push_frames = nullptr;
    EXPECT_EQ(machine_links_missing(), "") << "the audio output is not required";
    hw_links.window_size = nullptr;
    EXPECT_EQ(machine_links_missing(), "") << "nor a window";
    machine_host_set({});
    EXPECT_EQ(machine_links_missing(), host_link_names) << "an empty record takes the host's links away";
}

// Every module of the machine resets its own state: the log's repeat counts,
// level and limit; the word watch; COP0 at its power-on values; the drive's
// speed-up and the mixer's options.
TEST(machine, reset_brings_the_log_the_watch_cop0_and_the_device_options_back) {
    fresh_machine m;
    for (u32 i = 0; i < log_repeat_limit + 3; ++i) log_printf("the same line\n");
    log_level = 3;
    log_file_limit = 100000;
    watch_set(0x80010000);
    m.ctx.cop0[cop0_sr] = 0;
    m.ctx.cop0[cop0_prid] = 0;
    cd_fast = 4;
    spu_options.reverb = 0;
    spu_options.audio_interp = 3;
    machine_reset();
    EXPECT_EQ(cd_fast, 1);
    EXPECT_EQ(spu_options.reverb, 1);
    EXPECT_EQ(spu_options.audio_interp, 2);
    EXPECT_EQ(log_level, 1);
    EXPECT_EQ(log_file_limit, log_file_limit_default);
    EXPECT_EQ(m.ctx.cop0[cop0_sr], 0x10900000u);
    EXPECT_EQ(m.ctx.cop0[cop0_prid], 2u);
    guest_write32(m.ctx, 0x80010000, 5);
    watch_check("test");
    log_printf("the same line\n");
    log_close();
    const std::string log = m.read_file("qel.log");
    EXPECT_EQ(log.find("WATCH"), std::string::npos) << "the watch is off after the reset";
    size_t count = 0;
    for (size_t at = log.find("the same line\n"); at != std::string::npos; at = log.find("the same line\n", at + 1))
        ++count;
    EXPECT_EQ(count, log_repeat_limit + 1) << "the reset forgot the repeat count; the file kept its lines";
}

// Every routine of the list writes the tag the list gives it, and no tag twice.
TEST(machine, save_state_sections_start_with_their_names) {
    fresh_machine m;
    std::set<std::string> seen;
    ASSERT_GT(save_state_section_count, 0);
    for (int i = 0; i < save_state_section_count; ++i) {
        const save_state_section& section = save_state_sections[i];
        EXPECT_TRUE(seen.insert(section.name).second) << section.name;
        FILE* f = std::tmpfile();
        state_stream s{f, 0, 1};
        section.routine(s);
        std::rewind(f);
        char tag[5] = {};
        ASSERT_EQ(std::fread(tag, 1, 4, f), 4u) << section.name;
        EXPECT_EQ(std::string(tag), section.name);
        std::fclose(f);
    }
    EXPECT_EQ(std::string(save_state_sections[0].name), "CORE");
}

TEST(machine, a_second_live_fresh_machine_is_refused) {
    fresh_machine m;
    EXPECT_NONFATAL_FAILURE({ fresh_machine second; }, "a second fresh_machine");
}
