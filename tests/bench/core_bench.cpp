// Interpreter speed on a compiled C workload, and the guest-memory fast path.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "game/library/clib.h"
#include "game/library/maths.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/exe_loader.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/memory.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"

static void interpreter_compiled_workload(benchmark::State& state) {
    fresh_machine m;
    if (!guest_program_load(m.ctx, "calls")) {
        state.SkipWithError("guest program missing");
        return;
    }
    const u32 entry = m.ctx.pc, sp = m.ctx.r[reg_sp];
    s64 instructions = 0;
    for (auto _ : state) {
        m.ctx.r[reg_sp] = sp;
        s64 before = m.ctx.cycles;
        call_guest_native(m.ctx, entry);
        instructions += m.ctx.cycles - before;
    }
    state.counters["guest_instructions_per_second"] =
        benchmark::Counter((double)instructions, benchmark::Counter::kIsRate);
}
BENCHMARK(interpreter_compiled_workload)->Unit(benchmark::kMillisecond);

// Each speed workload for a few rounds a pass (the whole-program run of
// "workload" is the workload disc).
static void interpreter_speed_workload(benchmark::State& state, const char* program, u32 rounds) {
    fresh_machine m;
    if (!guest_program_load(m.ctx, program)) {
        state.SkipWithError("guest program missing");
        return;
    }
    const u32 entry = m.ctx.pc, sp = m.ctx.r[reg_sp];
    s64 instructions = 0;
    for (auto _ : state) {
        m.ctx.r[reg_sp] = sp;
        std::memcpy(guest_ram + (guest_results_address & guest_ram_mask), &rounds, 4);
        s64 before = m.ctx.cycles;
        call_guest_native(m.ctx, entry);
        instructions += m.ctx.cycles - before;
    }
    state.counters["guest_instructions_per_second"] =
        benchmark::Counter((double)instructions, benchmark::Counter::kIsRate);
    state.counters["guest_instructions"] = (double)instructions;
    const interpreter_block_counts c = interpreter_counts();
    state.counters["blocks_built"] = (double)c.built;
    state.counters["compares_per_million_instructions"] = (double)c.compared * 1e6 / (double)instructions;
}
BENCHMARK_CAPTURE(interpreter_speed_workload, workload, "workload", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(interpreter_speed_workload, bytecode, "bytecode", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(interpreter_speed_workload, strings, "strings", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(interpreter_speed_workload, objects, "objects", 40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(interpreter_speed_workload, tables, "tables", 2)->Unit(benchmark::kMillisecond);

// Each speed workload whole (its default rounds, 1 to 3 G guest
// instructions) in the interpreter, each pass next to its reference build
// under qemu-mipsel: the same compiled objects, linked for Linux. Reports the
// interpreter's guest instructions a second and its wall time as a multiple
// of qemu's (the pass's time is the interpreter's alone), the same ratio of
// processor time, which a busy machine disturbs less, and the ratio of the
// fastest pass to qemu's fastest run (the least disturbed of each). A pass
// whose results differ from qemu's is an error.
static void interpreter_against_qemu(benchmark::State& state, const char* program) {
    fresh_machine m;
    if (!guest_program_load(m.ctx, program)) {
        state.SkipWithError("guest program missing");
        return;
    }
    const u32 entry = m.ctx.pc, sp = m.ctx.r[reg_sp];
    s64 instructions = 0;
    double interpreter_seconds = 0, qemu_seconds = 0, interpreter_cpu = 0, qemu_cpu = 0;
    double interpreter_best = 1e30, qemu_best = 1e30;
    using clock = std::chrono::steady_clock;
    auto cpu_seconds = [](int who) {
        rusage u{};
        getrusage(who, &u);
        return (double)u.ru_utime.tv_sec + (double)u.ru_stime.tv_sec +
               1e-6 * (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    // The program's data as loaded: every pass starts from it.
    const std::vector<u8> image(guest_ram, guest_ram + guest_ram_size);
    for (auto _ : state) {
        std::memcpy(guest_ram, image.data(), guest_ram_size);
        interpreter_code_changed();
        m.ctx.r[reg_sp] = sp;
        const s64 before = m.ctx.cycles;
        const double own_cpu = cpu_seconds(RUSAGE_SELF);
        const auto start = clock::now();
        call_guest_native(m.ctx, entry);
        const double own = std::chrono::duration<double>(clock::now() - start).count();
        interpreter_cpu += cpu_seconds(RUSAGE_SELF) - own_cpu;
        instructions += m.ctx.cycles - before;
        interpreter_seconds += own;
        interpreter_best = std::min(interpreter_best, own);
        state.SetIterationTime(own);

        bool ok = false;
        const double child_cpu = cpu_seconds(RUSAGE_CHILDREN);
        const auto qemu_start = clock::now();
        const std::vector<u32> want = reference_program_run(program, ok);
        const double qemu = std::chrono::duration<double>(clock::now() - qemu_start).count();
        qemu_seconds += qemu;
        qemu_best = std::min(qemu_best, qemu);
        qemu_cpu += cpu_seconds(RUSAGE_CHILDREN) - child_cpu;
        if (!ok) {
            state.SkipWithError("qemu-mipsel or the reference build missing");
            return;
        }
        u32 count;
        std::memcpy(&count, guest_ram + (guest_result_count_address & guest_ram_mask), 4);
        std::vector<u32> got(count < 1024 ? count : 1024);
        std::memcpy(got.data(), guest_ram + (guest_results_address & guest_ram_mask), 4 * got.size());
        if (count != want.size() || got != std::vector<u32>(want.begin(), want.begin() + got.size())) {
            state.SkipWithError("results differ from the reference build's");
            return;
        }
    }
    state.counters["guest_instructions_per_second"] = (double)instructions / interpreter_seconds;
    state.counters["qemu_seconds"] = qemu_seconds / (double)state.iterations();
    state.counters["times_qemu"] = interpreter_seconds / qemu_seconds;
    state.counters["times_qemu_cpu"] = interpreter_cpu / qemu_cpu;
    state.counters["times_qemu_best"] = interpreter_best / qemu_best;
}
BENCHMARK_CAPTURE(interpreter_against_qemu, workload, "workload")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(interpreter_against_qemu, bytecode, "bytecode")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(interpreter_against_qemu, strings, "strings")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(interpreter_against_qemu, objects, "objects")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(interpreter_against_qemu, tables, "tables")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// End of the workload's code and data as loaded (its image size).
static u32 workload_end() {
    return 0x80010000 + (u32)std::filesystem::file_size(guest_program_path("workload", ".bin"));
}

// Decoding: a block built at every word of the workload's code, from an
// empty arena each pass.
static void interpreter_block_build(benchmark::State& state) {
    fresh_machine m;
    if (!guest_program_load(m.ctx, "workload")) {
        state.SkipWithError("guest program missing");
        return;
    }
    const u32 end = workload_end();
    s64 blocks = 0, instructions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        interpreter_reset();
        state.ResumeTiming();
        for (u32 pc = 0x80010000; pc < end; pc += 4) instructions += interpreter_block_prepare(pc);
        blocks += (end - 0x80010000) / 4;
    }
    state.counters["blocks_per_second"] = benchmark::Counter((double)blocks, benchmark::Counter::kIsRate);
    state.counters["ns_per_block"] =
        benchmark::Counter((double)blocks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    state.counters["instructions_per_block"] = (double)instructions / (double)blocks;
}
BENCHMARK(interpreter_block_build);

// The code-change check: after the counter moved, each block is compared
// with RAM once before it runs (here all of them, unchanged).
static void interpreter_code_change_check(benchmark::State& state) {
    fresh_machine m;
    if (!guest_program_load(m.ctx, "workload")) {
        state.SkipWithError("guest program missing");
        return;
    }
    const u32 end = workload_end();
    for (u32 pc = 0x80010000; pc < end; pc += 4) interpreter_block_prepare(pc);
    const u64 built = interpreter_counts().built;
    s64 checks = 0;
    for (auto _ : state) {
        interpreter_code_changed();
        for (u32 pc = 0x80010000; pc < end; pc += 4) interpreter_block_prepare(pc);
        checks += (end - 0x80010000) / 4;
    }
    if (interpreter_counts().built != built) state.SkipWithError("blocks were decoded again");
    state.counters["checks_per_second"] = benchmark::Counter((double)checks, benchmark::Counter::kIsRate);
    state.counters["ns_per_check"] =
        benchmark::Counter((double)checks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}
BENCHMARK(interpreter_code_change_check);

static void memory_fast_path(benchmark::State& state) {
    fresh_machine m;
    u32 sum = 0;
    for (auto _ : state) {
        for (u32 a = 0x80010000; a < 0x80014000; a += 4) {
            guest_write32(m.ctx, a, a);
            sum += guest_read32(m.ctx, a) + guest_read16(m.ctx, a + 2) + guest_read8(m.ctx, a + 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["accesses_per_second"] =
        benchmark::Counter(4.0 * 4096 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(memory_fast_path);

// Native bodies calling native bodies: every call passes an entry wrapper
// (shadow stack, hook slot), the path the whole game's native code takes.
// One step toward a target calls the arc test in turn; a short string's
// length is a leaf with a loop.
static void native_entry_calls(benchmark::State& state) {
    fresh_machine m;
    const u32 text = 0x80100000;
    for (u32 i = 0; i < 8; ++i) guest_write8(m.ctx, text + i, i < 7 ? 'a' + i : 0);
    u32 angle = 0, sum = 0;
    s64 calls = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            angle = call<angle_step_toward>(m.ctx, angle, (angle + 1500) & 0xfff, 37);
            sum += call<str_length>(m.ctx, text);
        }
        calls += 3000;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["calls_per_second"] = benchmark::Counter((double)calls, benchmark::Counter::kIsRate);
}
BENCHMARK(native_entry_calls);

BENCHMARK_MAIN();
