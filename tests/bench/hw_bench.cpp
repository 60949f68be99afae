// Frame time of the hardware renderer (llvmpipe when there is no GPU) against
// the software rasteriser, and the cost of reading VRAM back.
//
// A frame is the scene of the GPU test program as its renderer calls: the
// program is run once through the recording backend, and each iteration
// plays those calls on the backend under test; the hardware renderer's
// iterations end when the GPU has finished drawing. As in a game frame, the
// textures are in VRAM before the frame: its uploads are played once ahead
// (BM_scene_frame_with_uploads plays them in every frame too).
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hw_device.h"
#include "runtime/graphics/software_renderer.h"
#include "tests/support/gpu_vertex_maker.h"
#include "tests/support/guest_program.h"
#include "tests/support/hw_machine.h"
#include "tests/support/recording_backend.h"

namespace {

std::vector<backend_call> scene_calls() {
    fresh_machine m;
    recording_backend::clear();
    recording_backend::draw_too = false;
    recording_backend::with_target = false;
    gpu_set_backend(recording_backend::table());
    guest_program_run(m.ctx, "gpu_scene");
    std::vector<backend_call> calls = recording_backend::calls;
    recording_backend::clear();
    return calls;
}

enum class part { uploads, drawing, both };

// Plays the calls (the scene's own read-backs left out) a number of times.
void play(const renderer_backend& b, const std::vector<backend_call>& calls, int repeat, part which) {
    for (int r = 0; r < repeat; ++r) {
        for (const backend_call& c : calls) {
            if ((c.op == "upload") != (which == part::uploads) && which != part::both) continue;
            const std::vector<s32>& a = c.args;
            if (c.op == "triangle") {
                b.draw_triangle(c.corners.data(), c.state);
            } else if (c.op == "sprite") {
                b.draw_sprite(a[0], a[1], a[2], a[3], a[4], a[5], (u32)a[6], c.state);
            } else if (c.op == "segment") {
                b.draw_segment({a[0], a[1], (u32)a[2]}, {a[3], a[4], (u32)a[5]}, c.state);
            } else if (c.op == "fill") {
                b.fill_rect(a[0], a[1], a[2], a[3], (u32)a[4]);
            } else if (c.op == "copy") {
                b.copy_rect(a[0], a[1], a[2], a[3], a[4], a[5], c.state);
            } else if (c.op == "upload") {
                b.upload_rect(a[0], a[1], a[2], a[3], c.data.data(), c.state);
            }
        }
    }
}

// Arguments: scale (0 = the software rasteriser), scene repeats per frame.
void scene_frames(benchmark::State& state, part frame) {
    const int scale = (int)state.range(0), repeat = (int)state.range(1);
    const std::vector<backend_call> calls = scene_calls();
    if (scale == 0) {
        fresh_machine m;
        play(software_backend, calls, 1, part::uploads);
        for (auto _ : state) play(software_backend, calls, repeat, frame);
        state.SetLabel("software");
        return;
    }
    hw_machine m(scale);
    if (!m.ready) {
        state.SkipWithError("no hardware renderer");
        return;
    }
    play(hw_backend, calls, 1, part::uploads);
    hw_stats = hw_statistics{};
    for (auto _ : state) {
        play(hw_backend, calls, repeat, frame);
        hw_flush();
        hw_device_finish();
    }
    state.counters["draws"] = benchmark::Counter((double)hw_stats.draws, benchmark::Counter::kAvgIterations);
    state.counters["flushes"] = benchmark::Counter((double)hw_stats.flushes, benchmark::Counter::kAvgIterations);
    state.counters["syncs"] = benchmark::Counter((double)hw_stats.syncs, benchmark::Counter::kAvgIterations);
    state.counters["direct_fills"] =
        benchmark::Counter((double)hw_stats.direct_fills, benchmark::Counter::kAvgIterations);
    state.SetLabel("hardware");
}

void BM_scene_frame(benchmark::State& state) { scene_frames(state, part::drawing); }
void BM_scene_frame_with_uploads(benchmark::State& state) { scene_frames(state, part::both); }

// A frame like the game's 3-D scenes: a grid of 2400 Gouraud-shaded,
// modulated 8-bit textured triangles of one texture page over 320 x 240,
// each about 64 pixels, and a background fill.
void BM_textured_mesh_frame(benchmark::State& state) {
    const int scale = (int)state.range(0);
    draw_state s = draw_state_neutral();
    s.textured = 1;
    s.gouraud = 1;
    s.colour_depth = 1;
    s.page_x = 640;
    s.palette_y = 500;
    s.clip_x2 = 319;
    s.clip_y2 = 239;
    std::vector<u16> page(128 * 256), palette(256);
    for (size_t i = 0; i < page.size(); ++i) page[i] = (u16)(i * 2654435761u >> 16);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = (u16)(i * 0x9e37 | 1);
    std::vector<gpu_vertex> mesh;
    for (int y = 0; y < 240; y += 8)
        for (int x = 0; x < 320; x += 8) {
            const u32 c0 = 0x808080 + (u32)(x * 3 % 64), c1 = 0x606060 + (u32)(y * 5 % 64);
            gpu_vertex a = corner(x, y, c0, x % 256, y), b = corner(x + 8, y, c1, (x + 8) % 256, y);
            gpu_vertex c = corner(x, y + 8, c1, x % 256, y + 8), d = corner(x + 8, y + 8, c0, (x + 8) % 256, y + 8);
            for (gpu_vertex v : {a, b, c, b, d, c}) {
                v.precise_x = (float)v.x;
                v.precise_y = (float)v.y;
                mesh.push_back(v);
            }
        }
    auto frame = [&](const renderer_backend& b) {
        b.fill_rect(0, 0, 320, 240, 0x402010);
        for (size_t i = 0; i < mesh.size(); i += 3) b.draw_triangle(&mesh[i], s);
    };
    const draw_state plain = draw_state_neutral();
    if (scale == 0) {
        fresh_machine m;
        software_backend.upload_rect(640, 0, 128, 256, page.data(), plain);
        software_backend.upload_rect(0, 500, 256, 1, palette.data(), plain);
        for (auto _ : state) frame(software_backend);
        state.SetLabel("software");
        return;
    }
    hw_machine m(scale);
    if (!m.ready) {
        state.SkipWithError("no hardware renderer");
        return;
    }
    hw_backend.upload_rect(640, 0, 128, 256, page.data(), plain);
    hw_backend.upload_rect(0, 500, 256, 1, palette.data(), plain);
    for (auto _ : state) {
        frame(hw_backend);
        hw_flush();
        hw_device_finish();
    }
    state.SetLabel("hardware");
}

// Whole-VRAM read-back (what a save state does).
void BM_vram_read_back(benchmark::State& state) {
    const int scale = (int)state.range(0);
    std::vector<u16> out(vram_width * vram_height);
    if (scale == 0) {
        fresh_machine m;
        for (auto _ : state) software_backend.download_rect(0, 0, vram_width, vram_height, out.data());
        state.SetLabel("software");
        return;
    }
    hw_machine m(scale);
    if (!m.ready) {
        state.SkipWithError("no hardware renderer");
        return;
    }
    for (auto _ : state) hw_backend.download_rect(0, 0, vram_width, vram_height, out.data());
    state.SetLabel("hardware");
}

}  // namespace

BENCHMARK(BM_scene_frame)->ArgsProduct({{0, 1, 2, 4}, {1, 20}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_scene_frame_with_uploads)->ArgsProduct({{0, 1, 2, 4}, {1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_textured_mesh_frame)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vram_read_back)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
