#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "tests/game/main/hud/target_fixture.h"

namespace {
constexpr s16 px = 256, py = 120;
constexpr s32 W = 40, H = 30;  // frame quarter
constexpr u32 bar_packet = 0x8017f100;

struct panel : target_machine {
    guest_stub& bar = stub_at<hud_shade_rect_draw>(bar_packet);
    guest_stub& sprites = stub_at<hud_sprite_draw>(1);
    guest_stub& stretched = stub_at<hud_sprite_stretch_draw>(1);
    std::vector<std::array<s16, 4>> name_rects;
    guest_stub& rects = stub_at<view_set_rect>([this](guest_context& c) {
        const vram_rect r(c, c.a1());
        name_rects.push_back({r.x(), r.y(), r.w(), r.h()});
    });
    guest_stub& texts = stub_at<hud_text_draw>(0);
    panel() {
        for (u32 a = 0; a < 4096; ++a) {
            const double r = a * 2 * M_PI / 4096;
            const s16 s = (s16)std::lround(4096 * std::sin(r)), c = (s16)std::lround(4096 * std::cos(r));
            sine_cosine_table.set(ctx, a, (u32)(u16)s | (u32)(u16)c << 16);
        }
        make(station_image::frame, W, H, 0x40302010, 0x00385040, 0x4c3d, 0x5e6f);
        make(station_image::sight, 20, 16, 0x11223344, 0x00195566, 0x7788, 0x99aa);
        for (u32 k = station_image::arrow_right; k <= station_image::arrow_up; ++k)
            make(k, 9, 7, 0x1000 * k, 0x00020000, 0, 0);
        make(station_image::column_foot, 12, 4, 0, 0, 0, 0);
        make(station_image::column_head, 12, 5, 0, 0, 0, 0);
        hud_elements(ctx, 5).set_level_preset(200);
        lock().set_panel_x(px);
        lock().set_panel_y(py);
        lock().set_bracket(16);
        lock().set_bracket_target(16);
        guest_write32(ctx, 0x8017f200, 0);
        health_colour_table.set(ctx, 0x8017f200);
        for (u32 i = 0; i <= 64; ++i) guest_write32(ctx, 0x8017f200 + 4 * i, 0xc0000000 | i);
    }
    void make(u32 slot, u8 w, u8 h, u32 corner0, u32 corner1, u16 corner2, u16 corner3) {
        const texture_slot_record r = image(slot);
        r.set_width(w);
        r.set_height(h);
        r.set_corner0_word(corner0);
        r.set_corner1_word(corner1);
        r.set_corner2(corner2);
        r.set_corner3(corner3);
    }
    void frame(u32 counter) {
        game_progress(ctx).set_session_frames(counter);
        guest_write32(ctx, ot_entry(hud_layer), 0x00ffffff);
        packet_write_ptr.set(ctx, packets);
        call<station_panel_draw>(ctx, lock().panel_address());
    }
    void acquire_station(s16 health, s16 max) { lock().set_target(object(10, health, max).at); }
    std::vector<u32> levels() const {
        std::vector<u32> out;
        for (u32 i = 0; i < 20; ++i) out.push_back(lock().sweep_level(i));
        return out;
    }
};

s32 T(s32 v) { return v / 8192; }
}  // namespace

