// The shell's record of links for the machine: with it nothing the machine
// needs is missing, start-up names what is, and the frame capture follows the
// eye-view services through the program's own connection.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/game_hook_links.h"
#include "runtime/devices/io_devices.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/gpu_capture.h"
#include "runtime/machine/machine.h"
#include "runtime/shell/app.h"
#include "runtime/shell/devices_start.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/eye_view_seam.h"
#include "tests/runtime/shell/shell_fixture.h"
#include "tests/support/ordering_table.h"

TEST(shell_links, with_the_shell_nothing_is_missing_and_start_up_names_a_missing_link) {
    fresh_shell s;
    EXPECT_EQ(machine_links_missing(), "");
    EXPECT_EQ(start_links_problem(), "");
    EXPECT_EQ(gpu_links.capture_enabled, eye_view_capture_enabled);
    EXPECT_EQ(hook_links.eye_view_tangents, eye_view_tangents);
    hook_links.safe_point = nullptr;
    gpu_links.frame_end = nullptr;
    EXPECT_EQ(start_links_problem(), std::string(message_links_missing) + "gpu_links.frame_end, hook_links.safe_point");
    machine_reset();
    EXPECT_EQ(start_links_problem(), "") << "the machine reset connects the shell's links again";
}

// The capture runs while the eye-view services ask for it: the test dump with
// `vr_test` switches it on (and it stays on after), clearing the mods'
// present callback switches it off. Watched through the captures a display
// list sent by DMA leaves.
TEST(shell_links, the_frame_capture_follows_the_eye_view_services) {
    fresh_shell s;
    ordering_table ot(s.ctx, 0x80100000, 4, 0x80110000);
    ot.add(2, {0x60ffffff, 0x00010001, 0x00020002});
    auto list_captured = [&] {
        const u32 before = captures.sequence;
        gpu_ports.dma2(ot.head(), 0, 0x01000401);
        return captures.sequence != before;
    };
    EXPECT_FALSE(list_captured()) << "off at start";
    vr_test = 1;
    EXPECT_TRUE(list_captured()) << "on with vr_test";
    vr_test_dump(s.folder.string().c_str(), 1);
    vr_test = 0;
    EXPECT_TRUE(list_captured()) << "the test dump asked for it";
    set_present_callback([](double) {});
    EXPECT_TRUE(list_captured()) << "installing a present callback leaves it on";
    set_present_callback(nullptr);
    EXPECT_FALSE(list_captured()) << "clearing the present callback switches it off";
}
