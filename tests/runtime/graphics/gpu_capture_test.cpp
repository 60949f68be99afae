#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/core/gte.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/gpu_capture.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/general_turn.h"
#include "tests/support/ordering_table.h"
#include "tests/support/recording_backend.h"

namespace {

void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_gp0_write(w);
}

double clock_value;
u32 primary_slot;        // physical address of slot 1 of the primary list
std::vector<u32> anchored_batches, view_batches, captured_batches;

// A machine capturing every list, with a native batch on slot 1 of the list
// whose slot 1 is at `primary_slot`, and a clock the test moves.
struct capture_machine : gpu_machine {
    capture_machine() : gpu_machine(false) {
        clock_value = 100.0;
        anchored_batches.clear();
        view_batches.clear();
        captured_batches.clear();
        primary_slot = 0;
        gpu_links.capture_enabled = [] { return true; };
        gpu_links.seconds_now = [] { return clock_value; };
        gpu_links.native_batch_at = [](u32 at) { return primary_slot != 0 && at == primary_slot; };
        gpu_links.native_batch_is_primary = [](u32) { return true; };
        gpu_links.native_batch_capture = [](u32 at) {
            captured_batches.push_back(at);
            return true;
        };
        gpu_links.native_batch_replay_anchored = [](u32 at, s32, s32, s32, s32, s32, s32) {
            anchored_batches.push_back(at);
            return true;
        };
        gpu_links.native_batch_replay_view = [](double, const replay_view&, s32, s32, s32, s32) {
            view_batches.push_back(1);
        };
        // Drawing area 0..319 x 0..239, offset 0, 0.
        gp0({0xe3000000, 0xe4000000 | 319 | 239 << 10, 0xe5000000});
    }
};

// A sprite packet of colour c at x, y (1 x 1).
std::vector<u32> sprite(u32 c, int x, int y) { return {0x68000000u | c, xy(x, y)}; }

std::vector<s32> sprite_colours() {
    std::vector<s32> out;
    for (auto& c : recording_backend::of("sprite")) out.push_back(c.args[6]);
    return out;
}

// The primary (3-D) list: 1024 slots, slot 1 carries the native batch.
struct primary_list : ordering_table {
    explicit primary_list(guest_context& ctx) : ordering_table(ctx, 0x80100000, 1024, 0x80110000) {
        primary_slot = (base + 4 * (slots - 1 - 1)) & 0x1fffff;
    }
};

replay_view identity_view() {
    replay_view v{};
    v.rotation[0] = v.rotation[4] = v.rotation[8] = 1.0f;
    v.scale_x = v.scale_y = 256.0f;
    v.centre_x = 160.0f;
    v.centre_y = 120.0f;
    v.input_centre_x = 160.0f;
    v.input_centre_y = 120.0f;
    v.focal_x = v.focal_y = 256.0f;
    return v;
}

}  // namespace

