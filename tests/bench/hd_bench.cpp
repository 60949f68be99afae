// What following texture uploads costs: the key of an uploaded rectangle
// (XXH3 over its rows of vram_mirror) for the sizes the game uploads, and the
// whole tracking step with a pack indexed. What a pack of 1,000 small PNGs
// costs at start-up (indexing) and in memory once its textures are uploaded.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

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

namespace {

// Resident and peak resident memory of the process, MB.
double resident_mb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return (double)resident * (double)sysconf(_SC_PAGESIZE) / 1048576.0;
}
double peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_maxrss / 1024.0;
}

// 1,000 64 x 64 PNGs in "pack", in 10 sub-folders of 100. With a texture
// key every image is a palette variant of that texture (other palettes, none
// of them in VRAM), else each replaces its own texture. `loops` links to "."
// in the pack's top folder make every folder reachable by many paths.
void write_pack(u64 texture_key, int loops = 0) {
    std::filesystem::remove_all("pack");
    std::vector<u32> pixels(64 * 64, 0xff00ff00u);
    for (int k = 0; k < 1000; ++k) {
        const std::string folder = "pack/part" + std::to_string(k / 100);
        std::filesystem::create_directories(folder);
        char name[160];
        std::snprintf(name, sizeof name, "%s/texupload-P4-%016llX-%016llX-4x16-0-0-16x16-P0-15.png", folder.c_str(),
                      (unsigned long long)(texture_key ? texture_key : 0x1000ull + (u64)k),
                      (unsigned long long)(0x2000ull + (u64)k));
        stbi_write_png(name, 64, 64, 4, pixels.data(), 64 * 4);
    }
    for (int k = 0; k < loops; ++k) std::filesystem::create_directory_symlink(".", "pack/loop" + std::to_string(k));
}

}  // namespace

// Start-up: indexing the 1,000-image pack (the time of one hd_index_pack);
// with 2 links to "." in it (each folder reachable by 127 paths down to
// the depth limit).
static void hd_pack_index_1000(benchmark::State& state) {
    fresh_machine m;
    write_pack(0, (int)state.range(0));
    // What the index holds, from the first one made in this process (run
    // the benchmark alone for a meaningful peak).
    hd_reset();
    const double before = resident_mb(), peak_before = peak_mb();
    hd_index_pack("pack");
    state.counters["rss_growth_MB"] = resident_mb() - before;
    state.counters["peak_rss_growth_MB"] = peak_mb() - peak_before;
    for (auto _ : state) {
        hd_reset();
        hd_index_pack("pack");
    }
    state.counters["images"] = (double)hd_entry_count();
    hd_reset();
}
BENCHMARK(hd_pack_index_1000)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// Memory once the game uploads a texture that has 1,000 palette variants in
// the pack, none of them drawn: the resident growth after the loader has done
// whatever the upload asked of it.
static void hd_pack_palette_variants_memory(benchmark::State& state) {
    fresh_machine m;
    for (size_t i = 0; i < 4 * 16; ++i) vram_mirror[(i / 4) * vram_width + 640 + i % 4] = 0x1111;
    write_pack(hd_texture_key(640, 0, 4, 16));
    double growth = 0, peak_growth = 0;
    for (auto _ : state) {
        hd_reset();
        hd_index_pack("pack");
        const double before = resident_mb(), peak_before = peak_mb();
        hd_track_upload(640, 0, 4, 16);
        hd_loader_wait_idle();
        growth = resident_mb() - before;
        peak_growth = peak_mb() - peak_before;
    }
    state.counters["matched"] = hd_stats.uploads_matched;
    state.counters["rss_growth_MB"] = growth;
    state.counters["peak_rss_growth_MB"] = peak_growth;
    hd_reset();
}
BENCHMARK(hd_pack_palette_variants_memory)->Unit(benchmark::kMillisecond)->Iterations(1);
