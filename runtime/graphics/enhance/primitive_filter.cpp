/*
 * Decides for a primitive whether it is dropped and, if not, which depth it gets. The collection
 * pass and the debugging skips come first, then the switches for laser and scope, and the depth is
 * worked out for what remains. The tests lean on frame stamps in the gpu record: drawing that
 * looks like the scope stamps the frame, and later primitives of that frame and the next are
 * judged by the stamp.
 */
#include "runtime/graphics/enhance/primitive_filter.h"

#include "runtime/core/context.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/graphics/enhance/widescreen.h"
#include "runtime/graphics/gpu.h"

enhance_options_record enhance_options;
s32 laser_beam = 1;
s32 scope_overlay = 1;

namespace {

// With the link unbound a value-initialised state is used, so its flags read as false.
game_screen_state screen_state() {
    return game_links.screen_state ? game_links.screen_state(guest_cpu) : game_screen_state{};
}

inline bool scope_recent() {
    return gpu.last_scope_frame == frame_counter || gpu.last_scope_frame == frame_counter - 1;
}

// The collection box, the debugging skips and the anchors, in that order: a
// skipped primitive takes no anchor.
bool collect_or_skip(const primitive_query& q) {
    if (gpu.collect) {
        if (gpu.collected.empty()) {
            gpu.collect_clip[0] = gpu.draw.clip_x1;
            // The clip's right and bottom edges are inclusive, so one is added to make them
            // exclusive: 0..319 is kept as 0 and 320.
            gpu.collect_clip[1] = gpu.draw.clip_x2 + 1;
            gpu.collect_clip[2] = gpu.draw.clip_y1;
            gpu.collect_clip[3] = gpu.draw.clip_y2 + 1;
        }
        gpu.collected.push_back({q.box_kind, q.x0, q.y0, q.x1, q.y1});
        return true;
    }
    if (s32 skip = enhance_options.dbg_skip) {
        const bool list_3d = gpu.slot_count >= 1024;
        const s32 slot = gpu.slot_index, box_width = q.x1 - q.x0;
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
        // Anchors are matched to primitives by order alone, so this pass must ask in the same
        // order as the collection pass. Past the end of the list the neutral entry, factor 1 and
        // no shift, applies.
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

// Red laser lines hidden by a mod; the scope's lines in the front slots while
// the scope was seen this frame or the last.
bool line_hidden(const primitive_query& q) {
    if (laser_beam == 0 && gpu.precise) {
        int r = q.colour & 255, g = (q.colour >> 8) & 255, b = (q.colour >> 16) & 255;
        bool capture = gpu_links.capture_enabled && gpu_links.capture_enabled();
        // Red must be above 40 and more than twice green; more than twice blue is also asked
        // unless capture is on. Colour (100, 40, 60) is therefore hidden just while capturing.
        if (r > 40 && r > 2 * g && (r > 2 * b || capture)) return true;
    }
    return scope_overlay == 0 && gpu.precise && gpu.slot_index >= 1015 && scope_recent();
}

// The scope's picture row (256 x 1 in 15-bit colour) and its bars, hidden by a
// mod; the picture row and the opaque bar mark the frame as a scope frame.
bool rectangle_hidden(const primitive_query& q) {
    if (scope_overlay != 0 || !gpu.precise) return false;
    // Asked before the shape tests because the probe also stamps last_hud_frame, which has to
    // happen for rectangles that match none of them too.
    bool probe = hud_state_probe();
    if (q.textured && q.width == 256 && q.height == 1 && gpu.draw.colour_depth == 2) {
        gpu.last_scope_frame = frame_counter;
        return true;
    }
    if (!q.textured && q.width >= 500) {
        if (q.semi_transparent && q.height >= 150 && scope_recent()) return true;
        if (!q.semi_transparent && q.height == 32 && (probe || scope_recent())) {
            gpu.last_scope_frame = frame_counter;
            return true;
        }
    }
    return false;
}

}  // namespace

primitive_verdict enhance_primitive_filter(const primitive_query& q) {
    // The order matters: a primitive hidden by a later test has already used up its anchor, which
    // keeps the anchor index in step with the collected boxes.
    if (collect_or_skip(q)) return {true, 0.0f};
    if (q.shape == primitive_line && line_hidden(q)) return {true, 0.0f};
    if (q.shape == primitive_rectangle && rectangle_hidden(q)) return {true, 0.0f};
    return {false, primitive_depth()};
}

float primitive_depth() {
    const game_screen_state game = screen_state();
    if (game.frozen || game.flat_hud) return 0.0f;
    // Lower slots lie further away: with 1024 slots, slot 1000 gives (24 * 8 - 8) * 0.97 = 178.48.
    // The last eight slots get 0, as do lists of 1023 slots or fewer.
    if (gpu.precise && gpu.slot_count > 1023 && gpu.slot_index < gpu.slot_count - 8)
        return (float)((gpu.slot_count - gpu.slot_index) * 8 - 8) * 0.97f;
    return 0.0f;
}

bool hud_state_probe() {
    const game_screen_state game = screen_state();
    if (game.menu_hud || game.scope_view) {
        gpu.last_hud_frame = frame_counter;
        return true;
    }
    return frame_counter - gpu.last_hud_frame < 9;
}

void enhance_reset() {
    enhance_options = enhance_options_record{};
    laser_beam = scope_overlay = 1;
    widescreen_reset();
}
