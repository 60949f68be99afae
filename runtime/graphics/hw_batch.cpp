// The hardware renderer's drawing operations: primitives become triangles of
// prim_vertex gathered in one batch, drawn only when the state changes; VRAM
// transfers work on the scaled VRAM texture.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/log.h"
#include "runtime/graphics/attribute_plane.h"
#include "runtime/graphics/hd_textures.h"
#include "runtime/graphics/hw_internal.h"
#include "runtime/graphics/software_renderer.h"


s32 blend_key(const draw_state& s) {
    if (!s.semi_transparent) return s.check_mask ? kind_masked : kind_opaque;
    if ((s.semi_mode & 3) != 2) return kind_dual;
    return s.textured ? kind_subtract_two : kind_subtract;
}

namespace {

// Re-usable buffers of read-backs.
std::vector<u8> readback_pixels;
// An upload's rectangle, rows packed.
u16 upload_packed[vram_width * vram_height];

inline bool squeezed(const draw_state& s) { return s.squeeze_factor != 1.0f; }
inline float squeeze_x(const draw_state& s, float x) {
    return squeezed(s) ? (x - s.squeeze_anchor) * s.squeeze_factor + s.squeeze_anchor : x;
}

// Depth of console primitives: only over a depth buffer the native queue
// cleared within the last 4 frames.
bool console_depth_on() { return hw_options.n3_depth_ps1 && primitive_depth_current > 0 && depth_recent(); }

}  // namespace

u32 vertex_colour(u32 colour, const draw_state& s) {
    if (s.textured && s.raw_texture) return 0xff808080u;
    return 0xff000000u | (colour & 0xffffff);
}

namespace {

s32 vertex_flags(const draw_state& s) {
    s32 flags = 0;
    if (s.textured) flags |= 1;
    if (s.raw_texture) flags |= 2;
    flags |= (std::clamp(s.colour_depth, 0, 2) & 3) << 2;
    if (s.semi_transparent) flags |= 16;
    flags |= (s.semi_mode & 3) << 5;
    if (s.set_mask) flags |= 128;
    // check_mask of a semi-transparent primitive is the shader's (opaque ones
    // leave it to the blender).
    if (s.check_mask && s.semi_transparent) flags |= flag_check_mask;
    if (s.dither) flags |= flag_dither;
    return flags;
}

s32 window_word(const draw_state& s) {
    return (s32)((u32)s.window_mask_x | (u32)s.window_mask_y << 8 | (u32)s.window_offset_x << 16 |
                 (u32)s.window_offset_y << 24);
}

}  // namespace

void vertex_finish(prim_vertex& v, const draw_state& s, const float limits[4]) {
    v.page[0] = s.page_x;
    v.page[1] = s.page_y;
    v.page[2] = hw.palette_row;
    v.page[3] = 0;
    v.flags[0] = vertex_flags(s);
    v.flags[1] = window_word(s);
    v.flags[2] = 0;
    v.flags[3] = 0;
    std::memcpy(v.limits, limits, sizeof v.limits);
}

// A replacement image is drawn over its region: the shader maps a texel
// coordinate u to (u - x) / width in the image (v likewise).
void vertex_replace(prim_vertex& v, const hd_candidate& c) {
    v.flags[0] |= 512 | (c.semi_from_image ? 1024 : 0);
    v.limits[0] = (float)c.x;
    v.limits[1] = (float)c.y;
    v.limits[2] = 1.0f / (float)c.width;
    v.limits[3] = 1.0f / (float)c.height;
}

bool palette_texture_create() {
    hw_texture_release(hw.palette_texture);
    hw.palette_loaded = false;
    hw.palette_row = 0;
    hw.palette_copy_count = 0;
    std::memset(hw.palette_slot_current, 0, sizeof hw.palette_slot_current);
    hw.palette_slots_current = 0;
    hw.palette_texture = hw_texture_create(hw_format::rgba8, 256 * hw.scale, palette_rows);
    return hw.palette_texture != 0;
}

void palette_cache_use(const draw_state& s) {
    if (!s.textured || s.colour_depth >= 2) return;
    palette_cache& c = sw_palette_cache;
    const s32 x = s.palette_x & 1023, y = s.palette_y & 511, depth = s.colour_depth == 1 ? 1 : 0;
    // The 256 entries an 8-bit primitive loaded serve a 4-bit one as they are.
    // The cache record is the console's (saved with the machine's state):
    // once something else set it (a loaded state), the palette comes anew
    // from VRAM.
    const bool ours = hw.palette_loaded && c.x == hw.palette_key[0] && c.y == hw.palette_key[1] &&
                      c.depth == hw.palette_key[2];
    if (ours && c.valid && c.x == x && c.y == y && c.depth >= depth) return;
    const s32 count = depth ? 256 : 16;
    // A row loaded from the same place, which VRAM still holds, is taken again.
    s32 row = -1;
    for (s32 r = 0; r < palette_rows && hw.palette_slots_current > 0 && row < 0; ++r)
        if (hw.palette_slot_current[r] && hw.palette_slot[r][0] == x && hw.palette_slot[r][1] == y &&
            hw.palette_slot[r][2] == depth)
            row = r;
    if (row < 0) {
        // The palette as VRAM holds it now, in the sampling copy.
        const s32 first = std::min(count, vram_width - x);
        dirty_rect_sync(x, y, x + first, y + 1);
        if (first < count) dirty_rect_sync(0, y, count - first, y + 1);
        // A row that pending primitives may still name is drawn over only
        // after them. The load waits for the next flush: work submitted now
        // would keep a software GL busy under the fills that follow, which
        // then could not be set directly.
        row = (hw.palette_row + 1) % palette_rows;
        if (row == 0) hw_flush();
        s32* load = hw.palette_copies[hw.palette_copy_count++];
        load[0] = row;
        load[1] = x;
        load[2] = y;
        load[3] = count;
        if (hw.palette_slot_current[row]) --hw.palette_slots_current;
        hw.palette_slot[row][0] = x;
        hw.palette_slot[row][1] = y;
        hw.palette_slot[row][2] = depth;
        hw.palette_slot_current[row] = true;
        s32* a = hw.palette_slots_area;
        if (hw.palette_slots_current++ == 0) {
            a[0] = a[1] = vram_width;
            a[2] = a[3] = 0;
        }
        // A palette running past column 1023 wraps to column 0.
        const bool wraps = x + count > vram_width;
        a[0] = std::min(a[0], wraps ? 0 : x);
        a[1] = std::min(a[1], y);
        a[2] = std::max(a[2], wraps ? vram_width : x + count);
        a[3] = std::max(a[3], y + 1);
    }
    hw.palette_row = row;
    hw.palette_loaded = true;
    hw.palette_key[0] = c.x = x;
    hw.palette_key[1] = c.y = y;
    hw.palette_key[2] = c.depth = depth;
    c.valid = 1;
}

void palette_copies_run() {
    // Texture copies: a draw into the palette texture would leave the VRAM
    // target, and a software GL then finishes the picture drawn so far.
    const s32 sc = hw.scale;
    for (s32 i = 0; i < hw.palette_copy_count; ++i) {
        const s32 row = hw.palette_copies[i][0], x = hw.palette_copies[i][1], y = hw.palette_copies[i][2];
        const s32 count = hw.palette_copies[i][3], first = std::min(count, vram_width - x);
        hw_texture_copy(hw.copy_texture, x * sc, y * sc, hw.palette_texture, 0, row, first * sc, 1);
        if (first < count)
            hw_texture_copy(hw.copy_texture, 0, y * sc, hw.palette_texture, first * sc, row, (count - first) * sc, 1);
    }
    hw.palette_copy_count = 0;
}

