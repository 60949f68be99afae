// The native triangle queue (native_queue.h) on the hardware renderer:
// projection into clip space, the opaque pass grouped by texture, the
// semi-transparent pass far to near, and the diagnostic self-test.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"
#include "runtime/graphics/hd_textures.h"
#include "runtime/graphics/hw_internal.h"
#include "runtime/graphics/native_queue.h"

// Projects triangles given with eye-space x, y and w straight into the renderer's clip space and
// draws them depth-tested over the current target. A frame opens with native_frame_begin, which
// clamps the view and clears depth; triangles then gather in two lists, opaque and
// semi-transparent, and native_frame_end turns them into batches and flushes. Outside such a pair,
// queued triangles are ignored. The self-test drives the same three calls with two turning quads
// of its own, started by ordinary console triangles.
native3d_options_record native3d_options;

namespace {

// Vertices and state are kept by value, because drawing is put off until the frame ends and the
// lists are reordered before then.
struct queued_triangle {
    native_vertex v[3];
    native_draw_state state;
    float key;     // semi-transparent: w0 + w1 + w2
    u32 hd_view;   // HD replacement texture, 0 none
    // Filled only when hd_view is not 0; triangle_draw reads it under that condition.
    hd_candidate hd;
};

// One queue serves the whole renderer. The view is fixed when the frame opens and used for every
// triangle in it; order holds indexes into whichever list is being drawn and is rebuilt for each
// pass.
struct native_queue_record {
    bool open = false;
    native_view view{};
    std::vector<queued_triangle> opaque, semi;
    std::vector<u32> order;
};
native_queue_record queue;

// The self-test's remembered source triangle and its armed flags.
struct selftest_record {
    // Starts at -1 so that the first frame seen differs from it and arms both flags.
    s32 frame = -1;
    bool armed[2] = {false, false};  // render target 0, any other
    bool have_source = false;
    gpu_vertex source[3];
    draw_state source_state;
    bool running = false;
};
selftest_record selftest;

// Translates a queued triangle's state into the console state that the batch, palette and vertex
// helpers take. Shading is always per vertex, the mask bit is never checked, and the clip comes
// from the view, not the triangle. Out-of-range depths are capped, so a colour_depth of 3 becomes
// 2.
draw_state state_of(const queued_triangle& t, const native_view& view) {
    draw_state s = draw_state_neutral();
    const native_draw_state& n = t.state;
    s.textured = n.textured ? 1 : 0;
    s.raw_texture = n.raw_texture ? 1 : 0;
    s.semi_transparent = n.semi_transparent ? 1 : 0;
    s.dither = n.dither ? 1 : 0;
    s.gouraud = 1;
    s.semi_mode = (s32)(n.semi_mode & 3);
    s.colour_depth = std::min<s32>((s32)std::min<u32>(n.colour_depth, 2), 2);
    s.page_x = (s32)n.page_x;
    s.page_y = (s32)n.page_y;
    s.palette_x = (s32)n.clut_x;
    s.palette_y = (s32)n.clut_y;
    s.window_mask_x = n.window_mask_x;
    s.window_mask_y = n.window_mask_y;
    s.window_offset_x = n.window_offset_x;
    s.window_offset_y = n.window_offset_y;
    s.set_mask = n.set_mask ? 1 : 0;
    s.check_mask = 0;
    s.clip_x1 = view.clip_x1;
    s.clip_y1 = view.clip_y1;
    s.clip_x2 = view.clip_x2;
    s.clip_y2 = view.clip_y2;
    return s;
}

// Texel range a triangle reads: untextured 0..255; textured the covered
// texels, the far edge exclusive like a console triangle's.
void texel_limits(const queued_triangle& t, float out[4]) {
    if (!t.state.textured) {
        out[0] = out[1] = 0;
        out[2] = out[3] = 255;
        return;
    }
    // The 0.001 margins absorb rounding in the coordinates: an edge at 64.0005 still ends at 64
    // instead of reaching up to 65.
    auto axis = [](float a, float b, float c, float& lo, float& hi) {
        const float smallest = std::min({a, b, c}), largest = std::max({a, b, c});
        s32 low = std::clamp((s32)std::floor(smallest + 0.001f), 0, 255);
        s32 high = std::clamp((s32)std::ceil(largest - 0.001f), 0, 256);
        // Makes the exclusive end the last texel read: u from 0 to 64 gives 0..63. A span without
        // width keeps its single texel, so 10..10 stays 10..10.
        if (low < high) --high;
        high = std::min(high, 255);
        lo = (float)low;
        hi = (float)high;
    };
    axis(t.v[0].u, t.v[1].u, t.v[2].u, out[0], out[2]);
    axis(t.v[0].v, t.v[1].v, t.v[2].v, out[1], out[3]);
}

// The HD replacement of a textured triangle's texel range (0 none); its
// mapping is kept for the vertices.
u32 hd_lookup(queued_triangle& t, const float limits[4], const native_view& view) {
    if (!t.state.textured) return 0;
    const draw_state s = state_of(t, view);
    const hd_candidate* c = hd_find_replacement(s, (s32)limits[0], (s32)limits[1], (s32)limits[2], (s32)limits[3]);
    if (!c || !c->texture) return 0;
    // Copies the candidate, since the triangle is drawn later and needs the mapping then.
    t.hd = *c;
    return c->texture;
}

// Stages one triangle as three vertices. A negative kind means the blend kind follows from the
// triangle's own state; the passes that need a particular kind name it. The palette must be cached
// before the vertices are finished, because they name its row.
void triangle_draw(const queued_triangle& t, s32 kind, s32 depth_mode) {
    const native_view& view = queue.view;
    const draw_state s = state_of(t, view);
    float limits[4];
    texel_limits(t, limits);
    const s32 blend = kind < 0 ? blend_key(s) : kind;
    // Where a triangle in clip space lands is not worked out here: it may
    // cover anything the view's clip leaves.
    palette_cache_use(s);
    // The depth mode sits above the three blend bits of the key: kind_opaque_texels (4) with depth
    // mode 2 gives 20.
    batch_begin(s, blend + 8 * depth_mode, 3, 0, 0, vram_width, vram_height, t.hd_view);
    // Keeps the three writes below inside hw_staging.
    if (hw.count + 3 > batch_capacity) return;
    const float H = view.projection, k = view.horizontal;
    const float cx = (float)view.offset_x + view.centre_x, cy = (float)view.offset_y + view.centre_y;
    s32 near_bits, far_bits;
    // Kept above zero whatever the view says. Both planes travel as raw float bits because the
    // vertex flags are integers.
    const float near_plane = std::max(0.001f, view.near_plane);
    std::memcpy(&near_bits, &near_plane, 4);
    std::memcpy(&far_bits, &view.far_plane, 4);
    for (const native_vertex& n : t.v) {
        prim_vertex& v = hw_staging[hw.count++];
        // The console projection, X = cx + k H x / w, mapped from 1024 pixels to -1..1 and
        // multiplied by w, so the division is left to the GPU and w may be zero or negative here.
        // With cx = 160 and x = 0, clip_x / w is -0.6875, which is pixel 160.
        const float clip_x = (k * H / 512.0f) * n.x + (cx / 512.0f - 1.0f) * n.w;
        // The same over 512 rows, with the sign turned so that row 0 lands at +1, the renderer's
        // fixed clip convention.
        const float clip_y = (1.0f - cy / 256.0f) * n.w - (H / 256.0f) * n.y;
        v = prim_vertex{clip_x, clip_y, 1.0f, n.w, vertex_colour(n.colour, s), n.u, n.v, {}, {}, {}};
        vertex_finish(v, s, limits);
        // Must follow vertex_finish: the image's mapping takes the place of the texel limits just
        // written.
        if (t.hd_view) vertex_replace(v, t.hd);
        v.flags[0] |= 4096;
        v.flags[2] = near_bits;
        v.flags[3] = far_bits;
    }
}

// Indexes of a list in a stable order by HD texture.
void order_by_texture(const std::vector<queued_triangle>& list, bool textured_only) {
    queue.order.clear();
    for (u32 i = 0; i < list.size(); ++i)
        if (!textured_only || list[i].state.textured) queue.order.push_back(i);
    std::stable_sort(queue.order.begin(), queue.order.end(),
                     [&](u32 a, u32 b) { return list[a].hd_view < list[b].hd_view; });
}

}  // namespace

