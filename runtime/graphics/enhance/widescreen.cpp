/*
 * Turns the boxes of a collection pass into one anchor entry per box. Boxes that belong together
 * are joined in a union-find forest, each group gets an anchor from its place on the screen, and
 * later steps let small groups follow the larger ones that hold them. The finished groups go into
 * a short history, which a pass with a narrower clip consults in place of grouping its own boxes.
 * The remembered full-screen clip has to be set by a wide pass before anchoring does anything.
 */
#include "runtime/graphics/enhance/widescreen.h"

#include <algorithm>

#include "runtime/core/context.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"
#include "runtime/graphics/enhance/primitive_filter.h"

widescreen_record widescreen;

namespace {

constexpr anchor_entry identity{0.0f, 1.0f, 0.0f, 0.0f};

// Finds the root first, then points the nodes on the way straight at it, so later searches along
// the same chain are short.
s32 find_root(s32 i) {
    auto& p = widescreen.parent;
    s32 root = i;
    while (p[root] != root) root = p[root];
    while (p[i] != root) {
        s32 next = p[i];
        p[i] = root;
        i = next;
    }
    return root;
}

// Left edge, right edge or the middle, by where the box lies in L..R.
double rule_anchor(double x0, double x1, double L, double R) {
    // For L = 0 and R = 320, a box ending before 144 is anchored left, one starting after 176
    // right, and anything else at 160.
    const double W = R - L;
    if (W * 0.45 + L > x1) return L;
    if (x0 > W * 0.55 + L) return R;
    return (L + R) * 0.5;
}

bool box_contains(const s32* b, s32 x, s32 y) { return b[0] <= x && x <= b[2] && b[1] <= y && y <= b[3]; }

// Two 2-D boxes belong to one element: narrow ones (glyphs, icons) when they
// nearly touch, wide ones (panels) when they share an edge and most of it.
bool boxes_merge(const collected_box& a, const collected_box& b) {
    const s32 wa = a.x1 - a.x0, wb = b.x1 - b.x0, ha = a.y1 - a.y0, hb = b.y1 - b.y0;
    const bool narrow_a = wa < 160, narrow_b = wb < 160;
    if (narrow_a != narrow_b) return false;
    // The overlaps go negative when the boxes are apart: -16 means a gap of 16 pixels.
    const s32 ox = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const s32 oy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    if (narrow_a) return ox >= -16 && oy >= -4;
    // Either side by side, with the vertical edges within 2 pixels and more than half of the lower
    // box's height shared, or stacked, with the same rule turned round.
    return (ox >= -2 && ox <= 2 && 2 * oy > std::min(ha, hb)) || (oy >= -2 && oy <= 2 && 2 * ox > std::min(wa, wb));
}

// A sub-view drawn inside the screen (an inset): one anchor for all of it,
// that of the recent group holding its centre when there is one.
void anchor_narrow_pass(float s, s32 L, s32 R) {
    const s32* clip = gpu.collect_clip;
    anchor_entry e{(float)rule_anchor(clip[0], clip[1], L, R), s, 0.0f, 0.0f};
    const s32 cx = (clip[0] + clip[1]) / 2;
    const anchor_history_entry* best = nullptr;
    s64 best_area = 0;
    for (const auto& h : widescreen.history) {
        // The history is pruned only at the end of a full grouping, so entries that are too old
        // can still be in it here.
        if (frame_counter - h.frame > 4) continue;
        if (!(h.x0 <= cx && cx <= h.x1) || !(h.y1 > clip[2] && h.y0 < clip[3])) continue;
        const s64 area = (s64)(h.x1 - h.x0) * (h.y1 - h.y0);
        // Of several groups around the centre the smallest wins, being the closest fit.
        if (!best || area < best_area) {
            best = &h;
            best_area = area;
        }
    }
    // The whole entry is taken over, so the group's scale and shifts replace the ones set above.
    if (best) e = best->entry;
    for (size_t i = 0; i < gpu.collected.size(); ++i)
        if (gpu.collected[i].kind == 0) gpu.anchors[i] = e;
}

}  // namespace

