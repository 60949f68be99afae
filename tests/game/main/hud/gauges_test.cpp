/*
 * Checks the gauges from the parts up: the frame with its label, one bar, then whole gauges that
 * open, slide, hide and close. Opening allocates an array of segments and shares the width out by
 * weight; a draw turns the values into pixels, steps the slides and hands rectangles to the bar
 * routine. The frame reports the gap its label leaves in the bottom edge, and the bar routine
 * shortens the fill over such a gap. Several tests replace the bar routine with a recorder to see
 * its arguments. Opening comes before drawing, and release gives the array back to the heap.
 */
#include <gtest/gtest.h>

#include <array>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/main/hud/hud_fixture.h"

namespace {
// A gauge element over the HUD machine: its record in guest RAM, colour
// entries 10.. and 30, the text library recorded (a laid-out text is
// `label_width` wide). The heap is walked when each test ends.
struct gauge_machine : hud_machine {
    // Blocks 0x100 apart keep the records from overlapping. The tests put their gap record at
    // rects + 0x40, just past rectangles 0 to 7.
    static constexpr u32 record = 0x80164000, values = 0x80164100, weights = 0x80164200, rects = 0x80164300,
                         laid_text = 0x80164400;
    s32 label_width = 20;
    std::vector<std::array<s32, 2>> layout_positions;

    gauge_machine() {
        const hud_element e = hud_elements(ctx, 5);
        e.set_data(record);
        e.set_level_preset(4096);
        current_hud_element.set(ctx, e.at);
        const hud_gauge g = gauge();
        g.set_level(4096);
        g.set_x(10);
        g.set_y(20);
        // The double edges take 2 pixels on each side, which leaves 100 for the bars, starting at
        // x 12.
        g.set_width(104);
        g.set_height(8);
        g.set_bar_colour(10);
        g.set_frame_colour(30);
        g.set_second_colour(31);
        g.set_label_text(-1);
        g.set_values(values);
        g.set_sound(-1);
        for (u32 i = 0; i < 8; ++i) reticle_colours.set(ctx, 10 + i, 0x000000f0u + i);  // red 240 + i
        reticle_colours.set(ctx, 30, 0x00402010);
        reticle_colours.set(ctx, 31, 0x00f00000);  // blue 240
        reticle_colours.set(ctx, 45, 0x00000080);
        log.watch_all({text_layout_begin::address, text_layout_string::address, text_layout_string_id::address,
                       font_text_mesh_free::address, sound_stop::address, sound_pitch_set::address});
        log.watch(font_text_mesh_place::address, 0, [this](guest_context& c) {
            layout_positions.push_back({(s16)guest_read16(c, c.a0() + 28), (s16)guest_read16(c, c.a0() + 30)});
        });
        // The build call returns laid_text, whose first halfword is the width the frame measures.
        // It is written during the call, so a test can still change label_width after
        // construction.
        log.watch(font_text_mesh_build::address, laid_text,
                  [this](guest_context& c) { guest_write16(c, laid_text, (u16)label_width); });
    }
    hud_gauge gauge() { return hud_gauge(ctx, record); }
    // Height comes before width in the arguments.
    gauge_rect rect(u32 n, s16 x, s16 y, s16 h, s16 w) {
        const gauge_rect r(ctx, rects + 8 * n);
        r.set_x(x);
        r.set_y(y);
        r.set_height(h);
        r.set_width(w);
        return r;
    }
    void set_values(std::initializer_list<s32> v) {
        u32 i = 0;
        for (s32 x : v) poke32(values + 4 * i++, (u32)x);
    }
    void set_weights(std::initializer_list<s32> w) {
        // With this array each segment has its own weight; tests that leave it unset use the
        // single weight field for all segments.
        gauge().set_weights(weights);
        u32 i = 0;
        for (s32 x : w) poke32(weights + 4 * i++, (u32)x);
    }
};

struct line {
    s32 xa, ya, xb, yb;
    bool operator==(const line&) const = default;
};
// Decodes line packets: a mode word, the colour with command 0x42, and two end points with x in
// the low half and y in the high half. With the chain tag a line takes 20 bytes.
std::vector<line> lines_of(gauge_machine& g, u32* colour = nullptr) {
    std::vector<line> out;
    for (u32 p : g.hud_packets()) {
        const auto w = g.words(p);
        EXPECT_EQ(w.size(), 4u);
        EXPECT_EQ(w[0], 0xe1000220u);
        EXPECT_EQ(w[1] >> 24, 0x42u);
        if (colour) *colour = w[1] & 0xffffff;
        out.push_back({(s16)w[2], (s16)(w[2] >> 16), (s16)w[3], (s16)(w[3] >> 16)});
    }
    return out;
}

struct quad {
    s32 x0, x1, top, bottom;
    u32 left, right;  // colours of the top corners
    bool operator==(const quad&) const = default;
};
// Decodes shaded four-corner packets: a mode word, then a colour and a position for each corner,
// 40 bytes with the chain tag. The bottom comes from the third corner. Entry 1 of the layer holds
// the fill, entry 2 the backing behind it.
std::vector<quad> quads_of(gauge_machine& g, u32 entry_index, u32* mode = nullptr) {
    std::vector<quad> out;
    for (u32 p : g.walk(g.ot_entry(hud_machine::hud_layer, entry_index))) {
        const auto w = g.words(p);
        EXPECT_EQ(w.size(), 9u);
        if (mode) *mode = w[0];
        EXPECT_EQ(w[1] >> 24, 0x3au);
        out.push_back({(s16)w[2], (s16)w[4], (s16)(w[2] >> 16), (s16)(w[6] >> 16), w[1] & 0xffffff, w[3]});
    }
    return out;
}

// What gauge_draw hands the bar routine, one call each.
struct bar_call {
    s32 x, width, fill, target;
    u32 options;
    bool operator==(const bar_call&) const = default;
};
// The stub's lambda captures nothing, so it reaches the test's vector through this pointer. The
// vector must outlive the draws, and each test points it at its own.
std::vector<bar_call>* bar_log;
void record_bars(std::vector<bar_call>& log) {
    bar_log = &log;
    stub_at<gauge_bar_draw>([](guest_context& c) {
        const gauge_rect r(c, c.a0());
        // Four arguments come in registers, the fourth being the gap, which is not recorded. The
        // options are the fifth and lie on the stack at sp + 16.
        bar_log->push_back({r.x(), r.width(), (s16)c.a1(), (s16)c.a2(), guest_read16(c, c.sp() + 16)});
    });
}
}  // namespace

