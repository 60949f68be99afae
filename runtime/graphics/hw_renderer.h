// The hardware renderer: the second renderer backend. It keeps the console's
// VRAM as an RGBA8 texture at an integer multiple of the console resolution
// (the internal scale), draws primitives into it through the device layer
// (hw_device.h, OpenGL 4.5 core) and presents the display area, or draws it
// into off-screen targets for the frame replay and eye views.
//
// A console pixel is an s x s block of the VRAM target; RGB hold the 5-bit
// channels scaled to 0..1, alpha the mask bit. Primitives sample a copy of the
// target that a dirty rectangle keeps in step. `vram_mirror` is written by
// uploads only. Known differences from the software rasteriser: no dither,
// fills clipped at the VRAM edge instead of wrapped, check_mask not applied,
// 8-bit blending, and edges rasterised by the GPU's rules.
#pragma once
#include <string>

#include "runtime/graphics/renderer.h"

extern const renderer_backend hw_backend;

// Settings the renderer reads, set by the host shell (defaults = the settings' defaults).
struct hw_options_record {
    s32 filter = 0;          // bilinear filtering of console textures
    s32 present_linear = 1;  // smooth (1) or sharp-pixel (0) scaling to the window
    s32 vsync = 1;           // swap interval 1 (else 0)
    s32 n3_depth_ps1 = 1;    // console primitives use a depth buffer the native queue cleared recently
};
extern hw_options_record hw_options;

// What the renderer needs of the host: the window's drawable size, the
// buffer swap with its interval, the display aspect, the settings menu's UI
// frame and whether a present callback runs. Null links do nothing.
struct hw_link_table {
    bool (*window_size)(int& width, int& height);
    void (*swap)(int interval);
    double (*display_aspect)();
    void (*ui_frame)();
    bool (*present_callback_active)();
};
extern hw_link_table hw_links;

// Builds the renderer in the current GL context (functions through `load`);
// `window` tells whether presentation goes to a window, `context` is the host's
// context handle handed to mods. Any failure returns false with a log line and
// the software renderer stays.
bool hw_init(void* (*load)(const char* name), bool window, void* context, int scale);
// Machine reset: VRAM, the in-between picture and the depth buffers cleared,
// no batch open, target 0, nothing presented instead of VRAM. Keeps the
// device, the scale and the off-screen targets.
void hw_reset();
// Releases everything and forgets the device (tests end a context with it).
void hw_shutdown();

// Changes the internal scale (clamped to 1..16); a scale whose VRAM picture
// exceeds the GL limits is refused with a log line.
void renderer_set_scale(int n);
int renderer_scale_get();
// The device and the VRAM target exist.
bool renderer_ready();
// The host's GL context: what the mod API's device member hands to mods (an
// SDL_GLContext with a window, an EGLContext headless); null before hw_init.
void* hw_context_get();
// Draws and empties the batch.
void hw_flush();
// Largest scale whose VRAM picture fits the device's limits (0 without a device).
int hw_scale_limit();

// --- Render targets and presentation ---
// Targets: 0 VRAM, 1 in-between picture, 2..7 off-screen.
bool offscreen_target_ensure(int t, int width, int height);
void offscreen_target_begin(int t, float x, float y, float width, float height, const float colour[4]);
void offscreen_target_set_window(float x, float y, float width, float height);
void offscreen_target_draw_display(int t, const display_record& display);
// The target's colour texture (a GL name), 0 when absent.
u32 offscreen_target_texture(int t);
bool offscreen_target_write_bmp(int t, const char* path);
void offscreen_target_present(int t, const display_record& display);
// The next present writes its window picture (UI included) to this file.
void hw_screenshot_request(const std::string& path);
// What became of the screenshot last asked for: 0 when it was written (or
// lapsed: no picture to take), else the errno of its failed write.
int hw_screenshot_error();

// --- Native depth bookkeeping (for the native triangle queue) ---
// Depth buffer of the current target: 2..7 the off-screen ones, 1 the
// in-between's when it exists, else 0.
int depth_index_current();
// The current depth buffer exists and was cleared within the last 4 frames.
bool depth_recent();
void depth_stamps_reset();
void native_depth_create();

// Counters for tests and benchmarks.
struct hw_statistics {
    u64 draws;      // draw calls of primitive batches
    u64 flushes;    // non-empty flushes
    u64 syncs;      // sampling-copy refreshes
    u64 direct_fills;  // fills that set the texture directly instead of drawing
};
extern hw_statistics hw_stats;