// The 49 packets in order: sight, four frame quarters, four arrows, forty
// sweep segments, linked into the HUD layer, 1240 bytes.
TEST(station_panel, packet_group) {
    panel p;
    p.lock().set_sweep_level(0, 200);
    p.lock().set_sweep_level(19, 100);
    p.frame(0);  // counter 0: no sweep step, the arrows' pulse at sine 0
    const std::vector<u32> chain = p.hud_packets();
    ASSERT_EQ(chain.size(), 49u);
    EXPECT_EQ(packet_write_ptr(p.ctx), hud_machine::packets + 1240);
    const u32 C = 0x7d7d;  // (200 x 5) >> 3 = 125 in red and green
    // Sight: centred image 109.
    EXPECT_EQ(p.words(chain[0]), (std::vector<u32>{0xe1000200 | (0x19 & 0x19f) | 0x20, 0x66000000 | C,
                                                   screen_xy(246, 112), 0x11223344, 20 | 16 << 16}));
    // Frame quarters: the mirrored copies one texel in where they meet.
    const std::vector<std::vector<u32>> quarters = {
        {0x2e000000 | C, screen_xy(216, 90), 0x40302010, screen_xy(256, 90), 0x00385040, screen_xy(216, 120), 0x4c3d,
         screen_xy(256, 120), 0x5e6f},
        {0x2e000000 | C, screen_xy(296, 90), 0x4030200f, screen_xy(256, 90), 0x00385040, screen_xy(296, 120), 0x4c3c,
         screen_xy(256, 120), 0x5e6f},
        {0x2e000000 | C, screen_xy(216, 150), 0x40301f10, screen_xy(256, 150), 0x00384f40, screen_xy(216, 120), 0x4c3d,
         screen_xy(256, 120), 0x5e6f},
        {0x2e000000 | C, screen_xy(296, 150), 0x40301f0f, screen_xy(256, 150), 0x00384f40, screen_xy(296, 120), 0x4c3c,
         screen_xy(256, 120), 0x5e6f},
    };
    for (u32 q = 0; q < 4; ++q) {
        std::vector<u32> w = p.words(chain[1 + q]);
        w[6] &= 0xffff;  // the halfwords above the last two texture words are not written
        w[8] &= 0xffff;
        EXPECT_EQ(w, quarters[q]) << q;
    }
    // Arrows at bracket 16: up, left, down, right, each centred on its point.
    const s32 d = 16, dv = H * d / W;
    const u32 P = 0x4b4b;  // (200 x 3 - 0) >> 3 = 75
    const std::array<std::pair<s32, s32>, 4> at = {{{px, py - dv}, {px - d, py}, {px, py + dv}, {px + d, py}}};
    const u32 slots[4] = {station_image::arrow_up, station_image::arrow_left, station_image::arrow_down,
                          station_image::arrow_right};
    for (u32 k = 0; k < 4; ++k) {
        const std::vector<u32> w = p.words(chain[5 + k]);
        EXPECT_EQ(w[1], 0x66000000 | P);
        EXPECT_EQ(w[2], screen_xy(at[k].first - 5, at[k].second - 4)) << k;
        EXPECT_EQ(w[3], 0x1000 * slots[k]);
    }
    // Sweep segments: i = 0 at -832 and its mirror at 2048 + 832; i = 19 at 832.
    auto corners = [&](s32 c) {
        std::vector<u32> w;
        for (s32 a : {c - 24, c + 24}) {
            const double r = ((a % 4096 + 4096) % 4096) * 2 * M_PI / 4096;
            const s32 co = (s32)std::lround(4096 * std::cos(r)), si = (s32)std::lround(4096 * std::sin(r));
            w.push_back(screen_xy(px + T(2 * W * co), py + T(2 * H * si)));
            w.push_back(screen_xy(px + T(20 * co), py + T(16 * si)));
        }
        return w;
    };
    auto with_colour = [](u32 level, std::vector<u32> w) {
        w.insert(w.begin(), 0x2a000000 | level);
        return w;
    };
    EXPECT_EQ(p.words(chain[9]), with_colour(238, corners(-832)));  // 200 fell by 10, lit by 48
    EXPECT_EQ(p.words(chain[10]), with_colour(238, corners(2048 + 832)));
    EXPECT_EQ(p.words(chain[11]), with_colour(0, corners(-745)));
    EXPECT_EQ(p.words(chain[47]), with_colour(90, corners(832)));
    EXPECT_EQ(p.words(chain[48]), with_colour(90, corners(2048 - 832)));
}

// The arrows pulse over 32 frames with the sine of (counter & 31) x 128: the
// offset by up to 3 around the bracket, the brightness against it (the sine
// >> 7, -32..32, taken away three times), on the rising and the falling half.
TEST(station_panel, the_arrows_pulse_with_the_sine_of_the_frame) {
    for (u32 counter : {3u, 20u, 32u + 11u}) {
        SCOPED_TRACE(counter);
        panel p;
        p.frame(counter);
        const std::vector<u32> chain = p.hud_packets();
        ASSERT_EQ(chain.size(), 49u);
        const s32 sn = (s32)std::lround(4096 * std::sin((counter & 31) * 128 * 2 * M_PI / 4096));
        const s32 d = ((sn * 3) >> 12) + 16, dv = H * d / W;
        const u32 level = (u32)((200 * 3 - (sn >> 7) * 3) >> 3);
        const std::array<std::pair<s32, s32>, 4> at = {{{px, py - dv}, {px - d, py}, {px, py + dv}, {px + d, py}}};
        for (u32 k = 0; k < 4; ++k) {
            const std::vector<u32> w = p.words(chain[5 + k]);
            EXPECT_EQ(w[1], 0x66000000 | level * 0x101) << k;
            EXPECT_EQ(w[2], screen_xy(at[k].first - 5, at[k].second - 4)) << k;
        }
    }
}

// Every second frame the highlight moves one segment, 0 .. 19 .. 0; it stays
// two frames, so a segment reads 48, 86, then falls by 10 a frame; no level
// passes 240 however long it rests.
TEST(station_panel, sweep_runs_to_and_fro) {
    panel p;
    p.lock().set_sweep_level(0, 0);
    std::vector<u32> positions;
    for (u32 f = 1; f <= 84; ++f) {
        p.frame(f);
        if (f % 2) positions.push_back(p.lock().sweep() & 0x7fff);
        if (f == 1) { EXPECT_EQ(p.lock().sweep_level(1), 48); }
        if (f == 2) { EXPECT_EQ(p.lock().sweep_level(1), 86); }
        if (f == 3) { EXPECT_EQ(p.lock().sweep_level(1), 76); }
    }
    std::vector<u32> want;
    for (u32 i = 1; i <= 19; ++i) want.push_back(i);
    for (u32 i = 18; i > 0; --i) want.push_back(i);
    for (u32 i = 0; i <= 4; ++i) want.push_back(i);
    EXPECT_EQ(positions, want);
    EXPECT_EQ(p.lock().sweep(), 4);  // moving up again
    p.lock().set_sweep(0x8013);
    for (int f = 0; f < 10; ++f) p.frame(2);  // the counter stands still
    EXPECT_EQ(p.lock().sweep(), 0x8013);
    EXPECT_EQ(p.lock().sweep_level(19), 240);
}

