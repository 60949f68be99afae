// Primitive decoding: GP0 polygons, lines and rectangles into backend calls.
// Every primitive is first offered to the primitive filter (the game-specific
// enhancements); the front end itself knows nothing of the game.
#include <algorithm>
#include <cmath>

#include "runtime/core/context.h"
#include "runtime/core/gte.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/gpu_capture.h"

// Turns the command words waiting in gpu.fifo into triangles, segments and sprites for the
// backend. Each draw function unpacks its words, sets the flags in gpu.draw, applies the replay
// rules and asks the primitive filter through offer before it draws. The filter may drop the
// primitive, give it a depth or set a clip shift, so the shift is read only after its answer. The
// depth travels beside the backend call in this variable, which is set just before the call and
// put back to 0 right after, so that no later primitive inherits it.
float primitive_depth_current;

namespace {

// Moves bit 10 up to the sign bit and back down: 0x3ff stays 1023, 0x400 becomes -1024 and 0x7ff
// becomes -1.
inline s32 sign_extend11(u32 v) { return (s32)(v << 21) >> 21; }

// A triangle the backends would refuse: more than 1023 x 511.
bool too_large(const gpu_vertex* v) {
    s32 min_x = std::min({v[0].x, v[1].x, v[2].x}), max_x = std::max({v[0].x, v[1].x, v[2].x});
    s32 min_y = std::min({v[0].y, v[1].y, v[2].y}), max_y = std::max({v[0].y, v[1].y, v[2].y});
    // Exactly 1023 by 511 still passes. The differences are taken in 64 bits because reprojected
    // corners can lie far apart. Callers pass &v[1] to test the second triangle of a quad.
    return (s64)max_x - min_x > 1023 || (s64)max_y - min_y > 511;
}

// The whole-pixel position moves by the shift cut towards zero, the precise one by all of it: a
// shift of 2.5 moves x by 2 and precise_x by 2.5.
void shift_vertex(gpu_vertex& v) {
    v.x += (s32)gpu.draw.clip_shift_x;
    v.y += (s32)gpu.draw.clip_shift_y;
    v.precise_x += gpu.draw.clip_shift_x;
    v.precise_y += gpu.draw.clip_shift_y;
}

inline bool clip_shift_set() { return gpu.draw.clip_shift_x != 0.0f || gpu.draw.clip_shift_y != 0.0f; }

inline bool dither_enabled() { return (gpu.status >> 9) & 1; }

// The filter's verdict; without a filter everything is drawn without depth. A
// collection pass measures only, so it never draws.
primitive_verdict offer(const primitive_query& q) {
    primitive_verdict v{false, 0.0f};
    // Asked even in a collection pass, since the filter has to see the primitive for it to be
    // measured; the drop is forced only afterwards.
    if (gpu_links.primitive_filter) v = gpu_links.primitive_filter(q);
    if (gpu.collect) v.drop = true;
    return v;
}

// A rectangle in a replay through another camera: its corners at the slot's
// depth through the view, drawn as two triangles.
void draw_rectangle_reprojected(s32 x, s32 y, s32 width, s32 height, s32 u, s32 v) {
    const float z = slot_depth_live();
    // Written as a negated test so that a depth that is not a number is refused along with 0,
    // which means no depth.
    if (!replay.view || !(z > 0.0f)) return;
    const u32 colour = gpu.fifo[0] & 0xffffff;
    // Corners run top left, top right, bottom left, bottom right, so corners 0-2 and 1-3 form two
    // triangles that share a diagonal.
    const s32 xs[4] = {x, x + width, x, x + width}, ys[4] = {y, y, y + height, y + height};
    const s32 us[4] = {u, u + width, u, u + width}, vs[4] = {v, v, v + height, v + height};
    gpu_vertex c[4];
    float first_depth = 0.0f;
    for (int i = 0; i < 4; ++i) {
        float px, py, depth;
        // One corner too near the view drops the whole rectangle; nothing has been drawn at this
        // point.
        if (!reproject_point((float)xs[i], (float)ys[i], z, *replay.view, px, py, depth)) return;
        // The corners start at one depth, but the view can give each a different one. The first
        // corner's serves both triangles.
        if (i == 0) first_depth = depth;
        c[i] = gpu_vertex{};
        c[i].precise_x = px;
        c[i].precise_y = py;
        c[i].x = (s32)std::floor(px + 0.5f);
        c[i].y = (s32)std::floor(py + 0.5f);
        c[i].colour = colour;
        c[i].u = us[i];
        c[i].v = vs[i];
    }
    const s32 drawn_width = std::max(1, c[3].x - c[0].x), drawn_height = std::max(1, c[3].y - c[0].y);
    if (gpu.prims_dump)
        std::fprintf(gpu.prims_dump, "rect %02x ot %d: %d,%d %dx%d uv %d,%d tp %d,%d\n", gpu.fifo[0] >> 24,
                     gpu.slot_index, c[0].x, c[0].y, drawn_width, drawn_height, u, v, gpu.draw.page_x,
                     gpu.draw.page_y);
    primitive_depth_current = first_depth;
    if (!too_large(&c[0])) gpu_backend->draw_triangle(&c[0], gpu.draw);
    if (!too_large(&c[1])) gpu_backend->draw_triangle(&c[1], gpu.draw);
    primitive_depth_current = 0;
}

}  // namespace

