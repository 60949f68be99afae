// Geometry coprocessor throughput on the two commands the game issues most:
// RTPT for every triangle and NCDT for its lit, depth-cued vertex colours.
#include <benchmark/benchmark.h>

#include "runtime/core/gte.h"
#include "tests/support/fresh_machine.h"

namespace {
// A plausible scene: a rotation with all terms, a translation in front of the
// eye, light and colour matrices, far colour and depth-cue coefficients.
void scene_setup(guest_context& ctx) {
    const s64 control[32] = {
        0x0ffa0123, 0x00b2ff10, 0x0f9e0044, 0xffcd0060, 0x00000ff0, 40, -25, 1800,
        0x08000800, 0x00000000, 0x00000800, 0x0c000000, 0x00000000, 0x200, 0x180, 0x100,
        0x08001000, 0x08000400, 0x00000c00, 0x0a000200, 0x00000800, 0x40, 0x60, 0x80,
        160 << 16, 120 << 16, 320, -0x1a0, 0x1600000, 0x155, 0x100, 0,
    };
    for (int i = 0; i < 32; ++i) gte_write_control(ctx, i, (u32)control[i]);
    gte_write_data(ctx, 6, 0x30808080);
    gte_write_data(ctx, 8, 0x800);
}

void vertices(guest_context& ctx, u32 seed) {
    for (int v = 0; v < 3; ++v) {
        u32 s = seed * 2654435761u + v * 40503u;
        gte_write_data(ctx, 2 * v, (s & 0x03ff03ff) - 0x01ff01ff);
        gte_write_data(ctx, 2 * v + 1, (s >> 22) & 0x3ff);
    }
}
}  // namespace

// One command on fresh vertices each time; range(0) is the command word,
// range(1) switches on recording into the precise vertex table with a
// wide-screen horizontal scale.
static void gte_command_rate(benchmark::State& state) {
    fresh_machine m;
    scene_setup(m.ctx);
    const u32 command = (u32)state.range(0);
    if (state.range(1)) {
        gte_recording = 1;
        gte_horizontal_scale = 0.75f;
    }
    u32 seed = 0, sum = 0;
    for (auto _ : state) {
        vertices(m.ctx, ++seed);
        sum += gte_command(m.ctx, command);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["commands_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(gte_command_rate)->Name("gte_rtpt")->Args({0x0280030, 0});
BENCHMARK(gte_command_rate)->Name("gte_rtpt_recording")->Args({0x0280030, 1});
BENCHMARK(gte_command_rate)->Name("gte_ncdt")->Args({0x0f80416, 0});
