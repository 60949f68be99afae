#include <gtest/gtest.h>

#include <cmath>

#include "runtime/core/context.h"
#include "runtime/core/memory.h"
#include "runtime/devices/gte.h"
#include "runtime/graphics/gpu.h"
#include "runtime/shell/settings.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/recording_backend.h"

namespace {

void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_gp0_write(w);
}

u32 xy(int x, int y) { return (u32)(x & 0x7ff) | (u32)(y & 0x7ff) << 16; }

struct precise_entry {
    float x, y, a, b;
};

// An entry as the geometry coprocessor records it for a pushed XY word.
void precise_record(u32 key, precise_entry e) {
    precise_vertex_table[precise_vertex_index(key)] = {key, e.x, e.y, e.a, e.b, frame_counter};
}

}  // namespace

TEST(gpu_primitives, polygon_words_colours_texture_attributes_and_dither) {
    gpu_machine m;
    gpu_gp1_write(0x09000001);
    gp0({0xe1000200});  // dither on
    gp0({0xe5000000 | 10 | 20 << 11});
    // Shaded textured quad: colour, position, texture for each vertex.
    const u32 clut = (3 | 100 << 6) << 16, page = (5 | 1 << 4 | 2 << 5 | 1 << 7 | 1 << 11) << 16;
    gp0({0x3c112233, xy(0, 0), clut | 0x0201, 0x445566, xy(8, 0), page | 0x0403, 0x778899, xy(0, 8), 0x0605,
         0xaabbcc, xy(8, 8), 0x0807});
    auto tris = recording_backend::of("triangle");
    ASSERT_EQ(tris.size(), 2u);
    const auto& t = tris[0];
    EXPECT_EQ(t.corners[0].x, 10);
    EXPECT_EQ(t.corners[0].y, 20);
    EXPECT_EQ(t.corners[0].colour, 0x112233u);
    EXPECT_EQ(t.corners[1].colour, 0x445566u);
    EXPECT_EQ(t.corners[1].u, 3);
    EXPECT_EQ(t.corners[1].v, 4);
    EXPECT_EQ(tris[1].corners[2].x, 18);  // second triangle is corners 1, 2, 3
    EXPECT_EQ(tris[1].corners[2].colour, 0xaabbccu);
    EXPECT_EQ(t.state.palette_x, 48);
    EXPECT_EQ(t.state.palette_y, 100);
    EXPECT_EQ(t.state.page_x, 320);
    EXPECT_EQ(t.state.page_y, 256);
    EXPECT_EQ(t.state.semi_mode, 2);
    EXPECT_EQ(t.state.colour_depth, 1);
    EXPECT_EQ(t.state.textured, 1);
    EXPECT_EQ(t.state.gouraud, 1);
    EXPECT_EQ(t.state.dither, 1);
    EXPECT_EQ(gpu_status_read() & 0x81ff, 0xd5u | 0x8000u);
    // Flat untextured triangle: later vertices take the command colour; no dither.
    recording_backend::clear();
    gp0({0x20405060, xy(0, 0), xy(4, 0), xy(0, 4)});
    tris = recording_backend::of("triangle");
    ASSERT_EQ(tris.size(), 1u);
    EXPECT_EQ(tris[0].corners[2].colour, 0x405060u);
    EXPECT_EQ(tris[0].state.dither, 0);
    EXPECT_EQ(tris[0].state.gouraud, 0);
    // Raw textured: no dither either.
    recording_backend::clear();
    gp0({0x25808080, xy(0, 0), 0, xy(4, 0), page, xy(0, 4), 0});
    EXPECT_EQ(recording_backend::of("triangle")[0].state.raw_texture, 1);
    EXPECT_EQ(recording_backend::of("triangle")[0].state.dither, 0);
}

TEST(gpu_primitives, oversized_primitives_are_handed_on_or_dropped_by_the_size_rules) {
    gpu_machine m;
    // A triangle 1024 wide is not handed to the backend; a quad whose second
    // triangle is too large draws only its first.
    gp0({0x20ffffff, xy(-512, 0), xy(512, 0), xy(0, 10)});
    EXPECT_TRUE(recording_backend::of("triangle").empty());
    gp0({0x28ffffff, xy(0, 0), xy(10, 0), xy(0, 10), xy(-1020, 10)});
    auto tris = recording_backend::of("triangle");
    ASSERT_EQ(tris.size(), 1u);
    EXPECT_EQ(tris[0].corners[2].y, 10);
    EXPECT_EQ(vram_mirror[1 * vram_width + 1], 0x7fff);
    // A line 1024 long is handed on, and the backend refuses to draw it.
    std::memset(vram_mirror, 0, sizeof vram_mirror);
    gp0({0x40ffffff, xy(-512, 100), xy(512, 100)});
    ASSERT_EQ(recording_backend::of("segment").size(), 1u);
    for (int x = 0; x < vram_width; ++x) ASSERT_EQ(vram_mirror[100 * vram_width + x], 0) << x;
}