void palette_slots_touch(s32 x1, s32 y1, s32 x2, s32 y2) {
    const s32* a = hw.palette_slots_area;
    if (hw.palette_slots_current == 0 || x2 <= a[0] || x1 >= a[2] || y2 <= a[1] || y1 >= a[3]) return;
    for (s32 r = 0; r < palette_rows; ++r) {
        if (!hw.palette_slot_current[r]) continue;
        const s32* k = hw.palette_slot[r];
        if (k[1] < y1 || k[1] >= y2) continue;
        // The palette's columns, wrapping at 1024.
        const s32 end = k[0] + (k[2] ? 256 : 16);
        if ((k[0] < x2 && x1 < end) || (end > vram_width && x1 < end - vram_width)) {
            hw.palette_slot_current[r] = false;
            --hw.palette_slots_current;
        }
    }
}

namespace {

void quad_emit(float left, float top, float right, float bottom, float u0, float v0, float u1, float v1,
               u32 colour, const draw_state& s, const float limits[4], float z) {
    if (hw.count + 6 > batch_capacity) return;
    const float xs[6] = {left, right, left, right, right, left};
    const float ys[6] = {top, top, bottom, top, bottom, bottom};
    const float us[6] = {u0, u1, u0, u1, u1, u0};
    const float vs[6] = {v0, v0, v1, v0, v1, v1};
    for (int i = 0; i < 6; ++i) {
        prim_vertex& v = hw_staging[hw.count++];
        v = prim_vertex{xs[i], ys[i], z, 1.0f, colour, us[i], vs[i], {}, {}, {}};
        vertex_finish(v, s, limits);
    }
}

// The two triangles of an exact quad: positions only (the shader takes the
// rest from the records).
void exact_quad(float left, float top, float right, float bottom, float z) {
    if (hw.count + 6 > batch_capacity) return;
    const float xs[6] = {left, right, left, right, right, left};
    const float ys[6] = {top, top, bottom, top, bottom, bottom};
    for (int i = 0; i < 6; ++i) hw_staging[hw.count++] = prim_vertex{xs[i], ys[i], z, 1.0f, 0, 0, 0, {}, {}, {}};
}

}  // namespace

namespace {

inline bool rect_overlaps(const s32 a[4], const s32 b[4]) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

bool batch_overlaps(const open_batch& b, const s32 r[4]) {
    for (s32 i = 0; i < b.area_count; ++i)
        if (rect_overlaps(b.area[i], r)) return true;
    return false;
}

// Adds a covered rectangle to the batch: merged into the rectangle it grows
// least when that grows by no more than the new one's size (neighbours), else
// a rectangle of its own while there is room, else merged all the same.
void batch_cover(open_batch& b, const s32 r[4]) {
    if (r[0] >= r[2] || r[1] >= r[3]) return;
    s32 best = -1;
    s64 best_growth = -1;
    for (s32 i = 0; i < b.area_count; ++i) {
        const s32* a = b.area[i];
        const s64 w = std::max(a[2], r[2]) - std::min(a[0], r[0]), h = std::max(a[3], r[3]) - std::min(a[1], r[1]);
        const s64 growth = w * h - (s64)(a[2] - a[0]) * (a[3] - a[1]);
        if (best_growth < 0 || growth < best_growth) {
            best = i;
            best_growth = growth;
        }
    }
    if (b.area_count < batch_areas && (best < 0 || best_growth > (s64)(r[2] - r[0]) * (r[3] - r[1]))) {
        std::memcpy(b.area[b.area_count++], r, 4 * sizeof(s32));
        return;
    }
    s32* a = b.area[best];
    a[0] = std::min(a[0], r[0]);
    a[1] = std::min(a[1], r[1]);
    a[2] = std::max(a[2], r[2]);
    a[3] = std::max(a[3], r[3]);
}

// Whether a primitive inside `extent` (ends exclusive) with the clip `clip`
// (inclusive) can be drawn with the batch's scissor, and the scissor it then
// takes. A primitive the clip does not cut can be drawn with any scissor that
// holds it; one it cuts needs exactly its clip.
bool scissor_take(open_batch& b, const s32 clip[4], const s32 extent[4], bool cut, bool apply) {
    const s32 inclusive[4] = {extent[0], extent[1], extent[2] - 1, extent[3] - 1};
    if (b.fixed) {
        if (cut) return std::memcmp(b.scissor, clip, sizeof b.scissor) == 0;
        return inclusive[0] >= b.scissor[0] && inclusive[1] >= b.scissor[1] && inclusive[2] <= b.scissor[2] &&
               inclusive[3] <= b.scissor[3];
    }
    if (cut) {
        // Every member so far lies inside its own extent, which the scissor holds.
        if (!(clip[0] <= b.scissor[0] && clip[1] <= b.scissor[1] && clip[2] >= b.scissor[2] && clip[3] >= b.scissor[3]))
            return false;
        if (apply) {
            std::memcpy(b.scissor, clip, sizeof b.scissor);
            b.fixed = true;
        }
        return true;
    }
    if (apply) {
        b.scissor[0] = std::min(b.scissor[0], inclusive[0]);
        b.scissor[1] = std::min(b.scissor[1], inclusive[1]);
        b.scissor[2] = std::max(b.scissor[2], inclusive[2]);
        b.scissor[3] = std::max(b.scissor[3], inclusive[3]);
    }
    return true;
}

// Whether the exact shader blends a semi-transparent primitive itself from
// the pixels under it: mode 0 (which the blender would round otherwise) and
// anything under check_mask; where it reads the target straight (framebuffer
// fetch) every mode, so that primitives of all modes share a draw.
bool exact_blends_here(const draw_state& s) {
    return s.semi_transparent && ((s.semi_mode & 3) == 0 || s.check_mask || hw.fetch);
}

// The texture depth bits of the features (4-bit, 8-bit, 15-bit).
constexpr u32 texture_depths = 1 | 8 | 16;

// What the shape bits cost a pixel of llvmpipe (about, in instructions; a
// discard also keeps it off its faster paths), and a draw of its own: the
// measure of whether a primitive joins a batch of another shape.
s64 shape_cost(u32 bits) {
    s64 cost = 0;
    if (bits & feature_gouraud) cost += 6;
    if (bits & feature_dither) cost += 6;
    if (bits & feature_window) cost += 3;
    if (bits & (feature_semi | feature_modulated)) cost += 2;
    if (bits & feature_bottom) cost += 8;
    // Each further texture depth: its lookup.
    for (u32 depth : {1u, 8u, 16u})
        if (bits & depth) cost += 24;
    return cost;
}
constexpr s64 draw_cost = 60000;

// About how many pixels an exact primitive inside `area` covers: half of it
// for a triangle, a band along its longer side for a line.
s64 exact_pixels(u32 exact, const s32 area[4]) {
    const s64 w = std::max(area[2] - area[0], 0), h = std::max(area[3] - area[1], 0);
    if (exact & feature_line) return 2 * std::max(w, h);
    return exact & feature_bottom ? w * h / 2 : w * h;
}

}  // namespace

void batches_clear() {
    hw.batch_count = 0;
    hw.count = 0;
    hw.span_count = 0;
}