void anchor_2d_groups(float s) {
    auto& boxes = gpu.collected;
    const size_t n = boxes.size();
    // The early returns below rely on this: the list already has an entry per box, and those
    // entries change nothing.
    gpu.anchors.assign(n, identity);
    if (n == 0 || n > anchor_box_limit) return;
    for (auto& b : boxes)
        if (b.kind == 2) b.kind = gpu.in_game_3d ? 1 : 0;

    // Clip memory: the full-screen clip, against which a narrow pass is told.
    {
        const s32 W = widescreen.full_right - widescreen.full_left;
        const s32 w = gpu.collect_clip[1] - gpu.collect_clip[0];
        // Narrow means under nine tenths of the remembered width: against 320, a clip of 287 is
        // narrow and one of 288 counts as full and is remembered anew.
        if (W >= 200 && 10 * (s64)w < 9 * (s64)W) {
            gpu.clip_adjust = 1;
        } else {
            gpu.clip_adjust = 0;
            if (w >= 200) {
                widescreen.full_left = gpu.collect_clip[0];
                widescreen.full_right = gpu.collect_clip[1];
                widescreen.full_top = gpu.collect_clip[2];
            }
        }
    }
    const s32 L = widescreen.full_left, R = widescreen.full_right, W = R - L, top = widescreen.full_top;
    // Holds until a clip at least 200 wide has been seen, since a reset sets both edges to 0.
    if (W < 200) return;
    if (gpu.clip_adjust) return anchor_narrow_pass(s, L, R);

    // Grouping.
    auto& parent = widescreen.parent;
    parent.resize(n);
    for (size_t i = 0; i < n; ++i) parent[i] = (s32)i;
    for (size_t i = 0; i < n; ++i) {
        // Boxes of another kind are never joined, so they stay roots of their own and root_2d
        // leaves them out.
        if (boxes[i].kind != 0) continue;
        for (size_t j = i + 1; j < n; ++j) {
            if (boxes[j].kind != 0 || !boxes_merge(boxes[i], boxes[j])) continue;
            const s32 ri = find_root((s32)i), rj = find_root((s32)j);
            if (ri != rj) parent[ri] = rj;
        }
    }
    auto& gb = widescreen.group_box;
    gb.assign(4 * n, 0);
    for (size_t i = 0; i < n; ++i) {
        // Starting inside out lets the first box set all four edges through min and max. Entries
        // that are not roots stay this way, so a loop over groups must test for a root before
        // trusting the box.
        gb[4 * i] = gb[4 * i + 1] = 1 << 20;
        gb[4 * i + 2] = gb[4 * i + 3] = -(1 << 20);
    }
    for (size_t i = 0; i < n; ++i) {
        s32* g = &gb[4 * find_root((s32)i)];
        g[0] = std::min(g[0], boxes[i].x0);
        g[1] = std::min(g[1], boxes[i].y0);
        g[2] = std::max(g[2], boxes[i].x1);
        g[3] = std::max(g[3], boxes[i].y1);
    }
    auto is_root = [&](size_t i) { return parent[i] == (s32)i; };
    auto root_2d = [&](size_t i) { return is_root(i) && boxes[i].kind == 0; };

    // Group anchors.
    auto& entry = widescreen.group_entry;
    entry.assign(n, identity);
    for (size_t k = 0; k < n; ++k) {
        if (!root_2d(k)) continue;
        const s32* g = &gb[4 * k];
        if (g[0] <= L + 16 && g[2] >= R - 16) continue;  // spans the full width
        double anchor = rule_anchor(g[0], g[2], L, R);
        if (g[2] - g[0] <= 120 && g[3] - g[1] <= 60) {
            // A small element slides from its edge's anchor to its own centre
            // as it moves 30 to 80 pixels in from that edge.
            const bool left = R - g[2] > g[0] - L;
            const double d = left ? g[0] - L : R - g[2];
            const double E = left ? L : R;
            // A box 55..95 with L = 0 has d = 55, so t = 0.5, and the anchor lies halfway between
            // the edge and the centre 75, at 37.5.
            const double t = std::clamp((d - 30.0) / 50.0, 0.0, 1.0);
            if (t > 0) anchor = E + ((g[0] + g[2]) * 0.5 - E) * t;
        }
        entry[k] = {(float)anchor, s, 0.0f, 0.0f};
    }

    // In normal play the HUD is left alone unless a large panel is on screen.
    if (gpu.in_game_3d) {
        bool large = false;
        for (size_t k = 0; k < n && !large; ++k) {
            const s32* g = &gb[4 * k];
            large = root_2d(k) && entry[k].factor != 1.0f && g[2] - g[0] >= W / 2 && g[3] - g[1] >= 100;
        }
        // Leaves the neutral anchors in place and the history untouched.
        if (!large) return;
    }

    // Narrow groups inside a wide squeezed box take its anchor.
    for (size_t k = 0; k < n; ++k) {
        // Narrow and wide boxes are never merged, so the root's own width tells the sort of the
        // whole group, even where a line of narrow glyphs is wider than 160 altogether.
        if (!root_2d(k) || boxes[k].x1 - boxes[k].x0 >= 160) continue;
        const s32* g = &gb[4 * k];
        const s32 cx = (g[0] + g[2]) / 2, cy = (g[1] + g[3]) / 2;
        for (size_t l = 0; l < n; ++l) {
            if (!root_2d(l) || boxes[l].x1 - boxes[l].x0 < 160 || entry[l].factor == 1.0f) continue;
            if (box_contains(&gb[4 * l], cx, cy)) {
                entry[k] = entry[l];
                break;
            }
        }
    }
    // Small groups inside a larger squeezed group take the smallest one's.
    for (size_t l = 0; l < n; ++l) {
        const s32* g = &gb[4 * l];
        if (!root_2d(l) || g[2] - g[0] > 120 || g[3] - g[1] > 60) continue;
        const s32 cx = (g[0] + g[2]) / 2, cy = (g[1] + g[3]) / 2;
        s64 best_area = 0;
        s32 best = -1;
        for (size_t m = 0; m < n; ++m) {
            const s32* h = &gb[4 * m];
            if (m == l || !root_2d(m) || entry[m].factor == 1.0f) continue;
            // Only groups too large to be changed by this loop can be a source, so the result does
            // not depend on the order in which groups are visited.
            if (!(h[2] - h[0] > 120 || h[3] - h[1] > 60) || !box_contains(h, cx, cy)) continue;
            const s64 area = (s64)(h[2] - h[0]) * (h[3] - h[1]);
            if (best < 0 || area < best_area) {
                best = (s32)m;
                best_area = area;
            }
        }
        if (best >= 0) entry[l] = entry[best];
    }

    // While a mod hides the scope overlay, the HUD groups move into the space
    // it leaves.
    const bool scope_now = gpu.last_scope_frame == frame_counter || gpu.last_scope_frame == frame_counter - 1;
    if (scope_overlay == 0 && scope_now) {
        for (size_t k = 0; k < n; ++k) {
            const s32* g = &gb[4 * k];
            if (!root_2d(k) || g[2] - g[0] >= W - 32) continue;
            const s32 D = g[1] - top;
            // A top group is moved so that it starts 24 below the screen's top: D = 40 gives a
            // shift of -16. The next case brings groups at the lower left to 200 below the top and
            // 24 from the left edge.
            if (D >= 28 && g[3] - top <= 70) {
                entry[k].shift_y = (float)(24 - D);
            } else if (D >= 150 && g[0] - L < 120) {
                entry[k].shift_y = (float)(200 - D);
                entry[k].shift_x = (float)(L - g[0] + 24);
            } else if (D >= 160) {
                entry[k].shift_y = 16.0f;
            }
        }
    }

    for (size_t i = 0; i < n; ++i) gpu.anchors[i] = boxes[i].kind == 0 ? entry[find_root((s32)i)] : identity;

    auto& history = widescreen.history;
    // Old entries go before new ones are added, so they do not take up room under the limit.
    history.erase(std::remove_if(history.begin(), history.end(),
                                 [](const anchor_history_entry& h) { return frame_counter - h.frame > 4; }),
                  history.end());
    for (size_t k = 0; k < n && history.size() < anchor_history_limit; ++k) {
        if (!root_2d(k) || entry[k].factor == 1.0f) continue;
        const s32* g = &gb[4 * k];
        history.push_back({g[0], g[1], g[2], g[3], entry[k], frame_counter});
    }

    if (log_level >= 3 && gpu_log_frame(frame_counter))
        for (size_t k = 0; k < n; ++k) {
            if (!is_root(k)) continue;
            const s32* g = &gb[4 * k];
            log_printf("  2D group %d..%d x %d..%d -> anchor %.0f k %.2f (clip %d..%d)\n", g[0], g[2], g[1], g[3],
                       (double)entry[k].anchor, (double)entry[k].factor, L, R);
        }
}

void widescreen_reset() {
    widescreen.full_left = widescreen.full_right = widescreen.full_top = 0;
    widescreen.history.clear();
}
