// Cost of producing one second of sound (44100 stereo samples) with all 24
// voices playing looped samples and the reverb unit on.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/devices/device_links.h"
#include "runtime/devices/spu.h"
#include "tests/support/fresh_machine.h"

namespace {
s64 bench_now = 0;

void reg(u32 offset, u16 value) { spu_register_write(0x1f801c00 + offset, value); }
}  // namespace

static void spu_one_second_24_voices_reverb(benchmark::State& state) {
    fresh_machine m;
    device_links.hw_now = [] { return bench_now; };
    spu_options.reverb = 1;
    spu_options.audio_interp = (int)state.range(0);
    // 64 blocks of noise-like ADPCM with gentle filters and shifts.
    std::vector<u8> sample(64 * 16);
    u32 seed = 99;
    for (size_t i = 0; i < sample.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        sample[i] = (u8)(seed >> 16);
        if (i % 16 == 0) sample[i] = (u8)((seed >> 20 & 1) << 4 | 8);
        if (i % 16 == 1) sample[i] = 0;
    }
    sample[1] = 0x04;                // repeat from the first block
    sample[16 * 63 + 1] = 0x03;      // loop at the last
    reg(0x1a6, 0x1000 / 8);
    for (size_t i = 0; i < sample.size(); i += 2) reg(0x1a8, (u16)(sample[i] | sample[i + 1] << 8));
    for (u32 r = 0x1c4; r < 0x1d4; r += 2) reg(r, 0x3000);
    for (u32 r = 0x1d4; r < 0x1fc; r += 2) reg(r, (u16)(0x0200 + 4 * (r - 0x1d4)));
    reg(0x1c0, 0x40), reg(0x1c2, 0x20), reg(0x1fc, 0x6000), reg(0x1fe, 0x6000);
    reg(0x184, 0x3000), reg(0x186, 0x3000), reg(0x1a2, 0x60000 / 8);
    reg(0x180, 0x3fff), reg(0x182, 0x3fff), reg(0x1aa, 0xc080);
    for (int v = 0; v < 24; ++v) {
        u32 base = 16 * (u32)v;
        reg(base + 0x0, 0x1000), reg(base + 0x2, 0x1000);
        reg(base + 0x4, (u16)(0x0800 + 0x100 * v));
        reg(base + 0x6, 0x1000 / 8);
        reg(base + 0x8, 0x00ff), reg(base + 0xa, 0x0000);
    }
    reg(0x198, 0xffff), reg(0x19a, 0x00ff);
    reg(0x188, 0xffff), reg(0x18a, 0x00ff);
    for (auto _ : state) {
        bench_now += 44100 * 768;
        spu_sync();
    }
    int active = 0;
    for (const spu_voice& v : spu.voices) active += v.active;
    state.counters["active_voices"] = active;
    state.counters["realtime_factor"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    device_links.hw_now = nullptr;
}
BENCHMARK(spu_one_second_24_voices_reverb)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// One second of a silent chip (no voice on, no CD input, reverb setting on but
// the unit's writes off), as after start-up: moved on without mixing, or
// mixed sample by sample (argument 0).
static void spu_one_second_silent(benchmark::State& state) {
    fresh_machine m;
    device_links.hw_now = [] { return bench_now; };
    spu_options.reverb = 1;
    spu_idle_skip = state.range(0) != 0;
    for (auto _ : state) {
        bench_now += 44100 * 768;
        spu_sync();
    }
    state.counters["realtime_factor"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    device_links.hw_now = nullptr;
}
BENCHMARK(spu_one_second_silent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
