// What following texture uploads costs: the key of an uploaded rectangle
// (XXH3 over its rows of vram_mirror) for the sizes the game uploads, and the
// whole tracking step with a pack indexed.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "runtime/graphics/hd_textures.h"
#include "tests/support/fresh_machine.h"

static void hd_upload_key(benchmark::State& state) {
    fresh_machine m;
    const s32 w = (s32)state.range(0), h = (s32)state.range(1);
    for (size_t i = 0; i < (size_t)vram_width * vram_height; ++i) vram_mirror[i] = (u16)(i * 40503u);
    for (auto _ : state) benchmark::DoNotOptimize(hd_texture_key(320, 0, w, h));
    const double bytes = 2.0 * w * h;
    state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
    // Seconds per uploaded KB (printed with its SI prefix: "200n" is 200 ns).
    state.counters["seconds_per_KB"] =
        benchmark::Counter(bytes / 1024.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// A palette row, a 16 x 16 4-bit icon, a 4-bit page, an 8-bit page, a full 15-bit page.
BENCHMARK(hd_upload_key)->Args({16, 1})->Args({4, 16})->Args({64, 256})->Args({128, 256})->Args({256, 256});

static void hd_upload_tracking(benchmark::State& state) {
    fresh_machine m;
    std::filesystem::create_directories("pack");
    std::ofstream("pack/texupload-P4-1-2-4x16-0-0-16x16-P0-15.png") << "x";
    hd_index_pack("pack");
    for (auto _ : state) hd_track_upload(640, 0, 64, 256);
    state.SetBytesProcessed((int64_t)(state.iterations() * 2 * 64 * 256));
}
BENCHMARK(hd_upload_tracking);
