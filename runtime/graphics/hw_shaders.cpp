/*
 * Holds the GLSL sources that draw console primitives, upload halfwords, copy and stretch VRAM and
 * present the picture. The shaders share one uniform block, whose filt and src fields change
 * meaning from shader to shader, and load16, which turns a scaled VRAM pixel back into a 16-bit
 * console value. Primitives use vs_prim and ps_prim; the other fragment shaders run behind
 * vs_full, one triangle over the viewport. The renderer makes variants by inserting defines after
 * the first line, so each source must begin with #version.
 */
#include "runtime/graphics/hw_shaders.h"

// Everything is written with the conventions the device sets up:
// clip y = +1 is VRAM row 0 (texture row 0), depth runs 0..1.

#define QEL_GLSL_HEAD                                                                  \
    "#version 450 core\n"                                                              \
    "layout(std140, binding = 0) uniform cb {\n"                                       \
    "    float scale;     // internal scale\n"                                         \
    "    int iscale;\n"                                                                \
    "    int pass_mode;   // 0 all pixels, 1 drop semi-transparent, 2 drop opaque\n"    \
    "    int filt;        // bilinear console textures; for presentation: flip rows\n"  \
    "    vec4 src;        // per-shader rectangle or parameters\n"                     \
    "};\n"

// A console halfword from the scaled VRAM picture: the top-left sample of its
// block, each channel back to 5 bits and the mask from alpha.
#define QEL_GLSL_LOAD16                                                                \
    "layout(binding = 0) uniform sampler2D vram;\n"                                    \
    "uint load16(int x, int y) {\n"                                                    \
    "    vec4 c = texelFetch(vram, ivec2((x & 1023) * iscale, (y & 511) * iscale), 0);\n" \
    "    uvec3 q = uvec3(c.rgb * 31.0 + 0.5);\n"                                       \
    "    return q.r | (q.g << 5) | (q.b << 10) | (uint(c.a + 0.5) << 15);\n"           \
    "}\n"

// Holds two vertex stages. The exact one fetches its triangle's six texels by gl_VertexID, so
// vertices and records must be staged in step, and puts VRAM row 0 at y = -1. The other puts row 0
// at y = +1: x 256, y 128 becomes -0.5, 0.5. Multiplying by w cancels the later division, so
// positions stay in VRAM pixels while varyings are still interpolated in perspective. For native
// triangles two flag integers carry the bits of floats, the near and far distances; a far value of
// 0 or less switches the far cut off.
const hw_shader_source vs_prim = {"vs_prim", QEL_GLSL_HEAD R"(
layout(location = 0) in vec4 a_position;
out float gl_ClipDistance[2];
#ifdef PS_EXACT
// The primitive's record, six texels a triangle (see ps_prim); a varying the
// variant does not read is left out with its texel.
layout(binding = 3) uniform isamplerBuffer planes;
flat out ivec4 v_head;
flat out ivec3 v_colour_base;
flat out ivec3 v_colour_dx;
flat out ivec3 v_colour_dy;
flat out ivec3 v_u;
flat out ivec3 v_v;
flat out ivec4 v_texture;
void main() {
    int r = gl_VertexID / 3 * 6;
    v_head = texelFetch(planes, r);
    ivec4 colour = texelFetch(planes, r + 1), dx = texelFetch(planes, r + 2);
    ivec4 u = texelFetch(planes, r + 4), v = texelFetch(planes, r + 5);
    v_colour_base = colour.xyz;
    v_colour_dx = dx.xyz;
    v_colour_dy = texelFetch(planes, r + 3).xyz;
    v_u = u.xyz;
    v_v = v.xyz;
    v_texture = ivec4(colour.w, u.w, v.w, dx.w);
    // Drawn with the clip origin at the lower left: row 0 at y = -1.
    float w = a_position.w;
    gl_Position = vec4((a_position.x / 512.0 - 1.0) * w, (a_position.y / 256.0 - 1.0) * w, a_position.z, w);
    gl_ClipDistance[0] = 1.0;
    gl_ClipDistance[1] = 1.0;
}
#else
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in ivec4 a_page;
layout(location = 4) in ivec4 a_flags;
layout(location = 5) in vec4 a_limits;
out vec4 v_colour;
out vec2 v_uv;
flat out ivec4 v_page;
flat out ivec4 v_flags;
flat out vec4 v_limits;
void main() {
    float w = a_position.w;
    if ((a_flags.x & 4096) != 0) {
        // Native triangles come in clip space; cut at the near and far planes.
        gl_Position = a_position;
        float near_plane = intBitsToFloat(a_flags.z), far_plane = intBitsToFloat(a_flags.w);
        gl_ClipDistance[0] = w - near_plane;
        gl_ClipDistance[1] = far_plane > 0.0 ? far_plane - w : 1.0;
    } else {
        // A VRAM pixel position times w: a corner behind the eye (w < 0) is
        // clipped at w = 0 instead of folding over.
        gl_Position = vec4((a_position.x / 512.0 - 1.0) * w, (1.0 - a_position.y / 256.0) * w, a_position.z, w);
        gl_ClipDistance[0] = 1.0;
        gl_ClipDistance[1] = 1.0;
    }
    v_colour = a_colour;
    v_uv = a_uv;
    v_page = a_page;
    v_flags = a_flags;
    v_limits = a_limits;
}
#endif
)"};