void batch_begin(const draw_state& s, s32 key, u32 n, s32 x1, s32 y1, s32 x2, s32 y2, u32 hd_view, u32 exact) {
    if (s.textured) {
        static const s32 page_widths[3] = {64, 128, 256};
        const s32 depth = std::clamp(s.colour_depth, 0, 2);
        dirty_rect_sync(s.page_x, s.page_y, s.page_x + page_widths[depth], s.page_y + 256);
        if (depth < 2) dirty_rect_sync(s.palette_x, s.palette_y, s.palette_x + (depth ? 256 : 16), s.palette_y + 1);
    }
    s32 c[4] = {s.clip_x1, s.clip_y1, s.clip_x2, s.clip_y2};
    if (s.clip_adjust) {
        if (s.clip_shift_x != 0) {
            c[0] += (s32)s.clip_shift_x;
            c[2] += (s32)s.clip_shift_x;
        }
        if (squeezed(s)) {
            c[0] = (s32)std::floor(squeeze_x(s, (float)c[0]));
            c[2] = (s32)std::ceil(squeeze_x(s, (float)(c[2] + 1))) - 1;
        }
        if (s.clip_shift_y != 0) {
            c[1] += (s32)s.clip_shift_y;
            c[3] += (s32)s.clip_shift_y;
        }
    }
    // What the primitive needs of ps_prim. A batch keeps to one set: on a
    // software GL every pixel of a draw pays for the largest shader variant
    // any of its primitives needs, so a fill or a flat band never rides along
    // with a textured sprite.
    u32 features = hd_view ? 4u : 0u;
    if (s.textured) {
        static const u32 depth_features[3] = {1, 8, 16};
        features |= depth_features[std::clamp(s.colour_depth, 0, 2)];
        const bool full_resolution = s.colour_depth >= 2 && (s.window_mask_x | s.window_mask_y | s.window_offset_x | s.window_offset_y) == 0;
        if (hw_options.filter && !full_resolution && !exact) features |= 2;
    }
    features |= exact;
    // A primitive that reads what lies under it (semi-transparent under
    // check_mask; at scale 1 mode 0, or any mode where the shader reads the
    // target): an exact one reads it straight from the target when the driver
    // lets shaders do that; otherwise it reads the sampling copy, which must
    // then hold everything drawn there before it.
    const bool reads_under = exact ? exact_blends_here(s) : s.semi_transparent && s.check_mask;
    if (exact && reads_under) features |= feature_under;
    // A semi-transparent primitive under check_mask reads the destination:
    // the largest variant only does that.
    if (s.check_mask && s.semi_transparent && !exact) features |= 31;
    if (hw.count + n > batch_capacity || hw.span_count >= batch_capacity / 3) hw_flush();
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const s32 extent[4] = {x1, y1, x2, y2};
    const bool cut = !(x1 >= c[0] && y1 >= c[1] && x2 <= c[2] + 1 && y2 <= c[3] + 1);
    const s32 area[4] = {std::max(x1, c[0]), std::max(y1, c[1]), std::min(x2, c[2] + 1), std::min(y2, c[3] + 1)};
    if (reads_under && !(exact && hw.fetch)) dirty_rect_refresh(area[0], area[1], area[2], area[3]);
    // The latest batch of this state that nothing after it overlaps. An
    // exact batch takes the union of its members' shapes where the pixels
    // that would pay for what they do not need cost less than a draw; lines
    // keep to batches of lines.
    const u32 merged = (feature_shape & ~feature_line) | (exact && s.textured ? texture_depths : 0);
    const s64 pixels = exact ? exact_pixels(exact, area) : 0;
    s32 join = -1;
    for (s32 i = hw.batch_count - 1; i >= 0; --i) {
        open_batch& b = hw.batches[i];
        if (b.key == key && (b.features | merged) == (features | merged) &&
            ((b.features & texture_depths) != 0) == ((features & texture_depths) != 0) &&
            b.hd_view == hd_view &&
            b.pixels * shape_cost(features & ~b.features) + pixels * shape_cost(b.features & ~features) <=
                draw_cost &&
            scissor_take(b, c, extent, cut, false)) {
            join = i;
            break;
        }
        if (batch_overlaps(b, area)) break;
    }
    if (join < 0) {
        if (hw.batch_count == batch_slots) hw_flush();
        join = hw.batch_count++;
        open_batch& b = hw.batches[join];
        b.key = key;
        b.features = features;
        b.hd_view = hd_view;
        b.fixed = cut;
        if (cut) {
            std::memcpy(b.scissor, c, sizeof c);
        } else {
            const s32 inclusive[4] = {x1, y1, x2 - 1, y2 - 1};
            std::memcpy(b.scissor, inclusive, sizeof inclusive);
        }
        b.area_count = 0;
        b.pixels = pixels;
        batch_cover(b, area);
    } else {
        open_batch& b = hw.batches[join];
        b.features |= features;
        b.pixels += pixels;
        scissor_take(b, c, extent, cut, true);
        batch_cover(b, area);
    }
    if (hw.span_count == 0 || hw_spans[hw.span_count - 1].batch != (u32)join)
        hw_spans[hw.span_count++] = staged_span{(u32)join, hw.count};
    dirty_rect_add(area[0], area[1], area[2], area[3]);
    if (exact && hw.count + n <= batch_capacity) std::memset(&hw_planes[hw.count / 3], 0, n / 3 * sizeof(exact_record));
}

