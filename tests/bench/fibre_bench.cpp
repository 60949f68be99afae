// Cost of a coroutine switch, and of one task yield-and-resume cycle with the
// game's bookkeeping (the yield's own guest code runs in the interpreter).
#include <benchmark/benchmark.h>

#include "game/declarations/main/tasks/tasks_decl.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fibre.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"

namespace {
// bench_main is never created: it stands for the benchmark's own flow, saved when that switches
// away.
coroutine bench_main, bench_other;

// Never returns; each time it is resumed it switches straight back.
void bounce(void*) {
    for (;;) coroutine_switch(bench_other, bench_main);
}
}  // namespace

static void coroutine_switch_round_trip(benchmark::State& state) {
    fresh_machine m;
    if (!coroutine_stacks_init()) {
        state.SkipWithError("no coroutine stacks");
        return;
    }
    coroutine_create(bench_other, -1, bounce, nullptr);
    for (auto _ : state) coroutine_switch(bench_main, bench_other);
    // One pass is two switches, there and back, hence the factor 2.
    state.counters["switches_per_second"] = benchmark::Counter(2.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(coroutine_switch_round_trip);

GUEST_DECLARE(0x800e4000, bench_forever_task, (u32 argument) -> void);
// Loops for ever so that each resume finds a live task and runs it to its next yield.
GUEST_FUNCTION(0x800e4000, bench_forever_task, (u32) -> void) {
    for (;;) call<task_yield>(ctx);
}

static void task_yield_resume_cycle(benchmark::State& state) {
    fresh_machine m;
    if (!coroutine_stacks_init() || !guest_program_load(m.ctx, "task_stand_ins", game_bodies::native)) {
        state.SkipWithError("no coroutine stacks or task stand-ins");
        return;
    }
    // The loaded program's entry runs once, before any task is created.
    call_guest_native(m.ctx, m.ctx.pc);
    m.ctx.sp() = 0x801f0000;
    // Created once outside the timed loop, so only resuming and yielding are measured. The same
    // address, 0x80120000, names the task in both calls.
    call<task_create>(m.ctx, 0x80120000, bench_forever_task::address, 0);
    for (auto _ : state) call<task_resume>(m.ctx, 0x80120000);
    state.counters["cycles_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(task_yield_resume_cycle);
