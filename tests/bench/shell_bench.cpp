// Costs of the host shell's extras: one profiler sample as the signal handler
// takes it, naming a run's samples for the report, a frame of the open
// settings menu (UI built and drawn on llvmpipe when there is no GPU), and
// the eye-view maths a head-mounted display driver calls per picture.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hw_device.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/hw_start.h"
#include "runtime/shell/menu.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/profiler.h"
#include "runtime/shell/ui.h"
#include "tests/support/hw_machine.h"

namespace {

void BM_profiler_sample(benchmark::State& state) {
    profiler_reset();
    u64 address = 0x401000;
    for (auto _ : state) {
        profiler_record(address++);
        if (profiler_sample_count() == profiler_capacity) profiler_reset();
    }
    profiler_reset();
}
BENCHMARK(BM_profiler_sample);

// A minute of samples over the program's functions, named and ranked.
void BM_profiler_report_of_a_minute(benchmark::State& state) {
    std::vector<u64> samples(60000);
    const u64 spots[] = {u64(reinterpret_cast<uintptr_t>(&pump_and_pace)), u64(reinterpret_cast<uintptr_t>(&ui_draw_frame)),
                         u64(reinterpret_cast<uintptr_t>(&profiler_rank)), u64(reinterpret_cast<uintptr_t>(&quat_rotate))};
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = spots[i % 4] + (i * 7) % 64;
    for (auto _ : state) {
        auto ranked = profiler_rank(samples.data(), u32(samples.size()));
        benchmark::DoNotOptimize(ranked.data());
    }
}
BENCHMARK(BM_profiler_report_of_a_minute)->Unit(benchmark::kMillisecond);

// One frame of the open menu over the game picture in a 1280 x 720 target,
// finished by the GPU.
void BM_menu_frame(benchmark::State& state) {
    hw_machine m(1);
    if (!m.ready) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    if (!ui_init(nullptr, headless_gl_proc)) {
        state.SkipWithError("the UI did not start");
        return;
    }
    ui_set_display_size(1280, 720);
    toggle_menu();
    offscreen_target_ensure(6, 1280, 720);
    const float black[4] = {0, 0, 0, 1};
    for (auto _ : state) {
        offscreen_target_begin(6, 0, 0, 1280, 720, black);
        offscreen_target_draw_display(6, display_snapshot());  // the game picture; the target stays bound
        ui_draw_frame();
        hw_device_finish();
    }
    menu_reset();
    ui_shutdown();
}
BENCHMARK(BM_menu_frame)->Unit(benchmark::kMillisecond);

void BM_eye_view_and_laser(benchmark::State& state) {
    captured_camera c {};
    c.projection_distance = 256;
    c.centre_x = 160;
    c.centre_y = 120;
    c.scale_x = c.scale_y = 1;
    c.head[1] = 0.2f;
    c.head[3] = 0.98f;
    c.rotation[0] = c.rotation[4] = c.rotation[8] = 1;
    eye_record eye {{{0.1f, 0, 0, 0.995f}, {-0.032f, 1.6f, 0}}, -1.2f, 1.0f, 1.1f, -1.1f};
    tracked_pose hand {{0, 0, 0, 1}, {0.2f, 1.2f, -0.3f}};
    set_laser(1, &hand, 20, 0xff00ff);
    for (auto _ : state) {
        replay_view v;
        eye_vertex laser[6];
        benchmark::DoNotOptimize(eye_replay_view(eye, 183, 0, 0, 320, 240, 0, 0, c, v));
        benchmark::DoNotOptimize(laser_build(eye.pose, 183, laser));
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(laser);
    }
    eye_view_reset();
}
BENCHMARK(BM_eye_view_and_laser);

}  // namespace
