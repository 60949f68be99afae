// Software rasteriser fill rates and the cost of walking display lists.
#include <benchmark/benchmark.h>

#include "runtime/core/context.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/software_renderer.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/gpu_vertex_maker.h"

namespace {


// A 200 x 200 right triangle: about 20000 pixels a call.
void triangles(benchmark::State& state, bool gouraud, bool textured) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    s.gouraud = gouraud;
    s.textured = textured;
    s.colour_depth = 0;
    s.page_x = 512;
    s.palette_y = 500;
    for (int i = 0; i < 16; ++i) vram_mirror[500 * vram_width + i] = (u16)(0x1234 + i);
    for (int i = 0; i < 64 * 256; ++i) vram_mirror[(i / 64) * vram_width + 512 + i % 64] = (u16)(i * 2654435761u >> 16);
    gpu_vertex tri[3] = {corner(10, 10, 0x204080, 0, 0), corner(210, 10, 0x80ff20, 255, 0),
                         corner(10, 210, 0xff2040, 0, 255)};
    for (auto _ : state) software_backend.draw_triangle(tri, s);
    state.SetItemsProcessed(state.iterations() * 200 * 200 / 2);
    state.SetLabel("pixels");
}

void BM_triangle_flat(benchmark::State& s) { triangles(s, false, false); }
void BM_triangle_gouraud(benchmark::State& s) { triangles(s, true, false); }
void BM_triangle_textured(benchmark::State& s) { triangles(s, true, true); }

void BM_rectangle(benchmark::State& state) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    for (auto _ : state) software_backend.draw_sprite(10, 10, 256, 200, 0, 0, 0x808080, s);
    state.SetItemsProcessed(state.iterations() * 256 * 200);
    state.SetLabel("pixels");
}

void BM_rectangle_textured(benchmark::State& state) {
    fresh_machine m;
    draw_state s = draw_state_neutral();
    s.textured = 1;
    s.colour_depth = 2;
    s.page_x = 640;
    for (auto _ : state) software_backend.draw_sprite(10, 10, 256, 200, 0, 0, 0x808080, s);
    state.SetItemsProcessed(state.iterations() * 256 * 200);
    state.SetLabel("pixels");
}

// Counting pass over a list of 1000 empty slots and 1000 one-word packets
// (texture-window attributes: executed but draw nothing).
void BM_display_list_walk(benchmark::State& state) {
    fresh_machine m;
    const u32 base = 0x80100000, packets = 0x80110000;
    for (u32 i = 0; i < 1000; ++i) {
        u32 packet = packets + 8 * i;
        u32 below = i == 0 ? 0xffffff : base + 4 * (i - 1);
        guest_write32(m.ctx, packet, 1u << 24 | (below & 0xffffff));
        guest_write32(m.ctx, packet + 4, 0xe2000000);
        guest_write32(m.ctx, base + 4 * i, packet & 0xffffff);
    }
    const bool execute = state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(display_list_walk(base + 4 * 999, execute));
    state.SetItemsProcessed(state.iterations() * 2000);
    state.SetLabel(execute ? "packets, executed" : "packets, counted");
}

// The worst list a guest can link: one packet, linked to itself, copying all
// of VRAM, drawn by the software rasteriser. One DMA start of it is cut after
// an eighth of a second of GPU work; this is what that costs the host.
void BM_self_linked_copy_list(benchmark::State& state) {
    fresh_machine m;
    const u32 packet = 0x80100000;
    guest_write32(m.ctx, packet, 0x04100000);
    guest_write32(m.ctx, packet + 4, 0x80000000);
    for (u32 i = 2; i < 5; ++i) guest_write32(m.ctx, packet + 4 * i, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(gpu_dma2(packet, 0, 0x01000401));
        gpu.busy_until = 0;  // the next start finds the GPU free (no stall)
    }
    state.SetLabel("DMA starts");
}

}  // namespace

BENCHMARK(BM_triangle_flat);
BENCHMARK(BM_triangle_gouraud);
BENCHMARK(BM_triangle_textured);
BENCHMARK(BM_rectangle);
BENCHMARK(BM_rectangle_textured);
BENCHMARK(BM_display_list_walk)->Arg(0)->Arg(1);
BENCHMARK(BM_self_linked_copy_list)->Unit(benchmark::kMillisecond);