// The gap is 3 pixels longer than the label: width 20 gives 23, from 14 to 36, so the bottom edge
// resumes at 37 and the text sits 2 pixels into the gap. On the right the edge resumes at 108, so
// the gap starts at 108 - 23 = 85. A label of 96 ends its gap at 112, past the edge's last pixel
// 111, and the right piece is dropped.
TEST(gauge_frame, draws_double_edges_and_a_bottom_edge_around_the_label_gap) {
    struct row {
        const char* name;
        s16 label;
        u32 flags;
        s32 label_width;
        std::vector<line> bottom;
        s32 gap_start, gap_length;  // 32767: untouched
        std::array<s32, 2> label_at;
    };
    // Rectangle x 10, y 20, height 8, width 104: x1 = 113, y1 = 27.
    const row rows[] = {
        {"no label", -1, 0, 20, {{12, 27, 111, 27}}, 32767, 0, {0, 0}},
        {"label at the left", 7, 0, 20, {{12, 27, 13, 27}, {37, 27, 111, 27}}, 14, 23, {16, 26}},
        {"label at the right", 7, gauge_flags::label_right, 20, {{12, 27, 84, 27}, {108, 27, 111, 27}}, 85, 23, {87, 26}},
        {"label reaching the right end", 7, 0, 96, {{12, 27, 13, 27}}, 14, 99, {16, 26}},
        {"the first value as label", -1, gauge_flags::label_value, 20, {{12, 27, 13, 27}, {37, 27, 111, 27}}, 14, 23,
         {16, 26}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        gauge_machine g;
        g.label_width = r.label_width;
        g.gauge().set_label_text(r.label);
        g.gauge().set_flags(r.flags);
        g.gauge().set_label_value_field(77);
        g.set_values({1234});
        g.gauge().set_level(3072);
        poke32(gauge_label_font, 0x3);
        const gauge_rect rect = g.rect(0, 10, 20, 8, 104);
        const gauge_gap gap(g.ctx, gauge_machine::rects + 0x40);
        // Filled with the sentinel beforehand, because the routine writes the gap only when there
        // is a label.
        gap.set_start(gauge_gap::none);
        call<gauge_frame_draw>(g.ctx, rect.at, gap.at);
        u32 colour = 0;
        std::vector<line> expected = {{10, 20, 10, 27}, {11, 20, 11, 27}, {113, 20, 113, 27}, {112, 20, 112, 27},
                                      {12, 20, 111, 20}};
        expected.insert(expected.end(), r.bottom.begin(), r.bottom.end());
        EXPECT_EQ(lines_of(g, &colour), expected);
        EXPECT_EQ(colour, 0x0030180cu);  // (0x10, 0x20, 0x40) at three quarters
        EXPECT_EQ(gap.start(), r.gap_start);
        if (r.gap_start != gauge_gap::none) {
            EXPECT_EQ(gap.length(), r.gap_length);
        }
        const bool label = r.gap_start != gauge_gap::none;
        ASSERT_EQ(g.layout_positions.size(), label ? 1u : 0u);
        if (label) {
            EXPECT_EQ(g.layout_positions[0], r.label_at);
            EXPECT_EQ(guest_read16(g.ctx, gauge_label_font + 28), 77);
            const auto begin = g.log.to(text_layout_begin::address);
            EXPECT_EQ(begin[0].a2, 1024u);  // the text library's fade: 4096 - level
            EXPECT_EQ(g.log.to(font_text_mesh_free::address)[0].a0, gauge_machine::laid_text);
            const auto by_string = g.log.to(text_layout_string::address);
            if (r.flags & gauge_flags::label_value) {
                // The label is laid out twice, once to measure its width and once to be drawn at
                // the position that follows from it.
                ASSERT_EQ(by_string.size(), 2u);
                EXPECT_EQ(by_string[0].a1, gauge_value_format);
                EXPECT_EQ(peek32(by_string[0].a2), 1234u);
            } else {
                EXPECT_EQ(g.log.to(text_layout_string_id::address)[1].a1, 7u);
            }
        }
        EXPECT_EQ(peek32(gauge_label_font), 0x3u);  // the measuring bit is cleared again
    }
}

TEST(gauge_frame, without_room_draws_no_line_but_still_reports_the_gap_and_level_0_is_black) {
    {
        gauge_machine g;
        g.gauge().set_label_text(7);
        // Seven lines of 20 bytes need exactly 140, and an exact fit counts as too little. The
        // label takes its own path and is still placed.
        g.room(140);
        const gauge_gap gap(g.ctx, gauge_machine::rects + 0x40);
        gap.set_start(gauge_gap::none);
        call<gauge_frame_draw>(g.ctx, g.rect(0, 10, 20, 8, 104).at, gap.at);
        EXPECT_TRUE(g.hud_packets().empty());
        EXPECT_EQ(gap.start(), 14);
        EXPECT_EQ(g.layout_positions.size(), 1u);
    }

    // Level 0: black lines and a fully faded label.
    gauge_machine black;
    black.gauge().set_level(0);
    black.gauge().set_label_text(7);
    // A gap address of 0 is accepted: the frame still leaves room for its label but reports
    // nothing.
    call<gauge_frame_draw>(black.ctx, black.rect(0, 10, 20, 8, 104).at, 0);
    u32 colour = 1;
    EXPECT_EQ(lines_of(black, &colour).size(), 7u);
    EXPECT_EQ(colour, 0u);
    ASSERT_FALSE(black.log.to(text_layout_begin::address).empty());
    EXPECT_EQ(black.log.to(text_layout_begin::address)[0].a2, 4096u);
}

TEST(gauge_bar, fills_targets_overshoots_and_gaps) {
    const u32 a = 240, b = 240u << 16;
    struct row {
        const char* name;
        s16 fill, target;
        u16 options;
        s16 gap_start, gap_length;  // length 0: no gap
        // The stretch between fill and target comes first, then the solid part up to the smaller
        // of the two: 30 of 50 at x 10 gives 40 to 60, then 10 to 40. A target above the fill
        // shades to the second colour, one below it to black.
        std::vector<quad> quads;  // in drawing order
    };
    // Rectangle x 10, y 30, height 6, width 70.
    const row rows[] = {
        {"0 of 0", 0, 0, 0, 0, 0, {{10, 10, 30, 36, a, a}}},
        {"30 of 50", 30, 50, 0, 0, 0, {{40, 60, 30, 36, a, b}, {10, 40, 30, 36, a, a}}},
        {"50 of 30", 50, 30, 0, 0, 0, {{40, 60, 30, 36, a, 0}, {10, 40, 30, 36, a, a}}},
        {"50 of 30, fill only", 50, 30, 0x20, 0, 0, {{10, 60, 30, 36, a, a}}},
        {"40 of 40 shaded to black", 40, 40, 0x02, 0, 0, {{10, 50, 30, 36, a, 0}}},
        {"gap [40, 60) under [10, 80]", 70, 70, 0, 40, 20,
         {{10, 40, 30, 36, a, a}, {40, 60, 30, 35, a, a}, {60, 80, 30, 36, a, a}}},
        {"gap [40, 60) beyond [10, 30]", 20, 20, 0, 40, 20, {{10, 30, 30, 36, a, a}}},
        {"30 of 50 across a gap [35, 45)", 30, 50, 0, 35, 10,
         {{40, 45, 30, 35, a, 180 | 60 << 16}, {45, 60, 30, 36, 180 | 60 << 16, b}, {10, 35, 30, 36, a, a},
          {35, 40, 30, 35, a, a}}},
    };
    // Over a gap the quad is split and ends one pixel higher, at 35 instead of 36. Cutting a
    // shaded stretch interpolates its colour: 45 is a quarter of the way from 40 to 60, so red is
    // 240 x 3/4 = 180 and blue 240 / 4 = 60.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        gauge_machine g;
        const gauge_gap gap(g.ctx, gauge_machine::rects + 0x40);
        gap.set_start(r.gap_start);
        gap.set_length(r.gap_length);
        call<gauge_bar_draw>(g.ctx, g.rect(0, 10, 30, 6, 70).at, r.fill, r.target, r.gap_length ? gap.at : 0,
                             r.options);
        u32 mode = 0;
        EXPECT_EQ(quads_of(g, 1, &mode), r.quads);
        EXPECT_EQ(mode, 0xe1000220u);
        EXPECT_TRUE(g.walk(g.ot_entry(hud_machine::hud_layer, 2)).empty());
    }
}

