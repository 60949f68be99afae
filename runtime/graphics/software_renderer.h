// The software rasteriser: a renderer backend that draws straight into
// vram_mirror, the way the console's GPU fills pixels.
#pragma once
#include "runtime/graphics/renderer.h"

extern const renderer_backend software_backend;

// Where `present` shows its picture (0xAARRGGBB, top row first): the host
// shell's window, connected at start-up; null shows nothing.
extern void (*software_present_output)(const u32* pixels, int width, int height);
// Disconnects the output (called by gpu_reset).
void software_renderer_reset();

// Builds the displayed picture into the backend's reusable buffer and returns
// it (display width x height pixels, top row first).
const u32* software_picture_build(const display_record& display);

// The texel the current page, palette and window give for (u, v).
u16 sw_texel_fetch(const draw_state& state, u32 u, u32 v);