bool native_queue_open() { return queue.open; }

// Opens the queue for one view and drops whatever an unfinished frame left in the lists. When the
// renderer is not ready nothing changes, so a closed queue stays closed.
void native_frame_begin(const native_view& view) {
    if (!renderer_ready()) return;
    // Primitives already staged must be drawn before the depth buffer they may test against is
    // cleared.
    hw_flush();
    queue.view = view;
    native_view& v = queue.view;
    // The clip ends are inclusive, hence the limit of size - 1.
    v.clip_x1 = std::clamp(v.clip_x1, 0, vram_width - 1);
    v.clip_x2 = std::clamp(v.clip_x2, 0, vram_width - 1);
    v.clip_y1 = std::clamp(v.clip_y1, 0, vram_height - 1);
    v.clip_y2 = std::clamp(v.clip_y2, 0, vram_height - 1);
    // A scale of 0 would collapse every triangle to a vertical line.
    if (v.horizontal == 0) v.horizontal = 1;
    const int depth = depth_index_current();
    // Clears depth only, to 0, the farthest value in reversed depth; the picture stays. A target
    // of 0 is skipped because it means an absent off-screen target, while framebuffer 0 itself is
    // the window's.
    if (const u32 target = target_framebuffer()) hw_target_clear(target, nullptr, 0.0f);
    hw.depth_stamp[depth] = frame_counter;
    queue.opaque.clear();
    queue.semi.clear();
    queue.open = true;
}

