/*
 * Drives the shell without a real window: SDL events are built by hand, passed to
 * window_handle_event, and the globals they change are read back. Order matters within a test,
 * since an event acts on the slot, toggles or pending request the earlier ones left. The remaining
 * tests call their functions directly, for picture placement, state triggers, folder listings and
 * crash reports.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/shell/crash_report.h"
#include "runtime/shell/folders.h"
#include "runtime/shell/input.h"
#include "runtime/shell/state_requests.h"
#include "runtime/shell/toast.h"
#include "runtime/shell/window.h"
#include "tests/runtime/shell/shell_fixture.h"

namespace {

// Only the scancode is filled in and the keycode stays 0, so these events suit a handler that
// matches keys by position.
SDL_Event key(Uint32 type, SDL_Scancode code, bool repeat = false, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

SDL_Event window_event(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

TEST(window_events, close_focus_and_fast_forward) {
    fresh_shell m;
    window_handle_event(window_event(SDL_WINDOWEVENT_CLOSE));
    EXPECT_TRUE(quit_requested);

    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_GRAVE));
    EXPECT_TRUE(fast_forward);
    window_handle_event(key(SDL_KEYUP, SDL_SCANCODE_GRAVE));
    EXPECT_FALSE(fast_forward);
    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_GRAVE));
    // No key-up is sent here, so the flag can only have been cleared by the loss of focus.
    window_handle_event(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(fast_forward);

    window_handle_event(window_event(SDL_WINDOWEVENT_SIZE_CHANGED));
    EXPECT_TRUE(window_resized);
}

TEST(window_events, slot_hotkeys_wrap_and_repeats_are_ignored) {
    fresh_shell m;
    EXPECT_EQ(state_slot, 1);
    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_F6));
    EXPECT_EQ(state_slot, 9);
    EXPECT_EQ(last_toast(), "save state slot 9");
    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_F6, true));  // auto-repeat
    EXPECT_EQ(state_slot, 9);
    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_F7));
    EXPECT_EQ(state_slot, 1);
    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_F7, false, KMOD_LALT));  // a system key: not ours
    EXPECT_EQ(state_slot, 1);

    // The key only leaves a request naming the current slot's file. Nothing in this test serves
    // it, so it is still there to compare after the refused loads.
    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_F5));
    EXPECT_EQ(pending_state_request.kind, state_request_save);
    EXPECT_STREQ(pending_state_request.path, "states/slot1.qels");
    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_F7));
    // A slot never saved is said at once, and the save still waiting stays.
    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_F9));
    EXPECT_EQ(last_toast(), "slot 2 is empty");
    EXPECT_NE(m.read_file("qel.log").find("load state states/slot2.qels: slot 2 is empty\n"), std::string::npos);
    EXPECT_EQ(pending_state_request.kind, state_request_save);
    EXPECT_STREQ(pending_state_request.path, "states/slot1.qels");
    // With "states" a file, no slot has a file either.
    m.write("states", "not a folder");
    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_F9));
    EXPECT_EQ(pending_state_request.kind, state_request_save);
    std::filesystem::remove(m.folder / "states");
    std::filesystem::create_directory(m.folder / "states");
    m.write("states/slot2.qels", "a state");
    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_F9));
    // One request is held at a time: an accepted load takes the place of the waiting save.
    EXPECT_EQ(pending_state_request.kind, state_request_load);
    EXPECT_STREQ(pending_state_request.path, "states/slot2.qels");
    // Every slot of 1..9 in turn, both ways: only 9 -> 1 and 1 -> 9 wrap.
    const int up[] = {3, 4, 5, 6, 7, 8, 9, 1, 2};
    // The slot is 2 here. Nine steps up visit every slot once and come back to 2, where the
    // downward run has to start.
    for (int want : up) {
        window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_F7));
        EXPECT_EQ(state_slot, want);
    }
    const int down[] = {1, 9, 8, 7, 6, 5, 4, 3, 2};
    for (int want : down) {
        window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_F6));
        EXPECT_EQ(state_slot, want);
    }
}

TEST(window_events, tab_toggles_the_classic_view) {
    fresh_shell m;
    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_TAB));
    EXPECT_TRUE(classic_view_shown());
    window_handle_event(key(SDL_KEYDOWN, SDL_SCANCODE_TAB));
    EXPECT_FALSE(classic_view_shown());
}

TEST(window_events, mouse_motion_accumulates_and_the_wheel_needs_mouse_look) {
    fresh_shell m;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 3;
    e.motion.yrel = -2;
    // Sent twice to tell adding from overwriting: 3 + 3 = 6 and -2 - 2 = -4, where keeping the
    // last event would give 3 and -2.
    window_handle_event(e);
    window_handle_event(e);
    EXPECT_EQ(mouse_input.raw_dx, 6);
    EXPECT_EQ(mouse_input.raw_dy, -4);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    window_handle_event(wheel);
    EXPECT_EQ(mouse_input.wheel_countdown, 0);
    SDL_Event tilt{};  // a sideways tilt of the wheel is no wheel step
    tilt.type = SDL_MOUSEWHEEL;
    tilt.wheel.x = 1;
    tilt.wheel.preciseX = 1.0f;
    // Turned on before the tilt, so the 0 below comes from the tilt itself and not from mouse look
    // being off.
    mouse_look = true;
    window_handle_event(tilt);
    EXPECT_EQ(mouse_input.wheel_countdown, 0);
    window_handle_event(wheel);
    EXPECT_EQ(mouse_input.wheel_countdown, 3);
}

TEST(window_events, no_window_means_no_input_and_nothing_to_present) {
    fresh_shell m;
    EXPECT_FALSE(window_exists());
    EXPECT_FALSE(input_allowed());
    int w = 0, h = 0;
    EXPECT_FALSE(window_client_size(w, h));
    u32 pixel = 0;
    present_software(&pixel, 1, 1);  // nothing happens
    toggle_fullscreen();
    EXPECT_EQ(settings.fullscreen, 0);
}

TEST(window_events, headless_window_open_creates_nothing) {
    fresh_shell m;
    settings.headless = 1;
    m.write("script.txt", "0 5 START\n");
    settings.input = "script.txt";
    ASSERT_TRUE(window_open());
    EXPECT_FALSE(window_exists());
    EXPECT_EQ(input_script.size(), 1u);
}

// In 1280x720 at 4:3 the width is 720 * 4 / 3 = 960 and the left bar (1280 - 960) / 2 = 160. In
// 1000x1000 at 16:9 the height 562.5 becomes 562, with (1000 - 562) / 2 = 219 above. In 641x480 a
// 4:3 picture is 640 wide, and the spare column is filled rather than left as a bar.
TEST(presentation, picture_is_fitted_and_centred) {
    struct row {
        int w, h;
        double aspect;
        present_rect r;
    } rows[] = {
        {1280, 720, 16.0 / 9.0, {0, 0, 1280, 720}},
        {1280, 720, 4.0 / 3.0, {160, 0, 960, 720}},
        {1000, 1000, 16.0 / 9.0, {0, 219, 1000, 562}},
        {2560, 1080, 32.0 / 9.0, {0, 180, 2560, 720}},
        {641, 480, 4.0 / 3.0, {0, 0, 641, 480}},
    };
    for (const row& c : rows) {
        present_rect r = present_target(c.w, c.h, c.aspect);
        EXPECT_EQ(r.x, c.r.x);
        EXPECT_EQ(r.y, c.r.y);
        EXPECT_EQ(r.width, c.r.width);
        EXPECT_EQ(r.height, c.r.height);
    }
}

TEST(state_requests, frame_triggers_and_the_safe_point) {
    fresh_shell m;
    int yields = 0;
    static int* counter;
    // Assigned apart from the declaration: a static's initialiser runs once, so a repeated run of
    // the test would keep the address of a dead local.
    counter = &yields;
    state_yield_to_host = [] { ++*counter; };
    state_safe_point();
    EXPECT_EQ(yields, 0);  // nothing pending: the guest goes on

    state_file = "states/run.qels";
    save_state_at = 10;
    load_state_at = 10;
    frame_counter = 9;
    state_safe_point();
    EXPECT_EQ(yields, 0);
    frame_counter = 10;
    state_safe_point();
    // Both reach their frame together: only the load is served.
    EXPECT_EQ(yields, 1);
    EXPECT_EQ(pending_state_request.kind, state_request_load);
    EXPECT_STREQ(pending_state_request.path, "states/run.qels");
    // Both triggers are back at -1, the passed-over save too: it is dropped, not put off to a
    // later frame.
    EXPECT_EQ(save_state_at, -1);
    EXPECT_EQ(load_state_at, -1);
}

TEST(folders, listings_are_sorted_by_name) {
    fresh_shell m;
    std::filesystem::create_directory(m.folder / "mods");
    for (const char* name : {"zeta.so", "Beta.so", "alpha.so", "alpha.so.txt", "mid.so"})
        std::ofstream(m.folder / "mods" / name) << "x";
    // Ends in .so but is a folder, so the listing must leave it out; alpha.so.txt fails on its
    // ending.
    std::filesystem::create_directory(m.folder / "mods" / "folder.so");
    // Plain byte order puts capitals before small letters: B is 0x42, a is 0x61.
    std::vector<std::string> expected = {"Beta.so", "alpha.so", "mid.so", "zeta.so"};
    EXPECT_EQ(folder_files_sorted("mods", ".so"), expected);
    EXPECT_TRUE(folder_files_sorted("no such folder", "").empty());
}

TEST(crash_report, a_fault_is_reported_and_ends_the_process_by_its_signal) {
    fresh_machine m;  // frame 0
    // EXPECT_EXIT matches against the child's stderr, so dup2(2, 1) sends stdout there as well.
    // Code -6 is Linux's SI_TKILL, the mark of a signal sent by raise(). KilledBySignal demands
    // that the process still dies by the signal after its report, not through a normal exit.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            crash_report_install();
            raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "CRASH: signal 11 \\(code -6\\) at 0x[0-9a-f]+ \\(.*\\+[0-9a-f]+\\), rsp 0x[0-9a-f]+, frame 0");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            crash_report_install();
            abort();
        },
        testing::KilledBySignal(SIGABRT), "CRASH: signal 6");
}

}  // namespace