TEST(gpu_primitives, precise_vertices_within_eight_pixels) {
    gpu_machine m;
    gp0({0xe5000000 | 100 | 50 << 11});
    struct {
        precise_entry entry;
        bool used;
        s32 x;
        float precise_x, precise_y, depth;
    } cases[] = {
        {{10.3f, 20.6f, 0.5f, 300.0f}, true, 111, 110.8f, 70.6f, 300.0f},
        {{10.0f, 20.0f, 0.0f, 0.0f}, true, 110, 110.0f, 70.0f, 1.0f},   // depth 0 gives 1.0
        {{17.9f, 20.0f, 0.0f, 5.0f}, true, 118, 117.9f, 70.0f, 5.0f},
        {{18.0f, 20.0f, 0.0f, 5.0f}, false, 110, 110.0f, 70.0f, 0.0f},  // 8.0 away: off
        {{10.0f, 12.0f, 0.0f, 5.0f}, false, 110, 110.0f, 70.0f, 0.0f},
    };
    gpu.precise = 1;
    u32 used = 0, off = 0;
    for (auto& c : cases) {
        precise_record(xy(10, 20), c.entry);
        gpu_vertex v = decode_vertex(xy(10, 20), 0x123456, 0x0201);
        EXPECT_EQ(v.x, c.x);
        EXPECT_EQ(v.y, 70);
        EXPECT_FLOAT_EQ(v.precise_x, c.precise_x);
        EXPECT_FLOAT_EQ(v.precise_y, c.precise_y);
        EXPECT_FLOAT_EQ(v.precise_depth, c.depth);
        (c.used ? used : off)++;
        EXPECT_EQ(gpu.precise_used, used);
        EXPECT_EQ(gpu.precise_off, off);
    }
    // Without the list's precise flag the table is not asked.
    gpu.precise = 0;
    EXPECT_EQ(decode_vertex(xy(10, 20), 0, 0).precise_depth, 0.0f);
}

TEST(gpu_primitives, depth_from_the_ordering_table_slot) {
    gpu_machine m;
    gpu.precise = 1;
    gpu.slot_count = 1024;
    struct {
        s32 slot;
        float depth;
    } cases[] = {{0, 7938.48f}, {1015, 62.08f}, {1016, 0.0f}};
    for (auto c : cases) {
        gpu.slot_index = c.slot;
        EXPECT_FLOAT_EQ(primitive_depth(), c.depth) << c.slot;
    }
    gpu.slot_index = 0;
    guest_write32(m.ctx, game_freeze_lock_address, 1);
    EXPECT_EQ(primitive_depth(), 0.0f);
    guest_write32(m.ctx, game_freeze_lock_address, 0);
    guest_write32(m.ctx, hud_suppression_mask_address, 0x80);
    EXPECT_EQ(primitive_depth(), 0.0f);
    guest_write32(m.ctx, hud_suppression_mask_address, 0);
    gpu.slot_count = 1000;
    EXPECT_EQ(primitive_depth(), 0.0f);
    // The backend sees the depth during the call only.
    gpu.slot_count = 1024;
    gpu.slot_index = 1015;
    gp0({0x20ffffff, xy(0, 0), xy(4, 0), xy(0, 4)});
    EXPECT_FLOAT_EQ(recording_backend::of("triangle")[0].depth, 62.08f);
    EXPECT_EQ(primitive_depth_current, 0.0f);
}

TEST(gpu_primitives, hud_state_probe_holds_for_eight_frames) {
    gpu_machine m;
    EXPECT_FALSE(hud_state_probe());
    frame_counter = 10;
    guest_write32(m.ctx, hud_suppression_mask_address, 0x400);
    EXPECT_TRUE(hud_state_probe());
    guest_write32(m.ctx, hud_suppression_mask_address, 0);
    frame_counter = 18;
    EXPECT_TRUE(hud_state_probe());
    frame_counter = 19;
    EXPECT_FALSE(hud_state_probe());
    guest_write16(m.ctx, scope_view_mode_address, 1);
    EXPECT_TRUE(hud_state_probe());
    EXPECT_EQ(gpu.last_hud_frame, 19);
}

