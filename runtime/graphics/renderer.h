// The renderer backend: the one table of operations through which the GPU
// emulation draws, moves VRAM data and shows pictures, and the records that
// cross it. Coordinates are console VRAM pixels (1024 x 512, x right, y down).
#pragma once
#include <cstddef>

#include "runtime/core/types.h"

constexpr int vram_width = 1024;
constexpr int vram_height = 512;

// The CPU copy of the console's VRAM: row-major, index y * 1024 + x, 15-bit
// pixels (red bits 0-4, green 5-9, blue 10-14, mask bit 15). The software
// backend draws into it; save states store it.
alignas(64) extern u16 vram_mirror[vram_width * vram_height];

// The GPU's current primitive state, handed by address to every drawing
// operation. Saved byte for byte in the "GPU_" section: the offsets are part
// of the save-state format.
struct draw_state {
    u8 textured;
    u8 raw_texture;       // texel colour used unmodulated
    u8 semi_transparent;
    u8 gouraud;           // vertex colours interpolated; else corner 0's colour
    u8 dither;
    u8 sprite_flip_x;     // E1 bit 12: rectangles read their texture right to left
    u8 sprite_flip_y;     // E1 bit 13: rectangles read their texture bottom to top
    u8 reserved0;
    s32 semi_mode;        // 0 (B+F)/2, 1 B+F, 2 B-F, 3 B+F/4
    s32 colour_depth;     // 0 4-bit palette, 1 8-bit palette, 2 15-bit direct
    s32 page_x;           // halfwords
    s32 page_y;           // 0 or 256
    s32 palette_x;
    s32 palette_y;
    u8 window_mask_x;     // texture window, in texels
    u8 window_mask_y;
    u8 window_offset_x;
    u8 window_offset_y;
    u8 clip_adjust;       // the 2-D squeeze also moves the clip rectangle
    u8 reserved1[3];
    s32 clip_x1, clip_y1, clip_x2, clip_y2;  // drawing area, inclusive
    u8 set_mask;          // written pixels get bit 15
    u8 check_mask;        // pixels with bit 15 are not overwritten
    u8 reserved2[2];
    float squeeze_anchor;
    float squeeze_factor;  // 1.0 = none
    float clip_shift_x;
    float clip_shift_y;
};
static_assert(sizeof(draw_state) == 76);
static_assert(offsetof(draw_state, sprite_flip_x) == 5);
static_assert(offsetof(draw_state, sprite_flip_y) == 6);
static_assert(offsetof(draw_state, semi_mode) == 8);
static_assert(offsetof(draw_state, colour_depth) == 12);
static_assert(offsetof(draw_state, page_x) == 16);
static_assert(offsetof(draw_state, page_y) == 20);
static_assert(offsetof(draw_state, palette_x) == 24);
static_assert(offsetof(draw_state, palette_y) == 28);
static_assert(offsetof(draw_state, window_mask_x) == 32);
static_assert(offsetof(draw_state, window_offset_y) == 35);
static_assert(offsetof(draw_state, clip_adjust) == 36);
static_assert(offsetof(draw_state, clip_x1) == 40);
static_assert(offsetof(draw_state, clip_y2) == 52);
static_assert(offsetof(draw_state, set_mask) == 56);
static_assert(offsetof(draw_state, check_mask) == 57);
static_assert(offsetof(draw_state, squeeze_anchor) == 60);
static_assert(offsetof(draw_state, squeeze_factor) == 64);
static_assert(offsetof(draw_state, clip_shift_x) == 68);
static_assert(offsetof(draw_state, clip_shift_y) == 72);

// All zero except clip x2 = 1023, clip y2 = 511 and squeeze factor 1.0.
draw_state draw_state_neutral();

// One decoded corner. One is stored in the "GPU_" section (44 bytes).
struct gpu_vertex {
    s32 x, y;           // VRAM position, drawing offset applied
    u32 colour;         // 0x00BBGGRR
    s32 u, v;           // texel position in the page, 0..255
    float precise_x;
    float precise_y;
    float precise_depth;  // perspective w; above 0 = known
    u8 reserved[12];
};
static_assert(sizeof(gpu_vertex) == 44);
static_assert(offsetof(gpu_vertex, precise_x) == 20);

// A line end: the first three fields of a gpu_vertex.
struct line_point {
    s32 x, y;
    u32 colour;  // 0x00BBGGRR
};

inline line_point line_point_of(const gpu_vertex& v) { return {v.x, v.y, v.colour}; }

// What the display shows, snapshot once a frame.
struct display_record {
    s32 x, y;        // display start in VRAM
    s32 width;       // 256, 320, 368, 512 or 640
    s32 height;      // lines shown, doubled when interlaced
    u8 colour_24bit;
    u8 interlaced;
    u8 display_disabled;
    u8 in_between;   // show the in-between picture instead of VRAM
    s32 width_again;
    s32 height_again;
};
static_assert(sizeof(display_record) == 28);

struct renderer_backend {
    // Three consecutive corners.
    void (*draw_triangle)(const gpu_vertex* corners, const draw_state& state);
    // Texel (u + i, v + j) lands on pixel (x + i, y + j); the state's flip
    // bits turn the columns into u + 1 - i and the rows into v - j.
    void (*draw_sprite)(s32 x, s32 y, s32 width, s32 height, s32 u, s32 v, u32 colour,
                        const draw_state& state);
    // One-pixel line, both ends included.
    void (*draw_segment)(const line_point& a, const line_point& b, const draw_state& state);
    // No clip, no blending, mask bit 0.
    void (*fill_rect)(s32 x, s32 y, s32 width, s32 height, u32 colour);
    void (*copy_rect)(s32 source_x, s32 source_y, s32 dest_x, s32 dest_y, s32 width, s32 height,
                      const draw_state& state);
    void (*upload_rect)(s32 x, s32 y, s32 width, s32 height, const u16* halfwords,
                        const draw_state& state);
    // False when the picture could not be read (the buffer is then untouched).
    bool (*download_rect)(s32 x, s32 y, s32 width, s32 height, u16* out);
    void (*present)(const display_record& display);
    bool (*write_frame_bmp)(const display_record& display, const char* path);
    // Render target 0..7; may be null (callers test it first).
    void (*select_target)(int target);
};

// Depth of the primitive being drawn, set by the GPU just before a drawing
// call and reset to 0 after it (0 = none); read by depth-aware backends.
extern float primitive_depth_current;

// Writes 0xAARRGGBB pixels (top row first) as a 24-bit bottom-up BMP. False
// when the file cannot be created or any write or the close fails.
bool bmp_write(const char* path, const u32* pixels, int width, int height);