namespace {

// At scale 1 a primitive is drawn exactly as the console draws it (the exact
// shaders) unless an enhancement changes its picture.
inline bool exact_wanted(const draw_state& s) { return hw.scale == 1 && !squeezed(s) && !hw_options.filter; }
// Blend kind of an exact primitive: the shader blends itself (an opaque
// write) what it works out from the destination; modes 1 to 3 otherwise
// and check_mask over opaque primitives use the blender.
inline s32 exact_key(const draw_state& s) {
    return (exact_blends_here(s) ? kind_opaque : blend_key(s)) + 8 * (console_depth_on() ? 1 : 0);
}

// A raw texel takes neither colour nor dither.
inline bool raw_textured(const draw_state& s) { return s.textured && s.raw_texture; }

// What an exact primitive of the state needs of the exact shader.
u32 exact_features(const draw_state& s, bool triangle) {
    u32 f = feature_exact;
    if (s.gouraud && !raw_textured(s)) f |= feature_gouraud;
    if (s.dither && !raw_textured(s)) f |= feature_dither;
    if (s.textured && window_word(s) != 0) f |= feature_window;
    if (s.semi_transparent) f |= feature_semi;
    if (s.textured && !s.raw_texture) f |= feature_modulated;
    if (triangle) f |= feature_bottom;
    return f;
}

inline int channel_of(u32 colour, int shift) { return (int)((colour >> shift) & 255); }

// The words of an exact primitive's record that come from its state and its
// (flat) colour; the planes' steps stay 0, the bottom row out of reach.
void exact_record_start(exact_record& r, const draw_state& s, s32 origin_x, s32 origin_y, u32 colour) {
    r.origin_x = origin_x;
    r.origin_y = origin_y;
    r.bottom = exact_no_bottom;
    r.flags = vertex_flags(s);
    if (raw_textured(s)) r.flags &= ~flag_dither;
    const u32 c = vertex_colour(colour, s);
    for (int k = 0; k < 3; ++k) r.colour_base[k] = channel_of(c, 8 * k);
    r.window = window_word(s);
    r.palette_row = hw.palette_row;
    r.page_x = s.page_x;
    r.page_y = s.page_y;
}

// An attribute as a plane for the exact shader (divisor attribute_one): the
// step one pixel right and one row down.
void plane_steps(s32& x_step, s32& y_step, s64 c0, s64 c1, s64 c2, const gpu_vertex* p0, const gpu_vertex* p1,
                 const gpu_vertex* p2, s64 area) {
    const attribute_steps steps = triangle_attribute_steps(c0, c1, c2, *p0, *p1, *p2, area);
    x_step = (s32)steps.dx;
    y_step = (s32)steps.dy;
}

// Exact triangle: corners at the integer positions moved by half a pixel, so
// that the GPU's pixel centres fall on the console's sample points.
void exact_triangle(const gpu_vertex* corners, const draw_state& s, s32 x_min, s32 y_min, s32 x_max, s32 y_max) {
    const gpu_vertex* p0 = &corners[0];
    const gpu_vertex* p1 = &corners[1];
    const gpu_vertex* p2 = &corners[2];
    const s64 area = triangle_area_wound(p0, p1, p2);
    if (area == 0) return;
    // Drawn with the clip origin at the lower left (hw_flush), the GPU takes
    // a pixel centre on a horizontal top edge and leaves one on a bottom edge
    // as the console does; the shader leaves out the bottom row besides.
    const bool depth = console_depth_on();
    batch_begin(s, exact_key(s), 3, x_min, y_min, x_max + 1, y_max + 1, 0, exact_features(s, true));
    if (hw.count + 3 > batch_capacity) return;
    exact_record& t = hw_planes[hw.count / 3];
    const gpu_vertex* base = triangle_plane_base(p0, p1, p2);
    const bool shaded = s.gouraud && !raw_textured(s);
    exact_record_start(t, s, base->x, base->y, shaded ? base->colour : corners[0].colour);
    t.bottom = y_max;
    if (shaded)
        for (int k = 0; k < 3; ++k)
            plane_steps(t.colour_dx[k], t.colour_dy[k], channel_of(p0->colour, 8 * k), channel_of(p1->colour, 8 * k),
                        channel_of(p2->colour, 8 * k), p0, p1, p2, area);
    if (s.textured) {
        t.u[0] = base->u;
        plane_steps(t.u[1], t.u[2], p0->u, p1->u, p2->u, p0, p1, p2, area);
        t.v[0] = base->v;
        plane_steps(t.v[1], t.v[2], p0->v, p1->v, p2->v, p0, p1, p2, area);
    }
    const float z = depth ? 1.0f / primitive_depth_current : 0.0f;
    for (const gpu_vertex* c : {p0, p1, p2})
        hw_staging[hw.count++] = prim_vertex{(float)c->x + 0.5f, (float)c->y + 0.5f, z, 1.0f, 0, 0, 0, {}, {}, {}};
}

void hw_draw_triangle(const gpu_vertex* corners, const draw_state& s) {
    n3_selftest_hook(corners, s);
    palette_cache_use(s);
    s32 min_x = std::min({corners[0].x, corners[1].x, corners[2].x});
    s32 max_x = std::max({corners[0].x, corners[1].x, corners[2].x});
    s32 min_y = std::min({corners[0].y, corners[1].y, corners[2].y});
    s32 max_y = std::max({corners[0].y, corners[1].y, corners[2].y});
    if ((s64)max_x - min_x > 1023 || (s64)max_y - min_y > 511) return;
    float limits[4] = {0, 0, 255, 255};
    if (s.textured) {
        s32 min_u = std::min({corners[0].u, corners[1].u, corners[2].u});
        s32 max_u = std::max({corners[0].u, corners[1].u, corners[2].u});
        s32 min_v = std::min({corners[0].v, corners[1].v, corners[2].v});
        s32 max_v = std::max({corners[0].v, corners[1].v, corners[2].v});
        limits[0] = (float)min_u;
        limits[1] = (float)min_v;
        limits[2] = (float)(max_u > min_u ? max_u - 1 : max_u);
        limits[3] = (float)(max_v > min_v ? max_v - 1 : max_v);
    }
    // The replacement must cover the texels read: the far edge is exclusive
    // as for the limits.
    const hd_candidate* replacement =
        s.textured ? hd_find_replacement(s, (s32)limits[0], (s32)limits[1], (s32)limits[2], (s32)limits[3]) : nullptr;
    if (!replacement && exact_wanted(s)) return exact_triangle(corners, s, min_x, min_y, max_x, max_y);
    const float left = std::floor(squeeze_x(s, (float)min_x)), right = std::ceil(squeeze_x(s, (float)max_x));
    const bool depth = console_depth_on();
    const bool precise = corners[0].precise_depth > 0 && corners[1].precise_depth > 0 && corners[2].precise_depth > 0;
    // What it may cover: the drawn (sub-pixel) corners with a pixel to spare.
    s32 extent[4] = {(s32)left, min_y, (s32)right + 1, max_y + 1};
    for (int i = 0; i < 3; ++i) {
        const float x = squeeze_x(s, corners[i].precise_x), y = corners[i].precise_y;
        if (!(std::fabs(x) < 1e6f && std::fabs(y) < 1e6f)) {
            extent[0] = extent[1] = -(1 << 20);
            extent[2] = extent[3] = 1 << 20;
            break;
        }
        extent[0] = std::min(extent[0], (s32)std::floor(x) - 1);
        extent[1] = std::min(extent[1], (s32)std::floor(y) - 1);
        extent[2] = std::max(extent[2], (s32)std::ceil(x) + 2);
        extent[3] = std::max(extent[3], (s32)std::ceil(y) + 2);
    }
    batch_begin(s, blend_key(s) + 8 * (depth ? 1 : 0), 3, extent[0], extent[1], extent[2], extent[3],
                replacement ? replacement->texture : 0);
    if (hw.count + 3 > batch_capacity) return;
    for (int i = 0; i < 3; ++i) {
        const gpu_vertex& c = corners[i];
        const float w = precise ? c.precise_depth : 1.0f;
        const u32 colour = vertex_colour(s.gouraud ? c.colour : corners[0].colour, s);
        prim_vertex& v = hw_staging[hw.count++];
        v = prim_vertex{squeeze_x(s, c.precise_x), c.precise_y, depth ? w / primitive_depth_current : 0.0f, w,
                        colour, (float)c.u, (float)c.v, {}, {}, {}};
        vertex_finish(v, s, limits);
        if (replacement) vertex_replace(v, *replacement);
    }
}

void hw_draw_sprite(s32 x, s32 y, s32 width, s32 height, s32 u, s32 v, u32 colour, const draw_state& s) {
    palette_cache_use(s);
    // A sprite whose texels wrap at the page's 256 reads both ends of the
    // page: no replacement image covers that.
    const hd_candidate* replacement = nullptr;
    const s32 u_min = s.sprite_flip_x ? u + 2 - width : u, v_min = s.sprite_flip_y ? v + 1 - height : v;
    if (s.textured && width > 0 && height > 0 && u_min >= 0 && v_min >= 0 && u_min + width <= 256 &&
        v_min + height <= 256)
        replacement = hd_find_replacement(s, u_min, v_min, u_min + width - 1, v_min + height - 1);
    const float left = squeeze_x(s, (float)x), right = squeeze_x(s, (float)x + (float)width);
    const bool depth = console_depth_on();
    if (!replacement && exact_wanted(s)) {
        // Texel (u + i, v + j) at pixel (x + i, y + j), read by the shader;
        // the flip bits walk back: u + 1 - i across, v - j down.
        if (width <= 0 || height <= 0) return;
        batch_begin(s, exact_key(s), 6, x, y, x + width, y + height, 0, exact_features(s, false));
        if (hw.count + 6 > batch_capacity) return;
        exact_record& t = hw_planes[hw.count / 3];
        exact_record_start(t, s, x, y, colour);
        if (s.textured) {
            t.u[0] = s.sprite_flip_x ? u + 1 : u;
            t.u[1] = (s32)(s.sprite_flip_x ? -attribute_one : attribute_one);
            t.v[0] = v;
            t.v[2] = (s32)(s.sprite_flip_y ? -attribute_one : attribute_one);
        }
        hw_planes[hw.count / 3 + 1] = t;
        const float z = depth ? 1.0f / primitive_depth_current : 0.0f;
        exact_quad((float)x, (float)y, (float)(x + width), (float)(y + height), z);
        return;
    }
    batch_begin(s, blend_key(s) + 8 * (depth ? 1 : 0), 6, (s32)std::floor(left), y, (s32)std::ceil(right),
                y + height, replacement ? replacement->texture : 0);
    const u32 first = hw.count;
    const float limits[4] = {0, 0, 1023, 1023};
    // The flip bits walk the texture backwards: the first column reads
    // texel u + 1 and the last u + 2 - width; the first row v, the last
    // v + 1 - height. A flipped edge lies one unit past its first texel.
    float u0 = (float)u, u1 = (float)u + (float)width, v0 = (float)v, v1 = (float)v + (float)height;
    // Texel coordinates wrap at 256, so a walk below 0 starts a multiple of
    // 256 higher (the limits clamp below 0).
    auto backwards = [](s32 start, s32 size, float& first, float& last) {
        s32 lift = start + 1 - size < 0 ? (size - start - 1 + 255) / 256 * 256 : 0;
        first = (float)(start + 1 + lift);
        last = (float)(start + 1 + lift - size);
    };
    if (s.sprite_flip_x) backwards(u + 1, width, u0, u1);
    if (s.sprite_flip_y) backwards(v, height, v0, v1);
    quad_emit(left, (float)y, right, (float)(y + height), u0, v0, u1, v1, vertex_colour(colour, s), s, limits,
              depth ? 1.0f / primitive_depth_current : 0.0f);
    if (replacement)
        for (u32 i = first; i < hw.count; ++i) vertex_replace(hw_staging[i], *replacement);
}

// Exact line: the console's pixels, at the positions it steps them. Step i
// of n along the major axis is the pixel a + i there, and across it (x
// major) a.y + (i dy + n/2 sign(dy)) / n, cut toward zero: k = floor((i |dy|
// + n/2) / n) rows away from a.y on dy's side; (y major) a.x + floor((2 i dx
// + n - 1) / 2n), a steep line staying on the left column at an exact half.
// It is drawn as a band of one and a half pixels around the ideal line,
// which holds each of those pixels (at most half a pixel off it), and the
// shader keeps just them. Pixel i has the colour (c0 4096 + 2048 + i
// trunc((c1 - c0) 4096 / n)) >> 12: a plane in the major coordinate.
void exact_segment(const line_point& a, const line_point& b, const draw_state& s) {
    const s64 dx = (s64)b.x - a.x, dy = (s64)b.y - a.y;
    if (dx > 1023 || dx < -1023 || dy > 511 || dy < -511) return;
    const s64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const s32 n = (s32)std::max(adx, ady);
    const bool x_major = adx >= ady;
    const bool depth = console_depth_on();
    batch_begin(s, exact_key(s), 6, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1,
                std::max(a.y, b.y) + 1, 0, exact_features(s, false) | feature_line);
    if (hw.count + 6 > batch_capacity) return;
    exact_record& t = hw_planes[hw.count / 3];
    exact_record_start(t, s, a.x, a.y, a.colour);
    // A single point (n = 0) keeps the test of zeros: its one pixel.
    if (n > 0) {
        const s32 major_sign = (x_major ? dx : dy) < 0 ? -1 : 1;
        if (s.gouraud)
            for (int k = 0; k < 3; ++k) {
                const s32 delta = channel_of(b.colour, 8 * k) - channel_of(a.colour, 8 * k);
                (x_major ? t.colour_dx : t.colour_dy)[k] = (s32)attribute_step(delta, n) * major_sign;
            }
        t.v[0] = major_sign;
        if (x_major) {
            t.u[0] = (s32)ady;
            t.u[1] = n / 2;
            t.u[2] = n - 1;
            t.v[1] = dy < 0 ? -1 : 1;
            t.v[2] = 0;
        } else {
            t.u[0] = (s32)(2 * dx);
            t.u[1] = n - 1;
            t.u[2] = 2 * n - 1;
            t.v[1] = 1;
            t.v[2] = 1;
        }
    }
    hw_planes[hw.count / 3 + 1] = t;
    // The band: along the major axis from pixel edge to pixel edge, across it
    // three quarters of a pixel either side of the line through the pixel
    // centres of a and b.
    const float z = depth ? 1.0f / primitive_depth_current : 0.0f;
    const float slope = n == 0 ? 0.0f : (float)(x_major ? dy : dx) / (float)(x_major ? dx : dy);
    const float major_a = (float)(x_major ? a.x : a.y), minor_a = (float)(x_major ? a.y : a.x) + 0.5f;
    const float first = (float)std::min(x_major ? a.x : a.y, x_major ? b.x : b.y);
    const float last = (float)std::max(x_major ? a.x : a.y, x_major ? b.x : b.y) + 1.0f;
    auto across = [&](float m) { return minor_a + (m - major_a - 0.5f) * slope; };
    const float ends[2] = {first, last}, sides[2] = {-0.75f, 0.75f};
    float corner[4][2];
    for (int e = 0; e < 2; ++e)
        for (int side = 0; side < 2; ++side) {
            float* c = corner[e * 2 + side];
            const float m = ends[e], k = across(m) + sides[side];
            c[0] = x_major ? m : k;
            c[1] = x_major ? k : m;
        }
    for (int i : {0, 2, 1, 2, 3, 1})
        hw_staging[hw.count++] = prim_vertex{corner[i][0], corner[i][1], z, 1.0f, 0, 0, 0, {}, {}, {}};
}

void hw_draw_segment(const line_point& a, const line_point& b, const draw_state& s) {
    if (exact_wanted(s)) {
        draw_state flat = s;
        flat.textured = 0;
        return exact_segment(a, b, flat);
    }
    const float x0 = squeeze_x(s, (float)a.x), x1 = squeeze_x(s, (float)b.x);
    const float y0 = (float)a.y, y1 = (float)b.y;
    float dx = x1 - x0, dy = y1 - y0;
    if (std::fabs(dx) > 1023 || std::fabs(dy) > 511) return;
    float length = std::sqrt(dx * dx + dy * dy);
    if (length < 0.001f) {
        dx = 1;
        dy = 0;
        length = 1;
    }
    const float ax = dx / length / 2, ay = dy / length / 2;   // half a pixel along
    const float px = -dy / length / 2, py = dx / length / 2;  // half a pixel across
    const bool depth = console_depth_on();
    batch_begin(s, blend_key(s) + 8 * (depth ? 1 : 0), 6, (s32)std::floor(std::min(x0, x1)) - 1,
                std::min(a.y, b.y) - 1, (s32)std::ceil(std::max(x0, x1)) + 2, std::max(a.y, b.y) + 2, 0);
    if (hw.count + 6 > batch_capacity) return;
    const float c0x = x0 + 0.5f, c0y = y0 + 0.5f, c1x = x1 + 0.5f, c1y = y1 + 0.5f;
    const float z = depth ? 1.0f / primitive_depth_current : 0.0f;
    const u32 first = vertex_colour(a.colour, s), second = vertex_colour(s.gouraud ? b.colour : a.colour, s);
    const float limits[4] = {0, 0, 255, 255};
    struct corner {
        float x, y;
        u32 colour;
    };
    const corner A{c0x - ax + px, c0y - ay + py, first}, B{c1x + ax + px, c1y + ay + py, second};
    const corner C{c0x - ax - px, c0y - ay - py, first}, D{c1x + ax - px, c1y + ay - py, second};
    draw_state flat = s;
    flat.textured = 0;
    for (const corner* c : {&A, &B, &C, &B, &D, &C}) {
        prim_vertex& v = hw_staging[hw.count++];
        v = prim_vertex{c->x, c->y, z, 1.0f, c->colour, 0, 0, {}, {}, {}};
        vertex_finish(v, flat, limits);
    }
}

// A fill sets its rectangle of the current target: no clip, no blending,
// mask 0, clipped at the VRAM edges (it does not wrap). When the GPU is idle
// and no open batch reaches the rectangle, the texture is set directly (a
// software GL then writes the memory without shading a pixel); otherwise the
// fill is an opaque quad among the batches, which keeps its place without
// waiting for the draws before it.
void hw_fill_rect(s32 x, s32 y, s32 width, s32 height, u32 colour) {
    n3_selftest_fill(width, height);
    const s32 x2 = std::min(x + width, vram_width), y2 = std::min(y + height, vram_height);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (x >= x2 || y >= y2) return;
    // What VRAM would hold: 5 bits a channel, widened back as c5 x 255 / 31.
    u8 c[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) c[i] = (u8)((((colour >> (8 * i)) & 255) >> 3) * 255 / 31);
    const s32 rect[4] = {x, y, x2, y2};
    bool apart = true;
    for (s32 i = 0; i < hw.batch_count && apart; ++i) apart = !batch_overlaps(hw.batches[i], rect);
    s32 tw = 0, th = 0;
    const u32 texture = target_texture(tw, th);
    if (!texture) return;
    if (apart && hw_device_idle()) {
        palette_copies_run();
        float ox, oy, sx, sy;
        target_view_get(ox, oy, sx, sy);
        const s32 left = std::max(0, (s32)std::floor((x - ox) * sx)), top = std::max(0, (s32)std::floor((y - oy) * sy));
        const s32 right = std::min(tw, (s32)std::ceil((x2 - ox) * sx));
        const s32 bottom = std::min(th, (s32)std::ceil((y2 - oy) * sy));
        hw_texture_fill(texture, left, top, right - left, bottom - top, c);
        dirty_rect_add(x, y, x2, y2);
        ++hw_stats.direct_fills;
        return;
    }
    draw_state f{};
    f.squeeze_factor = 1.0f;
    f.clip_x1 = x;
    f.clip_y1 = y;
    f.clip_x2 = x2 - 1;
    f.clip_y2 = y2 - 1;
    batch_begin(f, kind_opaque, 6, x, y, x2, y2, 0);
    const float limits[4] = {0, 0, 255, 255};
    quad_emit((float)x, (float)y, (float)x2, (float)y2, 0, 0, 0, 0,
              0xff000000u | c[0] | (u32)c[1] << 8 | (u32)c[2] << 16, f, limits, 0.0f);
}

// The pieces of a run of n from `a` and from `b` (both wrapping at `size`)
// in which neither wraps: up to three, as offsets from the run's start.
s32 unwrapped_pieces(s32 a, s32 b, s32 n, s32 size, s32 cuts[4]) {
    s32 count = 0;
    cuts[count++] = 0;
    s32 points[2] = {size - a, size - b};
    if (points[0] > points[1]) std::swap(points[0], points[1]);
    for (s32 p : points)
        if (p > cuts[count - 1] && p < n) cuts[count++] = p;
    cuts[count] = n;
    return count;
}

// Copies rows [first, first + rows) of a copy rectangle (source and
// destination already wrapped) from the sampling copy into the VRAM target,
// split where either side wraps. The sampling copy must hold the source and
// the destination as they are now (the destination for check_mask).
void copy_band(s32 source_x, s32 source_y, s32 dest_x, s32 dest_y, s32 width, s32 first, s32 rows,
               const draw_state& state) {
    s32 xs[4], ys[4];
    const s32 nx = unwrapped_pieces(source_x, dest_x, width, vram_width, xs);
    const s32 ny = unwrapped_pieces((source_y + first) & 511, (dest_y + first) & 511, rows, vram_height, ys);
    const s32 s = hw.scale;
    const float flags = (float)((state.set_mask ? 1 : 0) | (state.check_mask ? 2 : 0));
    for (s32 j = 0; j < ny; ++j) {
        for (s32 i = 0; i < nx; ++i) {
            const s32 sx = (source_x + xs[i]) & 1023, sy = (source_y + first + ys[j]) & 511;
            const s32 dx = (dest_x + xs[i]) & 1023, dy = (dest_y + first + ys[j]) & 511;
            const s32 w = xs[i + 1] - xs[i], h = ys[j + 1] - ys[j];
            copy_draw(hw.copy_texture, hw.vram_target, dx * s, dy * s, w * s, h * s, (sx - dx) * s, (sy - dy) * s, 1,
                      flags);
            hd_invalidate_rect(dx, dy, w, h);
        }
    }
}

// Marks the rectangle (wrapping at the VRAM edges) in the dirty rectangle or
// brings it into the sampling copy.
void wrapped_rect(s32 x, s32 y, s32 width, s32 height, bool sync) {
    s32 xs[4], ys[4];
    const s32 nx = unwrapped_pieces(x, x, width, vram_width, xs), ny = unwrapped_pieces(y, y, height, vram_height, ys);
    for (s32 j = 0; j < ny; ++j) {
        for (s32 i = 0; i < nx; ++i) {
            const s32 x1 = (x + xs[i]) & 1023, y1 = (y + ys[j]) & 511;
            const s32 x2 = x1 + xs[i + 1] - xs[i], y2 = y1 + ys[j + 1] - ys[j];
            if (sync)
                dirty_rect_sync(x1, y1, x2, y2);
            else
                dirty_rect_add(x1, y1, x2, y2);
        }
    }
}

// The console copies in place, row after row from the top, each row read
// whole before it is written: a destination d rows below its source reads,
// from row d on, rows the copy has already written, so the picture smears
// downwards. Rows closer than d never meet, so the copy goes in bands of d
// rows, each drawn from a fresh sampling copy; any other overlap (sideways
// or upwards) copies the source as it was.
void hw_copy_rect(s32 source_x, s32 source_y, s32 dest_x, s32 dest_y, s32 width, s32 height,
                  const draw_state& state) {
    source_x &= 1023;
    source_y &= 511;
    dest_x &= 1023;
    dest_y &= 511;
    width = std::clamp(width, 0, vram_width);
    height = std::clamp(height, 0, vram_height);
    if (width <= 0 || height <= 0) return;
    hw_flush();
    const s32 previous = hw.current_target;
    hw.current_target = 0;
    // Rows a band may hold: the distance down to the destination, when the
    // columns meet at all.
    const s32 down = (dest_y - source_y) & 511;
    const s32 across = std::min((dest_x - source_x) & 1023, (source_x - dest_x) & 1023);
    const s32 band = down > 0 && down < height && across < width ? down : height;
    for (s32 first = 0; first < height; first += band) {
        const s32 rows = std::min(band, height - first);
        // The sampling copy brought up to date over both rectangles.
        wrapped_rect(source_x, (source_y + first) & 511, width, rows, false);
        wrapped_rect(source_x, (source_y + first) & 511, width, rows, true);
        wrapped_rect(dest_x, (dest_y + first) & 511, width, rows, true);
        copy_band(source_x, source_y, dest_x, dest_y, width, first, rows, state);
        wrapped_rect(dest_x, (dest_y + first) & 511, width, rows, false);
    }
    hw.current_target = previous;
}

// An upload writes its halfwords at (x + i) & 1023, (y + j) & 511: the
// rectangle is drawn in up to four pieces that do not wrap. check_mask keeps
// destination pixels with bit 15, read from the sampling copy.
void hw_upload_rect(s32 x, s32 y, s32 width, s32 height, const u16* halfwords, const draw_state& state) {
    hw_flush();
    x &= 1023;
    y &= 511;
    width = std::clamp(width, 0, vram_width);
    height = std::clamp(height, 0, vram_height);
    if (width < 1 || height < 1) return;
    for (s32 j = 0; j < height; ++j) {
        u16* row = vram_mirror + ((y + j) & 511) * vram_width;
        const u16* in = halfwords + (size_t)j * width;
        const s32 n = std::min(width, vram_width - x);
        std::memcpy(row + x, in, sizeof(u16) * n);
        if (n < width) std::memcpy(row, in + n, sizeof(u16) * (width - n));
    }
    hd_track_upload(x, y, width, height);
    const s32 previous = hw.current_target;
    hw.current_target = 0;
    if (state.check_mask) wrapped_rect(x, y, width, height, true);
    s32 xs[4], ys[4];
    const s32 nx = unwrapped_pieces(x, x, width, vram_width, xs), ny = unwrapped_pieces(y, y, height, vram_height, ys);
    const s32 s = hw.scale;
    for (s32 j = 0; j < ny; ++j) {
        for (s32 i = 0; i < nx; ++i) {
            const s32 px = (x + xs[i]) & 1023, py = (y + ys[j]) & 511;
            const s32 w = xs[i + 1] - xs[i], h = ys[j + 1] - ys[j];
            // The piece packed into fresh storage of the upload buffer:
            // rewriting a texture that a pending draw reads would make a
            // software GL finish every draw before it.
            for (s32 r = 0; r < h; ++r)
                std::memcpy(upload_packed + (size_t)r * w, halfwords + (size_t)(ys[j] + r) * width + xs[i],
                            sizeof(u16) * w);
            hw_texel_buffer_write(hw.upload_buffer, upload_packed, (u32)(w * h));
            // Uploads go to the VRAM target whatever target is selected.
            hw_target_bind(hw.vram_target, (float)(px * s), (float)(py * s), (float)(w * s), (float)(h * s), false);
            hw_blend_set(hw_blend::opaque);
            hw_depth_set(hw_depth::off);
            hw_texture_bind(0, hw.copy_texture, hw.point_sampler);
            hw_texture_bind(1, hw.upload_texture, 0);
            const float src[4] = {(float)w, (float)h, state.set_mask ? 1.0f : 0.0f, state.check_mask ? 1.0f : 0.0f};
            cbuffer_update(0, src);
            full_draw(state.check_mask ? hw.upload_masked_program : hw.upload_program);
            hw_texture_bind(1, 0, 0);
        }
    }
    wrapped_rect(x, y, width, height, false);
    hw.current_target = previous;
}

bool hw_download_rect(s32 x, s32 y, s32 width, s32 height, u16* out) {
    x &= 1023;
    y &= 511;
    const s32 w = std::min(width, vram_width - x), h = std::min(height, vram_height - y);
    if (w <= 0 || h <= 0) return true;
    s32 rw = 0, rh = 0;
    if (!vram_readback(x, y, w, h, hw.scale, hw.vram_target, readback_pixels, rw, rh)) return false;
    // channel5 = (c8 x 31 + 127) / 255, by table.
    static const struct five_bits {
        u8 of[256];
        five_bits() {
            for (u32 c = 0; c < 256; ++c) of[c] = (u8)((c * 31 + 127) / 255);
        }
    } five;
    for (s32 i = 0; i < h; ++i) {
        const u8* p = &readback_pixels[(size_t)i * rw * 4];
        u16* row = out + (size_t)i * width;
        for (s32 j = 0; j < w; ++j, p += 4)
            row[j] = (u16)(five.of[p[0]] | five.of[p[1]] << 5 | five.of[p[2]] << 10 | (p[3] >= 128 ? 0x8000 : 0));
    }
    return true;
}

}  // namespace