// Unpacks x from bits 0-10 and y from bits 16-26 of the position and adds the drawing offset. If a
// precise position was recorded for the same packed word, it refines the result; otherwise the
// precise fields repeat the whole-pixel ones and the depth stays 0.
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
        // Guards against a record that belongs to some other vertex: for a raw x of 100, 107.5 is
        // accepted and 108 is not. Rejected records are counted in precise_off.
        if (std::fabs(ex - (float)raw_x) < 8.0f && std::fabs(ey - (float)raw_y) < 8.0f) {
            ++gpu.precise_used;
            // Never 0 here, because draw_polygon takes a nonzero depth as the sign of a precise
            // vertex.
            v.precise_depth = eb > 0.0f ? eb : 1.0f;
            // ea moves the point sideways only, so v.x is rounded again from the sum while v.y
            // keeps its decoded value.
            v.precise_x = ex + ea + (float)gpu.offset_x;
            v.x = (s32)std::floor(v.precise_x + 0.5f);
            v.precise_y = ey + (float)gpu.offset_y;
        } else {
            ++gpu.precise_off;
        }
    }
    return v;
}

// The words come vertex by vertex: colour if shaded, position, then texture if textured, with the
// first colour sharing the command word. A shaded textured quad, 0x3c, thus takes 12 words and a
// flat plain triangle, 0x20, takes 4.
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
        // The upper half of the texture word means the palette at the first vertex and the texture
        // page at the second. Both are applied before any test can drop the polygon, because later
        // rectangles carry no page of their own and use the one left here.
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

    // A replay through another camera leaves out triangles the console would
    // refuse, judged before they are moved.
    bool first_dropped = false;
    if (replay.mode == 1) {
        first_dropped = too_large(&v[0]);
        // A quad whose first triangle alone is too large goes on, and first_dropped keeps that
        // triangle from being drawn even if the new view makes it small enough.
        if (first_dropped && (!quad || too_large(&v[1]))) return;
    }
    if (replay.mode != 0) {
        if (replay_filter()) return;
        if (replay.mode == 1 && !reproject_vertices(v, n)) return;
    }

    // The last eight slots count as 2-D: with 1024 slots, indices up to 1015 are 3-D.
    bool is_3d = gpu.precise && gpu.slot_index < gpu.slot_count - 8;
    // While the native renderer draws the frame, ordinary polygons do not mark it as 3-D;
    // display_list_walk does so when it meets the batch.
    if (is_3d && !(gpu_links.native_render_active && gpu_links.native_render_active())) {
        gpu.last_3d_frame = frame_counter;
        gpu.drawn_3d = gpu.seen_3d = 1;
    }
    int kind = 0;
    for (int i = 0; i < n; ++i)
        if (v[i].precise_depth != 0.0f) kind = 1;
    if (kind == 0 && is_3d) kind = 2;
    // The box holds the outermost vertices themselves, without the extra pixel that lines and
    // rectangles add.
    s32 min_x = v[0].x, max_x = v[0].x, min_y = v[0].y, max_y = v[0].y;
    for (int i = 1; i < n; ++i) {
        min_x = std::min(min_x, v[i].x);
        max_x = std::max(max_x, v[i].x);
        min_y = std::min(min_y, v[i].y);
        max_y = std::max(max_y, v[i].y);
    }
    primitive_query q{primitive_polygon, (u8)kind, textured, semi, min_x, min_y, max_x, max_y, gpu.fifo[0] & 0xffffff,
                      0, 0};
    const primitive_verdict verdict = offer(q);
    if (verdict.drop) return;
    // Tested only after the filter has answered, since the filter may set the shift for this very
    // primitive.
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
    // In mode 1 the vertices have moved, so the average depth from reproject_vertices replaces the
    // filter's.
    primitive_depth_current = replay.mode == 1 ? replay.depth : verdict.depth;
    if (!first_dropped && !too_large(&v[0])) gpu_backend->draw_triangle(&v[0], d);
    if (quad && !too_large(&v[1])) gpu_backend->draw_triangle(&v[1], d);
    primitive_depth_current = 0;
}

