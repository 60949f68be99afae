#include <gtest/gtest.h>

#include "runtime/core/context.h"
#include "runtime/core/gte.h"
#include "runtime/graphics/enhance/primitive_filter.h"
#include "runtime/graphics/enhance/widescreen.h"
#include "runtime/graphics/gpu.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/ordering_table.h"
#include "tests/support/recording_backend.h"

namespace {

constexpr float s = 0.75f;

// One analysis of boxes measured with the pass clip left..right (top 0
// unless given, bottom 240).
std::vector<anchor_entry> analyse(std::vector<collected_box> boxes, s32 left = 0, s32 right = 320,
                                  bool in_game = false, s32 top = 0) {
    gpu.collected = std::move(boxes);
    gpu.collect_clip[0] = left;
    gpu.collect_clip[1] = right;
    gpu.collect_clip[2] = top;
    gpu.collect_clip[3] = 240;
    gpu.in_game_3d = in_game;
    anchor_2d_groups(s);
    return gpu.anchors;
}

collected_box box(s32 x, s32 y, s32 w, s32 h, u8 kind = 0) { return {kind, x, y, x + w, y + h}; }

s32 root_of(s32 i) {
    while (widescreen.parent[i] != i) i = widescreen.parent[i];
    return i;
}

}  // namespace

