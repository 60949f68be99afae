// State shared by the hardware renderer's files (hw_renderer.cpp: device
// resources and scale; hw_batch.cpp: drawing; hw_targets.cpp: targets and
// presentation). Nothing outside these files includes it.
#pragma once
#include <string>
#include <vector>

#include "runtime/graphics/hw_device.h"
#include "runtime/graphics/hw_renderer.h"

constexpr u32 batch_capacity = 49152;
constexpr int offscreen_first = 2;
constexpr int offscreen_count = 6;
constexpr int prim_variants = 7;
constexpr int uniform_slots = 8;
// PS_FEATURES of each ps_prim variant (hw_shaders.cpp), smallest first.
constexpr u32 prim_variant_features[prim_variants] = {0, 1, 8, 16, 25, 27, 31};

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

struct hw_renderer_record {
    bool ready;
    bool window;
    void* context;
    s32 scale;
    u32 vram_texture, vram_target;    // target 0 with native depth buffer 0
    u32 copy_texture;                 // the sampling copy
    u32 upload_buffer, upload_texture;  // the uploaded halfwords, packed, and their R16UI texel-buffer view
    u32 inbetween_texture, inbetween_target;  // target 1 with native depth buffer 1
    u32 depth_texture[2];
    u32 prim_program[prim_variants];  // ps_prim variants by what their batches need
    u32 upload_program, present_program, blit_program;
    u32 vertex_buffer, prim_layout, empty_layout;
    // Uniform blocks by content: a block in use is never rewritten (a
    // software GL waits for every draw reading a buffer it writes).
    u32 uniforms[uniform_slots];
    hw_uniforms uniform_values[uniform_slots];
    bool uniform_valid[uniform_slots];
    u32 uniform_current, uniform_next;
    u32 linear_sampler, point_sampler;
    s32 current_target;
    // Batch.
    s32 key;                 // -1 = none open; bits 0-2 blend kind, 3+ depth mode
    s32 clip[4];             // x1, y1, x2, y2 inclusive
    u32 count;
    u32 hd_view;
    u32 features;            // what the batch's primitives need of ps_prim (its PS_FEATURES bits)
    // Dirty rectangle of the VRAM target (ends exclusive).
    s32 dirty[4];
    bool dirty_valid;
    offscreen_target offscreen[offscreen_count];
    s32 presented;           // off-screen target presented instead of VRAM, -1 none
    s32 depth_stamp[8];
    std::string screenshot;
};
extern hw_renderer_record hw;
extern prim_vertex hw_staging[batch_capacity];

// Blend kinds of a batch key (bits 0-2); depth mode in bits 3+ (0 off, 1
// test, 2 test and write).
enum blend_kind : s32 {
    kind_opaque = 0,
    kind_dual = 1,          // semi modes 0, 1 and 3
    kind_subtract = 2,      // untextured mode 2
    kind_subtract_two = 3,  // textured mode 2: opaque texels, then the semi-transparent ones
    kind_opaque_texels = 4, // only the opaque texels (native queue)
};
s32 blend_key(const draw_state& s);
// Vertex colour as the shaders take it (0xff808080 for raw textures).
u32 vertex_colour(u32 colour, const draw_state& s);
// Page, palette, flags, window and limits of a vertex from the state.
void vertex_finish(prim_vertex& v, const draw_state& s, const float limits[4]);
// Makes room in the batch for n vertices of this key and clip (flushing when
// they differ) and adds the covered area (ends exclusive) to the dirty rectangle.
void batch_begin(const draw_state& s, s32 key, u32 n, s32 x1, s32 y1, s32 x2, s32 y2, u32 hd_view);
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
// Binds the current target (colour, depth, viewport) with or without the batch's scissor.
void target_bind(bool scissor);
// Framebuffer of the current target (0 for an absent off-screen target).
u32 target_framebuffer();
// Colour texture of the current target with its size (0 for an absent off-screen target).
u32 target_texture(s32& width, s32& height);
void target_view_get(float& origin_x, float& origin_y, float& scale_x, float& scale_y);
void dirty_rect_add(s32 x1, s32 y1, s32 x2, s32 y2);
void dirty_rect_sync(s32 x1, s32 y1, s32 x2, s32 y2);
// Reads (w s / step) x (h s / step) RGBA8 pixels of a colour target: pixel
// (i, j) is the target pixel (x s + j step, y s + i step). False on failure.
bool vram_readback(s32 x, s32 y, s32 w, s32 h, s32 step, u32 source_target, std::vector<u8>& out, s32& out_width,
                   s32& out_height);
void inbetween_target_create();
// Full-screen triangle of a vs_full program into the bound target.
void full_draw(u32 program);
