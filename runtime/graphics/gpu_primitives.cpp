// Primitive decoding: GP0 polygons, lines and rectangles into backend calls.
#include <algorithm>
#include <cmath>

#include "runtime/core/address_map.h"
#include "runtime/core/context.h"
#include "runtime/core/memory.h"
#include "runtime/devices/gte.h"
#include "runtime/shell/settings.h"
#include "runtime/graphics/gpu.h"

float primitive_depth_current;
u32 hud_suppression_mask_address;
u32 scope_view_mode_address;
u32 game_freeze_lock_address;

void gpu_bind_guest_addresses() {
    hud_suppression_mask_address = pal_to_us_address(0x800efdfc);
    scope_view_mode_address = pal_to_us_address(0x800f0ca4);
    game_freeze_lock_address = pal_to_us_address(0x800f1338);
}

namespace {

inline s32 sign_extend11(u32 v) { return (s32)(v << 21) >> 21; }

inline bool scope_recent() {
    return gpu.last_scope_frame == frame_counter || gpu.last_scope_frame == frame_counter - 1;
}

// A triangle the backends would refuse: more than 1023 x 511.
bool too_large(const gpu_vertex* v) {
    s32 min_x = std::min({v[0].x, v[1].x, v[2].x}), max_x = std::max({v[0].x, v[1].x, v[2].x});
    s32 min_y = std::min({v[0].y, v[1].y, v[2].y}), max_y = std::max({v[0].y, v[1].y, v[2].y});
    return (s64)max_x - min_x > 1023 || (s64)max_y - min_y > 511;
}

void shift_vertex(gpu_vertex& v) {
    v.x += (s32)gpu.draw.clip_shift_x;
    v.y += (s32)gpu.draw.clip_shift_y;
    v.precise_x += gpu.draw.clip_shift_x;
    v.precise_y += gpu.draw.clip_shift_y;
}

inline bool clip_shift_set() { return gpu.draw.clip_shift_x != 0.0f || gpu.draw.clip_shift_y != 0.0f; }

inline bool dither_enabled() { return (gpu.status >> 9) & 1; }

}  // namespace

gpu_vertex decode_vertex(u32 position, u32 colour, u32 texture) {
    gpu_vertex v{};
    s32 raw_x = sign_extend11(position & 0x7ff);
    s32 raw_y = sign_extend11((position >> 16) & 0x7ff);
    v.x = gpu.offset_x + raw_x;
    v.y = gpu.offset_y + raw_y;
    v.colour = colour & 0xffffff;
    v.u = (s32)(texture & 0xff);
    v.v = (s32)((texture >> 8) & 0xff);
    v.precise_x = (float)v.x;
    v.precise_y = (float)v.y;
    float ex, ey, ea, eb;
    if (gpu.precise && precise_vertex_lookup(position, ex, ey, ea, eb)) {
        if (std::fabs(ex - (float)raw_x) < 8.0f && std::fabs(ey - (float)raw_y) < 8.0f) {
            ++gpu.precise_used;
            v.precise_depth = eb > 0.0f ? eb : 1.0f;
            v.precise_x = ex + ea + (float)gpu.offset_x;
            v.x = (s32)std::floor(v.precise_x + 0.5f);
            v.precise_y = ey + (float)gpu.offset_y;
        } else {
            ++gpu.precise_off;
        }
    }
    return v;
}