// PS_FEATURES (set by the renderer per batch) leaves out what no primitive
// of the batch needs: bit 0 4-bit textures, bit 3 8-bit, bit 4 15-bit, bit 1
// the bilinear filter, bit 2 HD replacements. A software rasteriser runs
// every branch of a shader for every pixel, so untextured shades must not pay
// for texels, nor 8-bit textures for the 4-bit and 15-bit lookups.
// PS_ONE_PASS (the untextured variant, and every exact one but those of
// textured mode 2) leaves out the pass modes: a shader that may discard keeps
// a software GL off its fast paths for whole tiles. PS_EXACT (scale 1) has
// its own vertex stage and PS_SHAPE bits, below.
const hw_shader_source ps_prim = {"ps_prim", QEL_GLSL_HEAD QEL_GLSL_LOAD16 R"(
#ifndef PS_FEATURES
#define PS_FEATURES 31
#endif
const bool with_4bit = (PS_FEATURES & 1) != 0;
const bool with_8bit = (PS_FEATURES & 8) != 0;
const bool with_15bit = (PS_FEATURES & 16) != 0;
const bool with_texture = with_4bit || with_8bit || with_15bit;
const bool with_filter = (PS_FEATURES & 2) != 0;
const bool with_hd = (PS_FEATURES & 4) != 0;
layout(binding = 2) uniform sampler2D rep;
#ifdef PS_EXACT
// PS_SHAPE (exact variants) leaves out what no primitive of the batch needs:
// bit 0 colour planes, 1 dithering, 2 a texture window, 3 semi-transparency,
// 4 modulated texels, 5 a bottom row left out, 6 a line's pixel test. A
// primitive without the thing in a batch that has it is drawn alike by the
// general code (steps of 0, a window of 0, a bottom row out of reach, a test
// of zeros that every pixel passes).
#ifndef PS_SHAPE
#define PS_SHAPE 127
#endif
const bool with_gouraud = (PS_SHAPE & 1) != 0;
const bool with_dither = (PS_SHAPE & 2) != 0;
const bool with_window = (PS_SHAPE & 4) != 0;
const bool with_semi = (PS_SHAPE & 8) != 0;
const bool with_modulation = (PS_SHAPE & 16) != 0;
const bool with_bottom = (PS_SHAPE & 32) != 0;
const bool with_line = (PS_SHAPE & 64) != 0;
flat in ivec4 v_head;
flat in ivec3 v_colour_base;
flat in ivec3 v_colour_dx;
flat in ivec3 v_colour_dy;
flat in ivec3 v_u;
flat in ivec3 v_v;
flat in ivec4 v_texture;
#define TEXEL_WINDOW v_texture.x
#define TEXEL_PAGE v_texture.yz
#define TEXEL_DEPTH ((v_head.w >> 2) & 3)
#define TEXEL_PALETTE_ROW v_texture.w
#else
const bool with_window = true;
in vec4 v_colour;
in vec2 v_uv;
flat in ivec4 v_page;
flat in ivec4 v_flags;
flat in vec4 v_limits;
#define TEXEL_WINDOW v_flags.y
#define TEXEL_PAGE v_page.xy
#define TEXEL_DEPTH ((v_flags.x >> 2) & 3)
#define TEXEL_PALETTE_ROW v_page.z
#endif
#ifdef PS_FETCH
// The pixel drawn over comes in here (framebuffer fetch): the shader blends
// everything itself and writes the result.
layout(location = 0) inout vec4 o_colour;
#else
layout(location = 0, index = 0) out vec4 o_colour;
layout(location = 0, index = 1) out vec4 o_factor;
#endif

// Entry i of the cached palette (its row of the palette texture).
layout(binding = 4) uniform sampler2D palettes;
uint palette_entry(int i) {
    vec4 c = texelFetch(palettes, ivec2(i * iscale, TEXEL_PALETTE_ROW), 0);
    uvec3 q = uvec3(c.rgb * 31.0 + 0.5);
    return q.r | (q.g << 5) | (q.b << 10) | (uint(c.a + 0.5) << 15);
}

// The console texel at (u, v) of the page: window, then 4-bit, 8-bit or
// 15-bit lookup; 0 is transparent. A window of 0 changes nothing.
const bool one_depth = int(with_4bit) + int(with_8bit) + int(with_15bit) == 1;
uint texel(ivec2 t) {
    if (with_window) {
        int win = TEXEL_WINDOW;
        ivec2 m = ivec2(win & 255, (win >> 8) & 255);
        ivec2 o = ivec2((win >> 16) & 255, (win >> 24) & 255);
        t = (t & ~m) | (o & m);
    }
    t &= 255;
    ivec2 page = TEXEL_PAGE;
    int depth = TEXEL_DEPTH;
    if (with_4bit && (one_depth || depth == 0)) {
        uint w = load16(page.x + t.x / 4, page.y + t.y);
        return palette_entry(int((w >> uint((t.x & 3) * 4)) & 15u));
    }
    if (with_8bit && (one_depth || depth == 1)) {
        uint w = load16(page.x + t.x / 2, page.y + t.y);
        return palette_entry(int((w >> uint((t.x & 1) * 8)) & 255u));
    }
    return with_15bit ? load16(page.x + t.x, page.y + t.y) : 0u;
}

vec3 rgb15(uint t) { return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)) / 31.0; }

