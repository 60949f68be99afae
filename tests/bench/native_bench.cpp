// The native 3-D path: a frame of native triangles through the queue on the
// hardware renderer (llvmpipe when there is no GPU; each iteration waits for
// the GPU), drawing a recorded batch at its slot, and the part interpolation.
#include <benchmark/benchmark.h>

#include <cmath>

#include "runtime/core/memory.h"
#include "runtime/graphics/hw_device.h"
#include "runtime/graphics/native_batch.h"
#include "tests/runtime/graphics/native_fixture.h"
#include "tests/support/hw_machine.h"

namespace {

native_view bench_view() {
    native_view v{};
    v.projection = 256;
    v.centre_x = 160;
    v.centre_y = 120;
    v.clip_x2 = 319;
    v.clip_y2 = 239;
    v.horizontal = 1;
    v.near_plane = 4;
    return v;
}

// A grid of n x n small quads facing the eye at varying depths; every fourth
// one semi-transparent.
void queue_grid(int n) {
    native_draw_state opaque{}, semi{};
    semi.semi_transparent = 1;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float w = 500.0f + (float)((i * 7 + j * 13) % 50) * 20.0f;
            const float x = ((float)j / (float)n - 0.5f) * 1.2f * w, y = ((float)i / (float)n - 0.5f) * 0.9f * w;
            const float s = 1.2f * w / (float)n;
            const u32 colour = 0x404040u + (u32)(i * 5) + ((u32)(j * 3) << 8);
            native_vertex a[3] = {{x, y, w, 0, 0, colour}, {x + s, y, w, 0, 0, colour}, {x, y + s, w, 0, 0, colour}};
            native_vertex b[3] = {{x + s, y, w, 0, 0, colour}, {x + s, y + s, w, 0, 0, colour}, {x, y + s, w, 0, 0, colour}};
            const native_draw_state& st = (i + j) % 4 == 0 ? semi : opaque;
            native_triangle_queue(a, st);
            native_triangle_queue(b, st);
        }
}

void BM_native_queue_frame(benchmark::State& state) {
    hw_machine m;
    if (!m.ready) {
        state.SkipWithError("no hardware renderer");
        return;
    }
    const int n = (int)state.range(0);
    for (auto _ : state) {
        native_frame_begin(bench_view());
        queue_grid(n);
        native_frame_end();
        hw_device_finish();
    }
    state.SetItemsProcessed(state.iterations() * 2 * n * n);
}
BENCHMARK(BM_native_queue_frame)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// A batch of 2n^2 triangles in 64 parts drawn at its ordering-table slot
// (vertex transform, two passes, queue, GPU), as the display-list walk does.
void BM_native_batch_draw(benchmark::State& state) {
    hw_machine m;
    if (!m.ready) {
        state.SkipWithError("no hardware renderer");
        return;
    }
    constexpr u32 ot = 0x80102000;
    const native_view_source view = native_fixture::view_source(ot);
    const int n = (int)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        native_batch* b = native_batch_begin(view);
        for (int p = 0; p < 64; ++p) {
            native_xform x{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {(float)(p % 8) * 100 - 400, (float)(p / 8) * 80 - 300, 1000}};
            native_part_begin(*b, (u64)p + 1, x, 0, 0);
            const int per_part = 2 * n * n / 64;
            for (int t = 0; t < per_part; ++t) {
                const float o = (float)(t % 10) * 4;
                native_triangle tri{};
                tri.v[0] = {o, 0, 0, 0, 0, 0x808080, p};
                tri.v[1] = {o + 30, 0, 0, 0, 0, 0x808080, p};
                tri.v[2] = {o, 30, 0, 0, 0, 0x808080, p};
                b->triangles.push_back(tri);
            }
            native_part_end(*b);
        }
        state.ResumeTiming();
        native_batch_draw(ot, false, false, 0, 0, 0, 0, 319, 239);
        hw_device_finish();
    }
    state.SetItemsProcessed(state.iterations() * 2 * n * n);
}
BENCHMARK(BM_native_batch_draw)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_part_xform_lerp(benchmark::State& state) {
    native_part a{}, b{};
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    a.xform = native_xform{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    b.xform = native_xform{{c, 0, s, 0, 1, 0, -s, 0, c}, {10, 20, 30}};
    a.has_parent = b.has_parent = 1;
    a.parent = a.xform;
    b.parent = b.xform;
    float t = 0;
    for (auto _ : state) {
        native_xform r = part_xform_lerp(a, b, t);
        benchmark::DoNotOptimize(r);
        t = t > 1 ? 0 : t + 0.01f;
    }
}
BENCHMARK(BM_part_xform_lerp);

}  // namespace