TEST(gauge_bar, the_backing_is_halved_behind_and_skipped_while_the_gauge_fades) {
    for (s16 level : {4096, 2000}) {
        SCOPED_TRACE(level);
        gauge_machine g;
        g.gauge().set_level(level);
        // Option 0x10 asks for the backing alone; with options 0 the same 0 of 0 adds a quad of no
        // width in front.
        call<gauge_bar_draw>(g.ctx, g.rect(0, 10, 30, 6, 70).at, 0, 0, 0, 0x10);
        u32 mode = 0;
        const auto backing = quads_of(g, 2, &mode);
        EXPECT_TRUE(g.hud_packets().empty());
        if (level == 4096) {
            const u32 half = 120;
            EXPECT_EQ(backing, (std::vector<quad>{{10, 80, 30, 36, half, half}}));
            // The backing's blend bits are 0, averaging with the picture, where the fill's mode
            // 0xe1000220 adds to it.
            EXPECT_EQ(mode, 0xe1000200u);
        } else {
            EXPECT_TRUE(backing.empty());
        }
    }
    {
        // Backing first, then the fill (the item boxes: 9 in a 7-wide rectangle).
        gauge_machine g;
        // The fill is not clipped to the rectangle: 9 pixels from x 10 reach 19, past its end at
        // 17.
        call<gauge_bar_draw>(g.ctx, g.rect(0, 10, 30, 2, 7).at, 9, 9, 0, 0x01);
        EXPECT_EQ(quads_of(g, 2).size(), 1u);
        EXPECT_EQ(quads_of(g, 1), (std::vector<quad>{{10, 19, 30, 32, 240, 240}}));
    }
    // No room for three quads: nothing.
    gauge_machine full;
    // Three quads of 40 bytes would fit exactly, which again counts as too little.
    full.room(120);
    call<gauge_bar_draw>(full.ctx, full.rect(0, 10, 30, 6, 70).at, 30, 50, 0, 0x01);
    EXPECT_TRUE(full.hud_packets().empty());
    EXPECT_EQ(packet_write_ptr(full.ctx), full.packets_end - 120);
}