#ifdef PS_EXACT
// Internal scale 1: every pixel as the console computes it, in integers.
// The primitive's record: v_head = origin x, y, the first row not drawn, the
// flags; colours and u, v as planes in 4096ths from the origin: the value at
// pixel p is base + ((2048 + dx x step + dy y step) >> 12), (dx, dy) =
// p - origin; v_texture = window, page x, page y, palette row. The
// destination (blending and check_mask) is the pixel drawn over (PS_FETCH)
// or read from the sampling copy, which the renderer then keeps current
// under such primitives.
// Attributes carry 12 fraction bits: the sum wraps as unsigned on the way
// and the pixel takes its integer part.
ivec3 planes_at(ivec3 base, ivec3 x_step, ivec3 y_step, ivec2 d) {
    return base + (ivec3(uvec3(2048u) + uvec3(d.x) * uvec3(x_step) + uvec3(d.y) * uvec3(y_step)) >> 12);
}
// The dither offset of a pixel: the four rows of four offsets plus 4, 4 bits
// each, two rows to a word.
int dither_at(ivec2 p) {
    uint rows = (p.y & 2) != 0 ? 0x26374051u : 0x37265140u;
    return int((rows >> uint((p.y & 1) * 16 + (p.x & 3) * 4)) & 15u) - 4;
}
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    int flags = v_head.w;
    if (with_bottom && p.y >= v_head.z) discard;
    ivec2 d = p - v_head.xy;
    if (with_line) {
        // A line is drawn as a band around it: i counts along its major axis
        // (v_v.z: 0 x, 1 y) and k across, and the console puts the line's
        // pixel of step i at k = floor((i A + B) / D), v_u = (A, B, D - 1).
        bool y_major = v_v.z != 0;
        int i = (y_major ? d.y : d.x) * v_v.x;
        int k = (y_major ? d.x : d.y) * v_v.y;
        int t = i * v_u.x + v_u.y, low = k * (v_u.z + 1);
        if (t < low || t > low + v_u.z) discard;
    }
    ivec3 c8 = with_gouraud ? planes_at(v_colour_base, v_colour_dx, v_colour_dy, d) : v_colour_base;
    int dither = with_dither && (flags & 256) != 0 ? dither_at(p) : 0;
    ivec3 c5;
    uint mask = 0u;
    bool semi = with_semi && (flags & 16) != 0;
    if (with_texture) {
        ivec3 uv = planes_at(ivec3(v_u.x, v_v.x, 0), ivec3(v_u.y, v_v.y, 0), ivec3(v_u.z, v_v.z, 0), d);
        uint q = texel(uv.xy);
        if (q == 0u) discard;
        ivec3 t5 = ivec3(int(q & 31u), int((q >> 5) & 31u), int((q >> 10) & 31u));
        // A raw texel comes out as it is (a raw primitive in a modulated
        // batch has colour 128 and no dither, which leaves it so).
        c5 = with_modulation ? clamp((((t5 * c8) >> 4) + dither) >> 3, 0, 31) : t5;
        mask = q >> 15;
        semi = semi && mask != 0u;
    } else {
        c5 = clamp((c8 + dither) >> 3, 0, 31);
    }
    // Blending of modes 1 to 3 is exact in the GPU's blender (5-bit values
    // added or subtracted in 8 bits, saturated); the average of mode 0 and
    // anything under check_mask are worked out here from the destination.
    int mode = (flags >> 5) & 3;
