// Native 3-D batches: the live and captured batches, recording into them,
// drawing at the ordering-table slot, capture and replay drawing. The replay
// clock, the head pose and the interpolation maths are in their own files.
#include "runtime/graphics/native_batch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/core/gte.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/graphics/native_replay_clock.h"

// Records 3-D geometry into batches tied to an address range of the ordering table, and draws a
// batch when its address comes up. native_batch_begin opens one, parts and triangles are added,
// and native_batch_draw transforms and queues them. native_batch_capture copies a batch into a
// history three deep, from which the replay functions draw moments between captures. Live batches,
// last drawn transforms and captures share the batches record, split by view kind 0 or 1.
// Recording is also reachable through native_draw_ops once native_draw_connect has run.
native3d_link_table native3d_links;

namespace {

// Camera and part transforms of the last batch drawn with side effects. No triangles are kept,
// since blending moves the newer batch's geometry.
struct previous_frame {
    bool valid = false;
    native_camera camera{};
    std::vector<native_part> parts;
};

// Three captures of one view kind, in time order, with their times in seconds. sequence names the
// live batch behind newest, so the same batch is not captured twice.
struct captured_set {
    native_batch previous{}, newest{}, oldest{};
    u32 sequence = 0;
    double newest_time = 0, previous_time = 0, oldest_time = 0;
};

struct overlay_record {
    // Borrowed, not copied: the caller's array must stay alive and in place for as long as replays
    // draw it.
    const float* triangles = nullptr;
    int count = 0;
    native_draw_state state{};
};

struct batches_record {
    // Two slots per view kind, at 2 * kind + toggle[kind], so recording a new batch leaves the one
    // before it intact.
    native_batch live[4]{};
    u8 toggle[2] = {0, 0};
    previous_frame previous[2];
    captured_set sets[2];
    // Source of the sequence numbers. It is raised before use, so they start at 1 and 0 can mean
    // no batch.
    u32 counter = 0;
    overlay_record overlay;
    // Reused per drawing.
    std::vector<native_xform> xforms;
};
batches_record batches;

constexpr float identity9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

inline u32 physical(u32 a) { return a & 0x1fffffff; }

void mat_vec(const float* m, const float* v, float* out) {
    const float x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[3] * x + m[4] * y + m[5] * z;
    out[2] = m[6] * x + m[7] * y + m[8] * z;
}

// A value outside the range is replaced by 1, not moved to the nearest limit: 7 gives 1. NaN also
// gives 1, as both comparisons fail.
float clamp_scale(float s) { return s > 0.2f && s < 5.0f ? s : 1.0f; }

float view_scale_now() { return gte_view_scale > 0 ? gte_view_scale : 1.0f; }

// Sum of the distances along the three axes, used to tell a cut from a movement: a step of (100,
// 0, 50) counts as 150.
float abs_sum_difference(const float* a, const float* b) {
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

// A batch stays usable for a few frames when no new one is recorded: begun in frame 100, it lasts
// through frame 104 for kind 1 and through 108 otherwise.
bool fresh(const native_batch& b) {
    return b.valid && frame_counter - b.start_frame <= (b.view_kind == 1 ? 4 : 8);
}

// The mask makes different segment addresses of the same memory equal: 0x80012340 matches
// 0x00012340. The end address is not part of the batch.
bool covers(const native_batch& b, u32 address) {
    const u32 a = physical(address);
    return b.ot_start <= a && a < b.ot_end;
}

// The newest fresh live batch covering the address.
native_batch* newest_covering(u32 address) {
    native_batch* best = nullptr;
    // Several slots can cover the address at once, so the highest sequence number decides.
    for (native_batch& b : batches.live)
        if (fresh(b) && covers(b, address) && (!best || b.sequence > best->sequence)) best = &b;
    return best;
}

native_camera camera_lerp(const native_camera& from, const native_camera& to, float t) {
    // Centre and scales are taken from the later camera unblended. The rotation is blended element
    // by element and not made orthogonal again, which suits small turns.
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
    // The search resumes after the last match, so lists in the same order need one step per part,
    // and repeated keys pair up in order: the second 5 finds the second 5.
    size_t start = 0;
    for (size_t i = 0; i < to.size(); ++i) {
        const native_part& p = to[i];
        out[i] = p.xform;
        // Key 0 marks a part without identity, which is not blended.
        if (!lerp || p.key == 0 || from.empty()) continue;
        for (size_t n = 0; n < from.size(); ++n) {
            const size_t j = (start + n) % from.size();
            if (from[j].key != p.key) continue;
            start = j + 1;
            // A part that moved 1500 or more is taken as having jumped and keeps its new
            // transform, rather than sweeping across the picture.
            if (abs_sum_difference(from[j].xform.t, p.xform.t) < 1500.0f) out[i] = part_xform_lerp(from[j], p, t);
            break;
        }
    }
}

// How the view-space vertices of a batch go on: straight to the queue, or
// through a replay view.
struct replay_mapping {
    // Null for the live drawing, which then uses the camera's view space as it is.
    const replay_view* view = nullptr;
    bool anchored = false;
};

void queue_triangles(const native_batch& b, const native_camera& cam, const std::vector<native_xform>& xf,
                     bool view_centred_pass, const replay_mapping& replay) {
    const size_t part_count = b.parts.size();
    for (const native_triangle& tri : b.triangles) {
        const s32 first_part = tri.v[0].part;
        // The first vertex's part decides the pass and the pull for the whole triangle, although
        // the vertices may belong to different parts. An index outside the list means no part.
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
                // Each vertex goes through its own part's transform, so a triangle can span a
                // joint between two parts. Without a part the coordinates are used as they stand.
                mat_vec(xf[v.part].m, w, r);
                for (int i = 0; i < 3; ++i) w[i] = r[i] + xf[v.part].t[i];
            }
            const bool kind1 = part && part->kind == 1;
            float view[3];
            if (kind1) {
                // Kind 1 is rotated but not moved by the camera position, so it stays centred on
                // the viewer.
                mat_vec(cam.rotation, w, view);
                if (!replay.view || replay.anchored) {
                    view[0] *= part->scale;
                    view[1] *= part->scale;
                }
            } else {
                const float d[3] = {w[0] - cam.position[0], w[1] - cam.position[1], w[2] - cam.position[2]};
                mat_vec(cam.rotation, d, view);
            }
            // Shrinking all three coordinates pulls the point towards the eye without moving it on
            // screen: with pull 0.1, (100, 50, 1000) becomes (90, 45, 900), and x / z stays 0.1.
            if (pull != 0)
                for (float& c : view) c *= 1.0f - pull;
            if (replay.view) {
                const float* translation = replay.view->translation;
                // Takes the camera's scales out. native_batch_replay_anchored multiplies the same
                // scales into its view, so they cancel there. clamp_scale keeps these divisors
                // away from zero.
                view[0] /= cam.scale_x;
                view[1] /= cam.scale_y;
                // The eye's offset does not shift view-centred parts, or they would no longer
                // surround the viewer.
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
    // Parts without triangles do not count, which saves an extra frame with nothing in it.
    for (const native_part& p : b.parts) centred = centred || (p.kind == 1 && p.count > 0);
    if (centred) {
        queue_triangles(b, cam, xf, true, replay);
        // Ending the frame and beginning it again with the same view separates the depth of the
        // two passes, so view-centred parts cannot hide the rest. The caller must have begun a
        // frame and must end the one left open here.
        native_frame_end();
        native_frame_begin(view);
    }
    queue_triangles(b, cam, xf, false, replay);
}

double host_time() { return native3d_links.seconds_now ? native3d_links.seconds_now() : 0.0; }

float widescreen_factor() { return gte_horizontal_scale > 0 ? gte_horizontal_scale : 1.0f; }

// The common core of the replayed drawing: a = true anchored, false the eye path.
void replay_draw(int set, bool anchored, double t_argument, const replay_view& rv, s32 x1, s32 y1, s32 x2, s32 y2) {
    captured_set& S = batches.sets[set];
    if (!S.newest.valid || !renderer_ready()) return;
    const native_batch* from = &S.previous;
    const native_batch* to = &S.newest;
    // 1 shows the newest capture as it is, and stays in force when the capture times are unusable.
    double t = 1;
    if (t_argument < 0) {
        const double c = replay_clock(set);
        const double span = S.newest_time - S.previous_time;
        // Captures nearly at the same time would divide by almost zero, and a gap above a quarter
        // of a second is a pause rather than motion; neither is blended.
        if (span > 0.001 && span <= 0.25) {
            const double older = S.previous_time - S.oldest_time;
            // The clock may lie behind the previous capture, and then the older pair is used. With
            // captures at 1.00, 1.05 and 1.10, a clock of 1.08 gives t 0.6 between the last two,
            // and 1.02 gives 0.4 between the first two.
            if (c < S.previous_time && S.oldest.valid && S.previous.valid && older > 0.001 && older < 0.25) {
                from = &S.oldest;
                to = &S.previous;
                t = (c - S.oldest_time) / older;
            } else {
                t = (c - S.previous_time) / span;
            }
            // No motion is extrapolated beyond either capture.
            t = std::clamp(t, 0.0, 1.0);
        }
    } else {
        t = std::min(t_argument, 1.0);
    }
    const float tf = (float)t;
    // A camera that moved 2000 or more has cut to another place, so the later batch is shown
    // unblended.
    const bool lerp = from->valid && t < 1 && abs_sum_difference(from->camera.position, to->camera.position) < 2000.0f;
    native_camera cam = lerp ? camera_lerp(from->camera, to->camera, tf) : to->camera;
    parts_interpolate(from->parts, to->parts, tf, lerp, batches.xforms);
    if (!anchored) {
        // The picture turned by the head movement since the batch was captured.
        const native_batch& newest = S.newest;
        float e[9];
        // The term follows the pair being blended, while the head turn below starts from the
        // newest capture, even when the older pair is in use.
        head_eye_term(to->head, to->camera, e);
        if (lerp) {
            float e_from[9];
            head_eye_term(from->head, from->camera, e_from);
            for (int i = 0; i < 9; ++i) e[i] = e_from[i] + (e[i] - e_from[i]) * tf;
        }
        head_turned_rotation(newest.head, newest.camera, e, cam.rotation);
    }
    native_view view{};
    view.projection = rv.scale_y;
    view.centre_x = rv.centre_x;
    view.centre_y = rv.centre_y;
    view.clip_x1 = x1;
    view.clip_y1 = y1;
    view.clip_x2 = x2;
    view.clip_y2 = y2;
    // Projection times horizontal gives back scale_x; the test avoids a division by zero.
    view.horizontal = rv.scale_y != 0 ? rv.scale_x / rv.scale_y : 1.0f;
    view.near_plane = 4.0f;
    view.far_plane = 0;
    native_frame_begin(view);
    draw_passes(*to, cam, batches.xforms, view, replay_mapping{&rv, anchored});
    const overlay_record& o = batches.overlay;
    if (o.triangles)
        for (int i = 0; i < o.count; ++i) {
            // 18 floats per triangle, six per vertex: position, texture coordinates, colour. They
            // skip queue_triangles, so they must already be in the replay's view space. Queued
            // before the frame ends, they share the depth of the main pass.
            const float* p = o.triangles + 18 * i;
            native_vertex v[3];
            for (int k = 0; k < 3; ++k) {
                u32 colour;
                // The sixth float carries the colour's bit pattern, so it is copied, not
                // converted.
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

native_batch* native_batch_begin(const native_view_source& view) {
    const int kind = view.kind == 0 ? 0 : 1;
    const u32 ot = physical(view.ot_start);
    native_batch* current = &batches.live[2 * kind + batches.toggle[kind]];
    // A second begin for the same table continues the undrawn batch, keeping its first camera and
    // head pose; the ones passed now are ignored.
    if (current->valid && !current->drawn && current->ot_start == ot) return current;
    // Moves to the kind's other slot, so the batch just drawn can still be found while this one is
    // new.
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
    // Table entries are 4 bytes: 16 entries from 0x1000 end at 0x1040.
    b.ot_end = ot + 4u * view.ot_count;
    b.camera = view.camera;
    b.camera.scale_x = clamp_scale(view.camera.scale_x);
    b.camera.scale_y = clamp_scale(view.camera.scale_y);
    // The head pose is stored with the camera because the eye path of replay_draw needs both from
    // the same moment.
    head_rotation_take(b.head);
    return &b;
}

// Opens a part at the current end of the triangle list; its count stays 0 until native_part_end.
// The reference is into a vector, so the next part begun may invalidate it.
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

native_part& native_part_begin(native_batch& batch, const native_part_source& source) {
    native_part& p = native_part_begin(batch, source.key, source.xform, source.kind, source.pull);
    p.scale = source.scale;
    p.has_parent = source.has_parent ? 1 : 0;
    p.parent = source.parent;
    return p;
}

void native_part_end(native_batch& batch) {
    if (batch.parts.empty()) return;
    native_part& p = batch.parts.back();
    // Closes the last part, covering what was added since it began: first 10 with 25 triangles now
    // gives 15. It must run before another part begins.
    p.count = (u32)batch.triangles.size() - p.first;
}

void native_quad_add(native_batch& batch, const native_triangle_vertex* p, const native_draw_state& state) {
    // Corners come in rows, 0 1 above 2 3. The triangles 0-1-2 and 1-3-2 share the edge 1-2 and
    // turn the same way.
    batch.triangles.push_back(native_triangle{{p[0], p[1], p[2]}, state});
    batch.triangles.push_back(native_triangle{{p[1], p[3], p[2]}, state});
}

// Captures and last drawn transforms stay, so replay goes on while the live batches are gone.
void native_batches_invalidate() {
    for (native_batch& b : batches.live) b.valid = 0;
    depth_stamps_reset();
}

bool native_batch_at(u32 address) { return renderer_ready() && newest_covering(address) != nullptr; }

bool native_batch_is_primary(u32 address) {
    // Takes the first match in slot order, not the newest. Kind 0 has the first two slots, so one
    // fresh kind 0 batch is enough for true, even beside a newer kind 1.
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
    // Blending is for the extra picture between two frames; the regular drawing shows the batch
    // exactly.
    const bool lerp = no_side_effects && in_between && prev.valid &&
                      abs_sum_difference(prev.camera.position, b->camera.position) < 2000.0f;
    if (lerp) cam = camera_lerp(prev.camera, b->camera, 0.5f);
    const float h = widescreen_factor();
    native_view view{};
    view.projection = cam.projection / view_scale_now();
    // For kind 1 the centre moves towards 256 as the picture is squeezed: centre 160 with h 0.75
    // gives 0.25 * 96 + 160 = 184. With h 1 it stays put.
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
    // Without lerp this copies the batch's own transforms, so draw_passes finds a filled list
    // either way.
    parts_interpolate(prev.parts, b->parts, 0.5f, lerp, batches.xforms);
    draw_passes(*b, cam, batches.xforms, view, replay_mapping{});
    native_frame_end();
    // Only a regular drawing becomes the start of the next blend. Setting drawn also makes the
    // next native_batch_begin open a new batch instead of continuing this one.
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
    // Capturing the same batch again keeps the first copy and its time; shifting twice would lose
    // a moment of the history.
    if (S.newest.valid && S.sequence == q->sequence) return true;
    // The two swaps turn oldest, previous, newest into previous, newest, oldest, without copying
    // arrays. The old contents now in newest are overwritten next.
    std::swap(S.oldest, S.previous);
    std::swap(S.previous, S.newest);
    S.newest = *q;  // reuses the arrays of the batch that dropped out
    S.sequence = q->sequence;
    // The times move from the old end first, or previous_time would be lost.
    S.oldest_time = S.previous_time;
    S.previous_time = S.newest_time;
    const double paced = native3d_links.paced_time ? native3d_links.paced_time() : 0.0;
    // The paced time is preferred for its even steps; zero or a missing link falls back to the
    // host clock.
    S.newest_time = paced > 0 ? paced : host_time();
    return true;
}

double replay_clock(int set) {
    const double display = native3d_links.display_time ? native3d_links.display_time() : 0.0;
    const double now = display > 0 ? display : host_time();
    return replay_clock_read(set, now, batches.sets[set & 1].newest_time);
}

bool native_batch_replay_anchored(u32 address, s32 offset_x, s32 offset_y, s32 clip_x1, s32 clip_y1, s32 clip_x2,
                                  s32 clip_y2) {
    for (int set = 0; set < 2; ++set) {
        const native_batch& newest = batches.sets[set].newest;
        // Freshness is not asked for, so a capture can be replayed for as long as it is valid.
        if (!newest.valid || !covers(newest, address)) continue;
        // The 2-D layer replay (mode 2) draws into an unsqueezed target.
        const float h = replay.mode == 2 ? 1.0f : widescreen_factor();
        const float s = newest.camera.projection / view_scale_now();
        replay_view rv{};
        std::memcpy(rv.rotation, identity9, sizeof identity9);
        rv.scale_y = s * newest.camera.scale_y;
        rv.scale_x = s * newest.camera.scale_x * h;
        // Kind 1 gets the same shift towards 256 as in native_batch_draw, so the replay lines up
        // with the live picture.
        rv.centre_x = (float)offset_x + newest.camera.centre_x + (set == 1 ? (256 - newest.camera.centre_x) * (1 - h) : 0);
        rv.centre_y = (float)offset_y + newest.camera.centre_y;
        // With an identity rotation and no translation the captured view is kept; -1 leaves the
        // time to replay_clock.
        replay_draw(set, true, -1, rv, clip_x1, clip_y1, clip_x2, clip_y2);
        return true;
    }
    return false;
}

// The eye path, for view kind 0. A t of 0 or more blends between the previous and newest captures,
// capped at 1; a negative one uses replay_clock.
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
        // The arrays and times stay behind, as validity is tested before use. native3d_reset also
        // discards the contents.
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
    // Four floats of head pose, nine of rotation and three of position follow the first five,
    // filling all 21. Without a capture, out is left untouched.
    std::memcpy(out + 5, b.head, 16);
    std::memcpy(out + 9, c.rotation, 36);
    std::memcpy(out + 18, c.position, 12);
    return true;
}

void eye_overlay_triangles_set(const float* triangles, int count, const native_draw_state& state) {
    batches.overlay = overlay_record{count > 0 ? triangles : nullptr, std::max(count, 0), state};
}

namespace {

s32 parts_option() { return native3d_options.parts; }
s32 debug_frame_option() { return gpu_options.dbg_frame; }
native_batch* batch_begin_op(const native_view_source& view) { return native_batch_begin(view); }
const native_camera& batch_camera_op(const native_batch& b) { return b.camera; }
s32 part_begin_op(native_batch& b, const native_part_source& source) {
    native_part_begin(b, source);
    // Returns an index because a reference could dangle once the list grows; vertices name their
    // part by this index.
    return (s32)b.parts.size() - 1;
}
void triangle_add_op(native_batch& b, const native_triangle& t) { b.triangles.push_back(t); }
native_batch_mark mark_op(const native_batch& b) { return {(u32)b.triangles.size(), (u32)b.parts.size()}; }
// Drops what was recorded after the mark. It can shrink the lists but not grow them. A part that
// survives keeps its old count until native_part_end runs for it.
void rollback_op(native_batch& b, native_batch_mark m) {
    if (m.triangles < b.triangles.size()) b.triangles.resize(m.triangles);
    if (m.parts < b.parts.size()) b.parts.resize(m.parts);
}

}  // namespace

void native_draw_connect() {
    native_draw_ops.active = native_render_active;
    native_draw_ops.parts = parts_option;
    native_draw_ops.debug_frame = debug_frame_option;
    native_draw_ops.batch_begin = batch_begin_op;
    native_draw_ops.batch_camera = batch_camera_op;
    native_draw_ops.part_begin = part_begin_op;
    native_draw_ops.part_end = native_part_end;
    native_draw_ops.triangle_add = triangle_add_op;
    native_draw_ops.quad_add = native_quad_add;
    native_draw_ops.mark = mark_op;
    native_draw_ops.rollback = rollback_op;
    native_draw_ops.invalidate = native_batches_invalidate;
}

// The full restart: history, overlay, numbering, head pose and replay clock go too. The links in
// native3d_links stay connected.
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
    batches.overlay = overlay_record{};
    native_head_pose_reset();
    native_replay_clock_reset();
}

native_batch& native_live_batch(int slot) { return batches.live[slot & 3]; }
native_batch& native_captured_batch(int set, int which) {
    captured_set& s = batches.sets[set & 1];
    // 0 is previous and 1 is newest; other values give oldest.
    return which == 0 ? s.previous : which == 1 ? s.newest : s.oldest;
}
void native_capture_times(int set, double& newest, double& previous, double& oldest) {
    const captured_set& s = batches.sets[set & 1];
    newest = s.newest_time;
    previous = s.previous_time;
    oldest = s.oldest_time;
}