TEST(frame_capture, lists_are_kept_in_walk_order_and_mode_3_replays_the_display_buffer) {
    capture_machine m;
    primary_list p(m.ctx);
    p.add(1016, sprite(0x11, 10, 10));
    gpu_dma2(p.head(), 0, 0x01000401);
    ordering_table hud(m.ctx, 0x80120000, 8, 0x80121000);
    hud.add(7, sprite(0x22, 20, 20));
    gpu_dma2(hud.head(), 0, 0x01000401);
    // A HUD list drawn into the other display buffer.
    gp0({0xe5000000 | 256 << 11});
    ordering_table other(m.ctx, 0x80130000, 8, 0x80131000);
    other.add(7, sprite(0x33, 30, 30));
    gpu_dma2(other.head(), 0, 0x01000401);

    ASSERT_TRUE(gpu_capture_available());
    EXPECT_EQ(captures.main.sequence, 1u);
    EXPECT_EQ(captures.main.primary, 1);
    EXPECT_EQ(captures.main.slot_count, 1024);
    EXPECT_EQ(captured_batches, (std::vector<u32>{primary_slot | 0x80000000u}));
    ASSERT_EQ(captures.current_count, 2u);
    EXPECT_EQ(captures.current[0].sequence, 2u);
    EXPECT_EQ(captures.current[1].offset_y, 256);
    // Packet by packet: slot index (or -1), tag address, count, data.
    const auto& w = captures.main.words;
    EXPECT_EQ(std::vector<u32>(w.begin(), w.begin() + 3), (std::vector<u32>{0, p.head(), 0}));
    const std::vector<u32> packet = {0xffffffffu, 0x80110000u, 2, 0x68000011u, xy(10, 10)};
    EXPECT_NE(std::search(w.begin(), w.end(), packet.begin(), packet.end()), w.end());

    recording_backend::clear();
    gpu_replay_captured_frame(3, nullptr);
    EXPECT_EQ(sprite_colours(), (std::vector<s32>{0x11, 0x22}));
    EXPECT_EQ(anchored_batches, (std::vector<u32>{primary_slot | 0x80000000u}));
    // Replays never reach guest RAM: the copy is what is drawn.
    guest_write32(m.ctx, 0x80110004, 0x68000044);
    recording_backend::clear();
    gpu_replay_captured_frame(3, nullptr);
    EXPECT_EQ(sprite_colours(), (std::vector<s32>{0x11, 0x22}));
}

TEST(frame_capture, mode_2_draws_the_2d_layer_and_keeps_full_area_fills_aside) {
    capture_machine m;
    // A list without a primary batch, drawn before the primary one.
    ordering_table menu(m.ctx, 0x80120000, 8, 0x80121000);
    menu.add(2, sprite(0x22, 20, 20));
    gpu_dma2(menu.head(), 0, 0x01000401);
    primary_list p(m.ctx);
    p.add(500, sprite(0x55, 5, 5));          // the 3-D part
    p.add(1020, sprite(0x66, 6, 6));         // among the 8 front-most slots
    for (int i = 0; i < 9; ++i)             // nine full-area rectangles
        p.add(1018, {0x60000070u + (u32)i, xy(0, 0), 480u << 16 | 640u});
    p.add(1018, {0x60000099u, xy(0, 0), 100u << 16 | 640u});  // not the full height
    gpu_dma2(p.head(), 0, 0x01000401);
    ASSERT_EQ(captures.previous_count, 1u);

    recording_backend::clear();
    gpu_replay_captured_frame(2, nullptr);
    EXPECT_EQ(sprite_colours(), (std::vector<s32>{0x22, 0x99, 0x66}));
    ASSERT_EQ(replay.fill_count, 8);
    EXPECT_TRUE(anchored_batches.empty());

    recording_backend::clear();
    gpu_draw_captured_fills(0, 0, 320, 240);
    const auto fills = recording_backend::of("sprite");
    ASSERT_EQ(fills.size(), 8u);
    // In walk order (the last one put into a slot comes first); the ninth
    // (0x70) was ignored.
    EXPECT_EQ(fills[0].args[6], 0x78);
    EXPECT_EQ(fills[7].args[6], 0x71);
    EXPECT_EQ(fills[0].state.clip_x2, 319);
    EXPECT_EQ(fills[0].state.clip_y2, 239);
    EXPECT_EQ(fills[0].args[2], 320);

    // A 3-D capture older than 0.2 s is not replayed; a recent one draws only
    // its native batch.
    gpu_links.native_batch_is_primary = [](u32) { return false; };
    ordering_table inset(m.ctx, 0x80140000, 1024, 0x80150000);
    primary_slot = (inset.base + 4 * 1022) & 0x1fffff;
    inset.add(500, sprite(0x77, 7, 7));
    gpu_dma2(inset.head(), 0, 0x01000401);
    ASSERT_TRUE(captures.available_3d);
    anchored_batches.clear();
    recording_backend::clear();
    gpu_replay_captured_frame(2, nullptr);
    EXPECT_EQ(anchored_batches.size(), 1u);
    const auto colours = sprite_colours();
    EXPECT_EQ(std::count(colours.begin(), colours.end(), 0x77), 0);
    clock_value += 0.25;
    anchored_batches.clear();
    gpu_replay_captured_frame(2, nullptr);
    EXPECT_TRUE(anchored_batches.empty());
}