#if defined(PS_FETCH)
    bool check = (flags & 8192) != 0;
    bool here = semi;
#elif defined(PS_UNDER)
    bool check = (flags & 8192) != 0;
    bool here = semi && (mode == 0 || check);
#else
    // No primitive of the batch reads the pixels under it.
    const bool check = false, here = false;
#endif
    float factor = 0.0;
    if (here || check) {
#ifdef PS_FETCH
        uvec4 q = uvec4(o_colour * 31.0 + 0.5);
        uint b = q.r | (q.g << 5) | (q.b << 10) | (uint(o_colour.a + 0.5) << 15);
#else
        uint b = load16(p.x, p.y);
#endif
        if (check && (b >> 15) != 0u) discard;
        if (here) {
            ivec3 b5 = ivec3(int(b & 31u), int((b >> 5) & 31u), int((b >> 10) & 31u));
            if (mode == 0) c5 = (b5 + c5) >> 1;
            else if (mode == 1) c5 = min(b5 + c5, 31);
            else if (mode == 2) c5 = max(b5 - c5, 0);
            else c5 = min(b5 + (c5 >> 2), 31);
        }
    } else if (semi) {
        if (mode == 3) c5 >>= 2;
        factor = 1.0;
    }
#ifndef PS_ONE_PASS
    bool blended = semi && !here;
    if (pass_mode == 1 && blended) discard;
    if (pass_mode == 2 && !blended) discard;
#endif
    if ((flags & 128) != 0) mask = 1u;
    o_colour = vec4(vec3(c5) / 31.0, float(mask));
#ifndef PS_FETCH
    o_factor = vec4(factor);