TEST(gauge, open_lays_segments_out_by_weight_and_release_frees_them) {
    gauge_machine g;
    g.gauge().set_segment_count(2);
    g.set_weights({1, 3});
    g.set_values({5, 6});
    g.gauge().set_sound(9);
    call<gauge_setup>(g.ctx);
    EXPECT_EQ(g.gauge().sound(), -1);
    call<gauge_open>(g.ctx);
    g.live_blocks = 1;
    const hud_gauge gg = g.gauge();
    ASSERT_NE(gg.segments(), 0u);
    const gauge_segment s0 = table_entry<gauge_segment>(g.ctx, gg.segments(), 0),
                        s1 = table_entry<gauge_segment>(g.ctx, gg.segments(), 1);
    // Weights 1 and 3 share the 100 inner pixels: 100 x 1/4 and 100 x 3/4.
    EXPECT_EQ(s0.width(), 25);
    EXPECT_EQ(s1.width(), 75);
    EXPECT_EQ(s0.value(), 5);
    EXPECT_EQ(s1.value(), 6);
    EXPECT_EQ(gg.level(), 0);
    EXPECT_EQ(gg.steps(), 15);
    EXPECT_EQ(gg.countdown(), -1);
    EXPECT_EQ(gg.target(), 4096);
    g.heap_walk();
    // Opening again replaces the array.
    call<gauge_open>(g.ctx);
    // The expected count is still 1, so the walk fails if the first array was not freed.
    g.heap_walk();
    g.gauge().set_sound(0x02000001);
    call<gauge_release>(g.ctx);
    g.live_blocks = 0;
    EXPECT_EQ(g.gauge().segments(), 0u);
    EXPECT_EQ(g.gauge().sound(), -1);
    // The one stop comes from release: setup dropped sound 9 without stopping it.
    EXPECT_EQ(g.log.to(sound_stop::address).size(), 1u);
}