TEST(frame_capture, mode_1_reprojects_the_3d_part_and_drops_what_comes_too_near) {
    capture_machine m;
    primary_list p(m.ctx);
    p.add(100, {0x20000011, xy(150, 110), xy(170, 110), xy(160, 130)});  // slot depth 7162.48
    p.add(500, {0x20000022, xy(150, 110), xy(170, 110), xy(160, 130)});  // slot depth 4058.56
    p.add(1020, sprite(0x33, 6, 6));                                     // 2-D layer
    gpu_dma2(p.head(), 0, 0x01000401);

    replay_view v = identity_view();
    v.translation[2] = 4056.0f;  // slot 500 ends up 2.56 in front of the camera
    recording_backend::clear();
    gpu_replay_captured_frame(1, &v);
    const auto tris = recording_backend::of("triangle");
    ASSERT_EQ(tris.size(), 1u);
    EXPECT_EQ(tris[0].corners[0].colour, 0x11u);
    EXPECT_TRUE(recording_backend::of("sprite").empty());
    EXPECT_EQ(view_batches.size(), 1u);
    // Depth 7162.48 - 4056; x' = (x - 160) z / 256 / depth' x 256 + 160.
    const float z = 7162.48f, depth = z - 4056.0f;
    EXPECT_NEAR(tris[0].depth, depth, 0.01f);
    EXPECT_NEAR(tris[0].corners[0].precise_x, -10.0f * z / depth + 160.0f, 0.01f);
    EXPECT_EQ(tris[0].corners[0].x, (s32)std::floor(-10.0f * z / depth + 160.0f + 0.5f));
    EXPECT_NEAR(tris[0].corners[2].precise_y, 10.0f * z / depth + 120.0f, 0.01f);

    // The point rule alone.
    struct case_ {
        float x, y, z, tz;
        bool ok;
        float want_x, want_depth;
    };
    const case_ cases[] = {
        {160, 120, 100, 0, true, 160, 100},   // the centre stays
        {416, 120, 256, 0, true, 416, 256},   // same depth, same place
        {416, 120, 256, 128, true, 672, 128}, // halfway nearer: twice as far out
        {160, 120, 100, 96, true, 160, 4},    // exactly 4 in front: kept
        {160, 120, 100, 96.5f, false, 0, 0},  // less than 4: fails
    };
    for (const auto& c : cases) {
        replay_view view = identity_view();
        view.translation[2] = c.tz;
        float x = 0, y = 0, d = 0;
        EXPECT_EQ(reproject_point(c.x, c.y, c.z, view, x, y, d), c.ok) << c.x << " " << c.tz;
        if (c.ok) {
            EXPECT_NEAR(x, c.want_x, 0.01f);
            EXPECT_NEAR(d, c.want_depth, 0.01f);
        }
    }
    // A view turned about three axes, with a translation on all three and
    // focal lengths, scales and centres that differ between x and y: each
    // output takes its own row of the rotation (m00 m01 m02, m10 m11 m12, the
    // depth m20 m21 m22) times the point less the translation.
    const general_turn turn = turned(341, 228, 114);
    replay_view turned_view{};
    for (u32 i = 0; i < 9; ++i) turned_view.rotation[i] = (float)(turn.m(i) / 4096.0);
    const double t[3] = {12, -9, -30};
    for (u32 i = 0; i < 3; ++i) turned_view.translation[i] = (float)t[i];
    turned_view.scale_x = 300, turned_view.scale_y = 240;
    turned_view.centre_x = 170, turned_view.centre_y = 110;
    turned_view.input_centre_x = 150, turned_view.input_centre_y = 130;
    turned_view.focal_x = 250, turned_view.focal_y = 200;
    struct screen_point {
        float x, y, z;
    };
    float x, y, d;
    for (screen_point in : {screen_point{150, 130, 200}, screen_point{40, 210, 180}, screen_point{300, 60, 250}}) {
        const double p[3] = {(in.x - 150.0) * in.z / 250 - t[0], (in.y - 130.0) * in.z / 200 - t[1], in.z - t[2]};
        const double depth = turn.row_times(2, p);
        ASSERT_TRUE(reproject_point(in.x, in.y, in.z, turned_view, x, y, d)) << in.x;
        EXPECT_NEAR(d, depth, 0.01) << in.x;
        EXPECT_NEAR(x, turn.row_times(0, p) / depth * 300 + 170, 0.01) << in.x;
        EXPECT_NEAR(y, turn.row_times(1, p) / depth * 240 + 110, 0.01) << in.x;
    }

    replay_view flat = identity_view();
    flat.focal_x = 0.0f;  // no division by zero lets a point through
    EXPECT_FALSE(reproject_point(100, 120, 100, flat, x, y, d));
}

