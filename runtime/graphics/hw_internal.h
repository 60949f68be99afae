// State shared by the hardware renderer's files (hw_renderer.cpp: device
// resources and scale; hw_batch.cpp: drawing; hw_targets.cpp: targets and
// presentation). Nothing outside these files includes it.
#pragma once
#include <string>
#include <vector>

#include "runtime/graphics/hw_device.h"
#include "runtime/graphics/hw_renderer.h"

constexpr u32 batch_capacity = 49152;
constexpr s32 palette_rows = 64;
constexpr int offscreen_first = 2;
constexpr int offscreen_count = 6;
constexpr int prim_variants = 7;
constexpr int uniform_slots = 8;
// PS_FEATURES of each ps_prim variant (hw_shaders.cpp), smallest first.
constexpr u32 prim_variant_features[prim_variants] = {0, 1, 8, 16, 25, 27, 31};
// Exact variants: the texture depths (bit 0 4-bit, 1 8-bit, 2 15-bit), the
// shape (7 bits), both pass modes (textured mode 2), and what the
// destination comes from (0 nothing, 1 the sampling copy, 2 framebuffer fetch).
constexpr int exact_programs = 8 << 7 << 1 << 2;

// The 32-byte uniform block (std140).
struct hw_uniforms {
    float scale;
    s32 iscale;
    s32 pass_mode;
    s32 filt;
    float src[4];
};
static_assert(sizeof(hw_uniforms) == 32);

struct offscreen_target {
    u32 colour, depth, target;
    s32 width, height;           // 0 when absent
    float origin_x, origin_y;    // console coordinates of the target's top-left
    float scale_x, scale_y;      // target pixels per console pixel
};

// A batch: primitives of one blend kind, depth mode, ps_prim variant and HD
// image, drawn with one scissor rectangle. A primitive joins the latest batch
// of its state when no batch after that one overlaps what it covers, so
// primitives change order only where none covers another.
constexpr int batch_slots = 32;
constexpr int batch_areas = 8;
struct open_batch {
    s32 key;          // bits 0-2 blend kind, 3+ depth mode
    u32 features;     // what its primitives need of ps_prim (PS_FEATURES bits)
    u32 hd_view;      // the HD replacement image on unit 2 (0 none)
    s32 scissor[4];   // x1, y1, x2, y2 inclusive, console coordinates
    bool fixed;       // a member reaches past the scissor, which must then stay as it is
    // What its primitives may cover: up to batch_areas rectangles (ends
    // exclusive), so that primitives far apart do not block all between them.
    s32 area[batch_areas][4];
    s32 area_count;
    s64 pixels;       // about how many pixels its exact primitives cover
};
// A run of staged vertices of one batch, up to the next run's first vertex.
struct staged_span {
    u32 batch;
    u32 first;
};