TEST(gauge, segments_slide_over_16_frames_and_jump_by_flag) {
    gauge_machine g;
    std::vector<bar_call> bars;
    record_bars(bars);
    g.gauge().set_segment_count(2);
    g.gauge().set_weight(10);  // constant weight
    g.gauge().set_flags(gauge_flags::pitch_sound);
    g.set_values({10, 0});
    call<gauge_open>(g.ctx);
    g.live_blocks = 1;
    g.gauge().set_sound(0x03000001);
    // Widths 50 and 50; the first draw takes the values over without a slide.
    call<gauge_draw>(g.ctx, g.gauge());
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0], (bar_call{12, 100, 0, 0, 0x10}));
    EXPECT_EQ(bars[1], (bar_call{12, 50, 50, 50, 0}));
    EXPECT_EQ(bars[2], (bar_call{62, 50, 0, 0, 0}));
    EXPECT_EQ(g.gauge().bar_colour(), 10);
    EXPECT_EQ(g.gauge().sound(), -1);  // no slide: the sound stops
    // The first value drops to 4: a slide of 16 steps from 50 px to 20 px.
    g.set_values({4, 1});
    g.gauge().set_sound(0x03000001);
    bars.clear();
    call<gauge_draw>(g.ctx, g.gauge());
    const gauge_segment s0 = table_entry<gauge_segment>(g.ctx, g.gauge().segments(), 0);
    EXPECT_EQ(s0.steps(), 15);
    // The shown width is kept in 4096ths of a pixel. A sixteenth of the way from 50 to 20 is
    // -1.875, so 48.125 remain and the bar gets 48.
    EXPECT_EQ(s0.shown(), 50 * 4096 + (20 * 4096 - 50 * 4096) / 16);
    EXPECT_EQ(bars[1].fill, (50 * 4096 + (20 * 4096 - 50 * 4096) / 16) >> 12);
    EXPECT_EQ(bars[1].target, 20);
    // The step comes to 1280 / 4096 of a pixel, and a value above 0 is still given one whole
    // pixel.
    EXPECT_EQ(bars[2].fill, 1);  // 1 of 10 is 5 px, of which the first step shows less than one
    EXPECT_EQ(bars[2].target, 5);
    const auto pitches = g.log.to(sound_pitch_set::address);
    ASSERT_EQ(pitches.size(), 2u);
    EXPECT_EQ(pitches[0].a2, 7680u + 4 * 128);
    for (int i = 0; i < 15; ++i) call<gauge_draw>(g.ctx, g.gauge());
    EXPECT_EQ(s0.shown(), 20 * 4096);  // the last step takes the whole rest
    EXPECT_EQ(s0.steps(), 0);
    // A value of 0 draws no fill even while sliding down.
    g.set_values({0, 1});
    bars.clear();
    call<gauge_draw>(g.ctx, g.gauge());
    EXPECT_EQ(bars[1].fill, 0);
    EXPECT_EQ(bars[1].target, 0);
    EXPECT_EQ(bars[2].fill, 5);
    // With the jump flag the fills never slide and the sound stops each frame.
    g.gauge().set_flags(gauge_flags::jump);
    g.set_values({6, 1});
    g.gauge().set_sound(0x03000001);
    call<gauge_draw>(g.ctx, g.gauge());
    EXPECT_EQ(s0.shown(), 30 * 4096);
    EXPECT_EQ(g.gauge().sound(), -1);
}

