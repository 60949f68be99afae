#include "runtime/machine/machine.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/memory.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/device_links.h"
#include "runtime/devices/io.h"
#include "runtime/firmware/firmware.h"
#include "tests/support/fresh_machine.h"

namespace {
void no_delivery(guest_context&) {}
u32 no_register(u32, int) { return 0x1234; }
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
        EXPECT_EQ(device_links.audio_push_frames, nullptr) << "the shell connects the audio output";
        interrupt_entry = no_delivery;
        register_window_read = no_register;
        EXPECT_EQ(guest_read32(m.ctx, 0x1f801070), 0x1234u);
    }
    fresh_machine m;
    EXPECT_EQ(interrupt_entry, firmware_interrupt_entry);
    EXPECT_EQ(register_window_read, io_read);
    EXPECT_EQ(guest_read32(m.ctx, 0x1f801074), 0u) << "I_MASK, cleared by the reset";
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