TEST(widescreen_anchors, elements_are_anchored_by_edge_centre_and_distance) {
    struct case_ {
        const char* what;
        collected_box b;
        float anchor, factor;
    };
    const case_ cases[] = {
        {"full-screen picture", box(0, 0, 320, 240), 0.0f, 1.0f},
        {"icon 8 from the left edge", box(8, 10, 40, 20), 0.0f, s},
        {"icon at the centre, scaled about itself", box(140, 10, 40, 20), 160.0f, s},
        {"icon 8 from the right edge", box(272, 10, 40, 20), 320.0f, s},
        {"icon 55 from the left: halfway to its centre", box(55, 10, 40, 20), 37.5f, s},
        {"large left panel", box(0, 0, 130, 200), 0.0f, s},
        {"large panel in the middle", box(60, 0, 200, 200), 160.0f, s},
        {"kind 1 (precise) box", box(8, 10, 40, 20, 1), 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        const auto a = analyse({c.b});
        ASSERT_EQ(a.size(), 1u) << c.what;
        EXPECT_FLOAT_EQ(a[0].anchor, c.anchor) << c.what;
        EXPECT_FLOAT_EQ(a[0].factor, c.factor) << c.what;
        EXPECT_EQ(gpu.clip_adjust, 0) << c.what;
    }
}

TEST(widescreen_anchors, boxes_are_grouped_by_width_and_distance) {
    struct case_ {
        const char* what;
        collected_box a, b;
        bool one_group;
    };
    const case_ cases[] = {
        {"glyphs 10 apart", box(100, 100, 8, 10), box(118, 100, 8, 10), true},
        {"glyphs 20 apart", box(100, 100, 8, 10), box(128, 100, 8, 10), false},
        {"glyphs 4 apart vertically", box(100, 100, 8, 10), box(100, 114, 8, 10), true},
        {"glyphs 5 apart vertically", box(100, 100, 8, 10), box(100, 115, 8, 10), false},
        {"wide boxes stacked, overlapping most", box(0, 0, 200, 20), box(40, 20, 200, 20), true},
        {"wide boxes stacked, overlapping little", box(0, 0, 200, 20), box(120, 20, 200, 20), false},
        {"wide boxes side by side", box(0, 0, 200, 20), box(200, 5, 200, 20), true},
        {"a wide and a narrow box", box(0, 0, 200, 20), box(10, 5, 20, 10), false},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        analyse({c.a, c.b});
        EXPECT_EQ(root_of(0) == root_of(1), c.one_group) << c.what;
    }
    // Glyphs of one word left of the centre share the word's anchor.
    fresh_machine m;
    const auto a = analyse({box(100, 100, 8, 10), box(110, 100, 8, 10), box(120, 100, 8, 10)});
    EXPECT_FLOAT_EQ(a[0].anchor, a[2].anchor);
    // A glyph inside a wide squeezed panel takes the panel's anchor.
    // (Alone it would slide toward its own centre: 59.2.)
    const auto b = analyse({box(60, 100, 200, 60), box(70, 120, 8, 10)});
    EXPECT_FLOAT_EQ(b[0].anchor, 160.0f);
    EXPECT_FLOAT_EQ(b[1].anchor, 160.0f);
    EXPECT_FLOAT_EQ(analyse({box(70, 120, 8, 10)})[0].anchor, 59.2f);
}

TEST(widescreen_anchors, a_narrow_pass_takes_the_recent_group_and_moves_its_clip) {
    fresh_machine m;
    frame_counter = 50;
    // A full-width frame remembers the clip; its panel goes into the history.
    analyse({box(200, 40, 110, 100)});
    ASSERT_EQ(widescreen.history.size(), 1u);
    EXPECT_EQ(widescreen.full_right, 320);
    // An inset drawn into 200..310 (less than 9/10 of 320): one anchor for all,
    // the remembered panel's.
    frame_counter = 52;
    auto a = analyse({box(210, 50, 20, 20), box(250, 60, 30, 30), box(210, 50, 20, 20, 1)}, 200, 310);
    EXPECT_EQ(gpu.clip_adjust, 1);
    EXPECT_FLOAT_EQ(a[0].anchor, 320.0f);
    EXPECT_FLOAT_EQ(a[1].anchor, 320.0f);
    EXPECT_FLOAT_EQ(a[2].factor, 1.0f);
    EXPECT_EQ(widescreen.full_right, 320);  // not replaced by the narrow clip
    // Five frames later the panel is forgotten: the inset's own rule applies.
    frame_counter = 57;
    a = analyse({box(100, 50, 20, 20)}, 60, 260);
    EXPECT_FLOAT_EQ(a[0].anchor, 160.0f);
}

TEST(widescreen_anchors, limits_and_normal_play_leave_everything_alone) {
    fresh_machine m;
    // In normal play small HUD icons keep identity...
    auto a = analyse({box(8, 10, 40, 20), box(272, 200, 40, 20)}, 0, 320, true);
    for (const auto& e : a) EXPECT_FLOAT_EQ(e.factor, 1.0f);
    // ...unless a large panel is up.
    a = analyse({box(8, 10, 40, 20), box(0, 40, 170, 120)}, 0, 320, true);
    EXPECT_FLOAT_EQ(a[1].factor, s);
    // 3001 boxes: nothing anchored; a clip never 200 wide: nothing either.
    a = analyse(std::vector<collected_box>(3001, box(8, 10, 40, 20)));
    EXPECT_FLOAT_EQ(a[0].factor, 1.0f);
    widescreen_reset();
    a = analyse({box(8, 10, 40, 20)}, 0, 150);
    EXPECT_FLOAT_EQ(a[0].factor, 1.0f);
    // The history keeps at most 600 groups.
    std::vector<collected_box> many;
    for (int i = 0; i < 700; ++i) many.push_back(box(8 + (i % 20) * 14, (i / 20) * 6, 8, 2));
    analyse(many);
    EXPECT_LE(widescreen.history.size(), anchor_history_limit);
}

TEST(widescreen_anchors, a_wide_list_is_drawn_squeezed_about_its_anchors) {
    gpu_machine m;
    gte_horizontal_scale = s;
    gpu_gp0_write(0xe3000000);
    gpu_gp0_write(0xe4000000 | 319 | 239 << 10);
    ordering_table ot(m.ctx, 0x80100000, 8, 0x80110000);
    ot.add(3, {0x60ffffff, xy(8, 10), 20u << 16 | 40});    // left icon
    ot.add(4, {0x60ffffff, xy(272, 10), 20u << 16 | 40});  // right icon
    gpu_dma2(ot.head(), 0, 0x01000401);
    const auto sprites = recording_backend::of("sprite");
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_FLOAT_EQ(sprites[0].state.squeeze_anchor, 0.0f);
    EXPECT_FLOAT_EQ(sprites[1].state.squeeze_anchor, 320.0f);
    EXPECT_FLOAT_EQ(sprites[1].state.squeeze_factor, s);
    // After the list the state is neutral again.
    EXPECT_FLOAT_EQ(gpu.draw.squeeze_factor, 1.0f);
    EXPECT_EQ(gpu.anchor_mode, 0);
    gte_horizontal_scale = 1.0f;
}

// A small group whose centre lies in a larger squeezed group (more than 120
// wide or 60 high) takes the smallest such group's anchor, even when its own
// box is narrow and the wide-panel rule does not apply. The larger group here
// is an "L" of two narrow bars, so the small one stays a group of its own.
TEST(widescreen_anchors, small_groups_take_the_anchor_of_the_smallest_larger_group_around_them) {
    auto corner_bars = [](s32 w, s32 h) { return std::vector<collected_box>{box(0, 0, w, 10), box(0, 0, 10, h)}; };
    struct case_ {
        const char* what;
        std::vector<collected_box> around;
        collected_box small;
        s32 right;
        float anchor;  // of the small group (own anchors worked out in the comments)
    };
    const case_ cases[] = {
        {"centre on the larger group's right edge", corner_bars(140, 200), box(130, 100, 20, 10), 320, 0.0f},
        {"centre one past it (own: its centre)", corner_bars(140, 200), box(131, 100, 20, 10), 320, 141.0f},
        {"120 wide", corner_bars(140, 200), box(27, 100, 120, 10), 320, 0.0f},
        {"121 wide: not small (own: the middle)", corner_bars(140, 200), box(27, 100, 121, 10), 320, 160.0f},
        {"60 high", corner_bars(140, 200), box(120, 100, 30, 60), 320, 0.0f},
        {"61 high: not small (own: the middle)", corner_bars(140, 200), box(120, 100, 30, 61), 320, 160.0f},
        {"around it only 120 x 60: not larger (own: 10)", corner_bars(120, 60), box(40, 30, 20, 10), 320, 10.0f},
        {"around it 121 wide", corner_bars(121, 60), box(40, 30, 20, 10), 320, 0.0f},
        {"around it 61 high", corner_bars(120, 61), box(40, 30, 20, 10), 320, 0.0f},
        {"around it a full-width picture, unsqueezed (own: its centre)", {box(0, 0, 320, 200)},
         box(100, 100, 20, 10), 320, 110.0f},
        // Both panels hold it; the wide-panel rule gave it the first (320).
        {"the smaller of two", {box(200, 0, 260, 200), box(360, 50, 260, 100)}, box(380, 90, 20, 10), 640, 640.0f},
        {"the first of two as large", {box(200, 0, 260, 200), box(360, 0, 260, 200)}, box(380, 90, 20, 10), 640,
         320.0f},
    };
    for (const case_& c : cases) {
        fresh_machine m;
        std::vector<collected_box> boxes = c.around;
        boxes.push_back(c.small);
        const auto a = analyse(boxes, 0, c.right);
        ASSERT_EQ(a.size(), boxes.size()) << c.what;
        EXPECT_EQ(root_of((s32)boxes.size() - 1), (s32)boxes.size() - 1) << c.what << ": grouped with another";
        EXPECT_FLOAT_EQ(a.back().anchor, c.anchor) << c.what;
        EXPECT_FLOAT_EQ(a.back().factor, s) << c.what;
    }
}

// While a mod hides the scope overlay (seen this frame or the one before),
// HUD groups move by their distance D below the remembered top (20 here):
// up into the top band, a low left group up and in, anything lower down 16.
TEST(widescreen_anchors, hidden_scope_overlay_moves_the_hud_groups) {
    struct case_ {
        const char* what;
        collected_box b;
        int scope_frames_ago;
        s32 overlay;
        float shift_y, shift_x;
    };
    const case_ cases[] = {
        {"D 28, bottom 70 below the top", box(100, 48, 20, 42), 0, 0, -4.0f, 0.0f},
        {"D 28, bottom 71 below", box(100, 48, 20, 43), 0, 0, 0.0f, 0.0f},
        {"D 27", box(100, 47, 20, 10), 0, 0, 0.0f, 0.0f},
        {"D 150, 119 from the left", box(119, 170, 20, 10), 0, 0, 50.0f, -95.0f},
        {"D 150, 120 from the left", box(120, 170, 20, 10), 0, 0, 0.0f, 0.0f},
        {"D 149 at the left", box(0, 169, 20, 10), 0, 0, 0.0f, 0.0f},
        {"D 160", box(120, 180, 20, 10), 0, 0, 16.0f, 0.0f},
        {"D 159", box(120, 179, 20, 10), 0, 0, 0.0f, 0.0f},
        {"287 wide (narrower than 320 - 32)", box(20, 180, 287, 10), 0, 0, 40.0f, 4.0f},
        {"288 wide", box(20, 180, 288, 10), 0, 0, 0.0f, 0.0f},
        {"scope seen the frame before", box(120, 180, 20, 10), 1, 0, 16.0f, 0.0f},
        {"scope seen two frames before", box(120, 180, 20, 10), 2, 0, 0.0f, 0.0f},
        {"overlay shown", box(120, 180, 20, 10), 0, 1, 0.0f, 0.0f},
    };
    for (const case_& c : cases) {
        fresh_machine m;
        frame_counter = 100;
        gpu.last_scope_frame = frame_counter - c.scope_frames_ago;
        scope_overlay = c.overlay;
        const auto a = analyse({c.b}, 0, 320, false, 20);
        ASSERT_EQ(a.size(), 1u) << c.what;
        EXPECT_FLOAT_EQ(a[0].shift_y, c.shift_y) << c.what;
        EXPECT_FLOAT_EQ(a[0].shift_x, c.shift_x) << c.what;
    }
}