TEST(gauge, the_cumulative_layout_fills_segments_one_after_another) {
    gauge_machine g;
    std::vector<bar_call> bars;
    record_bars(bars);
    g.gauge().set_segment_count(3);
    g.gauge().set_weight(10);
    g.gauge().set_flags(gauge_flags::cumulative | gauge_flags::fill_only | gauge_flags::jump);
    // One value for three segments of weight 10: each takes up to 10 and leaves the rest to the
    // next, which makes 10, 5 and 0.
    g.set_values({15});
    g.gauge().set_width(94);  // segments of 30
    call<gauge_open>(g.ctx);
    g.live_blocks = 1;
    const u32 segs = g.gauge().segments();
    EXPECT_EQ(table_entry<gauge_segment>(g.ctx, segs, 0).value(), 10);
    EXPECT_EQ(table_entry<gauge_segment>(g.ctx, segs, 1).value(), 5);
    EXPECT_EQ(table_entry<gauge_segment>(g.ctx, segs, 2).value(), 0);
    call<gauge_draw>(g.ctx, g.gauge());
    ASSERT_EQ(bars.size(), 4u);
    // The segment holding the rest passes fill 0 and only its target.
    EXPECT_EQ(bars[1], (bar_call{12, 30, 30, 30, 0x20}));
    EXPECT_EQ(bars[2], (bar_call{42, 30, 0, 15, 0x20}));
    // This bar starts where the previous target ended, 42 + 15 = 57, not after that segment's full
    // 30 pixels.
    EXPECT_EQ(bars[3], (bar_call{57, 30, 0, 0, 0x20}));
}