void native_triangle_queue(const native_vertex* vertices, const native_draw_state& state) {
    if (!queue.open) return;
    const float near_plane = queue.view.near_plane;
    // Drops a triangle only when all three corners are at or before the near plane; one that
    // crosses it is kept whole.
    if (vertices[0].w <= near_plane && vertices[1].w <= near_plane && vertices[2].w <= near_plane) return;
    queued_triangle t{{vertices[0], vertices[1], vertices[2]}, state, 0.0f, 0, {}};
    if (state.semi_transparent) {
        // A larger sum of w is farther away, so a triangle with corners at 100, 100, 100 (300) is
        // drawn before one summing to 290.
        t.key = vertices[0].w + vertices[1].w + vertices[2].w;
        queue.semi.push_back(t);
    } else {
        float limits[4];
        texel_limits(t, limits);
        t.hd_view = hd_lookup(t, limits, queue.view);
        queue.opaque.push_back(t);
    }
}

// Draws both lists and closes the queue. Opaque geometry has to come first, so that its depth can
// hide the semi-transparent triangles behind it.
void native_frame_end() {
    if (!queue.open) return;
    // 1. Opaque triangles, grouped by texture, writing depth.
    order_by_texture(queue.opaque, false);
    for (u32 i : queue.order) triangle_draw(queue.opaque[i], kind_opaque, 2);
    queue.opaque.clear();
    if (!queue.semi.empty()) {
        // 2. The opaque texels of textured semi-transparent triangles occlude
        // like solid geometry; then everything semi-transparent, far to near,
        // tested against depth without writing it.
        for (queued_triangle& t : queue.semi) {
            float limits[4];
            texel_limits(t, limits);
            t.hd_view = hd_lookup(t, limits, queue.view);
        }
        order_by_texture(queue.semi, true);
        for (u32 i : queue.order) triangle_draw(queue.semi[i], kind_opaque_texels, 2);
        // Sorting moves the triangles themselves, so it has to wait until the indexes in
        // queue.order have been used.
        std::stable_sort(queue.semi.begin(), queue.semi.end(),
                         [](const queued_triangle& a, const queued_triangle& b) { return a.key > b.key; });
        // Depth mode 1 passes equal depth, so a triangle is not rejected by the opaque texels it
        // wrote itself in the pass before.
        for (const queued_triangle& t : queue.semi) triangle_draw(t, -1, 1);
        queue.semi.clear();
    }
    hw_flush();
    queue.open = false;
}