TEST(gpu_primitives, laser_and_scope_lines_hidden_on_request) {
    gpu_machine m;
    gpu.precise = 1;
    gpu.slot_count = 1024;
    gpu.slot_index = 500;
    laser_beam = 0;
    gp0({0x400000ff, xy(0, 0), xy(10, 0)});  // red 255: dropped
    gp0({0x408080ff, xy(0, 1), xy(10, 1)});  // green 128: 255 is not above 256
    auto lines = recording_backend::of("segment");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].args[1], 1);
    laser_beam = 1;
    gp0({0x400000ff, xy(0, 2), xy(10, 2)});
    EXPECT_EQ(recording_backend::of("segment").size(), 2u);
    // Scope lines in the front slots while the scope was seen this frame or the last.
    scope_overlay = 0;
    gpu.slot_index = 1015;
    frame_counter = 5;
    gpu.last_scope_frame = 4;
    gp0({0x40ffffff, xy(0, 3), xy(10, 3)});
    EXPECT_EQ(recording_backend::of("segment").size(), 2u);
    gpu.last_scope_frame = 3;
    gp0({0x40ffffff, xy(0, 3), xy(10, 3)});
    EXPECT_EQ(recording_backend::of("segment").size(), 3u);
    // The scope picture row (256 x 1, 15-bit) marks the frame and is dropped.
    gp0({0xe1000100, 0x64808080, xy(0, 0), 0, 0x00010100});
    EXPECT_TRUE(recording_backend::of("sprite").empty());
    EXPECT_EQ(gpu.last_scope_frame, 5);
    // Bars: wide opaque 32 high dropped, wide semi-transparent 150 high dropped.
    gp0({0x60000000, xy(0, 0), 0x002001f4, 0x62000000, xy(0, 0), 0x009601f4});
    EXPECT_TRUE(recording_backend::of("sprite").empty());
    gp0({0x60000000, xy(0, 0), 0x002101f4});
    EXPECT_EQ(recording_backend::of("sprite").size(), 1u);
}

TEST(gpu_primitives, debug_skip_bits_and_collection) {
    gpu_machine m;
    dbg_skip = 1;
    gpu.slot_count = 10;
    gp0({0x60ffffff, xy(0, 0), 0x00040004});
    EXPECT_TRUE(recording_backend::of("sprite").empty());
    gpu.slot_count = 1024;
    gpu.slot_index = 10;
    gp0({0x60ffffff, xy(0, 0), 0x00040004});
    EXPECT_EQ(recording_backend::of("sprite").size(), 1u);
    dbg_skip = 4;  // 3-D list, slot below 50
    gp0({0x60ffffff, xy(0, 0), 0x00040004});
    EXPECT_EQ(recording_backend::of("sprite").size(), 1u);
    dbg_skip = 0;
    // A collection pass measures and draws nothing; its first box records the clip.
    gpu.collect = 1;
    gp0({0xe4000000 | 319 | 239 << 10});
    gp0({0x60ffffff, xy(5, 6), 0x00040003, 0x40ffffff, xy(1, 2), xy(3, 9)});
    EXPECT_EQ(recording_backend::of("sprite").size(), 1u);
    EXPECT_TRUE(recording_backend::of("segment").empty());
    ASSERT_EQ(gpu.collected.size(), 2u);
    EXPECT_EQ(gpu.collected[0].x1, 8);
    EXPECT_EQ(gpu.collected[0].y1, 10);
    EXPECT_EQ(gpu.collected[1].x1, 4);  // lines: max + 1
    EXPECT_EQ(gpu.collected[1].y1, 10);
    EXPECT_EQ(gpu.collect_clip[1], 320);
    EXPECT_EQ(gpu.collect_clip[3], 240);
    // Anchors are loaded per primitive in order, identity when exhausted; the
    // clip shift moves the primitive.
    gpu.collect = 0;
    gpu.anchor_mode = 1;
    gpu.anchors = {{100.0f, 0.75f, 2.0f, 3.0f}};
    gpu.anchor_index = 0;
    gp0({0x60ffffff, xy(5, 6), 0x00040003, 0x60ffffff, xy(5, 6), 0x00040003});
    auto sprites = recording_backend::of("sprite");
    ASSERT_EQ(sprites.size(), 3u);
    EXPECT_EQ(sprites[1].state.squeeze_factor, 0.75f);
    EXPECT_EQ(sprites[1].args[0], 8);
    EXPECT_EQ(sprites[1].args[1], 8);
    EXPECT_EQ(sprites[2].state.squeeze_factor, 1.0f);
    EXPECT_EQ(sprites[2].args[0], 5);
}

TEST(gpu_primitives, primitive_dump_lines) {
    gpu_machine m;
    gpu.prims_dump = std::fopen("prims.txt", "w");
    gp0({0xe1000005, 0x20102030, xy(1, 2), xy(5, 2), xy(1, 6), 0x60ffffff, xy(3, 4), 0x00060005});
    std::fclose(gpu.prims_dump);
    gpu.prims_dump = nullptr;
    EXPECT_EQ(m.read_file("prims.txt"),
              "poly 20 ot -1 tp 320,0 semi 0: (1,2|uv 0,0|102030) (5,2|uv 0,0|102030) (1,6|uv 0,0|102030)\n"
              "rect 60 ot -1: 3,4 5x6 uv 0,0 tp 320,0\n");
}