namespace {
// The staged vertices gathered batch by batch.
prim_vertex gathered[batch_capacity];
exact_record gathered_planes[batch_capacity / 3];
}  // namespace

void hw_flush() {
    palette_copies_run();
    if (hw.count == 0) {
        batches_clear();
        return;
    }
    // Vertices of each batch made contiguous, batches in order; one write.
    u32 first[batch_slots] = {}, count[batch_slots] = {};
    bool in_order = hw.span_count == (u32)hw.batch_count;
    for (u32 i = 0; i < hw.span_count; ++i) {
        const u32 end = i + 1 < hw.span_count ? hw_spans[i + 1].first : hw.count;
        count[hw_spans[i].batch] += end - hw_spans[i].first;
        in_order = in_order && hw_spans[i].batch == i;
    }
    for (s32 b = 1; b < hw.batch_count; ++b) first[b] = first[b - 1] + count[b - 1];
    bool exact_batches = false;
    for (s32 b = 0; b < hw.batch_count; ++b) exact_batches = exact_batches || (hw.batches[b].features & feature_exact);
    const prim_vertex* vertices = hw_staging;
    const exact_record* planes = hw_planes;
    if (!in_order) {
        u32 at[batch_slots];
        std::memcpy(at, first, sizeof at);
        for (u32 i = 0; i < hw.span_count; ++i) {
            const u32 end = i + 1 < hw.span_count ? hw_spans[i + 1].first : hw.count;
            const u32 n = end - hw_spans[i].first;
            std::memcpy(&gathered[at[hw_spans[i].batch]], &hw_staging[hw_spans[i].first], n * sizeof(prim_vertex));
            if (exact_batches)
                std::memcpy(&gathered_planes[at[hw_spans[i].batch] / 3], &hw_planes[hw_spans[i].first / 3],
                            n / 3 * sizeof(exact_record));
            at[hw_spans[i].batch] += n;
        }
        vertices = gathered;
        planes = gathered_planes;
    }
    hw_vertex_stream_write(hw.vertex_buffer, vertices, hw.count);
    if (exact_batches) {
        hw_int_buffer_write(hw.plane_buffer, &planes[0].origin_x, hw.count / 3 * 6);
        hw_texture_bind(3, hw.plane_texture, 0);
    }
    hw_texture_bind(0, hw.copy_texture, hw.linear_sampler);
    hw_texture_bind(4, hw.palette_texture, 0);
    const float none[4] = {0, 0, 0, 0};
    for (s32 b = 0; b < hw.batch_count; ++b) {
        const open_batch& batch = hw.batches[b];
        if (count[b] == 0) continue;
        target_bind(batch.scissor);
        // Replacement images filter through their own mip chains (no sampler object).
        hw_texture_bind(2, batch.hd_view, 0);
        const s32 depth_mode = std::clamp(batch.key >> 3, 0, 2);
        hw_depth_set(depth_mode == 0 ? hw_depth::off : depth_mode == 1 ? hw_depth::test : hw_depth::test_write);
        // The smallest variant of ps_prim that covers the batch; an exact
        // batch has its own.
        const bool exact = (batch.features & feature_exact) != 0;
        const u32 exact_program =
            exact ? exact_program_get(exact_program_index(batch.features, (batch.key & 7) == kind_subtract_two, hw.fetch)) : 0;
        int variant = 0;
        const u32 features = batch.features & 31;
        hw_clip_origin_lower_left(exact);
        while (variant + 1 < prim_variants && (prim_variant_features[variant] & features) != features) ++variant;
        auto pass = [&](int mode, hw_blend blend) {
            cbuffer_update(mode, none);
            hw_blend_set(blend);
            // The untextured variant draws pass mode 0 only; the next one also
            // draws untextured primitives.
            const u32 program = exact ? exact_program : hw.prim_program[variant == 0 && mode != 0 ? 1 : variant];
            hw_draw(program, hw.prim_layout, uniforms_current(), (s32)count[b], (s32)first[b]);
            ++hw_stats.draws;
        };
        switch (batch.key & 7) {
        case kind_opaque: pass(0, hw_blend::opaque); break;
        case kind_dual: pass(0, hw_blend::dual); break;
        case kind_subtract: pass(0, hw_blend::subtract); break;
        case kind_subtract_two:
            pass(1, hw_blend::opaque);
            pass(2, hw_blend::subtract);
            break;
        case kind_opaque_texels: pass(1, hw_blend::opaque); break;
        case kind_masked: pass(0, hw_blend::masked); break;
        default: break;
        }
    }
    hw_clip_origin_lower_left(false);
    ++hw_stats.flushes;
    batches_clear();
}

