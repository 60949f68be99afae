// Native 3-D batches: recording, drawing at the ordering-table slot, capture,
// replay with its clock, and the interpolation of part transforms.
#include "runtime/graphics/native_batch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/core/game_hook_links.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/graphics/native_guest.h"
#include "runtime/graphics/native_mesh.h"
#include "runtime/graphics/native_model.h"

native3d_link_table native3d_links;

namespace {

struct previous_frame {
    bool valid = false;
    native_camera camera{};
    std::vector<native_part> parts;
};

struct captured_set {
    native_batch previous{}, newest{}, oldest{};
    u32 sequence = 0;
    double newest_time = 0, previous_time = 0, oldest_time = 0;
    // Replay clock.
    double delay = 0.07, last_clock = 0, window_start = 0, window_max = 0;
    double maxima[5] = {};
    int maxima_count = 0;
};

struct overlay_record {
    const float* triangles = nullptr;
    int count = 0;
    native_draw_state state{};
};

struct batches_record {
    native_batch live[4]{};
    u8 toggle[2] = {0, 0};
    previous_frame previous[2];
    captured_set sets[2];
    u32 counter = 0;
    float pending_head[4] = {0, 0, 0, 1};
    overlay_record overlay;
    // Mesh-instance statistics.
    s32 meshfx_window = -1;
    u32 meshfx_counts[3] = {0, 0, 0};
    // Reused per drawing.
    std::vector<native_xform> xforms;
};
batches_record batches;

constexpr float identity9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

inline u32 physical(u32 a) { return a & 0x1fffffff; }

void mat_mul(const float* a, const float* b, float* out) {
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    std::memcpy(out, r, sizeof r);
}

void mat_vec(const float* m, const float* v, float* out) {
    const float x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[3] * x + m[4] * y + m[5] * z;
    out[2] = m[6] * x + m[7] * y + m[8] * z;
}

void transpose(const float* m, float* out) {
    const float r[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    std::memcpy(out, r, sizeof r);
}

float determinant(const float* m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Inverse of an affine transform; false when its 3 x 3 part is singular.
bool xform_inverse(const native_xform& a, native_xform& out) {
    const float* m = a.m;
    const float d = determinant(m);
    if (std::fabs(d) < 1e-9f) return false;
    const float k = 1.0f / d;
    out.m[0] = (m[4] * m[8] - m[5] * m[7]) * k;
    out.m[1] = (m[2] * m[7] - m[1] * m[8]) * k;
    out.m[2] = (m[1] * m[5] - m[2] * m[4]) * k;
    out.m[3] = (m[5] * m[6] - m[3] * m[8]) * k;
    out.m[4] = (m[0] * m[8] - m[2] * m[6]) * k;
    out.m[5] = (m[2] * m[3] - m[0] * m[5]) * k;
    out.m[6] = (m[3] * m[7] - m[4] * m[6]) * k;
    out.m[7] = (m[1] * m[6] - m[0] * m[7]) * k;
    out.m[8] = (m[0] * m[4] - m[1] * m[3]) * k;
    float t[3];
    mat_vec(out.m, a.t, t);
    for (int i = 0; i < 3; ++i) out.t[i] = -t[i];
    return true;
}

// a after b: rotation a.m x b.m, translation a.m x b.t + a.t.
native_xform xform_compose(const native_xform& a, const native_xform& b) {
    native_xform r;
    mat_mul(a.m, b.m, r.m);
    mat_vec(a.m, b.t, r.t);
    for (int i = 0; i < 3; ++i) r.t[i] += a.t[i];
    return r;
}

float clamp_scale(float s) { return s > 0.2f && s < 5.0f ? s : 1.0f; }

float view_scale_now() { return gte_view_scale > 0 ? gte_view_scale : 1.0f; }

float abs_sum_difference(const float* a, const float* b) {
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

bool fresh(const native_batch& b) {
    return b.valid && frame_counter - b.start_frame <= (b.view_kind == 1 ? 4 : 8);
}

bool covers(const native_batch& b, u32 address) {
    const u32 a = physical(address);
    return b.ot_start <= a && a < b.ot_end;
}

// The newest fresh live batch covering the address.
native_batch* newest_covering(u32 address) {
    native_batch* best = nullptr;
    for (native_batch& b : batches.live)
        if (fresh(b) && covers(b, address) && (!best || b.sequence > best->sequence)) best = &b;
    return best;
}

native_camera camera_lerp(const native_camera& from, const native_camera& to, float t) {
    native_camera c = to;
    for (int i = 0; i < 9; ++i) c.rotation[i] = from.rotation[i] + (to.rotation[i] - from.rotation[i]) * t;
    for (int i = 0; i < 3; ++i) c.position[i] = from.position[i] + (to.position[i] - from.position[i]) * t;
    c.projection = from.projection + (to.projection - from.projection) * t;
    return c;
}

// Transforms of `to`'s parts, interpolated from `from` where the keys match.
void parts_interpolate(const std::vector<native_part>& from, const std::vector<native_part>& to, float t, bool lerp,
                       std::vector<native_xform>& out) {
    out.resize(to.size());
    size_t start = 0;
    for (size_t i = 0; i < to.size(); ++i) {
        const native_part& p = to[i];
        out[i] = p.xform;
        if (!lerp || p.key == 0 || from.empty()) continue;
        for (size_t n = 0; n < from.size(); ++n) {
            const size_t j = (start + n) % from.size();
            if (from[j].key != p.key) continue;
            start = j + 1;
            if (abs_sum_difference(from[j].xform.t, p.xform.t) < 1500.0f) out[i] = part_xform_lerp(from[j], p, t);
            break;
        }
    }
}

// How the view-space vertices of a batch go on: straight to the queue, or
// through a replay view.
struct replay_mapping {
    const replay_view* view = nullptr;
    bool anchored = false;
};

void queue_triangles(const native_batch& b, const native_camera& cam, const std::vector<native_xform>& xf,
                     bool view_centred_pass, const replay_mapping& replay) {
    const size_t part_count = b.parts.size();
    for (const native_triangle& tri : b.triangles) {
        const s32 first_part = tri.v[0].part;
        const native_part* owner = first_part >= 0 && (size_t)first_part < part_count ? &b.parts[first_part] : nullptr;
        const bool centred = owner && owner->kind == 1;
        if (centred != view_centred_pass) continue;
        const float pull = owner ? owner->pull : 0.0f;
        native_vertex out[3];
        for (int k = 0; k < 3; ++k) {
            const native_triangle_vertex& v = tri.v[k];
            float w[3] = {v.x, v.y, v.z};
            const native_part* part = v.part >= 0 && (size_t)v.part < part_count ? &b.parts[v.part] : nullptr;
            if (part) {
                float r[3];
                mat_vec(xf[v.part].m, w, r);
                for (int i = 0; i < 3; ++i) w[i] = r[i] + xf[v.part].t[i];
            }
            const bool kind1 = part && part->kind == 1;
            float view[3];
            if (kind1) {
                mat_vec(cam.rotation, w, view);
                if (!replay.view || replay.anchored) {
                    view[0] *= part->scale;
                    view[1] *= part->scale;
                }
            } else {
                const float d[3] = {w[0] - cam.position[0], w[1] - cam.position[1], w[2] - cam.position[2]};
                mat_vec(cam.rotation, d, view);
            }
            if (pull != 0)
                for (float& c : view) c *= 1.0f - pull;
            if (replay.view) {
                const float* translation = replay.view->translation;
                view[0] /= cam.scale_x;
                view[1] /= cam.scale_y;
                if (!kind1)
                    for (int i = 0; i < 3; ++i) view[i] -= translation[i];
                float r[3];
                mat_vec(replay.view->rotation, view, r);
                std::memcpy(view, r, sizeof r);
            }
            out[k] = native_vertex{view[0], view[1], view[2], v.u, v.v, v.colour};
        }
        native_triangle_queue(out, tri.state);
    }
}

// The two depth passes: view-centred parts first in a depth buffer of their own.
void draw_passes(const native_batch& b, const native_camera& cam, const std::vector<native_xform>& xf,
                 const native_view& view, const replay_mapping& replay) {
    bool centred = false;
    for (const native_part& p : b.parts) centred = centred || (p.kind == 1 && p.count > 0);
    if (centred) {
        queue_triangles(b, cam, xf, true, replay);
        native_frame_end();
        native_frame_begin(view);
    }
    queue_triangles(b, cam, xf, false, replay);
}

void quaternion_matrix(const float* q, float* m) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - z * w);
    m[2] = 2 * (x * z + y * w);
    m[3] = 2 * (x * y + z * w);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - x * w);
    m[6] = 2 * (x * z - y * w);
    m[7] = 2 * (y * z + x * w);
    m[8] = 1 - 2 * (x * x + y * y);
}

// E = F Qb F inverse(S) R of a batch (F = diag(1, -1, -1), S its screen scale).
void eye_term(const native_batch& b, const native_camera& cam, float* e) {
    float q[9];
    quaternion_matrix(b.head, q);
    const float f[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    const float s_inverse[9] = {1.0f / cam.scale_x, 0, 0, 0, 1.0f / cam.scale_y, 0, 0, 0, 1};
    float r[9];
    mat_mul(f, q, r);
    mat_mul(r, f, r);
    mat_mul(r, s_inverse, r);
    mat_mul(r, cam.rotation, e);
}

double host_time() { return native3d_links.seconds_now ? native3d_links.seconds_now() : 0.0; }

float widescreen_factor() { return gte_horizontal_scale > 0 ? gte_horizontal_scale : 1.0f; }

// The common core of the replayed drawing: a = true anchored, false the eye path.
void replay_draw(int set, bool anchored, double t_argument, const replay_view& rv, s32 x1, s32 y1, s32 x2, s32 y2) {
    captured_set& S = batches.sets[set];
    if (!S.newest.valid || !renderer_ready()) return;
    const native_batch* from = &S.previous;
    const native_batch* to = &S.newest;
    double t = 1;
    if (t_argument < 0) {
        const double c = replay_clock(set);
        const double span = S.newest_time - S.previous_time;
        if (span > 0.001 && span <= 0.25) {
            const double older = S.previous_time - S.oldest_time;
            if (c < S.previous_time && S.oldest.valid && S.previous.valid && older > 0.001 && older < 0.25) {
                from = &S.oldest;
                to = &S.previous;
                t = (c - S.oldest_time) / older;
            } else {
                t = (c - S.previous_time) / span;
            }
            t = std::clamp(t, 0.0, 1.0);
        }
    } else {
        t = std::min(t_argument, 1.0);
    }
    const float tf = (float)t;
    const bool lerp = from->valid && t < 1 && abs_sum_difference(from->camera.position, to->camera.position) < 2000.0f;
    native_camera cam = lerp ? camera_lerp(from->camera, to->camera, tf) : to->camera;
    parts_interpolate(from->parts, to->parts, tf, lerp, batches.xforms);
    if (!anchored) {
        // The picture turned by the head movement since the batch was captured.
        const native_batch& newest = S.newest;
        float e[9];
        eye_term(*to, to->camera, e);
        if (lerp) {
            float e_from[9];
            eye_term(*from, from->camera, e_from);
            for (int i = 0; i < 9; ++i) e[i] = e_from[i] + (e[i] - e_from[i]) * tf;
        }
        const float s[9] = {newest.camera.scale_x, 0, 0, 0, newest.camera.scale_y, 0, 0, 0, 1};
        const float f[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
        float qn[9], qt[9], o[9];
        quaternion_matrix(newest.head, qn);
        transpose(qn, qt);
        mat_mul(s, f, o);
        mat_mul(o, qt, o);
        mat_mul(o, f, o);
        mat_mul(o, e, cam.rotation);
    }
    native_view view{};
    view.projection = rv.scale_y;
    view.centre_x = rv.centre_x;
    view.centre_y = rv.centre_y;
    view.clip_x1 = x1;
    view.clip_y1 = y1;
    view.clip_x2 = x2;
    view.clip_y2 = y2;
    view.horizontal = rv.scale_y != 0 ? rv.scale_x / rv.scale_y : 1.0f;
    view.near_plane = 4.0f;
    view.far_plane = 0;
    native_frame_begin(view);
    draw_passes(*to, cam, batches.xforms, view, replay_mapping{&rv, anchored});
    const overlay_record& o = batches.overlay;
    if (o.triangles)
        for (int i = 0; i < o.count; ++i) {
            const float* p = o.triangles + 18 * i;
            native_vertex v[3];
            for (int k = 0; k < 3; ++k) {
                u32 colour;
                std::memcpy(&colour, &p[6 * k + 5], 4);
                v[k] = native_vertex{p[6 * k], p[6 * k + 1], p[6 * k + 2], p[6 * k + 3], p[6 * k + 4], colour};
            }
            native_triangle_queue(v, o.state);
        }
    native_frame_end();
}

}  // namespace

bool native_render_active() {
    if (!native3d_options.level3d || !renderer_ready()) return false;
    return !(native3d_links.classic_view_active && native3d_links.classic_view_active());
}

native_batch* native_batch_begin(u32 view) {
    if (view == 0) view = native_word(native_globals::level_view);
    if (!native_ram(view, 444)) return nullptr;
    const nv_render_view v{view};
    const int kind = view == native_word(native_globals::level_view) ? 0 : 1;
    const u32 ot = physical(v.ot_entry());
    native_batch* current = &batches.live[2 * kind + batches.toggle[kind]];
    if (current->valid && !current->drawn && current->ot_start == ot) return current;
    batches.toggle[kind] ^= 1;
    native_batch& b = batches.live[2 * kind + batches.toggle[kind]];
    b.sequence = ++batches.counter;
    b.start_frame = frame_counter;
    b.valid = 1;
    b.drawn = 0;
    b.view_kind = kind;
    b.triangles.clear();
    b.parts.clear();
    b.ot_start = ot;
    b.ot_end = ot + 4u * v.ot_count();
    native_camera& c = b.camera;
    for (int i = 0; i < 9; ++i) c.rotation[i] = (float)v.rotation(i) / 4096.0f;
    for (int i = 0; i < 3; ++i) c.position[i] = (float)v.position(i);
    c.projection = (float)v.projection();
    c.centre_x = (float)v.centre_x();
    c.centre_y = (float)v.centre_y();
    c.scale_x = clamp_scale((float)v.scale(0) / 4096.0f);
    c.scale_y = clamp_scale((float)v.scale(4) / 4096.0f);
    std::memcpy(b.head, batches.pending_head, sizeof b.head);
    const float identity[4] = {0, 0, 0, 1};
    std::memcpy(batches.pending_head, identity, sizeof identity);
    return &b;
}

native_part& native_part_begin(native_batch& batch, u64 key, const native_xform& xform, s32 kind, float pull) {
    native_part p{};
    p.key = key;
    p.xform = xform;
    p.first = (u32)batch.triangles.size();
    p.count = 0;
    p.kind = kind;
    p.pull = pull;
    p.scale = 1.0f;
    p.has_parent = 0;
    batch.parts.push_back(p);
    return batch.parts.back();
}

void native_part_end(native_batch& batch) {
    if (batch.parts.empty()) return;
    native_part& p = batch.parts.back();
    p.count = (u32)batch.triangles.size() - p.first;
}

void native_quad_add(native_batch& batch, const native_triangle_vertex* p, const native_draw_state& state) {
    batch.triangles.push_back(native_triangle{{p[0], p[1], p[2]}, state});
    batch.triangles.push_back(native_triangle{{p[1], p[3], p[2]}, state});
}

void native_batches_invalidate() {
    for (native_batch& b : batches.live) b.valid = 0;
    depth_stamps_reset();
}

bool native_batch_at(u32 address) { return renderer_ready() && newest_covering(address) != nullptr; }

bool native_batch_is_primary(u32 address) {
    for (const native_batch& b : batches.live)
        if (fresh(b) && covers(b, address)) return b.view_kind == 0;
    return false;
}

void native_batch_draw(u32 address, bool no_side_effects, bool in_between, s32 offset_x, s32 offset_y,
                       s32 clip_x1, s32 clip_y1, s32 clip_x2, s32 clip_y2) {
    native_batch* b = newest_covering(address);
    if (!b || !renderer_ready()) return;
    previous_frame& prev = batches.previous[b->view_kind];
    native_camera cam = b->camera;
    const bool lerp = no_side_effects && in_between && prev.valid &&
                      abs_sum_difference(prev.camera.position, b->camera.position) < 2000.0f;
    if (lerp) cam = camera_lerp(prev.camera, b->camera, 0.5f);
    const float h = widescreen_factor();
    native_view view{};
    view.projection = cam.projection / view_scale_now();
    view.centre_x = b->view_kind == 1 ? (1 - h) * (256 - cam.centre_x) + cam.centre_x : cam.centre_x;
    view.centre_y = cam.centre_y;
    view.offset_x = offset_x;
    view.offset_y = offset_y;
    view.clip_x1 = clip_x1;
    view.clip_y1 = clip_y1;
    view.clip_x2 = clip_x2;
    view.clip_y2 = clip_y2;
    view.horizontal = h;
    view.near_plane = 4.0f;
    view.far_plane = 0;
    native_frame_begin(view);
    parts_interpolate(prev.parts, b->parts, 0.5f, lerp, batches.xforms);
    draw_passes(*b, cam, batches.xforms, view, replay_mapping{});
    native_frame_end();
    if (!no_side_effects) {
        prev.valid = true;
        prev.camera = b->camera;
        prev.parts = b->parts;
        b->drawn = 1;
    }
}

bool native_batch_capture(u32 address) {
    native_batch* q = newest_covering(address);
    if (!q) return false;
    captured_set& S = batches.sets[q->view_kind];
    if (S.newest.valid && S.sequence == q->sequence) return true;
    std::swap(S.oldest, S.previous);
    std::swap(S.previous, S.newest);
    S.newest = *q;  // reuses the arrays of the batch that dropped out
    S.sequence = q->sequence;
    S.oldest_time = S.previous_time;
    S.previous_time = S.newest_time;
    const double paced = native3d_links.paced_time ? native3d_links.paced_time() : 0.0;
    S.newest_time = paced > 0 ? paced : host_time();
    return true;
}

double replay_clock(int set) {
    captured_set& S = batches.sets[set & 1];
    const double display = native3d_links.display_time ? native3d_links.display_time() : 0.0;
    const double now = display > 0 ? display : host_time();
    if (now != S.last_clock) {
        const double d = now - S.newest_time;
        if (d > 0 && d < 0.25) {
            S.window_max = std::max(S.window_max, d);
            if (now - S.window_start > 1.0) {
                if (S.window_start > 0) {
                    for (int i = std::min(S.maxima_count, 4); i > 0; --i) S.maxima[i] = S.maxima[i - 1];
                    S.maxima[0] = S.window_max;
                    S.maxima_count = std::min(S.maxima_count + 1, 5);
                }
                S.window_start = now;
                S.window_max = 0;
            }
        }
        if (S.maxima_count > 0) {
            double sorted[5];
            for (int i = 0; i < S.maxima_count; ++i) {
                int j = i;
                for (; j > 0 && sorted[j - 1] > S.maxima[i]; --j) sorted[j] = sorted[j - 1];
                sorted[j] = S.maxima[i];
            }
            const double target = sorted[S.maxima_count / 2] + 0.002;
            const double step = S.last_clock > 0 ? std::min((now - S.last_clock) * 0.01, 0.002) : 0.0;
            if (S.delay < target)
                S.delay = std::min(S.delay + step, target);
            else
                S.delay = std::max(S.delay - step, target);
        }
        S.last_clock = now;
    }
    return now - S.delay;
}

bool native_batch_replay_anchored(u32 address, s32 offset_x, s32 offset_y, s32 clip_x1, s32 clip_y1, s32 clip_x2,
                                  s32 clip_y2) {
    for (int set = 0; set < 2; ++set) {
        const native_batch& newest = batches.sets[set].newest;
        if (!newest.valid || !covers(newest, address)) continue;
        // The 2-D layer replay (mode 2) draws into an unsqueezed target.
        const float h = replay.mode == 2 ? 1.0f : widescreen_factor();
        const float s = newest.camera.projection / view_scale_now();
        replay_view rv{};
        std::memcpy(rv.rotation, identity9, sizeof identity9);
        rv.scale_y = s * newest.camera.scale_y;
        rv.scale_x = s * newest.camera.scale_x * h;
        rv.centre_x = (float)offset_x + newest.camera.centre_x + (set == 1 ? (256 - newest.camera.centre_x) * (1 - h) : 0);
        rv.centre_y = (float)offset_y + newest.camera.centre_y;
        replay_draw(set, true, -1, rv, clip_x1, clip_y1, clip_x2, clip_y2);
        return true;
    }
    return false;
}

void native_batch_replay_view(double t, const replay_view& view, s32 clip_x1, s32 clip_y1, s32 clip_x2, s32 clip_y2) {
    replay_draw(0, false, t, view, clip_x1, clip_y1, clip_x2, clip_y2);
}

void native_batches_reset() {
    for (native_batch& b : batches.live) {
        b.valid = 0;
        b.drawn = 0;
    }
    for (previous_frame& p : batches.previous) {
        p.valid = false;
        p.parts.clear();
    }
    for (captured_set& s : batches.sets) {
        s.previous.valid = s.newest.valid = s.oldest.valid = 0;
        s.sequence = 0;
    }
}

bool captured_camera_get(float out[21]) {
    const native_batch& b = batches.sets[0].newest;
    if (!b.valid) return false;
    const native_camera& c = b.camera;
    out[0] = c.projection;
    out[1] = c.centre_x;
    out[2] = c.centre_y;
    out[3] = c.scale_x;
    out[4] = c.scale_y;
    std::memcpy(out + 5, b.head, 16);
    std::memcpy(out + 9, c.rotation, 36);
    std::memcpy(out + 18, c.position, 12);
    return true;
}

void eye_overlay_triangles_set(const float* triangles, int count, const native_draw_state& state) {
    batches.overlay = overlay_record{count > 0 ? triangles : nullptr, std::max(count, 0), state};
}

void head_rotation_set(float x, float y, float z, float w) {
    batches.pending_head[0] = x;
    batches.pending_head[1] = y;
    batches.pending_head[2] = z;
    batches.pending_head[3] = w;
}

native_xform matrix_lerp_rigid(const native_xform& a, const native_xform& b, float t) {
    float m[9];
    native_xform r;
    for (int i = 0; i < 9; ++i) m[i] = a.m[i] + (b.m[i] - a.m[i]) * t;
    for (int i = 0; i < 3; ++i) r.t[i] = a.t[i] + (b.t[i] - a.t[i]) * t;
    auto column_length = [](const float* x, int j) {
        return std::sqrt(x[j] * x[j] + x[3 + j] * x[3 + j] + x[6 + j] * x[6 + j]);
    };
    float length[3];
    for (int j = 0; j < 3; ++j) {
        const float la = column_length(a.m, j), lb = column_length(b.m, j);
        length[j] = la + (lb - la) * t;
    }
    float c[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) c[j][i] = m[3 * i + j];
    auto normalise = [](float* v) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > 1e-6f)
            for (int i = 0; i < 3; ++i) v[i] /= l;
    };
    float c0[3] = {c[0][0], c[0][1], c[0][2]};
    normalise(c0);
    float c1[3] = {c[1][0], c[1][1], c[1][2]};
    const float d = c1[0] * c0[0] + c1[1] * c0[1] + c1[2] * c0[2];
    for (int i = 0; i < 3; ++i) c1[i] -= d * c0[i];
    normalise(c1);
    float c2[3] = {c0[1] * c1[2] - c0[2] * c1[1], c0[2] * c1[0] - c0[0] * c1[2], c0[0] * c1[1] - c0[1] * c1[0]};
    if (c2[0] * c[2][0] + c2[1] * c[2][1] + c2[2] * c[2][2] < 0)
        for (float& x : c2) x = -x;
    for (int i = 0; i < 3; ++i) {
        r.m[3 * i + 0] = c0[i] * length[0];
        r.m[3 * i + 1] = c1[i] * length[1];
        r.m[3 * i + 2] = c2[i] * length[2];
    }
    return r;
}

