// Wide-screen anchoring of the game's 2-D layers. With the wide view the 3-D
// scene is projected with a horizontal scale below 1, so everything drawn in
// screen coordinates (HUD, menus, text, full-screen pictures) would look
// stretched. A collection pass measures every primitive of a list (the boxes
// in gpu.collected); the analysis here groups the boxes into 2-D elements and
// gives each one an anchor and the scale, so the backend draws it compressed
// about the anchor and it stays at its screen edge or centre.
#pragma once
#include <vector>

#include "runtime/graphics/gpu.h"

// One remembered group: its box, its anchor and the frame it was seen.
struct anchor_history_entry {
    s32 x0, y0, x1, y1;
    anchor_entry entry;
    s32 frame;
};

struct widescreen_record {
    // Left, right and top of the last pass clip at least 200 wide.
    s32 full_left, full_right, full_top;
    // Groups of the last frames, oldest first, at most 600.
    std::vector<anchor_history_entry> history;
    // Working lists, reused from frame to frame.
    std::vector<s32> parent;
    std::vector<s32> group_box;  // x0, y0, x1, y1 per root
    std::vector<anchor_entry> group_entry;
};
extern widescreen_record widescreen;

constexpr size_t anchor_box_limit = 3000;
constexpr size_t anchor_history_limit = 600;

// Fills gpu.anchors (one entry per collected box) and gpu.clip_adjust for the
// scale s (the wide view's horizontal scale).
void anchor_2d_groups(float s);

// Empties the remembered clip and the history (from enhance_reset); the
// machine's wiring connects anchor_2d_groups to the GPU's collection pass.
void widescreen_reset();