#endif
}
#else
void main() {
    int flags = v_flags.x;
#if PS_FEATURES == 31
    // check_mask of a semi-transparent primitive (only this variant draws
    // them): a pixel whose mask bit is set in the sampling copy, kept current
    // under such primitives, is left as it is.
    if ((flags & 8192) != 0 && texelFetch(vram, ivec2(gl_FragCoord.xy), 0).a > 0.5) discard;
#endif
    bool raw = (flags & 2) != 0;
    vec3 shade = v_colour.rgb * (255.0 / 128.0);
    vec3 colour;
    float blend_flag, mask;
    if (with_hd && (flags & 512) != 0) {
        // HD replacement: the image over the replaced texel rectangle.
        vec2 at = clamp((v_uv - v_limits.xy) * v_limits.zw, 0.0, 1.0);
        vec4 image = textureGrad(rep, at, dFdx(at), dFdy(at));
        if (image.a < 0.25) discard;
        if ((flags & 1024) != 0)
            blend_flag = image.a < 0.75 ? 1.0 : 0.0;
        else
            blend_flag = float(texel(ivec2(floor(v_uv))) >> 15);
        mask = blend_flag;
        colour = raw ? image.rgb : clamp(image.rgb * shade, 0.0, 1.0);
    } else if (with_texture && (flags & 1) != 0) {
        vec2 uv = clamp(v_uv, v_limits.xy, v_limits.zw + 0.999);
        vec4 t;
        if (with_15bit && ((flags >> 2) & 3) == 2 && v_flags.y == 0) {
            // 15-bit texture without a window: sampled at full resolution,
            // the texel wrapped at the page's 256 as the console does, then
            // at the VRAM edges by a true modulo (scales need not be powers
            // of two).
            ivec2 size = ivec2(1024, 512) * iscale;
            vec2 whole = floor(uv);
            ivec2 p = ivec2((vec2(v_page.xy + (ivec2(whole) & 255)) + (uv - whole)) * scale);
            p = ((p % size) + size) % size;
            t = texelFetch(vram, p, 0);
            if (t == vec4(0.0)) discard;
            t.a = t.a >= 0.5 ? 1.0 : 0.0;
        } else if (with_filter && filt != 0) {
            vec2 f = uv - 0.5;
            vec2 base = floor(f);
            vec2 k = f - base;
            vec3 sum = vec3(0.0);
            float weight = 0.0;
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    vec2 c = clamp(base + vec2(i, j), v_limits.xy, v_limits.zw);
                    uint q = texel(ivec2(c));
                    float w = (i == 1 ? k.x : 1.0 - k.x) * (j == 1 ? k.y : 1.0 - k.y);
                    if (q != 0u) {
                        sum += rgb15(q) * w;
                        weight += w;
                    }
                }
            }
            if (weight < 0.5) discard;
            t = vec4(sum / weight, float(texel(ivec2(floor(uv))) >> 15));
        } else {
            uint q = texel(ivec2(floor(uv)));
            if (q == 0u) discard;
            t = vec4(rgb15(q), float(q >> 15));
        }
        blend_flag = t.a;
        mask = t.a;
        colour = raw ? t.rgb : clamp(t.rgb * shade, 0.0, 1.0);
    } else {
        colour = v_colour.rgb;
        blend_flag = 1.0;
        mask = 0.0;
    }
    if ((flags & 128) != 0) mask = 1.0;
    bool semi = (flags & 16) != 0 && blend_flag > 0.5;
#ifndef PS_ONE_PASS
    if (pass_mode == 1 && semi) discard;
    if (pass_mode == 2 && !semi) discard;
#endif
    // Destination factor of the dual-source blend: 0 writes the pixel as it is.
    float factor = 0.0;
    if (semi) {
        int mode = (flags >> 5) & 3;
        if (mode == 0) {
            colour *= 0.5;
            factor = 0.5;
        } else if (mode == 3) {
            colour *= 0.25;
            factor = 1.0;
        } else {
            factor = 1.0;
        }
    }
    o_colour = vec4(colour, mask);
    o_factor = vec4(factor);
}
#endif
)"};

// The corners (-1, 1), (3, 1) and (-1, -3) enclose the whole clip square, so one triangle covers
// the viewport without a diagonal seam. uv runs from 0 to 2 over the triangle and therefore from 0
// to 1 over the visible part, with (0, 0) at clip y = +1, which is row 0. No vertex buffer is
// read. The clip distances are written as a constant 1 because a clip plane left enabled for the
// primitives would otherwise cut by an undefined value.
const hw_shader_source vs_full = {"vs_full", QEL_GLSL_HEAD R"(
out vec2 uv;
out float gl_ClipDistance[2];
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? -3.0 : 1.0);
    uv = vec2(gl_VertexID == 1 ? 2.0 : 0.0, gl_VertexID == 2 ? 2.0 : 0.0);
    gl_Position = vec4(p, 0.0, 1.0);
    gl_ClipDistance[0] = 1.0;
    gl_ClipDistance[1] = 1.0;
}
)"};

