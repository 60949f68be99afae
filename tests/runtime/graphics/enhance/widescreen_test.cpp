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

// One analysis of boxes measured with the pass clip left..right (top 0,
// bottom 240).
std::vector<anchor_entry> analyse(std::vector<collected_box> boxes, s32 left = 0, s32 right = 320,
                                  bool in_game = false) {
    gpu.collected = std::move(boxes);
    gpu.collect_clip[0] = left;
    gpu.collect_clip[1] = right;
    gpu.collect_clip[2] = 0;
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
