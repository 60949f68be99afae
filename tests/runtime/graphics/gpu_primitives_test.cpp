#include <gtest/gtest.h>

#include <cmath>

#include "runtime/core/context.h"
#include "runtime/core/memory.h"
#include "runtime/core/gte.h"
#include "runtime/graphics/gpu.h"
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

// A triangle is handed on while its integer extent is at most 1023 x 511;
// each triangle of a quad (corners 0 1 2, then 1 2 3) is judged on its own.
TEST(gpu_primitives, triangle_size_limits_at_the_boundaries) {
    gpu_machine m(false);
    struct case_ {
        const char* what;
        std::vector<int> corners;  // x, y pairs: three or four corners
        std::vector<int> drawn;    // x of the first corner of each triangle handed on
    };
    const case_ cases[] = {
        {"triangle 1023 wide", {-512, 0, 511, 0, 0, 10}, {-512}},
        {"triangle 1024 wide", {-512, 0, 512, 0, 0, 10}, {}},
        {"triangle 511 high", {0, -256, 10, 0, 0, 255}, {0}},
        {"triangle 512 high", {0, -256, 10, 0, 0, 256}, {}},
        {"triangle 1023 wide and 511 high", {-512, -256, 511, 0, 0, 255}, {-512}},
        {"quad, both within", {-1013, 0, 10, 0, 0, 10, 10, 10}, {-1013, 10}},
        {"quad, first 1024 wide", {-1014, 0, 10, 0, 0, 10, 10, 10}, {10}},
        {"quad, second 1024 wide", {0, 0, 10, 0, 0, 10, -1014, 10}, {0}},
        {"quad, second 1023 wide", {0, 0, 10, 0, 0, 10, -1013, 10}, {0, 10}},
        {"quad, first 512 high", {0, -502, 10, 0, 0, 10, 10, 10}, {10}},
        {"quad, second 512 high", {0, 0, 10, 0, 0, 10, 10, 512}, {0}},
        {"quad, second 511 high", {0, 0, 10, 0, 0, 10, 10, 511}, {0, 10}},
        {"quad, both too wide", {-1014, 0, 10, 0, 0, 10, -1014, 10}, {}},
    };
    for (const case_& c : cases) {
        recording_backend::clear();
        const bool quad = c.corners.size() == 8;
        std::vector<u32> words = {quad ? 0x28ffffffu : 0x20ffffffu};
        for (size_t i = 0; i < c.corners.size(); i += 2) words.push_back(xy(c.corners[i], c.corners[i + 1]));
        for (u32 w : words) gpu_gp0_write(w);
        std::vector<int> drawn;
        for (const backend_call& t : recording_backend::of("triangle")) drawn.push_back(t.corners[0].x);
        EXPECT_EQ(drawn, c.drawn) << c.what;
    }
}

// A polygon counts as 3-D in a precise list unless it sits in the 8 front-most slots: slot
// 1015 of 1024 is 3-D, 1016 is not.
TEST(gpu_primitives, the_8_front_slots_are_not_3d) {
    for (s32 slot : {1015, 1016}) {
        gpu_machine m;
        gpu.precise = 1;
        gpu.slot_count = 1024;
        gpu.slot_index = slot;
        gpu.drawn_3d = gpu.seen_3d = 0;
        gp0({0x20ffffff, xy(0, 0), xy(4, 0), xy(0, 6)});
        EXPECT_EQ(gpu.drawn_3d, slot == 1015 ? 1 : 0) << slot;
        EXPECT_EQ(gpu.seen_3d, slot == 1015 ? 1 : 0) << slot;
    }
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

TEST(gpu_primitives, every_primitive_passes_the_filter_link) {
    gpu_machine m;
    // What the filter is asked, and its verdict: the first primitive of each
    // shape is dropped, the others are drawn at the depth it gives.
    static std::vector<primitive_query> asked;
    asked.clear();
    gpu_links.primitive_filter = [](const primitive_query& q) {
        asked.push_back(q);
        return primitive_verdict{asked.size() <= 3, 40.0f + (float)asked.size()};
    };
    gp0({0xe5000000 | 100 | 50 << 11});
    gp0({0x20123456, xy(0, 0), xy(4, 0), xy(0, 6)});
    gp0({0x42abcdef, xy(1, 2), xy(9, 3)});
    gp0({0x66102030, xy(5, 6), 0, 0x00040003});
    EXPECT_TRUE(recording_backend::calls.empty());
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].shape, primitive_polygon);
    EXPECT_EQ(asked[0].x0, 100);
    EXPECT_EQ(asked[0].x1, 104);  // polygons: the largest corner
    EXPECT_EQ(asked[0].y1, 56);
    EXPECT_EQ(asked[0].colour, 0x123456u);
    EXPECT_EQ(asked[1].shape, primitive_line);
    EXPECT_EQ(asked[1].x1, 110);  // lines and rectangles: one past
    EXPECT_EQ(asked[1].semi_transparent, 1);
    EXPECT_EQ(asked[1].colour, 0xabcdefu);
    EXPECT_EQ(asked[2].shape, primitive_rectangle);
    EXPECT_EQ(asked[2].textured, 1);
    EXPECT_EQ(asked[2].width, 3);
    EXPECT_EQ(asked[2].height, 4);
    EXPECT_EQ(asked[2].x1, 108);
    gp0({0x20123456, xy(0, 0), xy(4, 0), xy(0, 6)});
    gp0({0x40ffffff, xy(1, 2), xy(9, 3)});
    ASSERT_EQ(recording_backend::calls.size(), 2u);
    EXPECT_FLOAT_EQ(recording_backend::calls[0].depth, 44.0f);
    EXPECT_FLOAT_EQ(recording_backend::calls[1].depth, 45.0f);
    EXPECT_EQ(primitive_depth_current, 0.0f);
    // Without a filter everything is drawn at depth 0, except in a collection
    // pass, which measures only.
    gpu_links.primitive_filter = nullptr;
    recording_backend::clear();
    gp0({0x40ffffff, xy(1, 2), xy(9, 3)});
    ASSERT_EQ(recording_backend::of("segment").size(), 1u);
    EXPECT_EQ(recording_backend::calls[0].depth, 0.0f);
    gpu.collect = 1;
    gp0({0x40ffffff, xy(1, 2), xy(9, 3), 0x60ffffff, xy(0, 0), 0x00040004});
    EXPECT_EQ(recording_backend::calls.size(), 1u);
    EXPECT_TRUE(gpu.collected.empty());
    // The line switch of the GPU's own debugging.
    gpu.collect = 0;
    gpu_options.dbg_gpu = 1;
    gp0({0x40ffffff, xy(1, 2), xy(9, 3)});
    EXPECT_EQ(recording_backend::calls.size(), 1u);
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