// A replayed line of the 3-D part is drawn while it spans at most 1023 x 511; the 2-D layer
// (mode 2) has no such rule.
TEST(frame_capture, mode_1_drops_lines_longer_than_1023_by_511) {
    capture_machine m;
    primary_list p(m.ctx);
    p.add(100, {0x40000011, xy(-512, 100), xy(511, 100)});  // 1023 wide
    p.add(100, {0x40000022, xy(-512, 100), xy(512, 100)});  // 1024 wide
    p.add(100, {0x40000033, xy(100, -256), xy(100, 255)});  // 511 high
    p.add(100, {0x40000044, xy(100, -256), xy(100, 256)});  // 512 high
    p.add(1020, {0x40000055, xy(-512, 10), xy(512, 10)});   // 2-D layer, 1024 wide
    gpu_dma2(p.head(), 0, 0x01000401);
    auto segment_colours = [] {
        std::vector<s32> out;
        for (auto& c : recording_backend::of("segment")) out.push_back(c.args[2]);
        std::sort(out.begin(), out.end());
        return out;
    };
    replay_view v = identity_view();
    recording_backend::clear();
    gpu_replay_captured_frame(1, &v);
    EXPECT_EQ(segment_colours(), (std::vector<s32>{0x11, 0x33}));
    recording_backend::clear();
    gpu_replay_captured_frame(2, nullptr);
    EXPECT_EQ(segment_colours(), (std::vector<s32>{0x55}));
}

// The 2-D layer of the primary list is its 8 front-most slots: slot 1016 of 1024 belongs to
// it, slot 1015 to the 3-D part.
TEST(frame_capture, the_2d_layer_is_the_8_front_slots) {
    capture_machine m;
    primary_list p(m.ctx);
    p.add(1015, sprite(0x15, 6, 6));
    p.add(1016, sprite(0x16, 8, 8));
    gpu_dma2(p.head(), 0, 0x01000401);
    recording_backend::clear();
    gpu_replay_captured_frame(2, nullptr);
    EXPECT_EQ(sprite_colours(), (std::vector<s32>{0x16}));
    replay_view v = identity_view();
    recording_backend::clear();
    gpu_replay_captured_frame(1, &v);
    std::vector<s32> colours;
    for (auto& c : recording_backend::of("triangle")) colours.push_back((s32)c.corners[0].colour);
    EXPECT_EQ(colours, (std::vector<s32>{0x15, 0x15}));
}