void dirty_rect_add(s32 x1, s32 y1, s32 x2, s32 y2) {
    if (hw.current_target != 0) return;
    palette_slots_touch(x1, y1, x2, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, vram_width);
    y2 = std::min(y2, vram_height);
    if (x1 >= x2 || y1 >= y2) return;
    if (!hw.dirty_valid) {
        hw.dirty[0] = x1;
        hw.dirty[1] = y1;
        hw.dirty[2] = x2;
        hw.dirty[3] = y2;
        hw.dirty_valid = true;
        return;
    }
    hw.dirty[0] = std::min(hw.dirty[0], x1);
    hw.dirty[1] = std::min(hw.dirty[1], y1);
    hw.dirty[2] = std::max(hw.dirty[2], x2);
    hw.dirty[3] = std::max(hw.dirty[3], y2);
}

void dirty_rect_sync(s32 x1, s32 y1, s32 x2, s32 y2) {
    if (!hw.dirty_valid) return;
    if (x2 <= hw.dirty[0] || x1 >= hw.dirty[2] || y2 <= hw.dirty[1] || y1 >= hw.dirty[3]) return;
    hw_flush();
    // A texture copy: on a software GL it waits for the draws before it, but
    // a draw into the copy would cost far more, as the VRAM target's next
    // draws then sample a picture still being drawn.
    const s32 s = hw.scale;
    hw_texture_copy(hw.vram_texture, hw.dirty[0] * s, hw.dirty[1] * s, hw.copy_texture, hw.dirty[0] * s,
                    hw.dirty[1] * s, (hw.dirty[2] - hw.dirty[0]) * s, (hw.dirty[3] - hw.dirty[1]) * s);
    hw.dirty_valid = false;
    ++hw_stats.syncs;
}