struct hw_renderer_record {
    bool ready;
    bool window;
    void* context;
    s32 scale;
    u32 vram_texture, vram_target;    // target 0 with native depth buffer 0
    u32 copy_texture;                 // the sampling copy
    u32 reduced_texture, reduced_target;  // stepped read-backs are drawn here first
    s32 reduced_width, reduced_height;
    u32 upload_buffer, upload_texture;  // the uploaded halfwords, packed, and their R16UI texel-buffer view
    u32 inbetween_texture, inbetween_target;  // target 1 with native depth buffer 1
    u32 depth_texture[2];
    u32 prim_program[prim_variants];  // ps_prim variants by what their batches need
    // The exact variants (scale 1, PS_EXACT) by exact_program_index, made
    // when a batch first needs one; a variant that failed is not tried again.
    u32 exact_program[exact_programs];
    bool exact_failed[exact_programs];
    // Exact primitives that read the pixels under them: by framebuffer fetch
    // when the driver has it (PS_FETCH; `fetch`), else from the sampling
    // copy (PS_UNDER).
    bool fetch;
    u32 plane_buffer, plane_texture;   // the staged triangles' planes, RGBA32I texel buffer
    // The palette cache: palettes as loaded, one a row (256 s x palette_rows;
    // entry i at column i s), the latest in palette_row.
    u32 palette_texture;
    s32 palette_row;
    bool palette_loaded;  // palette_row holds the palette at palette_key
    s32 palette_key[3];   // x, y, depth of the palette in palette_row
    // What each row of the palette texture holds: x, y, depth, and whether
    // VRAM still holds those colours there (cleared by any write over them),
    // so that a reload of an unchanged palette takes its row again.
    s32 palette_slot[palette_rows][3];
    bool palette_slot_current[palette_rows];
    s32 palette_slots_current;
    s32 palette_slots_area[4];  // holds every current row's palette (ends exclusive)
    // Loads into rows waiting for the next flush (row, x, y, entries): the
    // sampling copy holds those palettes until VRAM changes, and no draw
    // names the rows before then.
    s32 palette_copies[palette_rows][4];
    s32 palette_copy_count;
    u32 upload_program, upload_masked_program, present_program, blit_program, copy_program, copy_masked_program;
    u32 vertex_buffer, prim_layout, empty_layout;
    // Uniform blocks by content: a block in use is never rewritten (a
    // software GL waits for every draw reading a buffer it writes).
    u32 uniforms[uniform_slots];
    hw_uniforms uniform_values[uniform_slots];
    bool uniform_valid[uniform_slots];
    u32 uniform_current, uniform_next;
    u32 linear_sampler, point_sampler;
    s32 current_target;
    // Open batches, drawn in order by hw_flush; their vertices are staged in
    // hw_staging in the order the primitives came (runs in hw_spans).
    open_batch batches[batch_slots];
    s32 batch_count;
    u32 count;               // staged vertices
    u32 span_count;
    // Dirty rectangle of the VRAM target (ends exclusive).
    s32 dirty[4];
    bool dirty_valid;
    offscreen_target offscreen[offscreen_count];
    s32 presented;           // off-screen target presented instead of VRAM, -1 none
    s32 depth_stamp[8];
    std::string screenshot;
    int screenshot_error;    // of the last one asked for (hw_screenshot_error)
};
extern hw_renderer_record hw;
extern prim_vertex hw_staging[batch_capacity];
// The record of each staged triangle of an exact primitive (triangle i =
// vertices 3i..3i+2), six texels of the RGBA32I plane buffer read by the
// exact shaders at scale 1. Colours and u, v are planes in 4096ths from the
// origin pixel: base, then the steps one pixel right and one row down.
struct exact_record {
    s32 origin_x, origin_y;
    s32 bottom;  // the first row not drawn: a triangle's bottom row, else exact_no_bottom
    s32 flags;   // the vertex flags
    s32 colour_base[3];  // r, g, b; a flat primitive's colour, with steps of 0
    s32 window;          // the texture window word
    s32 colour_dx[3];
    s32 palette_row;
    s32 colour_dy[3];
    s32 unused;
    // u and v: base, x step, y step. A line's pixel test instead (see
    // exact_segment): u = A, B, D - 1; v = major sign, minor sign, axis.
    s32 u[3];
    s32 page_x;
    s32 v[3];
    s32 page_y;
};
static_assert(sizeof(exact_record) == 96);
constexpr s32 exact_no_bottom = 1 << 30;
extern exact_record hw_planes[batch_capacity / 3];
// Feature bit of a batch of exact primitives, and the vertex flags the
// renderer reads itself.
constexpr u32 feature_exact = 32;
// An exact batch whose primitives read the pixels under them.
constexpr u32 feature_under = 64;
// What the primitives of an exact batch need of the exact shader (PS_SHAPE,
// from bit 7 up): colour planes, dithering, a texture window, semi-
// transparency, modulated texels, a bottom row left out, a line's pixel
// test. A batch takes the union of its members' bits, and textured ones of
// their texture depths, where that costs less than a draw of its own (never
// for the line test: lines and other primitives keep to batches of their own).
constexpr u32 feature_gouraud = 128, feature_dither = 256, feature_window = 512, feature_semi = 1024,
              feature_modulated = 2048, feature_bottom = 4096, feature_line = 8192;
constexpr u32 feature_shape = feature_gouraud | feature_dither | feature_window | feature_semi | feature_modulated |
                              feature_bottom | feature_line;
constexpr int feature_shape_shift = 7;
u32 exact_program_index(u32 features, bool two_passes, bool fetch);
// The exact variant of that index, compiled on first use; 0 if it fails.
u32 exact_program_get(u32 index);
constexpr s32 flag_dither = 256, flag_check_mask = 8192;
extern staged_span hw_spans[batch_capacity / 3];

