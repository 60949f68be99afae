#include "runtime/graphics/software_renderer.h"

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
// cache already holds that position at that depth.
inline void palette_cache_use(const draw_state& s) {
    if (!s.textured || s.colour_depth >= 2) return;
    palette_cache& c = sw_palette_cache;
    const s32 x = s.palette_x & 1023, y = s.palette_y & 511, depth = s.colour_depth == 1 ? 1 : 0;
    if (c.valid && c.x == x && c.y == y && c.depth == depth) return;
    const u16* row = vram_mirror + y * vram_width;
    const int count = depth ? 256 : 16;
    for (int i = 0; i < count; ++i) c.entries[i] = row[(x + i) & 1023];
    c.x = x;
    c.y = y;
    c.depth = depth;
    c.valid = 1;
}

// One pixel of a primitive. r, g, b are the 8-bit vertex or sprite colour.
inline void pixel_plot(const draw_state& s, s32 x, s32 y, int r, int g, int b, bool textured,
                       u16 texel) {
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

// Exact integer quotient N / A of a value that is linear along a row, kept
// by stepping instead of dividing per pixel. A > 0; the quotient is floored.
struct quotient_stepper {
    s32 q, r, dq, dr, a;
    // Floored quotient and non-negative remainder of n / area.
    static void floor_divide(s64 n, s64 area, s32& quotient, s32& remainder) {
        s64 qq = n / area, rr = n % area;
        if (rr < 0) {
            rr += area;
            --qq;
        }
        quotient = (s32)qq;
        remainder = (s32)rr;
    }
    void start(s64 n, s64 dn, s64 area) {
        a = (s32)area;
        floor_divide(n, area, q, r);
        floor_divide(dn, area, dq, dr);
    }
    void step() {
        q += dq;
        r += dr;
        if (r >= a) {
            r -= a;
            ++q;
        }
    }
};

inline int channel(u32 colour, int shift) { return (int)((colour >> shift) & 255); }

void sw_draw_triangle(const gpu_vertex* corners, const draw_state& s) {
    palette_cache_use(s);
    const gpu_vertex* p0 = &corners[0];
    const gpu_vertex* p1 = &corners[1];
    const gpu_vertex* p2 = &corners[2];
    s64 area = (s64)(p2->y - p0->y) * (p1->x - p0->x) - (s64)(p1->y - p0->y) * (p2->x - p0->x);
    if (area == 0) return;
    if (area < 0) {
        std::swap(p1, p2);
        area = -area;
    }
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
    // The console starts every attribute (u, v, r, g, b) at the first corner's
    // value plus half a unit and steps it by its gradient, so a pixel gets the
    // weighted average rounded: floor((2N + A) / 2A) with N = c0 w0 + c1 w1 + c2 w2.
    quotient_stepper qr{}, qg{}, qb{}, qu{}, qv{};
    auto start = [&](quotient_stepper& q, s64 c0, s64 c1, s64 c2, s64 w0, s64 w1, s64 w2) {
        q.start(2 * (c0 * w0 + c1 * w1 + c2 * w2) + area, 2 * (c0 * step0 + c1 * step1 + c2 * step2),
                2 * area);
    };
    for (s64 y = y_begin; y < y_end; ++y) {
        s64 w0l = (x2 - x1) * (y - y1) - (y2 - y1) * (x_begin - x1);
        s64 w1l = (x0 - x2) * (y - y2) - (y0 - y2) * (x_begin - x2);
        s64 w2l = (x1 - x0) * (y - y0) - (x_begin - x0) * (y1 - y0);
        s32 w0 = (s32)w0l - b0, w1 = (s32)w1l - b1, w2 = (s32)w2l - b2;
        if (gouraud) {
            start(qr, channel(p0->colour, 0), channel(p1->colour, 0), channel(p2->colour, 0), w0l, w1l, w2l);
            start(qg, channel(p0->colour, 8), channel(p1->colour, 8), channel(p2->colour, 8), w0l, w1l, w2l);
            start(qb, channel(p0->colour, 16), channel(p1->colour, 16), channel(p2->colour, 16), w0l, w1l, w2l);
        }
        if (textured) {
            start(qu, p0->u, p1->u, p2->u, w0l, w1l, w2l);
            start(qv, p0->v, p1->v, p2->v, w0l, w1l, w2l);
        }
        for (s64 x = x_begin; x < x_end; ++x) {
            if ((w0 | w1 | w2) >= 0) {
                int r = fr, g = fg, b = fb;
                if (gouraud) {
                    r = qr.q;
                    g = qg.q;
                    b = qb.q;
                }
                u16 texel = textured ? sw_texel_fetch(s, (u32)qu.q, (u32)qv.q) : 0;
                pixel_plot(s, (s32)x, (s32)y, r, g, b, textured, texel);
            }
            w0 += step0;
            w1 += step1;
            w2 += step2;
            if (gouraud) {
                qr.step();
                qg.step();
                qb.step();
            }
            if (textured) {
                qu.step();
                qv.step();
            }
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
    const bool textured = s.textured;
    palette_cache_use(s);
    // E1's flip bits walk the texture backwards: texel u - i, v - j.
    const s64 du = s.sprite_flip_x ? -1 : 1, dv = s.sprite_flip_y ? -1 : 1;
    for (s64 j = j_begin; j < j_end; ++j) {
        for (s64 i = i_begin; i < i_end; ++i) {
            u16 texel = textured ? sw_texel_fetch(s, (u32)(u + du * i), (u32)(v + dv * j)) : 0;
            pixel_plot(s, (s32)(x + i), (s32)(y + j), r, g, b, textured, texel);
        }
    }
}

inline bool inside_clip(const draw_state& s, s32 x, s32 y) {
    return x >= s.clip_x1 && x <= s.clip_x2 && y >= s.clip_y1 && y <= s.clip_y2;
}

void sw_draw_segment(const line_point& a, const line_point& b, const draw_state& s) {
    s64 dx = (s64)b.x - a.x, dy = (s64)b.y - a.y;
    if (dx > 1023 || dx < -1023 || dy > 511 || dy < -511) return;
    int r0 = channel(a.colour, 0), g0 = channel(a.colour, 8), b0 = channel(a.colour, 16);
    s32 n = (s32)std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    if (n == 0) {
        if (inside_clip(s, a.x, a.y)) pixel_plot(s, a.x, a.y, r0, g0, b0, false, 0);
        return;
    }
    int r1 = channel(b.colour, 0), g1 = channel(b.colour, 8), b1 = channel(b.colour, 16);
    s32 sx = dx < 0 ? -(n / 2) : n / 2, sy = dy < 0 ? -(n / 2) : n / 2;
    for (s32 i = 0; i <= n; ++i) {
        s32 x = a.x + (s32)((i * dx + sx) / n);
        s32 y = a.y + (s32)((i * dy + sy) / n);
        if (!inside_clip(s, x, y)) continue;
        int r = r0, g = g0, bl = b0;
        if (s.gouraud) {
            r = r0 + (r1 - r0) * i / n;
            g = g0 + (g1 - g0) * i / n;
            bl = b0 + (b1 - b0) * i / n;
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

u16 sw_texel_fetch(const draw_state& s, u32 u, u32 v) {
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
