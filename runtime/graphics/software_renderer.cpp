#include "runtime/graphics/software_renderer.h"

#include "runtime/graphics/attribute_plane.h"

#include <algorithm>
#include <cstring>


namespace {

// Ordered dither offsets added before the 8-to-5-bit reduction.
constexpr s8 dither_table[4][4] = {
    {-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

// The picture of present / write_frame_bmp: lives for the whole run.
constexpr int picture_max_width = 640;
constexpr int picture_max_height = 512;
u32 picture[picture_max_width * picture_max_height];

inline int clamp31(int c) { return c < 0 ? 0 : c > 31 ? 31 : c; }

inline u16& vram_at(s32 x, s32 y) { return vram_mirror[(y & 511) * vram_width + (x & 1023)]; }

// A paletted primitive first brings its palette into the cache, unless the
// cache already holds that position with at least the entries it needs: the
// 256 entries an 8-bit primitive loaded serve a 4-bit one as they are.
inline void palette_cache_use(const draw_state& s) {
    if (!s.textured || s.colour_depth >= 2) return;
    palette_cache& c = sw_palette_cache;
    const s32 x = s.palette_x & 1023, y = s.palette_y & 511, depth = s.colour_depth == 1 ? 1 : 0;
    if (c.valid && c.x == x && c.y == y && c.depth >= depth) return;
    const u16* row = vram_mirror + y * vram_width;
    const int count = depth ? 256 : 16;
    for (int i = 0; i < count; ++i) c.entries[i] = row[(x + i) & 1023];
    c.x = x;
    c.y = y;
    c.depth = depth;
    c.valid = 1;
}

// The texel the current page, palette cache and window give for (u, v).
[[gnu::always_inline]] inline u16 sw_texel_fetch(const draw_state& s, u32 u, u32 v) {
    u = ((u & ~(u32)s.window_mask_x) | (s.window_offset_x & s.window_mask_x)) & 255;
    v = ((v & ~(u32)s.window_mask_y) | (s.window_offset_y & s.window_mask_y)) & 255;
    const u16* row = vram_mirror + ((s.page_y + (s32)v) & 511) * vram_width;
    if (s.colour_depth >= 2) return row[(s.page_x + (s32)u) & 1023];
    u32 index;
    if (s.colour_depth == 1) {
        u16 w = row[(s.page_x + (s32)(u / 2)) & 1023];
        index = (w >> ((u & 1) * 8)) & 255;
    } else {
        u16 w = row[(s.page_x + (s32)(u / 4)) & 1023];
        index = (w >> ((u & 3) * 4)) & 15;
    }
    return sw_palette_cache.entries[index];
}

// One pixel of a primitive. r, g, b are the 8-bit vertex or sprite colour.
[[gnu::always_inline]] inline void pixel_plot(const draw_state& s, s32 x, s32 y, int r, int g, int b,
                                              bool textured, u16 texel) {
    u16& target = vram_at(x, y);
    if (s.check_mask && (target & 0x8000)) return;
    int d = s.dither ? dither_table[y & 3][x & 3] : 0;
    int cr, cg, cb;
    u16 mask;
    bool blend;
    if (textured) {
        if (texel == 0) return;  // transparent
        mask = texel & 0x8000;
        int tr = texel & 31, tg = (texel >> 5) & 31, tb = (texel >> 10) & 31;
        if (s.raw_texture) {
            cr = tr;
            cg = tg;
            cb = tb;
        } else {
            cr = clamp31((((tr * r) >> 4) + d) >> 3);
            cg = clamp31((((tg * g) >> 4) + d) >> 3);
            cb = clamp31((((tb * b) >> 4) + d) >> 3);
        }
        blend = s.semi_transparent && mask;
    } else {
        cr = clamp31((r + d) >> 3);
        cg = clamp31((g + d) >> 3);
        cb = clamp31((b + d) >> 3);
        mask = 0;
        blend = s.semi_transparent;
    }
    if (blend) {
        int br = target & 31, bg = (target >> 5) & 31, bb = (target >> 10) & 31;
        switch (s.semi_mode & 3) {
            case 0:
                cr = (br + cr) >> 1;
                cg = (bg + cg) >> 1;
                cb = (bb + cb) >> 1;
                break;
            case 1:
                cr = clamp31(br + cr);
                cg = clamp31(bg + cg);
                cb = clamp31(bb + cb);
                break;
            case 2:
                cr = clamp31(br - cr);
                cg = clamp31(bg - cg);
                cb = clamp31(bb - cb);
                break;
            default:
                cr = clamp31(br + (cr >> 2));
                cg = clamp31(bg + (cg >> 2));
                cb = clamp31(bb + (cb >> 2));
                break;
        }
    }
    target = (u16)(cr | cg << 5 | cb << 10 | mask | (s.set_mask ? 0x8000 : 0));
}

inline int channel(u32 colour, int shift) { return (int)((colour >> shift) & 255); }

// One attribute of a triangle as a plane: its value at the base corner and
// its steps one pixel right and one row down.
struct attribute_plane {
    s64 base, dx, dy;
};

// The box a triangle's pixels are searched in and its edge functions.
struct triangle_box {
    s64 x_begin, x_end, y_begin, y_end;
    s64 x0, y0, x1, y1, x2, y2;
    s32 b0, b1, b2, step0, step1, step2;
};

// Visits the box row by row; a flat or untextured primitive carries no
// attribute steps. planes: r, g, b, u, v, each based at the box's first pixel.
template <bool gouraud, bool textured>
void triangle_rows(const draw_state& state, const triangle_box& t, const attribute_plane* planes, int fr, int fg,
                   int fb) {
    // A private copy: the pixel stores cannot change it, so its fields stay
    // in registers.
    const draw_state s = state;
    s64 rs = 0, gs = 0, bs = 0, us = 0, vs = 0, rdx = 0, gdx = 0, bdx = 0, udx = 0, vdx = 0;
    if constexpr (gouraud) {
        rs = planes[0].base;
        gs = planes[1].base;
        bs = planes[2].base;
        rdx = planes[0].dx;
        gdx = planes[1].dx;
        bdx = planes[2].dx;
    }
    if constexpr (textured) {
        us = planes[3].base;
        vs = planes[4].base;
        udx = planes[3].dx;
        vdx = planes[4].dx;
    }
    const s64 x0 = t.x0, y0 = t.y0, x1 = t.x1, y1 = t.y1, x2 = t.x2, y2 = t.y2, x_begin = t.x_begin;
    for (s64 y = t.y_begin; y < t.y_end; ++y) {
        s64 w0l = (x2 - x1) * (y - y1) - (y2 - y1) * (x_begin - x1);
        s64 w1l = (x0 - x2) * (y - y2) - (y0 - y2) * (x_begin - x2);
        s64 w2l = (x1 - x0) * (y - y0) - (x_begin - x0) * (y1 - y0);
        s32 w0 = (s32)w0l - t.b0, w1 = (s32)w1l - t.b1, w2 = (s32)w2l - t.b2;
        s64 ra = rs, ga = gs, ba = bs, ua = us, va = vs;
        for (s64 x = x_begin; x < t.x_end; ++x) {
            if ((w0 | w1 | w2) >= 0) {
                int r = fr, g = fg, b = fb;
                if constexpr (gouraud) {
                    r = attribute_value(ra);
                    g = attribute_value(ga);
                    b = attribute_value(ba);
                }
                u16 texel = 0;
                if constexpr (textured) texel = sw_texel_fetch(s, (u32)attribute_value(ua), (u32)attribute_value(va));
                pixel_plot(s, (s32)x, (s32)y, r, g, b, textured, texel);
            }
            w0 += t.step0;
            w1 += t.step1;
            w2 += t.step2;
            if constexpr (gouraud) {
                ra += rdx;
                ga += gdx;
                ba += bdx;
            }
            if constexpr (textured) {
                ua += udx;
                va += vdx;
            }
        }
        if constexpr (gouraud) {
            rs += planes[0].dy;
            gs += planes[1].dy;
            bs += planes[2].dy;
        }
        if constexpr (textured) {
            us += planes[3].dy;
            vs += planes[4].dy;
        }
    }
}

void sw_draw_triangle(const gpu_vertex* corners, const draw_state& s) {
    palette_cache_use(s);
    const gpu_vertex* p0 = &corners[0];
    const gpu_vertex* p1 = &corners[1];
    const gpu_vertex* p2 = &corners[2];
    const s64 area = triangle_area_wound(p0, p1, p2);
    if (area == 0) return;
    s64 min_x = std::min({(s64)p0->x, (s64)p1->x, (s64)p2->x});
    s64 max_x = std::max({(s64)p0->x, (s64)p1->x, (s64)p2->x});
    s64 min_y = std::min({(s64)p0->y, (s64)p1->y, (s64)p2->y});
    s64 max_y = std::max({(s64)p0->y, (s64)p1->y, (s64)p2->y});
    if (max_x - min_x > 1023 || max_y - min_y > 511) return;
    // The right column and the bottom row of the box are never drawn.
    s64 x_begin = std::max(min_x, (s64)s.clip_x1), x_end = std::min(max_x, (s64)s.clip_x2 + 1);
    s64 y_begin = std::max(min_y, (s64)s.clip_y1), y_end = std::min(max_y, (s64)s.clip_y2 + 1);
    if (x_begin >= x_end || y_begin >= y_end) return;

    const s64 x0 = p0->x, y0 = p0->y, x1 = p1->x, y1 = p1->y, x2 = p2->x, y2 = p2->y;
    // Top-left rule: an edge P->Q owns its pixels when it runs upwards, or
    // horizontally to the right; other edges need a weight of at least 1.
    auto bias = [](s64 px, s64 py, s64 qx, s64 qy) -> s32 {
        return (qy < py || (qy == py && qx > px)) ? 0 : 1;
    };
    const s32 b0 = bias(x1, y1, x2, y2), b1 = bias(x2, y2, x0, y0), b2 = bias(x0, y0, x1, y1);
    const s32 step0 = (s32)-(y2 - y1), step1 = (s32)-(y0 - y2), step2 = (s32)-(y1 - y0);

    const bool textured = s.textured;
    const bool gouraud = s.gouraud;
    const int fr = channel(p0->colour, 0), fg = channel(p0->colour, 8), fb = channel(p0->colour, 16);
    const gpu_vertex* base = triangle_plane_base(p0, p1, p2);
    // Planes r, g, b (when gouraud), u, v (when textured), each based at the
    // first pixel of the box.
    attribute_plane planes[5] = {};
    auto fill = [&](attribute_plane& a, s64 c0, s64 c1, s64 c2, s64 at_base) {
        const attribute_steps steps = triangle_attribute_steps(c0, c1, c2, *p0, *p1, *p2, area);
        a.dx = steps.dx;
        a.dy = steps.dy;
        a.base = attribute_start(at_base) + (x_begin - base->x) * a.dx + (y_begin - base->y) * a.dy;
    };
    if (gouraud)
        for (int k = 0; k < 3; ++k)
            fill(planes[k], channel(p0->colour, 8 * k), channel(p1->colour, 8 * k), channel(p2->colour, 8 * k),
                 channel(base->colour, 8 * k));
    if (textured) {
        fill(planes[3], p0->u, p1->u, p2->u, base->u);
        fill(planes[4], p0->v, p1->v, p2->v, base->v);
    }
    const triangle_box box{x_begin, x_end, y_begin, y_end, x0, y0, x1, y1, x2, y2, b0, b1, b2, step0, step1, step2};
    const int flags = (gouraud ? 1 : 0) | (textured ? 2 : 0);
    switch (flags) {
        case 0: triangle_rows<false, false>(s, box, planes, fr, fg, fb); break;
        case 1: triangle_rows<true, false>(s, box, planes, fr, fg, fb); break;
        case 2: triangle_rows<false, true>(s, box, planes, fr, fg, fb); break;
        default: triangle_rows<true, true>(s, box, planes, fr, fg, fb); break;
    }
}

// The pixels [i_begin, i_end) x [j_begin, j_end) of a sprite at (x, y); texel
// (u_first + du i, v_first + dv j) when textured.
template <bool textured>
void sprite_rows(const draw_state& state, s32 x, s32 y, s64 i_begin, s64 i_end, s64 j_begin, s64 j_end,
                 s64 u_first, s64 du, s64 v_first, s64 dv, int r, int g, int b) {
    const draw_state s = state;  // kept in registers, as in triangle_rows
    for (s64 j = j_begin; j < j_end; ++j) {
        const u32 v = (u32)(v_first + dv * j);
        for (s64 i = i_begin; i < i_end; ++i) {
            u16 texel = 0;
            if constexpr (textured) texel = sw_texel_fetch(s, (u32)(u_first + du * i), v);
            pixel_plot(s, (s32)(x + i), (s32)(y + j), r, g, b, textured, texel);
        }
    }
}

void sw_draw_sprite(s32 x, s32 y, s32 width, s32 height, s32 u, s32 v, u32 colour,
                    const draw_state& s) {
    s64 i_begin = std::max<s64>(0, (s64)s.clip_x1 - x);
    s64 i_end = std::min<s64>(width, (s64)s.clip_x2 + 1 - x);
    s64 j_begin = std::max<s64>(0, (s64)s.clip_y1 - y);
    s64 j_end = std::min<s64>(height, (s64)s.clip_y2 + 1 - y);
    const int r = channel(colour, 0), g = channel(colour, 8), b = channel(colour, 16);
    palette_cache_use(s);
    // E1's flip bits walk the texture backwards: across from one texel past
    // the corner (texel u + 1 - i), down from the corner's own row (v - j).
    const s64 du = s.sprite_flip_x ? -1 : 1, dv = s.sprite_flip_y ? -1 : 1;
    const s64 u_first = s.sprite_flip_x ? (s64)u + 1 : u;
    if (s.textured)
        sprite_rows<true>(s, x, y, i_begin, i_end, j_begin, j_end, u_first, du, v, dv, r, g, b);
    else
        sprite_rows<false>(s, x, y, i_begin, i_end, j_begin, j_end, u_first, du, v, dv, r, g, b);
}

inline bool inside_clip(const draw_state& s, s32 x, s32 y) {
    return x >= s.clip_x1 && x <= s.clip_x2 && y >= s.clip_y1 && y <= s.clip_y2;
}

// Floored quotient (the remainder takes the divisor's sign); divisor > 0.
inline s64 floor_divide(s64 n, s64 d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

// A line steps one pixel a point along its major axis. The minor coordinate
// starts half a pixel in and moves by its exact slope: a shallow line's y
// moves on at an exact half, away from the first point; a steep line's x
// stays on the left column at an exact half.
void sw_draw_segment(const line_point& a, const line_point& b, const draw_state& s) {
    s64 dx = (s64)b.x - a.x, dy = (s64)b.y - a.y;
    if (dx > 1023 || dx < -1023 || dy > 511 || dy < -511) return;
    int r0 = channel(a.colour, 0), g0 = channel(a.colour, 8), b0 = channel(a.colour, 16);
    const s64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    s32 n = (s32)std::max(adx, ady);
    if (n == 0) {
        if (inside_clip(s, a.x, a.y)) pixel_plot(s, a.x, a.y, r0, g0, b0, false, 0);
        return;
    }
    const bool steep = ady > adx;
    s64 ra = attribute_start(r0), ga = attribute_start(g0), ba = attribute_start(b0);
    const s64 rd = attribute_step(channel(b.colour, 0) - r0, n), gd = attribute_step(channel(b.colour, 8) - g0, n),
              bd = attribute_step(channel(b.colour, 16) - b0, n);
    s32 sx = dx < 0 ? -(n / 2) : n / 2, sy = dy < 0 ? -(n / 2) : n / 2;
    for (s32 i = 0; i <= n; ++i, ra += rd, ga += gd, ba += bd) {
        s32 x, y;
        if (steep) {
            // i dx / n to the nearest column, the left one at an exact half.
            x = a.x + (s32)floor_divide(2 * i * dx + n - 1, 2 * (s64)n);
            y = a.y + (dy < 0 ? -i : i);
        } else {
            x = a.x + (s32)((i * dx + sx) / n);
            y = a.y + (s32)((i * dy + sy) / n);
        }
        if (!inside_clip(s, x, y)) continue;
        int r = r0, g = g0, bl = b0;
        if (s.gouraud) {
            r = attribute_value(ra);
            g = attribute_value(ga);
            bl = attribute_value(ba);
        }
        pixel_plot(s, x, y, r, g, bl, false, 0);
    }
}

void sw_fill_rect(s32 x, s32 y, s32 width, s32 height, u32 colour) {
    u16 pixel = (u16)(((colour & 255) >> 3) | ((colour >> 11) & 31) << 5 | ((colour >> 19) & 31) << 10);
    for (s32 j = 0; j < height; ++j)
        for (s32 i = 0; i < width; ++i) vram_at(x + i, y + j) = pixel;
}

inline void masked_store(const draw_state& s, s32 x, s32 y, u16 pixel) {
    u16& target = vram_at(x, y);
    if (s.check_mask && (target & 0x8000)) return;
    target = s.set_mask ? (u16)(pixel | 0x8000) : pixel;
}

// The console copies in place, one row after the other from the top: a
// destination overlapping its source further down reads rows it has already
// written, and the picture smears downwards. Each row is read whole before it
// is written, so a sideways overlap copies the row as it was.
void sw_copy_rect(s32 source_x, s32 source_y, s32 dest_x, s32 dest_y, s32 width, s32 height,
                  const draw_state& s) {
    width = std::clamp(width, 0, vram_width);
    height = std::clamp(height, 0, vram_height);
    u16 row[vram_width];
    for (s32 j = 0; j < height; ++j) {
        for (s32 i = 0; i < width; ++i) row[i] = vram_at(source_x + i, source_y + j);
        for (s32 i = 0; i < width; ++i) masked_store(s, dest_x + i, dest_y + j, row[i]);
    }
}

void sw_upload_rect(s32 x, s32 y, s32 width, s32 height, const u16* halfwords, const draw_state& s) {
    for (s32 j = 0; j < height; ++j)
        for (s32 i = 0; i < width; ++i) masked_store(s, x + i, y + j, *halfwords++);
}

bool sw_download_rect(s32 x, s32 y, s32 width, s32 height, u16* out) {
    for (s32 j = 0; j < height; ++j)
        for (s32 i = 0; i < width; ++i) *out++ = vram_at(x + i, y + j);
    return true;
}

void sw_present(const display_record& display) {
    if (!software_present_output) return;
    const u32* pixels = software_picture_build(display);
    software_present_output(pixels, std::clamp(display.width, 1, picture_max_width),
                            std::clamp(display.height, 1, picture_max_height));
}

bool sw_write_frame_bmp(const display_record& display, const char* path) {
    const u32* pixels = software_picture_build(display);
    return bmp_write(path, pixels, std::clamp(display.width, 1, picture_max_width),
                     std::clamp(display.height, 1, picture_max_height));
}

}  // namespace

palette_cache sw_palette_cache;
void (*software_present_output)(const u32* pixels, int width, int height) = nullptr;

void software_renderer_reset() {
    sw_palette_cache = palette_cache{};
}

void software_palette_cache_invalidate() { sw_palette_cache.valid = 0; }

const u32* software_picture_build(const display_record& d) {
    int width = std::clamp(d.width, 1, picture_max_width);
    int height = std::clamp(d.height, 1, picture_max_height);
    if (d.display_disabled) {
        std::memset(picture, 0, sizeof(u32) * width * height);
        return picture;
    }
    const u8* bytes = reinterpret_cast<const u8*>(vram_mirror);
    constexpr u32 vram_bytes = sizeof vram_mirror;
    for (int i = 0; i < height; ++i) {
        u32* out = picture + i * width;
        u32 row = (u32)((d.y + i) & 511);
        if (d.colour_24bit) {
            // Past the end of a row the bytes run on into the next row; past
            // the last row they wrap to the first.
            u32 base = row * vram_width * 2 + (u32)(2 * (d.x & 1023));
            for (int j = 0; j < width; ++j) {
                u32 o = base + 3 * (u32)j;
                u32 r = bytes[o % vram_bytes], g = bytes[(o + 1) % vram_bytes], b = bytes[(o + 2) % vram_bytes];
                out[j] = 0xff000000u | r << 16 | g << 8 | b;
            }
        } else {
            const u16* src = vram_mirror + row * vram_width;
            for (int j = 0; j < width; ++j) {
                u16 p = src[(d.x + j) & 1023];
                u32 r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
                r = r << 3 | r >> 2;
                g = g << 3 | g >> 2;
                b = b << 3 | b >> 2;
                out[j] = 0xff000000u | r << 16 | g << 8 | b;
            }
        }
    }
    return picture;
}

const renderer_backend software_backend = {
    sw_draw_triangle, sw_draw_sprite, sw_draw_segment, sw_fill_rect,   sw_copy_rect,
    sw_upload_rect,   sw_download_rect, sw_present,   sw_write_frame_bmp, nullptr,
};