// A replayed list takes the sub-pixel positions of the projected vertices only when it has
// more than 1023 slots, as it did live.
TEST(frame_capture, a_replay_of_1024_slots_is_precise_and_of_1023_is_not) {
    for (int slots : {1023, 1024}) {
        capture_machine m;
        // The 1024-slot list is the main capture itself; a 1023-slot one follows an empty main
        // capture and is replayed after it.
        primary_list p(m.ctx);
        const std::vector<u32> polygon = {0x20000011, xy(150, 110), xy(170, 110), xy(160, 130)};
        if (slots == 1024) p.add(100, polygon);
        gpu_dma2(p.head(), 0, 0x01000401);
        ordering_table list(m.ctx, 0x80140000, 1023, 0x80150000);
        if (slots == 1023) {
            list.add(100, polygon);
            gpu_dma2(list.head(), 0, 0x01000401);
        }
        const u32 key = xy(150, 110);
        precise_vertex_table[precise_vertex_index(key)] = {key, 150.5f, 110.0f, 0.0f, 300.0f, frame_counter};
        recording_backend::clear();
        gpu_replay_captured_frame(3, nullptr);
        const auto tris = recording_backend::of("triangle");
        ASSERT_EQ(tris.size(), 1u) << slots;
        EXPECT_EQ(tris[0].corners[0].precise_x, slots == 1024 ? 150.5f : 150.0f) << slots;
    }
}

TEST(frame_capture, a_replay_gives_back_the_live_state_and_a_half_sent_command) {
    capture_machine m;
    primary_list p(m.ctx);
    p.add(1016, {0xe1000000 | 0x2ff, 0xe5000000 | 7 | 9 << 11});
    p.add(1017, {0xa0000000, xy(0, 300), 0x00010002, 0x11112222});
    p.add(1018, sprite(0x11, 10, 10));
    gpu_dma2(p.head(), 0, 0x01000401);

    // Live: an upload of 4 x 1 half received.
    gp0({0xe5000000 | 3 | 4 << 11});
    gp0({0xa0000000, xy(100, 100), 0x00010004, 0x1234abcd});
    const gpu_transfer transfer = gpu.transfer;
    ASSERT_EQ(transfer.state, 1);
    gpu.anchor_mode = 1;
    gpu.anchors = {{5.0f, 0.5f, 0.0f, 0.0f}};
    gpu.anchor_index = 0;
    const gpu_state before = gpu;
    for (int mode : {1, 2, 3}) {
        replay_view v = identity_view();
        gpu_replay_captured_frame(mode, &v);
        EXPECT_EQ(gpu.status, before.status) << mode;
        EXPECT_EQ(std::memcmp(&gpu.draw, &before.draw, sizeof(draw_state)), 0) << mode;
        EXPECT_EQ(gpu.offset_x, 3);
        EXPECT_EQ(gpu.offset_y, 4);
        EXPECT_TRUE(std::equal(gpu.attr, gpu.attr + 6, before.attr));
        EXPECT_EQ(gpu.fifo_pos, before.fifo_pos);
        EXPECT_EQ(gpu.fifo_len, before.fifo_len);
        EXPECT_EQ(gpu.polyline_active, before.polyline_active);
        EXPECT_EQ(gpu.transfer.state, transfer.state);
        EXPECT_EQ(gpu.transfer.x, 100);
        EXPECT_EQ(gpu.transfer.buffer, transfer.buffer);
        EXPECT_EQ(gpu.slot_count, before.slot_count);
        EXPECT_EQ(gpu.precise, before.precise);
        EXPECT_EQ(gpu.list_pass, 0);
        EXPECT_EQ(gpu.no_side_effects, 0);
        EXPECT_EQ(gpu.anchor_mode, 1);
        EXPECT_EQ(gpu.anchors.size(), 1u);
        EXPECT_EQ(replay.mode, 0);
    }
    // The rest of the upload lands where the guest sent it.
    recording_backend::clear();
    gp0({0x56787777});
    const auto uploads = recording_backend::of("upload");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].args, (std::vector<s32>{100, 100, 4, 1}));
    EXPECT_EQ(uploads[0].data, (std::vector<u16>{0xabcd, 0x1234, 0x7777, 0x5678}));
    // A polygon half sent before a replay is finished after it.
    gp0({0x20ffffff, xy(0, 0)});
    gpu_replay_captured_frame(3, nullptr);
    recording_backend::clear();
    gp0({xy(8, 0), xy(0, 8)});
    const auto tris = recording_backend::of("triangle");
    ASSERT_EQ(tris.size(), 1u);
    EXPECT_EQ(tris[0].corners[0].x, 3);
    EXPECT_EQ(tris[0].corners[2].y, 12);
    EXPECT_EQ(tris[0].corners[0].colour, 0xffffffu);
}

