// The event dispatcher under a frame's worth of device traffic: a scanline
// slot every 2168 hardware cycles, a root counter interrupt and DMA
// completions, driven by check points every few guest instructions.
#include <benchmark/benchmark.h>

#include "runtime/core/events.h"
#include "runtime/core/memory.h"
#include "tests/support/fresh_machine.h"

namespace {
void scanline(int slot, s64 lateness) { event_schedule(slot, 2168 - lateness, scanline); }
}  // namespace

static void event_dispatch_traffic(benchmark::State& state) {
    fresh_machine m;
    event_schedule(slot_gpu, 2168, scanline);
    guest_write32(m.ctx, 0x1f8010f0, 0x0fedcba9);
    guest_write32(m.ctx, 0x1f801108, 3000);
    guest_write32(m.ctx, 0x1f801104, 0x58);
    s64 cycles = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            charge(m.ctx, 7);
            if ((i & 1023) == 0) {
                guest_write32(m.ctx, 0x1f8010e0, 0x80001000);
                guest_write32(m.ctx, 0x1f8010e4, 16);
                guest_write32(m.ctx, 0x1f8010e8, 0x11000002);
                guest_write32(m.ctx, 0x1f801070, 0);
            }
        }
        cycles += 70000;
    }
    state.counters["guest_cycles_per_second"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
}
BENCHMARK(event_dispatch_traffic);