native_xform part_xform_lerp(const native_part& a, const native_part& b, float t) {
    native_xform inverse_a, inverse_b;
    if (a.has_parent && b.has_parent && xform_inverse(a.parent, inverse_a) && xform_inverse(b.parent, inverse_b)) {
        const native_xform local_a = xform_compose(inverse_a, a.xform), local_b = xform_compose(inverse_b, b.xform);
        return xform_compose(matrix_lerp_rigid(a.parent, b.parent, t), matrix_lerp_rigid(local_a, local_b, t));
    }
    return matrix_lerp_rigid(a.xform, b.xform, t);
}

void meshfx_stats_count(meshfx_result result) {
    const s32 window = frame_counter / 250;
    if (window != batches.meshfx_window) {
        const u32* n = batches.meshfx_counts;
        if (gpu_options.dbg_frame >= 0 && batches.meshfx_window >= 0 && n[0] + n[1] + n[2] > 0)
            log_printf("meshfx frames %d..: native %d, mixed %d, PS1 %d\n", batches.meshfx_window * 250, (int)n[0],
                       (int)n[1], (int)n[2]);
        batches.meshfx_window = window;
        batches.meshfx_counts[0] = batches.meshfx_counts[1] = batches.meshfx_counts[2] = 0;
    }
    ++batches.meshfx_counts[(int)result];
}

void native3d_reset() {
    for (native_batch& b : batches.live) {
        b.valid = b.drawn = 0;
        b.triangles.clear();
        b.parts.clear();
    }
    batches.toggle[0] = batches.toggle[1] = 0;
    for (previous_frame& p : batches.previous) p = previous_frame{};
    for (captured_set& s : batches.sets) s = captured_set{};
    batches.counter = 0;
    const float identity[4] = {0, 0, 0, 1};
    std::memcpy(batches.pending_head, identity, sizeof identity);
    batches.overlay = overlay_record{};
    batches.meshfx_window = -1;
    batches.meshfx_counts[0] = batches.meshfx_counts[1] = batches.meshfx_counts[2] = 0;
    native_mesh_reset();
    native_model_reset();
}

native_batch& native_live_batch(int slot) { return batches.live[slot & 3]; }
native_batch& native_captured_batch(int set, int which) {
    captured_set& s = batches.sets[set & 1];
    return which == 0 ? s.previous : which == 1 ? s.newest : s.oldest;
}
void native_capture_times(int set, double& newest, double& previous, double& oldest) {
    const captured_set& s = batches.sets[set & 1];
    newest = s.newest_time;
    previous = s.previous_time;
    oldest = s.oldest_time;
}