TEST(frame_capture, a_runaway_list_is_cut_at_the_capture_limit) {
    capture_machine m;
    // A packet of 255 words that links to itself.
    guest_write32(m.ctx, 0x80120000, 0xff120000);
    capture_display_list(0x80120000, 0);
    EXPECT_LE(captures.current[0].words.size(), capture_word_limit);
    EXPECT_GT(captures.current[0].words.size(), capture_word_limit - 258);
}

TEST(frame_capture, age_and_area_tell_whether_the_capture_matches_the_display) {
    capture_machine m;
    s32 x1, y1, w, h, ox, oy;
    EXPECT_FALSE(gpu_capture_info(x1, y1, w, h, ox, oy));
    gpu_replay_captured_frame(3, nullptr);  // nothing to replay: nothing happens
    EXPECT_TRUE(recording_backend::calls.empty());
    primary_list p(m.ctx);
    gp0({0xe3000000 | 320, 0xe4000000 | 639 | 239 << 10, 0xe5000000 | 320});
    gpu_dma2(p.head(), 0, 0x01000401);
    ASSERT_TRUE(gpu_capture_info(x1, y1, w, h, ox, oy));
    EXPECT_EQ((std::vector<s32>{x1, y1, w, h, ox, oy}), (std::vector<s32>{320, 0, 320, 240, 320, 0}));
    display_record d{};
    d.x = 320;
    d.width = 320;
    d.height = 240;
    EXPECT_TRUE(gpu_capture_matches_display(d, 0.15));
    clock_value += 0.1;
    EXPECT_TRUE(gpu_capture_matches_display(d, 0.15));
    EXPECT_FALSE(gpu_capture_matches_display(d, 0.05));
    d.x = 0;  // the other buffer
    EXPECT_FALSE(gpu_capture_matches_display(d, 0.5));
    d.x = 320;
    d.height = 200;  // 239 is not below 200 + 16
    EXPECT_FALSE(gpu_capture_matches_display(d, 0.5));
    d.height = 223;  // 239 is not below 223 + 16 either
    EXPECT_FALSE(gpu_capture_matches_display(d, 0.5));
    d.height = 224;
    EXPECT_TRUE(gpu_capture_matches_display(d, 0.5));
    d.x = 1;  // x1 = 320 is the last column of 1..320
    EXPECT_TRUE(gpu_capture_matches_display(d, 0.5));
    d.x = 321;
    EXPECT_FALSE(gpu_capture_matches_display(d, 0.5));
    // A tiny drawing area still fills the outputs, but answers false.
    gp0({0xe4000000 | 330 | 10 << 10});
    gpu_dma2(p.head(), 0, 0x01000401);
    EXPECT_FALSE(gpu_capture_info(x1, y1, w, h, ox, oy));
    EXPECT_EQ(w, 11);
    // Both sides must exceed 16: 17 x 17 does, 16 x 17 and 17 x 16 do not.
    struct area_case {
        u32 x2, y2;
        bool big;
    };
    for (area_case c : {area_case{336, 16, true}, area_case{335, 16, false}, area_case{336, 15, false}}) {
        gp0({0xe4000000 | c.x2 | c.y2 << 10});
        gpu_dma2(p.head(), 0, 0x01000401);
        EXPECT_EQ(gpu_capture_info(x1, y1, w, h, ox, oy), c.big) << c.x2 << " " << c.y2;
    }
}