TEST(gauge, a_failed_allocation_a_grown_count_and_zero_weights_stay_inside_the_array) {
    struct row {
        const char* name;
        s16 count_at_open, count_at_draw;
        s32 weight;
        bool heap_full;
        size_t segments_drawn;
    } rows[] = {
        {"no heap room", 2, 2, 10, true, 0},
        {"count grown after open", 2, 5, 10, false, 2},
        {"weight 0", 2, 2, 0, false, 2},
        {"no segments", 0, 3, 10, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        gauge_machine g;
        std::vector<bar_call> bars;
        record_bars(bars);
        std::vector<u32> hogs;  // blocks that leave no room
        if (r.heap_full)
            for (u32 size : {0x1000u, 16u})
                while (u32 b = call<heap_alloc>(g.ctx, size, 0)) hogs.push_back(b);
        g.gauge().set_segment_count(r.count_at_open);
        g.gauge().set_weight(r.weight);
        g.set_values({3, 4, 5, 6, 7});
        call<gauge_open>(g.ctx);
        // The draw has to go by the number allocated at open: a count raised to 5 still gives two
        // segments, and 3 after an open with none gives none.
        g.gauge().set_segment_count(r.count_at_draw);
        call<gauge_draw>(g.ctx, g.gauge());
        call<gauge_draw>(g.ctx, g.gauge());
        // Two draws, each with one background bar and its segments. The background appears even
        // when the array could not be allocated.
        EXPECT_EQ(bars.size(), 2 * (1 + r.segments_drawn));
        EXPECT_EQ(g.gauge().bar_colour(), 10);
        g.live_blocks = (u32)hogs.size() + (r.segments_drawn ? 1 : 0);
        g.heap_walk();
        call<gauge_release>(g.ctx);
        for (u32 b : hogs) call<heap_free>(g.ctx, b);
        g.live_blocks = 0;
    }
}

TEST(gauge, item_boxes_show_up_to_four_of_item_2) {
    for (s8 count : {7, 2, 0, -1}) {
        SCOPED_TRACE((int)count);
        gauge_machine g;
        std::vector<bar_call> bars;
        record_bars(bars);
        hud_elements(g.ctx, 5).set_data(gauge_with_boxes);
        const hud_gauge boxes(g.ctx, gauge_with_boxes);
        boxes.set_x(100);
        boxes.set_width(104);
        boxes.set_height(8);
        boxes.set_level(4096);
        boxes.set_label_text(5);
        boxes.set_bar_colour(12);
        item_states(g.ctx, gauge_box_item).set_count(count);
        call<gauge_with_item_boxes_draw>(g.ctx);
        EXPECT_EQ(boxes.y(), 36);
        // The count is signed: -1 shows no boxes, as 0 does, and 7 is cut to 4.
        const size_t n = count > 4 ? 4 : (count > 0 ? (size_t)count : 0);
        // The gauge's background, then one bar per box.
        ASSERT_EQ(bars.size(), 1 + n);
        // The boxes start at x 162 and repeat every 13 pixels. Option 0x01 draws the backing
        // together with the fill.
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(bars[1 + i], (bar_call{(s32)(162 + 13 * i), 7, 9, 9, 0x01})) << i;
        // The boxes' frames carry no label although the record has one, so the handler must leave
        // both fields as it found them for the next frame.
        EXPECT_EQ(boxes.label_text(), 5);
        EXPECT_EQ(boxes.bar_colour(), 12);
        // The gauge's frame with its label, then the boxes' frames without one.
        EXPECT_EQ(g.layout_positions.size(), 1u);
        // A frame takes 7 lines with this label and 6 without, so four boxes make 7 + 24 = 31. The
        // bars are only recorded and add no packets.
        EXPECT_EQ(g.hud_packets().size(), 7 + 6 * n);
    }
}

TEST(gauge, placing_handlers_follow_the_scope_view_and_suppression_hides_the_gauge) {
    for (u16 mode : {0, 1}) {
        gauge_machine g;
        hud_elements(g.ctx, 5).set_data(gauge_top);
        scope_state(g.ctx).set_mode(mode);
        call<gauge_top_draw>(g.ctx);
        // Mode 1 moves both gauges down by 18 pixels, 24 to 42 and 36 to 54, so they stay 12
        // apart.
        EXPECT_EQ(hud_gauge(g.ctx, gauge_top).y(), mode ? 42 : 24);
        hud_elements(g.ctx, 5).set_data(gauge_with_boxes);
        call<gauge_with_item_boxes_draw>(g.ctx);
        EXPECT_EQ(hud_gauge(g.ctx, gauge_with_boxes).y(), mode ? 54 : 36);
    }
    struct row {
        // The gauge is hidden when the element and the HUD flags share bit 0x200 or 0x400;
        // different bits, or bits in the HUD flags alone, let it draw.
        u32 element_flags, mask;
        bool drawn;
    } rows[] = {{0x400, 0x400, false}, {0x200, 0x200, false}, {0x400, 0x200, true}, {0, 0x600, true}};
    for (const row& r : rows) {
        gauge_machine g;
        auto& draw = stub_at<gauge_draw>(0);
        hud_elements(g.ctx, 5).set_flags(r.element_flags | 1);
        hud_flags.set(g.ctx, r.mask);
        call<gauge_update_alt1>(g.ctx);
        call<gauge_update_alt2>(g.ctx);
        EXPECT_EQ(draw.calls.size(), r.drawn ? 2u : 0u) << r.element_flags << " " << r.mask;
        call<hud_handler_none>(g.ctx);
        call<hud_element_self_close>(g.ctx);
        // The empty handler changes nothing, and the self close clears bit 0, the one added above.
        EXPECT_EQ(hud_elements(g.ctx, 5).flags(), r.element_flags);
    }
}