// The bracket halves its distance each frame, at least 1; frozen by the lock word.
TEST(station_panel, bracket_eases) {
    struct row {
        u16 from, to;
        std::vector<u16> want;
    };
    const row rows[] = {{16, 40, {28, 34, 37, 39, 40, 40}}, {40, 16, {27, 21, 18, 16, 16}}};
    for (const row& r : rows) {
        panel p;
        p.lock().set_bracket(r.from);
        p.lock().set_bracket_target(r.to);
        std::vector<u16> got;
        for (size_t i = 0; i < r.want.size(); ++i) {
            p.frame(0);
            got.push_back(p.lock().bracket());
        }
        EXPECT_EQ(got, r.want);
    }
    panel p;
    p.lock().set_bracket_target(40);
    p.lock().set_sweep_level(3, 100);
    game_flow(p.ctx).set_world_mode(1);
    p.frame(1);
    EXPECT_EQ(p.lock().bracket(), 16);
    EXPECT_EQ(p.lock().sweep(), 0);
    EXPECT_EQ(p.lock().sweep_level(3), 100);
    EXPECT_EQ(p.hud_packets().size(), 49u);  // still drawn
}

// The health column of a target: the bar from the foot up, shaded to the
// health colour (the last entry for health above the maximum); no bar without
// health or without a maximum; caps, middle and name always.
TEST(station_panel, health_column) {
    struct row {
        s16 health, max;
        s32 height;   // 0: no bar
        u32 entry;
    };
    const row rows[] = {{100, 100, -56, 64}, {50, 100, -28, 32}, {150, 100, -84, 64}, {1, 3, -18, 21},
                        {0, 100, 0, 0},      {-4, 100, 0, 0},    {30, 0, 0, 0},       {30, -10, 0, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.health << "/" << r.max);
        panel p;
        p.acquire_station(r.health, r.max);
        p.frame(0);
        const s32 xl = px - W - 12 - 2;
        if (r.height == 0) {
            EXPECT_TRUE(p.bar.calls.empty());
        } else {
            ASSERT_EQ(p.bar.calls.size(), 1u);
            const stub_call& c = p.bar.calls[0];
            EXPECT_EQ((std::array<s32, 5>{(s16)c.a[0], (s16)c.a[1], (s16)c.a[2], (s16)c.a[3], (s32)c.stack[0]}),
                      (std::array<s32, 5>{xl + 3, py + H - 2, 6, r.height, 0}));
            EXPECT_EQ(guest_read32(p.ctx, bar_packet + 28), 0xc0000000 | r.entry);
            EXPECT_EQ(guest_read32(p.ctx, bar_packet + 36), 0xc0000000 | r.entry);
        }
        ASSERT_EQ(p.sprites.calls.size(), 2u);
        EXPECT_EQ((std::array<u32, 4>{p.sprites.calls[0].a[0], p.sprites.calls[0].a[1], p.sprites.calls[0].a[2],
                                      p.sprites.calls[0].a[3]}),
                  (std::array<u32, 4>{(u32)xl, (u32)(py - H), 115, 0x7f000060}));
        EXPECT_EQ((s16)p.sprites.calls[1].a[1], py + H - 5);
        ASSERT_EQ(p.stretched.calls.size(), 1u);
        EXPECT_EQ((s16)p.stretched.calls[0].a[3], 2 * H - 10);
        EXPECT_EQ(p.stretched.calls[0].stack[0], 116u);
        ASSERT_EQ(p.texts.calls.size(), 1u);
        EXPECT_EQ(p.texts.calls[0].a[0], p.ot_entry(target_machine::window));
        EXPECT_EQ(p.texts.calls[0].a[1], p.lock().name_text().at);
        ASSERT_EQ(p.rects.calls.size(), 1u);
        EXPECT_EQ(p.rects.calls[0].a[0], target_machine::window);
        EXPECT_EQ(p.name_rects, (std::vector<std::array<s16, 4>>{{px - 38, py - H - 10, 96, 16}}));
    }
    panel p;  // no target: no column
    p.frame(0);
    EXPECT_TRUE(p.sprites.calls.empty() && p.texts.calls.empty());
}

// Without room for the 1240 bytes nothing of the group is drawn or animated.
TEST(station_panel, no_room) {
    panel p;
    p.lock().set_bracket_target(40);
    p.room(1240);
    game_progress(p.ctx).set_session_frames(1);
    guest_write32(p.ctx, p.ot_entry(hud_machine::hud_layer), 0x00ffffff);
    call<station_panel_draw>(p.ctx, p.lock().panel_address());
    EXPECT_TRUE(p.hud_packets().empty());
    EXPECT_EQ(p.lock().bracket(), 16);
    EXPECT_EQ(p.lock().sweep(), 0);
}
