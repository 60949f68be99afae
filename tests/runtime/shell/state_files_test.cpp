#include "runtime/shell/state_files.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/main/hooks/game_hooks.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fibre.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_file.h"
#include "runtime/devices/spu.h"
#include "runtime/firmware/firmware.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/gpu_links.h"
#include "runtime/graphics/renderer.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/state_key.h"
#include "runtime/shell/state_requests.h"
#include "tests/runtime/shell/shell_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/guest_program.h"

namespace fs = std::filesystem;

namespace {

int stop_frame;
bool safe_point_missed;

// A run that passes its stop by this many frames without reaching its safe
// point never will (the program waits for every frame).
constexpr int frames_past_the_stop = 120;

// The guest's safe point as the program has it, plus a stop at a frame so
// the test gets control back.
void test_safe_point() {
    state_safe_point();
    if (frame_counter >= stop_frame) coroutine_switch(guest_main_coroutine(), host_coroutine());
}

// The shell's frame end, and a stop once the run has gone past its frame
// limit: a test whose guest never reaches its safe point fails instead of
// running for ever.
void (*shell_frame_end_link)(const display_record&);
void frame_end_watch(const display_record& display) {
    if (shell_frame_end_link) shell_frame_end_link(display);
    if (frame_counter < stop_frame + frames_past_the_stop) return;
    safe_point_missed = true;
    coroutine_switch(guest_main_coroutine(), host_coroutine());
}
void yield_to_test() { coroutine_switch(guest_main_coroutine(), host_coroutine()); }
void guest_entry(void*) { call_guest_native(guest_cpu, guest_cpu.pc); }

// Runs the guest to the first safe point at or after `frame`, serving save
// and load requests on the host's stack as the host loop does.
void run_until(int frame) {
    stop_frame = frame;
    safe_point_missed = false;
    for (;;) {
        coroutine_switch(host_coroutine(), guest_main_coroutine());
        if (safe_point_missed) {
            ADD_FAILURE() << "the guest never reached its safe point at or after frame " << frame << " (now at frame "
                          << frame_counter << ")";
            return;
        }
        state_request r = pending_state_request;
        pending_state_request.kind = state_request_none;
        if (r.kind == state_request_save)
            save_state_file(r.path);
        else if (r.kind == state_request_load)
            load_state_file(r.path);
        else if (frame_counter >= frame)
            return;
    }
}

struct machine_picture {
    std::vector<u8> ram, vram, sound;
    bool operator==(const machine_picture&) const = default;
};
machine_picture picture() {
    const u8* v = reinterpret_cast<const u8*>(vram_mirror);
    return {std::vector<u8>(guest_ram, guest_ram + guest_ram_size),
            std::vector<u8>(v, v + sizeof vram_mirror), std::vector<u8>(spu.ram, spu.ram + spu_ram_size)};
}

std::vector<u8> read_bytes(const fs::path& path) { return file_bytes(path.string()); }
void write_bytes(const fs::path& path, const std::vector<u8>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// A running machine: the state test program on the guest's main fibre,
// stopping at its vertical-blank wait; the key in the test's own folder.
struct state_files : ::testing::Test {
    fresh_shell m;
    std::string saved_config;
    bool had_config = false;

    void SetUp() override {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_config = old, had_config = true;
        setenv("XDG_CONFIG_HOME", (m.folder / "config").c_str(), 1);
        state_key_reset();
        ASSERT_TRUE(coroutine_stacks_init());
        ASSERT_TRUE(guest_program_load(m.ctx, "shell_states", game_bodies::native));
        firmware_init_ram(m.ctx);
        gpu_init();  // the scanline clock, and with it the frames
        install_game_hooks();
        hook_links.safe_point = test_safe_point;
        state_yield_to_host = yield_to_test;
        shell_frame_end_link = gpu_links.frame_end;
        gpu_links.frame_end = frame_end_watch;
        coroutine_create(guest_main_coroutine(), 0, guest_entry, nullptr);
    }
    void TearDown() override {
        if (had_config)
            setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        state_key_reset();
    }
};

}  // namespace

// A guest that never reaches its safe point (here: none is bound) fails the
// test at the frame limit instead of holding up the suite.
TEST_F(state_files, a_run_that_never_reaches_its_safe_point_fails_at_the_frame_limit) {
    hook_links.safe_point = nullptr;
    settings.headless = 1;  // frames unpaced
    EXPECT_NONFATAL_FAILURE(run_until(5), "the guest never reached its safe point at or after frame 5 (now at frame 125)");
}

// Saved, run on, loaded back and run on as far: RAM, VRAM and sound RAM are
// the same byte for byte.
TEST_F(state_files, a_state_loaded_in_the_same_run_repeats_the_same_frames) {
    run_until(10);
    request_state_save(slot_file_path());
    run_until(30);
    EXPECT_EQ(last_toast(), "state saved (slot 1)");
    ASSERT_TRUE(fs::exists(m.folder / "states" / "slot1.qels"));
    const machine_picture first = picture();

    request_state_load(slot_file_path());
    run_until(50);
    EXPECT_EQ(last_toast(), "state loaded (slot 1)");
    EXPECT_TRUE(fs::exists(m.folder / undo_state_path));
    EXPECT_TRUE(first == picture());
    EXPECT_NE(m.read_file("qel.log").find("load state states/slot1.qels: ok"), std::string::npos);

    // The undo state is the machine as it was before that load.
    request_state_load(undo_state_path);
    run_until(70);
    EXPECT_EQ(last_toast(), "state loaded");
}

// Every refusal, in the order the header is compared, changes nothing.
TEST_F(state_files, refusals_leave_the_machine_as_it_is) {
    run_until(5);
    request_state_save("good.qels");
    run_until(8);
    const std::vector<u8> good = read_bytes(m.folder / "good.qels");
    ASSERT_GT(good.size(), sizeof(state_file_header));

    struct case_ {
        const char* what;
        void (*change)(std::vector<u8>&);
        const char* message;
    };
    const case_ cases[] = {
        // A state that ends too soon says so, wherever it ends.
        {"cut short in the header", [](std::vector<u8>& b) { b.resize(100); }, "save state file is cut short"},
        {"cut short in the sections", [](std::vector<u8>& b) { b.resize(b.size() / 2); },
         "save state file is cut short"},
        {"cut short in the tag", [](std::vector<u8>& b) { b.resize(b.size() - 1); }, "save state file is cut short"},
        {"short and no state", [](std::vector<u8>& b) { b.assign(100, 'x'); }, "not a save state"},
        {"magic", [](std::vector<u8>& b) { b[0] = 'X'; }, "not a save state"},
        {"version", [](std::vector<u8>& b) { reinterpret_cast<state_file_header*>(b.data())->version = 2; },
         "save state from another version"},
        {"program", [](std::vector<u8>& b) { reinterpret_cast<state_file_header*>(b.data())->program_stamp ^= 1; },
         "save state from another build of this program"},
        {"program size", [](std::vector<u8>& b) { reinterpret_cast<state_file_header*>(b.data())->program_size += 4096; },
         "save state from another build of this program"},
        {"address", [](std::vector<u8>& b) { reinterpret_cast<state_file_header*>(b.data())->program_address += 4096; },
         "save state from a run with a different memory layout"},
        {"stacks", [](std::vector<u8>& b) { reinterpret_cast<state_file_header*>(b.data())->stack_area += 4096; },
         "save state from a run with a different memory layout"},
        {"mods", [](std::vector<u8>& b) { reinterpret_cast<state_file_header*>(b.data())->mod_count = 1; },
         "save state made with other mods loaded (or at other addresses)"},
        {"mod build", [](std::vector<u8>& b) { reinterpret_cast<state_file_header*>(b.data())->mod_stamp[0] = 9; },
         "save state made with another build of a mod"},
        {"a byte in a section", [](std::vector<u8>& b) { b[b.size() / 2] ^= 0x40; },
         "this state was made by another installation"},
    };
    const machine_picture before = picture();
    for (const case_& c : cases) {
        std::vector<u8> bytes = good;
        c.change(bytes);
        write_bytes(m.folder / "bad.qels", bytes);
        std::string message;
        EXPECT_EQ(check_and_load_state("bad.qels", message), 1) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        load_state_file("bad.qels");
        EXPECT_EQ(last_toast(), c.message) << c.what;
    }
    std::string message;
    EXPECT_EQ(check_and_load_state("states/slot9.qels", message), 1);
    EXPECT_EQ(message, "no save state in this slot");
    EXPECT_TRUE(before == picture());
    // The machine still runs from where it was.
    run_until(12);
}

// A file of this installation whose section refuses a value: the machine is
// back as it was, the user is told, and the undo state is there.
TEST_F(state_files, a_damaged_state_goes_back_to_the_machine_before_it) {
    run_until(5);
    request_state_save("good.qels");
    run_until(8);
    std::vector<u8> bytes = read_bytes(m.folder / "good.qels");
    bytes.resize(bytes.size() - state_tag_size);
    bytes.resize(bytes.size() - 40000);  // inside the last sections
    ASSERT_TRUE(state_tag_append(bytes));
    write_bytes(m.folder / "cut.qels", bytes);

    const machine_picture before = picture();
    std::string message;
    EXPECT_EQ(check_and_load_state("cut.qels", message), 2);
    EXPECT_TRUE(before == picture());
    load_state_file("cut.qels");
    EXPECT_EQ(last_toast(), "save state is damaged");
    EXPECT_NE(m.read_file("qel.log").find("load state cut.qels: damaged, going back"), std::string::npos);
    EXPECT_TRUE(before == picture());
    run_until(12);
}

// Loading the undo state keeps it; a load that cannot write it loads nothing.
TEST_F(state_files, the_undo_state_is_kept_and_required) {
    run_until(5);
    request_state_save(slot_file_path());
    run_until(8);
    load_state_file(slot_file_path());
    const std::vector<u8> undo = read_bytes(m.folder / undo_state_path);
    ASSERT_FALSE(undo.empty());
    run_until(12);
    load_state_file(undo_state_path);
    EXPECT_EQ(last_toast(), "state loaded");
    EXPECT_EQ(read_bytes(m.folder / undo_state_path), undo);

    const machine_picture before = picture();
    file_fault = [](file_step step) { return step == file_step::write ? ENOSPC : 0; };
    load_state_file(slot_file_path());
    file_fault = nullptr;
    EXPECT_EQ(last_toast(), "could not load: no room for the undo state");
    EXPECT_TRUE(before == picture());
    // The refusal is in the log as well (all a headless run shows).
    EXPECT_NE(m.read_file("qel.log").find("load state states/slot1.qels: refused: the undo state states/undo.qels "
                                          "could not be written (no room)\n"),
              std::string::npos)
        << m.read_file("qel.log");

    // A key that cannot be read refuses the load with that cause, not with "no room".
    state_key_reset();
    std::ofstream(m.folder / "config" / "qel_usa" / "state.key", std::ios::binary).flush();
    load_state_file(slot_file_path());
    EXPECT_EQ(last_toast(), "could not load: cannot read the save state key (it is empty)");
    EXPECT_NE(m.read_file("qel.log").find("load state states/slot1.qels: refused: the undo state states/undo.qels "
                                          "could not be written (cannot read the save state key (it is empty))\n"),
              std::string::npos)
        << m.read_file("qel.log");
    EXPECT_TRUE(before == picture());
}

// A save that fails leaves the old file whole.
TEST_F(state_files, a_failed_save_keeps_the_old_file) {
    run_until(5);
    request_state_save(slot_file_path());
    run_until(8);
    const std::vector<u8> old = read_bytes(m.folder / slot_file_path());
    for (file_step step : {file_step::create, file_step::write, file_step::sync, file_step::rename}) {
        static file_step failing;
        failing = step;
        file_fault = [](file_step s) { return s == failing ? EIO : 0; };
        save_state_file(slot_file_path());
        file_fault = nullptr;
        EXPECT_EQ(last_toast(), "could not save the state (slot 1)") << (int)step;
        EXPECT_EQ(read_bytes(m.folder / slot_file_path()), old) << (int)step;
        EXPECT_FALSE(fs::exists(m.folder / "states" / "slot1.qels.tmp")) << (int)step;
    }
}

// Both frame triggers at one frame: only the load is served.
TEST(state_requests, a_load_and_a_save_on_one_frame_load) {
    fresh_shell m;
    state_file = "x.qels";
    save_state_at = 5;
    load_state_at = 5;
    frame_counter = 4;
    state_safe_point();
    EXPECT_EQ(pending_state_request.kind, state_request_none);
    frame_counter = 5;
    state_safe_point();
    EXPECT_EQ(pending_state_request.kind, state_request_load);
    EXPECT_EQ(save_state_at, -1);
    EXPECT_EQ(load_state_at, -1);
}

// A request the game does not reach its safe point for within a second of
// its frames is said once, by notice and log, and stays pending; a new
// request is said again when it waits as long.
TEST(state_requests, a_request_not_served_within_a_second_says_so_once) {
    fresh_shell m;
    frame_counter = 100;
    request_state_save(slot_file_path());
    const std::string said = "save state states/slot1.qels: waiting: the game has not reached its safe point (its "
                             "wait for the vertical blank) within a second; the state is saved when it does\n";
    for (int frame = 100; frame < 100 + state_request_wait_frames; ++frame) {
        frame_counter = frame;
        state_request_watch();
    }
    EXPECT_EQ(last_toast(), "");
    EXPECT_EQ(m.read_file("qel.log").find("waiting"), std::string::npos);
    for (int frame = 160; frame < 300; ++frame) {
        frame_counter = frame;
        state_request_watch();
    }
    EXPECT_EQ(last_toast(), "saving waits: the game has not reached a point where it can save");
    EXPECT_EQ(m.read_file("qel.log"), said);
    EXPECT_EQ(pending_state_request.kind, state_request_save);

    request_state_load(slot_file_path());
    frame_counter = 300 + state_request_wait_frames;
    state_request_watch();
    EXPECT_EQ(last_toast(), "loading waits: the game has not reached a point where it can load");
    EXPECT_NE(m.read_file("qel.log").find("load state states/slot1.qels: waiting: "), std::string::npos);

    // Served: nothing is said.
    pending_state_request.kind = state_request_none;
    toast_reset();
    frame_counter += 1000;
    state_request_watch();
    EXPECT_EQ(last_toast(), "");
}

// More mod libraries than a header records: no state is written.
TEST(state_requests, no_state_with_more_than_sixteen_mods) {
    fresh_shell m;
    fs::create_directories(m.folder / "mods");
    for (int i = 0; i < 17; ++i)
        fs::copy_file(std::string(QEL_TEST_MODS_DIR) + "/test_mod_b.so", m.folder / "mods" / ("m" + std::to_string(100 + i) + ".so"));
    load_mods();
    state_file_header h;
    EXPECT_FALSE(fill_state_header(h));
    EXPECT_FALSE(write_state_file("states/many.qels"));
    EXPECT_FALSE(fs::exists(m.folder / "states" / "many.qels"));
}