void draw_line(const gpu_vertex& a_in, const gpu_vertex& b_in, bool shaded, bool semi) {
    // Working copies, because reprojection and the clip shift change the ends and the caller's
    // vertices must stay as they were.
    gpu_vertex a = a_in, b = b_in;
    // Judged on the original ends, before the view moves them.
    if (replay.mode == 1 && (std::abs(b.x - a.x) > 1023 || std::abs(b.y - a.y) > 511)) return;
    if (replay.mode != 0) {
        if (replay_filter()) return;
        if (replay.mode == 1) {
            gpu_vertex ends[2] = {a, b};
            if (!reproject_vertices(ends, 2)) return;
            a = ends[0];
            b = ends[1];
        }
    }
    // One is added to the far edges: a line from x 10 to 20 gets the box 10 to 21.
    primitive_query q{primitive_line, 0, 0, semi, std::min(a.x, b.x), std::min(a.y, b.y),
                      std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1, a.colour, 0, 0};
    const primitive_verdict verdict = offer(q);
    // The debug bit hides lines only after the filter has seen them, so measuring still works with
    // it set.
    if (verdict.drop || (gpu_options.dbg_gpu & 1)) return;
    draw_state& d = gpu.draw;
    d.textured = d.raw_texture = 0;
    d.semi_transparent = semi;
    d.gouraud = shaded;
    d.dither = dither_enabled();
    if (clip_shift_set()) {
        shift_vertex(a);
        shift_vertex(b);
    }
    primitive_depth_current = replay.mode == 1 ? replay.depth : verdict.depth;
    gpu_backend->draw_segment(line_point_of(a), line_point_of(b), d);
    primitive_depth_current = 0;
}

void draw_rectangle() {
    const u32 command = gpu.fifo[0] >> 24;
    const bool textured = command & 0x04, semi = command & 0x02;
    const bool raw = textured && (command & 0x01);
    // Word 0 is command and colour, word 1 the position. The texture word follows only if
    // textured, so the size word, when there is one, is word 2 or 3.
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
            // Only this size code reads a size word. Width keeps 10 bits and height 9, so a width
            // of 0x400 decodes as 0.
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
    primitive_query q{primitive_rectangle, 0, textured, semi, x, y, x + width, y + height, gpu.fifo[0] & 0xffffff,
                      width, height};
    // Comes before the replay tests, the other way round from polygons and lines, so the filter
    // also sees rectangles that the replay then leaves out.
    const primitive_verdict verdict = offer(q);
    if (verdict.drop) return;
    if (replay.mode != 0 && replay_filter()) return;
    if (replay.mode == 1) return draw_rectangle_reprojected(x, y, width, height, u, v);
    // The clip edges are inclusive, hence the strict tests on the far sides: with clip x 0 to 319,
    // a fill at x 0 and 400 wide covers it. Narrower or textured rectangles are drawn as usual.
    // Fills past the eighth are neither stored nor drawn.
    if (replay.mode == 2 && !textured && width >= 400 && x <= d.clip_x1 && x + width > d.clip_x2 &&
        y <= d.clip_y1 && y + height > d.clip_y2) {
        // A full-area fill of the 2-D layer: drawn by the presenter under the
        // layer rather than over the replayed picture.
        if (replay.fill_count < 8)
            replay.fills[replay.fill_count++] = {gpu.fifo[0] & 0xffffff, d.semi_mode, d.semi_transparent};
        return;
    }
    // Sprites are placed on whole pixels, so any fraction of the shift is lost here.
    s32 shift_x = (s32)d.clip_shift_x, shift_y = (s32)d.clip_shift_y;
    if (gpu.prims_dump)
        std::fprintf(gpu.prims_dump, "rect %02x ot %d: %d,%d %dx%d uv %d,%d tp %d,%d\n", command,
                     gpu.slot_index, x + shift_x, y + shift_y, width, height, u, v, d.page_x, d.page_y);
    primitive_depth_current = verdict.depth;
    gpu_backend->draw_sprite(x + shift_x, y + shift_y, width, height, u, v, gpu.fifo[0] & 0xffffff, d);
    primitive_depth_current = 0;
}
