// Interpreter speed on a compiled C workload, and the guest-memory fast path.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/exe_loader.h"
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

// The speed workload (sorting, hashing, recursion, memory) for a few rounds a
// pass; its whole-program run is the workload disc.
static void interpreter_speed_workload(benchmark::State& state) {
    fresh_machine m;
    if (!guest_program_load(m.ctx, "workload")) {
        state.SkipWithError("guest program missing");
        return;
    }
    const u32 entry = m.ctx.pc, sp = m.ctx.r[reg_sp];
    s64 instructions = 0;
    for (auto _ : state) {
        m.ctx.r[reg_sp] = sp;
        u32 rounds = 4;
        std::memcpy(guest_ram + (guest_results_address & guest_ram_mask), &rounds, 4);
        s64 before = m.ctx.cycles;
        call_guest_native(m.ctx, entry);
        instructions += m.ctx.cycles - before;
    }
    state.counters["guest_instructions_per_second"] =
        benchmark::Counter((double)instructions, benchmark::Counter::kIsRate);
}
BENCHMARK(interpreter_speed_workload)->Unit(benchmark::kMillisecond);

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

BENCHMARK_MAIN();