void draw_polygon() {
    const u32 command = gpu.fifo[0] >> 24;
    const bool quad = command & 0x08, shaded = command & 0x10, textured = command & 0x04;
    const bool semi = command & 0x02, raw = textured && (command & 0x01);
    const int n = quad ? 4 : 3;
    gpu_vertex v[4];
    int k = 1;
    for (int i = 0; i < n; ++i) {
        u32 colour = (i > 0 && shaded) ? gpu.fifo[k++] : gpu.fifo[0];
        u32 position = gpu.fifo[k++];
        u32 texture = textured ? gpu.fifo[k++] : 0;
        if (textured && i == 0) {
            gpu.draw.palette_x = (s32)((texture >> 16) & 63) * 16;
            gpu.draw.palette_y = (s32)((texture >> 22) & 0x1ff);
        } else if (textured && i == 1) {
            gpu_apply_texture_page((texture >> 16) & 0x1ff);
            gpu.status = (gpu.status & ~0x1ffu) | ((texture >> 16) & 0x1ff);
            gpu_apply_texture_disable(texture >> 16);
        }
        v[i] = decode_vertex(position, colour, texture);
    }
    draw_state& d = gpu.draw;
    d.textured = textured;
    d.raw_texture = raw;
    d.semi_transparent = semi;
    d.gouraud = shaded;
    d.dither = dither_enabled() && (shaded || (textured && !raw));

    bool is_3d = gpu.precise && gpu.slot_index < gpu.slot_count - 8;
    if (is_3d && !(gpu_links.native_render_active && gpu_links.native_render_active())) {
        gpu.last_3d_frame = frame_counter;
        gpu.drawn_3d = gpu.seen_3d = 1;
    }
    int kind = 0;
    for (int i = 0; i < n; ++i)
        if (v[i].precise_depth != 0.0f) kind = 1;
    if (kind == 0 && is_3d) kind = 2;
    s32 min_x = v[0].x, max_x = v[0].x, min_y = v[0].y, max_y = v[0].y;
    for (int i = 1; i < n; ++i) {
        min_x = std::min(min_x, v[i].x);
        max_x = std::max(max_x, v[i].x);
        min_y = std::min(min_y, v[i].y);
        max_y = std::max(max_y, v[i].y);
    }
    if (reject_or_collect(min_x, min_y, max_x, max_y, kind)) return;
    if (clip_shift_set())
        for (int i = 0; i < n; ++i) shift_vertex(v[i]);
    if (gpu.prims_dump) {
        std::fprintf(gpu.prims_dump, "poly %02x ot %d tp %d,%d semi %d:", command, gpu.slot_index,
                     d.page_x, d.page_y, d.semi_transparent);
        for (int i = 0; i < n; ++i)
            std::fprintf(gpu.prims_dump, " (%d,%d|uv %d,%d|%06x)", v[i].x, v[i].y, v[i].u, v[i].v,
                         v[i].colour);
        std::fputc('\n', gpu.prims_dump);
    }
    primitive_depth_current = primitive_depth();
    if (!too_large(&v[0])) gpu_backend->draw_triangle(&v[0], d);
    if (quad && !too_large(&v[1])) gpu_backend->draw_triangle(&v[1], d);
    primitive_depth_current = 0;
}

void draw_line(const gpu_vertex& a_in, const gpu_vertex& b_in, bool shaded, bool semi) {
    gpu_vertex a = a_in, b = b_in;
    if (reject_or_collect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1,
                          std::max(a.y, b.y) + 1, 0))
        return;
    if (dbg_gpu & 1) return;
    if (laser_beam == 0 && gpu.precise) {
        // Red laser lines: hidden when a mod asks for it.
        int r = a.colour & 255, g = (a.colour >> 8) & 255, bl = (a.colour >> 16) & 255;
        bool capture = gpu_links.capture_enabled && gpu_links.capture_enabled();
        if (r > 40 && r > 2 * g && (r > 2 * bl || capture)) return;
    }
    if (scope_overlay == 0 && gpu.precise && gpu.slot_index >= 1015 && scope_recent()) return;
    draw_state& d = gpu.draw;
    d.textured = d.raw_texture = 0;
    d.semi_transparent = semi;
    d.gouraud = shaded;
    d.dither = dither_enabled();
    if (clip_shift_set()) {
        shift_vertex(a);
        shift_vertex(b);
    }
    primitive_depth_current = primitive_depth();
    gpu_backend->draw_segment(line_point_of(a), line_point_of(b), d);
    primitive_depth_current = 0;
}

