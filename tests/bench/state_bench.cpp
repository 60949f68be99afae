// Writing and loading a whole save state of a running test program: every
// section, the keyed tag, the synced file; the load with its checks and the
// in-memory copy it can go back to.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "game/main/hooks/game_hooks.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fibre.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/firmware/firmware.h"
#include "runtime/graphics/gpu.h"
#include "runtime/shell/state_files.h"
#include "runtime/shell/state_key.h"
#include "tests/runtime/shell/shell_fixture.h"
#include "tests/support/guest_program.h"

namespace {

void stop_here() { coroutine_switch(guest_main_coroutine(), host_coroutine()); }
void guest_entry(void*) { call_guest_native(guest_cpu, guest_cpu.pc); }

// A test program running for 30 frames, stopped at its vertical-blank wait.
bool start_running_machine(fresh_shell& m) {
    setenv("XDG_CONFIG_HOME", (m.folder / "config").c_str(), 1);
    state_key_reset();
    if (!coroutine_stacks_init() || !guest_program_load(m.ctx, "shell_states", game_bodies::native)) return false;
    firmware_init_ram(m.ctx);
    gpu_init();
    install_game_hooks();
    static int frames;
    hook_links.safe_point = [] {
        if (frame_counter >= frames) stop_here();
    };
    frames = 30;
    coroutine_create(guest_main_coroutine(), 0, guest_entry, nullptr);
    coroutine_switch(host_coroutine(), guest_main_coroutine());
    return write_state_file("states/bench.qels");
}

}  // namespace

static void state_file_write(benchmark::State& state) {
    fresh_shell m;
    if (!start_running_machine(m)) return state.SkipWithError("no running machine");
    for (auto _ : state)
        if (!write_state_file("states/bench.qels")) return state.SkipWithError("write failed");
    struct stat st;
    stat("states/bench.qels", &st);
    state.counters["file_bytes"] = (double)st.st_size;
}
BENCHMARK(state_file_write)->Unit(benchmark::kMillisecond);

static void state_file_load(benchmark::State& state) {
    fresh_shell m;
    if (!start_running_machine(m)) return state.SkipWithError("no running machine");
    std::string message;
    for (auto _ : state)
        if (check_and_load_state("states/bench.qels", message) != 0) return state.SkipWithError(message.c_str());
}
BENCHMARK(state_file_load)->Unit(benchmark::kMillisecond);