// Turns each target pixel back into a console pixel, so one halfword fills a whole block: an
// upload 10 pixels wide at scale 4 covers 40 target columns, and columns 12 to 15 all read
// halfword 3. The min keeps rounding at the far edge inside the upload. Pixel (3, 2) of that
// upload is entry 2 * 10 + 3 = 23. The mask is the larger of the halfword's top bit and src.z, so
// src.z can set it but not clear it. The masked variant needs the sampling copy to be current
// under the rectangle.
const hw_shader_source ps_upload = {"ps_upload", QEL_GLSL_HEAD R"(
// The upload's halfwords, rows of src.x packed one after another.
// src.z: set the mask bit; src.w (UPLOAD_MASKED variant): keep destination
// pixels with the mask bit, read from the sampling copy on unit 0.
layout(binding = 1) uniform usamplerBuffer upl;
layout(binding = 0) uniform sampler2D vram;
in vec2 uv;
layout(location = 0) out vec4 o_colour;
void main() {
#ifdef UPLOAD_MASKED
    // Only this variant may discard (a software GL's fast paths need none).
    if (src.w > 0.5 && texelFetch(vram, ivec2(gl_FragCoord.xy), 0).a > 0.5) discard;
#endif
    ivec2 p = min(ivec2(uv * src.xy), ivec2(src.xy) - 1);
    uint t = texelFetch(upl, p.y * int(src.x) + p.x).r;
    o_colour = vec4(float(t & 31u) / 31.0, float((t >> 5) & 31u) / 31.0, float((t >> 10) & 31u) / 31.0,
                    max(float(t >> 15), src.z));
}
)"};

// Outside pass mode 3, src is a rectangle in texture coordinates and the bound sampler decides the
// filtering. In 24-bit mode the bytes are rebuilt from the 16-bit pixels, which must be fetched
// unfiltered. A VRAM row is 2048 bytes: for a display at 0, 0, pixel 5 of row 1 starts at byte
// 2048 + 15 = 2063, the high byte of halfword 7 in row 1, and its other two bytes are halfword 8.
// The min calls stop the last column and row from running past the display. filt means a vertical
// flip here, not texture filtering.
const hw_shader_source ps_present = {"ps_present", QEL_GLSL_HEAD QEL_GLSL_LOAD16 R"(
in vec2 uv;
layout(location = 0) out vec4 o_colour;
// One byte of VRAM seen as a byte array (1 MB, wrapping).
uint vram_byte(int address) {
    address &= 1048575;
    int h = address >> 1;
    return (load16(h & 1023, h >> 10) >> uint((address & 1) * 8)) & 255u;
}
void main() {
    vec2 t = uv;
    if (filt != 0) t.y = 1.0 - t.y;  // the window's row 0 is its bottom row
    if (pass_mode == 3) {
        // 24-bit display: src = display x, y, width, height in pixels; three
        // bytes a pixel, running on into the next row past the row's end.
        int j = min(int(t.x * src.z), int(src.z) - 1);
        int i = min(int(t.y * src.w), int(src.w) - 1);
        int a = ((int(src.y) + i) & 511) * 2048 + 2 * (int(src.x) & 1023) + 3 * j;
        o_colour = vec4(float(vram_byte(a)), float(vram_byte(a + 1)), float(vram_byte(a + 2)), 255.0) / 255.0;
        return;
    }
    o_colour = vec4(texture(vram, src.xy + t * src.zw).rgb, 1.0);
}
)"};

// Stretches the whole source over the viewport by normalised coordinates, so source and target may
// differ in size and no uniform is needed. Whether pixels are mixed depends on the bound sampler:
// renderer_set_scale binds the point sampler, because a linear one would blend neighbouring
// colours and mask bits into values no console pixel has. Alpha is passed on with the colour,
// which carries the mask bit over to the new picture.
const hw_shader_source ps_blit = {"ps_blit", QEL_GLSL_HEAD R"(
layout(binding = 0) uniform sampler2D vram;
in vec2 uv;
layout(location = 0) out vec4 o_colour;
void main() { o_colour = texture(vram, uv); }
)"};

// Window y is the texture row (the device's clip control), so a fragment's
// position is its pixel in the target: it takes the source pixel at that
// position times src.z (the step, 1 for copies) plus src.xy. src.w bit 0
// sets the mask bit; bit 1 keeps a pixel whose mask bit is set in the source
// texture at the fragment's own position (a VRAM copy's destination); both
// in the COPY_MASKED variant only.
const hw_shader_source ps_copy = {"ps_copy", QEL_GLSL_HEAD R"(
layout(binding = 0) uniform sampler2D vram;
layout(location = 0) out vec4 o_colour;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    o_colour = texelFetch(vram, p * int(src.z) + ivec2(src.xy), 0);
#ifdef COPY_MASKED
    // A shader that may discard keeps a software GL off its fast paths: only
    // the masked variant does.
    int f = int(src.w);
    if ((f & 2) != 0 && texelFetch(vram, p, 0).a > 0.5) discard;
    if ((f & 1) != 0) o_colour.a = 1.0;
#endif
}
)"};