// Blend kinds of a batch key (bits 0-2); depth mode in bits 3+ (0 off, 1
// test, 2 test and write).
enum blend_kind : s32 {
    kind_opaque = 0,
    kind_dual = 1,          // semi modes 0, 1 and 3
    kind_subtract = 2,      // untextured mode 2
    kind_subtract_two = 3,  // textured mode 2: opaque texels, then the semi-transparent ones
    kind_opaque_texels = 4, // only the opaque texels (native queue)
    kind_masked = 5,        // opaque under check_mask: pixels with the mask bit kept by the blender
};
s32 blend_key(const draw_state& s);
// Vertex colour as the shaders take it (0xff808080 for raw textures).
u32 vertex_colour(u32 colour, const draw_state& s);
// Page, palette, flags, window and limits of a vertex from the state.
void vertex_finish(prim_vertex& v, const draw_state& s, const float limits[4]);
// Makes room for the n vertices of a primitive of this key, clip and HD
// image that stays inside x1..x2, y1..y2 (ends exclusive; the clip may cut
// it), in the batch it joins or a new one, and adds the covered area to the
// dirty rectangle. The vertices follow in hw_staging from hw.count.
// An exact primitive (scale 1) passes its exact features (feature_exact and
// its shape bits) and fills its hw_planes records, which start zeroed.
void batch_begin(const draw_state& s, s32 key, u32 n, s32 x1, s32 y1, s32 x2, s32 y2, u32 hd_view,
                 u32 exact = 0);
// No batch open and nothing staged (drawing nothing).
void batches_clear();
// The console's palette cache, before a primitive of the state is staged: a
// 4-bit or 8-bit primitive whose palette position or depth is not the cached
// one (or after the cache was invalidated, GP0 01h) loads the palette from
// VRAM into the next row of the palette texture; its vertices then name that
// row. Drawing over a palette in VRAM leaves the cached one as it was.
void palette_cache_use(const draw_state& s);
// (Re)creates the palette texture at the current scale; the cache reloads.
bool palette_texture_create();
// Draws the waiting palette loads from the sampling copy into their rows:
// before a flush draws the batches naming them, and before a fill set
// directly changes VRAM.
void palette_copies_run();
// A write into VRAM over (x1, y1)-(x2, y2) (ends exclusive): rows of the
// palette texture loaded from there no longer match VRAM.
void palette_slots_touch(s32 x1, s32 y1, s32 x2, s32 y2);
// An HD replacement image over a vertex: flags 512 (1024 when the image
// decides semi-transparency) and the region's mapping in the limits.
struct hd_candidate;
void vertex_replace(prim_vertex& v, const hd_candidate& c);
// The native triangle queue's self-test, offered every console triangle first.
void n3_selftest_hook(const gpu_vertex* corners, const draw_state& state);
// A fill of at least 256 x 192 re-arms the self-test of the current target.
void n3_selftest_fill(s32 width, s32 height);
// The queue closed and emptied, the self-test forgotten, the options at their defaults.
void native_queue_reset();

void cbuffer_update(int pass_mode, const float src[4]);
void cbuffer_update_with(int pass_mode, int filt, const float src[4]);
// The uniform block holding the values of the last cbuffer_update.
u32 uniforms_current();
// Binds the current target (colour, depth, viewport) with the scissor
// rectangle (x1, y1, x2, y2 inclusive, console coordinates) or none.
void target_bind(const s32* scissor);
// Colour texture of the current target with its size (0 for an absent off-screen target).
u32 target_texture(s32& width, s32& height);
// Framebuffer of the current target (0 for an absent off-screen target).
u32 target_framebuffer();
void target_view_get(float& origin_x, float& origin_y, float& scale_x, float& scale_y);
void dirty_rect_add(s32 x1, s32 y1, s32 x2, s32 y2);
void dirty_rect_sync(s32 x1, s32 y1, s32 x2, s32 y2);
// Brings just the part of the dirty rectangle inside (x1, y1)-(x2, y2) into
// the sampling copy (a small copy under one primitive); the dirty rectangle
// stays as it was.
void dirty_rect_refresh(s32 x1, s32 y1, s32 x2, s32 y2);
// Reads (w s / step) x (h s / step) RGBA8 pixels of a colour target: pixel
// (i, j) is the target pixel (x s + j step, y s + i step). False on failure.
bool vram_readback(s32 x, s32 y, s32 w, s32 h, s32 step, u32 source_target, std::vector<u8>& out, s32& out_width,
                   s32& out_height);
void inbetween_target_create();
// Full-screen triangle of a vs_full program into the bound target.
void full_draw(u32 program);
// Draws the rectangle (x, y, width, height; target pixels) of dest_target
// from the texture `source`: pixel (px, py) takes source pixel (px step + dx,
// py step + dy), exactly. A draw, unlike a texture copy, does not wait on a
// software GL for the draws before it. mask_flags: 1 sets the mask bit, 2
// keeps pixels whose mask bit is set in `source` at their own position.
void copy_draw(u32 source, u32 dest_target, s32 x, s32 y, s32 width, s32 height, s32 dx, s32 dy, s32 step = 1,
               float mask_flags = 0);
