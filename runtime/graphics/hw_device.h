// The hardware renderer's device: a small layer of our own over OpenGL 4.5
// core, holding the twenty-odd operations the renderer uses and nothing more.
// Functions are loaded through the loader the host gives (SDL's on the
// desktop, EGL's when headless); the context must be current on the main
// thread for every call. Handles are GL object names; 0 means none.
//
// Conventions fixed here for the whole renderer: clip space is mapped with
// glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE), so texture row = VRAM row and
// depth runs 0..1 (reversed depth: cleared to 0, nearer is larger); the first
// vertex provokes flat attributes; depth clamping stands for "no depth clip".
#pragma once
#include <cstddef>

#include "runtime/core/types.h"

enum class hw_format : u8 {
    rgba8,     // colour targets and sampling copies
    depth32f,  // depth buffers
};

// The sizes the driver accepts; checked before any target is created, since
// OpenGL has no reliable out-of-memory answer.
struct hw_limits {
    s32 texture_size;
    s32 renderbuffer_size;
    s32 framebuffer_width;
    s32 framebuffer_height;
    s32 viewport_width;
    s32 viewport_height;
    s32 texel_buffer_size;
    // Fragment shaders can read the pixel they draw over, in primitive order
    // (EXT_shader_framebuffer_fetch).
    bool framebuffer_fetch;
};

enum class hw_blend : u8 {
    opaque,    // blending off, all channels written
    dual,      // colour = source + destination x second source output; alpha = source
    subtract,  // colour = destination - source; alpha = source
    masked,    // destination kept where its alpha is 1 (mask bit), else source
};

enum class hw_depth : u8 {
    off,          // no test, no write
    test,         // GEQUAL, no write
    test_write,   // GREATER, writes
};

// The 76-byte vertex of console and native primitives.
struct prim_vertex {
    float x, y, z, w;   // VRAM pixel position (clip x, y for native triangles), depth, perspective w
    u32 colour;         // R, G, B, A bytes in memory (0xAABBGGRR); alpha 255
    float u, v;         // texels of the page
    s32 page[4];        // page x, page y, palette x, palette y
    s32 flags[4];       // flags, texture window, near and far (float bits, native triangles)
    float limits[4];    // texel limits, or the mapping of an HD replacement
};
static_assert(sizeof(prim_vertex) == 76);

// Loads the GL functions through `load` and sets the fixed state. False (with
// a log line) when a function is missing or the context is not 4.5 core.
bool hw_device_open(void* (*load)(const char* name));
// Leaves framebuffer fetch unused though the driver has it (tests of the
// other path); takes effect at the next open.
void hw_device_framebuffer_fetch_refuse(bool refuse);
bool hw_device_ready();
// Forgets the loaded functions (the context itself belongs to the host).
void hw_device_close();
const hw_limits& hw_device_limits();
// True when a colour target of width x height fits the driver's limits.
bool hw_target_size_fits(s32 width, s32 height);
// Reports and clears pending GL errors; false when there was one.
bool hw_device_check(const char* what);

// Single-level texture (max level 0). 0 when the size exceeds the limits or
// the driver refuses.
u32 hw_texture_create(hw_format format, s32 width, s32 height);
// An RGBA8 image with its full mip chain (trilinear), from width x height
// pixels of 4 bytes, rows top first. 0 when too large or refused.
u32 hw_image_texture_create(s32 width, s32 height, const u8* rgba);
void hw_texture_release(u32& texture);
// Copies a rectangle between two textures of the same format (glCopyImageSubData).
void hw_texture_copy(u32 source, s32 source_x, s32 source_y, u32 dest, s32 dest_x, s32 dest_y, s32 width,
                     s32 height);

// Sets a rectangle of an rgba8 texture to one colour (glClearTexSubImage).
// No draw: a software GL writes the memory at once, after finishing every
// pending draw that touches the texture, so it pays only when the device is idle.
void hw_texture_fill(u32 texture, s32 x, s32 y, s32 width, s32 height, const u8 rgba[4]);
// A framebuffer over one colour texture and an optional depth texture; 0 when
// it is incomplete. Framebuffer 0 is the window's.
u32 hw_target_create(u32 colour, u32 depth);
void hw_target_release(u32& target);
// Clears colour (when `colour` is given) and depth (when depth >= 0).
void hw_target_clear(u32 target, const float* colour, float depth);
// Reads RGBA8 pixels (rows from y up in row order) with glReadPixels; false on
// any GL error, leaving `out` unspecified.
bool hw_target_read(u32 target, s32 x, s32 y, s32 width, s32 height, u8* out);
// Binds a target for drawing with a float viewport and an optional scissor.
void hw_target_bind(u32 target, float vx, float vy, float vw, float vh, bool scissor, s32 sx = 0, s32 sy = 0,
                    s32 sw = 0, s32 sh = 0);

// GLSL 4.50 program from two sources; 0 with "shader %s: %s" in the log.
u32 hw_program_create(const char* vertex_name, const char* vertex_source, const char* fragment_name,
                      const char* fragment_source);
// The vertex buffer of `capacity` prim_vertex and its attribute layout.
bool hw_vertex_stream_create(u32 capacity, u32& buffer, u32& layout);
// Orphans the buffer: new storage holding `count` vertices.
void hw_vertex_stream_write(u32 buffer, const prim_vertex* vertices, u32 count);
// A buffer of `texels` halfwords seen by shaders as an R16UI texel buffer
// (usamplerBuffer); false when it exceeds the driver's texel-buffer limit.
bool hw_texel_buffer_create(u32 texels, u32& buffer, u32& texture);
// Orphans the buffer: new storage holding `count` halfwords. Like the vertex
// stream, a write never waits for draws that read the old contents.
void hw_texel_buffer_write(u32 buffer, const u16* texels, u32 count);
// A buffer of `texels` four-int texels seen by shaders as an RGBA32I texel
// buffer (isamplerBuffer), written like the halfword one.
bool hw_int_buffer_create(u32 texels, u32& buffer, u32& texture);
void hw_int_buffer_write(u32 buffer, const s32* values, u32 texels);
// An attribute-less layout for the full-screen triangle.
u32 hw_empty_layout_create();
u32 hw_uniform_buffer_create(u32 bytes);
void hw_uniform_buffer_write(u32 buffer, const void* data, u32 bytes);
// Clamp-to-edge sampler, LOD 0..0, linear or nearest.
u32 hw_sampler_create(bool linear);

void hw_blend_set(hw_blend blend);
void hw_depth_set(hw_depth depth);
// Clip space y = -1 at texture row 0 (GL_LOWER_LEFT) instead of the fixed
// +1: the GPU's rule for pixel centres on a horizontal edge then follows the
// console's (a top edge drawn, a bottom one not). Exact primitives only;
// everything else expects the fixed convention back.
void hw_clip_origin_lower_left(bool lower_left);
// Texture and sampler of a unit (0 leaves the unit empty).
void hw_texture_bind(u32 unit, u32 texture, u32 sampler);
// Draws `count` vertices from `first` as a triangle list with the uniform
// block at binding 0.
void hw_draw(u32 program, u32 layout, u32 uniforms, s32 count, s32 first = 0);
// Deletes a program, buffer, layout or sampler made above (0 afterwards).
enum class hw_object : u8 { program, buffer, layout, sampler };
void hw_object_release(hw_object kind, u32& name);
// Waits for the GPU (benchmarks and tests).
void hw_device_finish();
// True when the GPU has finished everything given to it so far; asks a
// fence without waiting for it.
bool hw_device_idle();