void draw_rectangle() {
    const u32 command = gpu.fifo[0] >> 24;
    const bool textured = command & 0x04, semi = command & 0x02;
    const bool raw = textured && (command & 0x01);
    int k = 2;
    s32 u = 0, v = 0;
    if (textured) {
        u32 texture = gpu.fifo[k++];
        u = (s32)(texture & 0xff);
        v = (s32)((texture >> 8) & 0xff);
        gpu.draw.palette_x = (s32)((texture >> 16) & 63) * 16;
        gpu.draw.palette_y = (s32)((texture >> 22) & 0x1ff);
    }
    s32 width, height;
    switch ((command >> 3) & 3) {
        case 0:
            width = (s32)(gpu.fifo[k] & 0x3ff);
            height = (s32)((gpu.fifo[k] >> 16) & 0x1ff);
            break;
        case 1: width = height = 1; break;
        case 2: width = height = 8; break;
        default: width = height = 16; break;
    }
    draw_state& d = gpu.draw;
    d.textured = textured;
    d.raw_texture = raw;
    d.gouraud = d.dither = 0;
    d.semi_transparent = semi;
    s32 x = gpu.offset_x + sign_extend11(gpu.fifo[1] & 0x7ff);
    s32 y = gpu.offset_y + sign_extend11((gpu.fifo[1] >> 16) & 0x7ff);
    if (reject_or_collect(x, y, x + width, y + height, 0)) return;
    s32 shift_x = (s32)d.clip_shift_x, shift_y = (s32)d.clip_shift_y;
    if (gpu.prims_dump)
        std::fprintf(gpu.prims_dump, "rect %02x ot %d: %d,%d %dx%d uv %d,%d tp %d,%d\n", command,
                     gpu.slot_index, x + shift_x, y + shift_y, width, height, u, v, d.page_x, d.page_y);
    if (scope_overlay == 0 && gpu.precise) {
        // The scope's picture and bars: hidden when a mod asks for it.
        bool probe = hud_state_probe();
        if (textured && width == 256 && height == 1 && d.colour_depth == 2) {
            gpu.last_scope_frame = frame_counter;
            return;
        }
        if (!textured && width >= 500) {
            if (semi && height >= 150 && scope_recent()) return;
            if (!semi && height == 32 && (probe || scope_recent())) {
                gpu.last_scope_frame = frame_counter;
                return;
            }
        }
    }
    primitive_depth_current = primitive_depth();
    gpu_backend->draw_sprite(x + shift_x, y + shift_y, width, height, u, v, gpu.fifo[0] & 0xffffff, d);
    primitive_depth_current = 0;
}

bool reject_or_collect(s32 x0, s32 y0, s32 x1, s32 y1, int kind) {
    if (gpu.collect) {
        if (gpu.collected.empty()) {
            gpu.collect_clip[0] = gpu.draw.clip_x1;
            gpu.collect_clip[1] = gpu.draw.clip_x2 + 1;
            gpu.collect_clip[2] = gpu.draw.clip_y1;
            gpu.collect_clip[3] = gpu.draw.clip_y2 + 1;
        }
        gpu.collected.push_back({(u8)kind, x0, y0, x1, y1});
        return true;
    }
    if (s32 skip = dbg_skip) {
        const bool list_3d = gpu.slot_count >= 1024;
        const s32 slot = gpu.slot_index, box_width = x1 - x0;
        if ((skip & 1) && gpu.slot_count < 65) return true;
        if (list_3d) {
            if ((skip & 2) && slot > 989) return true;
            if ((skip & 4) && slot < 50) return true;
            if ((skip & 8) && slot >= 900 && slot <= 989) return true;
            if ((skip & 32) && slot > 989 && box_width < 3) return true;
            if ((skip & 64) && slot >= 990 && slot <= 1014) return true;
            if ((skip & 128) && slot > 1014 && box_width == 256) return true;
            if ((skip & 256) && slot > 1014 && box_width > 499) return true;
        }
        if ((skip & 16) && gpu.draw.clip_x2 - gpu.draw.clip_x1 < 450) return true;
    }
    if (gpu.anchor_mode) {
        anchor_entry e{0.0f, 1.0f, 0.0f, 0.0f};
        if (gpu.anchor_index < gpu.anchors.size()) e = gpu.anchors[gpu.anchor_index];
        gpu.draw.squeeze_anchor = e.anchor;
        gpu.draw.squeeze_factor = e.factor;
        gpu.draw.clip_shift_y = e.shift_y;
        gpu.draw.clip_shift_x = e.shift_x;
        gpu.draw.clip_adjust = gpu.clip_adjust;
        ++gpu.anchor_index;
    }
    return false;
}

float primitive_depth() {
    if (guest_read32(guest_cpu, game_freeze_lock_address) == 1) return 0.0f;
    if (guest_read32(guest_cpu, hud_suppression_mask_address) & 0x80) return 0.0f;
    if (gpu.precise && gpu.slot_count > 1023 && gpu.slot_index < gpu.slot_count - 8)
        return (float)((gpu.slot_count - gpu.slot_index) * 8 - 8) * 0.97f;
    return 0.0f;
}

bool hud_state_probe() {
    if ((guest_read32(guest_cpu, hud_suppression_mask_address) & 0x400) ||
        guest_read16(guest_cpu, scope_view_mode_address) == 1) {
        gpu.last_hud_frame = frame_counter;
        return true;
    }
    return frame_counter - gpu.last_hud_frame < 9;
}