void dirty_rect_refresh(s32 x1, s32 y1, s32 x2, s32 y2) {
    if (!hw.dirty_valid) return;
    x1 = std::max(x1, hw.dirty[0]);
    y1 = std::max(y1, hw.dirty[1]);
    x2 = std::min(x2, hw.dirty[2]);
    y2 = std::min(y2, hw.dirty[3]);
    if (x1 >= x2 || y1 >= y2) return;
    hw_flush();
    const s32 s = hw.scale;
    hw_texture_copy(hw.vram_texture, x1 * s, y1 * s, hw.copy_texture, x1 * s, y1 * s, (x2 - x1) * s, (y2 - y1) * s);
    ++hw_stats.syncs;
}

namespace {
// The picture of stepped read-backs, made (or made larger) when first needed.
bool reduced_target_fits(s32 width, s32 height) {
    if (hw.reduced_target && width <= hw.reduced_width && height <= hw.reduced_height) return true;
    const s32 w = std::max(width, hw.reduced_width), h = std::max(height, hw.reduced_height);
    hw_target_release(hw.reduced_target);
    hw_texture_release(hw.reduced_texture);
    hw.reduced_width = hw.reduced_height = 0;
    hw.reduced_texture = hw_texture_create(hw_format::rgba8, w, h);
    if (hw.reduced_texture) hw.reduced_target = hw_target_create(hw.reduced_texture, 0);
    if (!hw.reduced_target) {
        hw_texture_release(hw.reduced_texture);
        return false;
    }
    hw.reduced_width = w;
    hw.reduced_height = h;
    return true;
}
}  // namespace

