// The software rasteriser: a renderer backend that draws straight into
// vram_mirror, the way the console's GPU fills pixels.
#pragma once
#include "runtime/graphics/renderer.h"

extern const renderer_backend software_backend;

// The console GPU's palette cache: a 4-bit or 8-bit primitive reads its
// colours from here, not from VRAM. It is loaded when such a primitive names
// another palette position, needs more entries than were loaded (8-bit after
// a 4-bit load; a 4-bit primitive is served by an 8-bit load), or after GP0
// 01h invalidated it; a VRAM write over the palette alone does not reload it.
struct palette_cache {
    u16 entries[256];
    s32 x, y;    // palette position the entries came from (0..1023, 0..511)
    s32 depth;   // entries loaded: 0 16 (4-bit load), 1 256 (8-bit load)
    u8 valid;
};
extern palette_cache sw_palette_cache;

// Where `present` shows its picture (0xAARRGGBB, top row first): the host
// shell's window, connected by the machine's wiring; null shows nothing.
extern void (*software_present_output)(const u32* pixels, int width, int height);

// Forgets the rasteriser's state (the palette cache) and disconnects the
// output; part of the GPU reset.
void software_renderer_reset();
// GP0 01h: the next paletted primitive reloads its palette from VRAM.
void software_palette_cache_invalidate();

// Builds the displayed picture into the backend's reusable buffer and returns
// it (display width x height pixels, top row first).
const u32* software_picture_build(const display_record& display);

