/*
 * Runs the two routines that fill the three-column and four-column strip tables, then reads the
 * results back from guest memory. The fixture first floods the tables with one pattern word, so a
 * word still holding it afterwards was not written; this shows both the fields a fill leaves alone
 * and where it stops. Two texture words are set beforehand too, because the fills copy them into
 * the faces. Vertices take 8 bytes and faces 32, and a face names its corners by vertex index.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/records/strip_mesh.h"
#include "tests/game/main/call_recorder.h"

namespace {
strip_vertex vertex(guest_context& ctx, u32 table, u32 i) { return strip_vertex(ctx, table + 8 * i); }
strip_face face(guest_context& ctx, u32 table, u32 i) { return strip_face(ctx, table + 32 * i); }

// Every byte of both tables' spans set to a pattern first.
struct strip_world : game_machine {
    strip_world() {
        // The span ends 60 faces into the last table, three more than the four-column fill writes,
        // so the words checked just past each table's end hold the pattern too.
        for (u32 a = strip3_vertices; a < strip4_faces + 32 * 60; a += 4) guest_write32(ctx, a, 0xa5a5a5a5);
        default_texture_word_a.set(ctx, 0x11111111);
        default_texture_word_b.set(ctx, 0x22222222);
    }
    std::vector<s32> indices(u32 table, u32 i, u32 n) {
        std::vector<s32> out;
        for (u32 k = 0; k < n; ++k) out.push_back(face(ctx, table, i).index(k));
        return out;
    }
    // Kind 4 faces carry four indices and the others two. The unused slots still hold the pattern,
    // which is no index, so the kind decides how many are read.
    s32 highest_index(u32 table, u32 faces) {
        s32 top = -1;
        for (u32 i = 0; i < faces; ++i)
            for (u32 k = 0; k < (face(ctx, table, i).kind() == 4 ? 4u : 2u); ++k) top = std::max<s32>(top, face(ctx, table, i).index(k));
        return top;
    }
};
}  // namespace

TEST(strip_tables, three_column_strip) {
    strip_world w;
    call<strip_mesh_fill_3>(w.ctx);
    struct {
        u32 i;
        s16 x, y, z;
        u16 mark;
    } vertices[] = {{0, 0, -2048, 0, 0}, {4, 0, 0, 400, 1}, {5, 0, 2048, 400, 0}, {62, 0, 2048, 8000, 0}};
    for (auto v : vertices) {
        const strip_vertex s = vertex(w.ctx, strip3_vertices, v.i);
        EXPECT_EQ((std::vector<s32>{s.v(0), s.v(1), s.v(2), s.mark()}), (std::vector<s32>{v.x, v.y, v.z, v.mark})) << v.i;
    }
    // Each pair of neighbouring rows gives two quads and a two-index face down the middle column.
    // Pair 19 starts at vertex 19 x 3 = 57, and its last quad ends at 62, the last of 21 x 3
    // vertices.
    struct {
        u32 i, kind;
        std::vector<s32> indices;
    } faces[] = {
        {0, 4, {0, 1, 3, 4}}, {1, 4, {1, 2, 4, 5}}, {2, 5, {1, 4}},
        {57, 4, {57, 58, 60, 61}}, {58, 4, {58, 59, 61, 62}}, {59, 5, {58, 61}},
    };
    for (auto& f : faces) {
        const strip_face s = face(w.ctx, strip3_faces, f.i);
        EXPECT_EQ(s.kind(), f.kind) << f.i;
        EXPECT_EQ(w.indices(strip3_faces, f.i, (u32)f.indices.size()), f.indices) << f.i;
        EXPECT_EQ(s.marker(), -1);
        EXPECT_EQ(s.word_a(), 0x11111111u);
        EXPECT_EQ(s.word_b(), 0x22222222u);
        EXPECT_EQ(guest_read32(w.ctx, s.at + 24), 0xa5a5a5a5u);
    }
    EXPECT_EQ(guest_read32(w.ctx, face(w.ctx, strip3_faces, 2).at + 8), 0xa5a5a5a5u);  // two indices only
    EXPECT_EQ(w.highest_index(strip3_faces, 60), 62);
    EXPECT_EQ(guest_read32(w.ctx, strip3_faces + 32 * 60), 0xa5a5a5a5u);
    EXPECT_EQ(guest_read32(w.ctx, strip3_vertices + 8 * 63), 0xa5a5a5a5u);
}

TEST(strip_tables, four_column_strip_marks_vertices_and_skips_two_row_pairs) {
    strip_world w;
    call<strip_mesh_fill_4>(w.ctx);
    for (u32 r : {0u, 21u}) {
        const std::vector<u16> marks{4, 0, 1, 0};
        for (u32 c = 0; c < 4; ++c) {
            const strip_vertex v = vertex(w.ctx, strip4_vertices, 4 * r + c);
            EXPECT_EQ(v.mark(), marks[c]);
            EXPECT_EQ(guest_read32(w.ctx, v.at), 0xa5a5a5a5u);  // coordinates untouched
            EXPECT_EQ(guest_read16(w.ctx, v.at + 4), 0xa5a5u);
        }
    }
    // Leaving out pairs 2 and 5 of the 21 gives 19 x 3 = 57 faces. Face numbers close up over a
    // gap but vertex numbers do not: face 6 opens pair 3 at vertex 4 x 3 = 12.
    struct {
        u32 i, kind;
        std::vector<s32> indices;
    } faces[] = {
        {0, 8, {0, 4}}, {1, 4, {1, 2, 5, 6}}, {2, 4, {2, 3, 6, 7}},
        {6, 8, {12, 16}},    // row pair 3: pair 2 has none
        {12, 8, {24, 28}},   // row pair 6: pair 5 has none
        {56, 4, {82, 83, 86, 87}},
    };
    for (auto& f : faces) {
        EXPECT_EQ(face(w.ctx, strip4_faces, f.i).kind(), f.kind) << f.i;
        EXPECT_EQ(w.indices(strip4_faces, f.i, (u32)f.indices.size()), f.indices) << f.i;
        EXPECT_EQ(guest_read32(w.ctx, face(w.ctx, strip4_faces, f.i).at + 24), 0xa5a5a5a5u);
        EXPECT_EQ(guest_read32(w.ctx, face(w.ctx, strip4_faces, f.i).at + 28), 0xa5a5a5a5u);
    }
    EXPECT_EQ(guest_read32(w.ctx, face(w.ctx, strip4_faces, 0).at + 8), 0xa5a5a5a5u);
    EXPECT_EQ(w.highest_index(strip4_faces, 57), 87);
    EXPECT_EQ(guest_read32(w.ctx, strip4_faces + 32 * 57), 0xa5a5a5a5u);
}

TEST(strip_tables, a_second_run_writes_the_same_tables_but_the_copied_words) {
    for (auto fill : {strip_mesh_fill_3::address, strip_mesh_fill_4::address}) {
        const u32 faces = fill == strip_mesh_fill_3::address ? strip3_faces : strip4_faces;
        strip_world w;
        call_address(w.ctx, fill);
        std::vector<u32> before;
        for (u32 a = strip3_vertices; a < strip4_faces + 32 * 57; a += 4) before.push_back(guest_read32(w.ctx, a));
        default_texture_word_a.set(w.ctx, 0x33333333);
        call_address(w.ctx, fill);
        u32 changed = 0, k = 0;
        for (u32 a = strip3_vertices; a < strip4_faces + 32 * 57; a += 4, ++k)
            if (guest_read32(w.ctx, a) != before[k]) {
                ++changed;
                // Offset 16 holds the face's copy of the word changed between the runs. A
                // difference elsewhere would mean the fill depends on what the tables held before.
                EXPECT_EQ((a - faces) % 32, 16u);
            }
        EXPECT_EQ(changed, fill == strip_mesh_fill_3::address ? 60u : 57u);
        EXPECT_EQ(face(w.ctx, faces, 3).word_a(), 0x33333333u);
    }
}