bool vram_readback(s32 x, s32 y, s32 w, s32 h, s32 step, u32 source_target, std::vector<u8>& out, s32& out_width,
                   s32& out_height) {
    if (!hw.ready || w < 1 || h < 1 || step < 1) return false;
    hw_flush();
    const s32 s = hw.scale;
    const u32 source = source_target ? source_target : hw.vram_target;
    if (step == 1) {
        // Every pixel: straight into the caller's buffer.
        out.resize((size_t)w * s * h * s * 4);
        if (!hw_target_read(source, x * s, y * s, w * s, h * s, out.data())) return false;
        out_width = w * s;
        out_height = h * s;
        return true;
    }
    // At scale s a download keeps one pixel in s x s: the kept pixels are
    // drawn side by side into a smaller picture and read at once.
    out_width = w * s / step;
    out_height = h * s / step;
    if (out_width < 1 || out_height < 1) {
        out.clear();
        return true;
    }
    if (reduced_target_fits(out_width, out_height)) {
        const u32 texture = source == hw.inbetween_target && hw.inbetween_texture ? hw.inbetween_texture : hw.vram_texture;
        copy_draw(texture, hw.reduced_target, 0, 0, out_width, out_height, x * s, y * s, step);
        out.resize((size_t)out_width * out_height * 4);
        return hw_target_read(hw.reduced_target, 0, 0, out_width, out_height, out.data());
    }
    // Without that picture: only the rows that are kept, one read each.
    static std::vector<u8> row;
    row.resize((size_t)w * s * 4);
    out.resize((size_t)out_width * out_height * 4);
    for (s32 i = 0; i < out_height; ++i) {
        if (!hw_target_read(source, x * s, y * s + i * step, w * s, 1, row.data())) return false;
        u8* o = &out[(size_t)i * out_width * 4];
        for (s32 j = 0; j < out_width; ++j) std::memcpy(o + (size_t)j * 4, &row[(size_t)j * step * 4], 4);
    }
    return true;
}

// present, write_frame_bmp and select_target are in hw_targets.cpp.
void hw_present(const display_record& display);
bool hw_write_frame_bmp(const display_record& display, const char* path);
void hw_select_target(int target);

const renderer_backend hw_backend = {
    hw_draw_triangle, hw_draw_sprite,     hw_draw_segment,     hw_fill_rect,     hw_copy_rect,
    hw_upload_rect,   hw_download_rect,   hw_present,          hw_write_frame_bmp, hw_select_target,
};