namespace {

// Runs the self-test: a textured (or flat) quad turning in front of the eye
// and a smaller flat quad nearer, over the triangle's clip rectangle.
void n3_selftest_run(const gpu_vertex* corners, const draw_state& s) {
    native_view view{};
    // Falls back to 256 when no usable projection distance has been set.
    view.projection = gte_last_projection_distance > 1 ? gte_last_projection_distance : 256.0f;
    view.clip_x1 = s.clip_x1;
    view.clip_y1 = s.clip_y1;
    view.clip_x2 = s.clip_x2;
    view.clip_y2 = s.clip_y2;
    // The +1 accounts for the inclusive end: a clip of 0..319 is centred on 160.
    view.centre_x = (float)(s.clip_x1 + s.clip_x2 + 1) / 2;
    view.centre_y = (float)(s.clip_y1 + s.clip_y2 + 1) / 2;
    view.horizontal = gte_horizontal_scale;
    view.near_plane = 16;
    view.far_plane = 0;
    const float H = view.projection, angle = (float)frame_counter * 0.02f;
    // Textured only for option value 1 and a textured source; otherwise both quads are flat.
    const bool textured = native3d_options.selftest == 1 && s.textured;
    native_draw_state state{};
    float u0 = 0, u1 = 64, v0 = 0, v1 = 64;
    if (textured) {
        state.textured = 1;
        state.colour_depth = (u32)std::clamp(s.colour_depth, 0, 2);
        state.page_x = (u32)s.page_x;
        state.page_y = (u32)s.page_y;
        state.clut_x = (u32)s.palette_x;
        state.clut_y = (u32)s.palette_y;
        const s32 lo_u = std::min({corners[0].u, corners[1].u, corners[2].u});
        const s32 hi_u = std::max({corners[0].u, corners[1].u, corners[2].u});
        const s32 lo_v = std::min({corners[0].v, corners[1].v, corners[2].v});
        const s32 hi_v = std::max({corners[0].v, corners[1].v, corners[2].v});
        // The source's texel range is taken only if it spans at least 8 texels both ways;
        // otherwise 0..64 stands.
        if (hi_u - lo_u >= 8 && hi_v - lo_v >= 8) {
            u0 = (float)lo_u;
            u1 = (float)hi_u;
            v0 = (float)lo_v;
            v1 = (float)hi_v;
        }
    }
    native_frame_begin(view);
    // Turns a square about its vertical axis, so x moves into depth by the sine, and queues it as
    // two triangles sharing the edge between corners 1 and 2.
    auto quad = [&](float half, float depth, float turn, u32 colour, const native_draw_state& st, bool tex) {
        const float c = std::cos(turn), sn = std::sin(turn);
        const float xs[4] = {-half, half, -half, half}, ys[4] = {-half, -half, half, half};
        const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
        native_vertex q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = {xs[i] * c, ys[i], depth + xs[i] * sn, tex ? us[i] : 0, tex ? vs[i] : 0, colour};
        native_vertex a[3] = {q[0], q[1], q[2]}, b[3] = {q[1], q[3], q[2]};
        native_triangle_queue(a, st);
        native_triangle_queue(b, st);
    };
    // At H = 256 the half-height comes to about 61 pixels (0.6 / 2.5 x 256) when the quad faces
    // the eye, and to about 34 for the nearer one, which therefore covers just the middle.
    quad(H * 0.6f, H * 2.5f, angle, 0x808080, state, textured);
    quad(H * 0.2f, H * 1.5f, -angle, 0x30c060, native_draw_state{}, false);
    native_frame_end();
    if (frame_counter % 300 == 1)
        log_printf("n3 selftest: H %.1f clip %d,%d..%d,%d tex %d tp %d,%d depth %d\n", (double)H, view.clip_x1,
                   view.clip_y1, view.clip_x2, view.clip_y2, textured ? 1 : 0, (int)state.page_x,
                   (int)state.page_y, (int)state.colour_depth);
}

}  // namespace

// Runs the self-test at most once per arming for target 0 and once for the other targets together.
// Each new frame arms both, and a large fill re-arms the current one. The running flag stops the
// test from starting itself again.
void n3_selftest_hook(const gpu_vertex* corners, const draw_state& s) {
    if (!native3d_options.selftest || primitive_depth_current <= 0 || selftest.running) return;
    if (selftest.frame != frame_counter) {
        selftest.frame = frame_counter;
        selftest.armed[0] = selftest.armed[1] = true;
    }
    const s32 min_u = std::min({corners[0].u, corners[1].u, corners[2].u});
    const s32 max_u = std::max({corners[0].u, corners[1].u, corners[2].u});
    // Remembers the latest opaque textured triangle with a u span of 16 or more, across frames
    // too, so that a flat triangle can still trigger a textured test.
    if (s.textured && !s.semi_transparent && max_u - min_u >= 16) {
        std::copy(corners, corners + 3, selftest.source);
        selftest.source_state = s;
        selftest.have_source = true;
    }
    bool& armed = selftest.armed[hw.current_target == 0 ? 0 : 1];
    if (!armed) return;
    armed = false;
    selftest.running = true;
    if (selftest.have_source) {
        draw_state source = selftest.source_state;
        // The remembered triangle supplies texture and palette; the clip must be that of the
        // triangle being drawn now.
        source.clip_x1 = s.clip_x1;
        source.clip_y1 = s.clip_y1;
        source.clip_x2 = s.clip_x2;
        source.clip_y2 = s.clip_y2;
        n3_selftest_run(selftest.source, source);
    } else {
        n3_selftest_run(corners, s);
    }
    selftest.running = false;
}

// A large fill starts a new picture in its target: the self-test runs again there.
void n3_selftest_fill(s32 width, s32 height) {
    if (native3d_options.selftest && width >= 256 && height >= 192) selftest.armed[hw.current_target == 0 ? 0 : 1] = true;
}

// Discards queued triangles without drawing them. The view may stay, since the next
// native_frame_begin that opens the queue replaces it.
void native_queue_reset() {
    queue.open = false;
    queue.opaque.clear();
    queue.semi.clear();
    selftest = selftest_record{};
    native3d_options = native3d_options_record{};
}
