// Circles, rings, bands of quads and the template copy.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/game/main/effects/effect_fixture.h"

namespace {

// Checks four builders that write mesh data into guest memory: points on a circle, rings appended
// to an instance's vertices, bands of quads appended to its primitives, and a template copied over
// a run of primitives. Angles count 4096 to a turn, and the bench fills the sine table first
// because the points are worked out from it. A band works from vertex numbers alone, so its
// instances have no vertices. Circle, ring and template targets hold marker values beforehand, so
// a write outside the intended range shows.
constexpr u32 out_at = 0x80174000, centre_at = 0x80174800, pattern_at = 0x80174900, frame_at = 0x80174a00;

struct builder_bench : mesh_bench {
    builder_bench() { fill_sine_table(ctx); }
    std::array<s16, 4> vector(u32 at) const {
        const short_vector v(ctx, at);
        return {v.x(), v.y(), v.z(), (s16)v.spare()};
    }
};

using point = std::array<s16, 4>;

TEST(mesh_builders, circles_run_from_the_largest_angle_down) {
    struct row {
        const char* what;
        s16 n;
        u32 plane, start;
        bool centred;
        std::vector<point> points;
    };
    // Point i takes angle (n - 1 - i) x 4096 / n plus the start. Four points in plane 2 use 3072,
    // 2048, 1024 and 0, so the first is (0, -100) and the last (100, 0). Plane 0 puts the cosine
    // on z: angles 2048 and 0 about centre z 7 give -93 and 107.
    const row rows[] = {
        {"plane 2, four points", 4, 2, 0, false, {{0, -100, 0, 7}, {-100, 0, 0, 7}, {0, 100, 0, 7}, {100, 0, 0, 7}}},
        {"plane 0 about a centre", 2, 0, 0, true, {{5, 6, -93, 7}, {5, 6, 107, 7}}},
        {"plane 1 from a quarter turn", 2, 1, 1024, false, {{0, 0, -100, 7}, {0, 0, 100, 7}}},
        {"plane 3", 4, 3, 0, false, {}},
        {"no points", 0, 2, 0, false, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        builder_bench b;
        // Five entries cover the longest row's four points and one beyond. The 7 must survive even
        // inside the run, since the builder writes x, y and z but not the fourth value.
        for (u32 i = 0; i < 5; ++i) short_vector(b.ctx, out_at + 8 * i).set_spare(7);
        const short_vector c(b.ctx, centre_at);
        c.set_x(5);
        c.set_y(6);
        c.set_z(7);
        call<ring_points_make>(b.ctx, out_at, r.n, (s16)100, r.centred ? centre_at : 0u, r.plane, r.start);
        for (u32 i = 0; i < r.points.size(); ++i) EXPECT_EQ(b.vector(out_at + 8 * i), r.points[i]) << i;
        // Nothing past the points.
        EXPECT_EQ(b.vector(out_at + 8 * (u32)r.points.size()), (point{0, 0, 0, 7}));
    }
}

TEST(mesh_builders, three_points_take_truncated_angles) {
    builder_bench b;
    call<ring_points_make>(b.ctx, out_at, (s16)3, (s16)1000, 0u, 2u, 0u);
    // 4096 / 3 is not whole: 1365.33 becomes 1365 and 2730.67 becomes 2730, so angles are cut
    // down, not rounded.
    const u32 angles[] = {2730, 1365, 0};
    for (u32 i = 0; i < 3; ++i) {
        // The 12 fraction bits are shifted out after the multiplication. The shift rounds towards
        // minus infinity, which matters for the negative cosines at 2730 and 1365.
        EXPECT_EQ(b.vector(out_at + 8 * i)[0], (1000 * table_cosine(b.ctx, angles[i])) >> 12) << i;
        EXPECT_EQ(b.vector(out_at + 8 * i)[1], (1000 * table_sine(b.ctx, angles[i])) >> 12) << i;
    }
}

TEST(mesh_builders, rings_append_vertices_with_fourth_value_0) {
    builder_bench b;
    const mesh_instance m = b.make(20, 0);
    // The 9s mark the whole capacity. Rings overwrite the fourth value with 0, unlike
    // ring_points_make, and vertex 16 must still hold 9 after two rings of eight.
    for (u32 i = 0; i < 20; ++i) mesh_bench::vertex(m, i, 0, 0, 0, 9);
    call<mesh_instance_add_ring>(b.ctx, m, (s16)8, (s16)50, 0u, 2u, 0u);
    call<mesh_instance_add_ring>(b.ctx, m, (s16)8, (s16)80, 0u, 2u, 0u);
    EXPECT_EQ(m.vertex_count(), 16);
    const mesh_vertex last(b.ctx, m.vertices() + 8 * 15), ninth(b.ctx, m.vertices() + 8 * 8);
    EXPECT_EQ(last.v(0), 80);  // angle 0 of the second ring
    EXPECT_EQ(last.colour_index(), 0);
    EXPECT_EQ(ninth.v(1), -57);  // angle 3584 of the second ring: 80 x sin >> 12
    EXPECT_EQ(mesh_vertex(b.ctx, m.vertices() + 8 * 16).colour_index(), 9);
    // Plane 3 yields no points, so the count must not grow by the 4 asked for.
    call<mesh_instance_add_ring>(b.ctx, m, (s16)4, (s16)80, 0u, 3u, 0u);
    EXPECT_EQ(m.vertex_count(), 16);
}

TEST(mesh_builders, bands_join_two_rings) {
    using quad = std::array<u16, 4>;
    struct row {
        const char* what;
        u16 n;
        u32 closed;
        std::vector<quad> quads;
    };
    // A closed band starts with the quad that joins the last pair to the first: for n = 8 from 10
    // and 20 it is {17, 10, 27, 20}. The n - 1 quads between neighbours follow, so closed gives 8
    // and open 7. With n = 1 just the closing quad remains, and its corners coincide in pairs.
    const row rows[] = {
        {"eight, closed", 8, 1, {{17, 10, 27, 20}, {10, 11, 20, 21}, {11, 12, 21, 22}, {12, 13, 22, 23},
                                 {13, 14, 23, 24}, {14, 15, 24, 25}, {15, 16, 25, 26}, {16, 17, 26, 27}}},
        {"eight, open", 8, 0, {{10, 11, 20, 21}, {11, 12, 21, 22}, {12, 13, 22, 23}, {13, 14, 23, 24},
                               {14, 15, 24, 25}, {15, 16, 25, 26}, {16, 17, 26, 27}}},
        {"one, closed", 1, 1, {{10, 10, 20, 20}}},
        {"one, open", 1, 0, {}},
        {"none, closed", 0, 1, {}},  // not 65534 quads, nor one back at A - 1
        {"none, open", 0, 0, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        builder_bench b;
        const mesh_instance m = b.make(0, 10);
        // One primitive counts as present already, so new quads must land behind it, from index 1.
        m.set_primitive_count(1);
        call<mesh_instance_add_quad>(b.ctx, m, 0u, (u16)10, (u16)20, r.n, (s16)-1, (s16)-1, r.closed, (u8)0x8);
        ASSERT_EQ(m.primitive_count(), 1 + r.quads.size());
        for (u32 i = 0; i < r.quads.size(); ++i) {
            const mesh_primitive p = table_entry<mesh_primitive>(b.ctx, m.primitives(), 1 + i);
            EXPECT_EQ((quad{p.vertex_index(0), p.vertex_index(1), p.vertex_index(2), p.vertex_index(3)}), r.quads[i]) << i;
            EXPECT_EQ(p.kind(), 4);
            EXPECT_EQ(p.colour_lookup(), 0);
            EXPECT_EQ(p.prim_flags(), 0x8);
            EXPECT_EQ(p.page_byte(), 0);
        }
    }
}

TEST(mesh_builders, band_texture_and_blending) {
    struct row {
        const char* what;
        u32 shaded;
        s16 frame, blending;
        bool cell;
        u8 type, flags, draw_mode;
        u16 field2;
    };
    // A filled cell adds 32 to the type: 12 + 32 = 44 shaded, 4 + 32 = 36 flat. With an empty cell
    // or a frame beyond the table the quad stays untextured, yet the frame number is still stored
    // in field2. Blending 3 gives draw mode 3 << 5 = 0x60 and flag 0x1, while -1 leaves both 0.
    const row rows[] = {
        {"frame 5 shaded, mode 1", 1, 5, 1, true, 44, 0x1, 0x20, 5},
        {"frame 5 flat, opaque", 0, 5, -1, true, 36, 0x0, 0x00, 5},
        {"empty cell", 1, 5, 3, false, 12, 0x1, 0x60, 5},
        {"beyond the table", 0, 3000, -1, false, 4, 0x0, 0x00, 3000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        builder_bench b;
        if (r.cell) texture_cell(b.ctx, 5, frame_at, 0x100);
        const mesh_instance m = b.make(0, 2);
        // Two points in a ring without closing give exactly one quad.
        call<mesh_instance_add_quad>(b.ctx, m, r.shaded, (u16)0, (u16)2, (u16)2, r.frame, r.blending, 0u, (u8)0);
        ASSERT_EQ(m.primitive_count(), 1);
        const mesh_primitive p(b.ctx, m.primitives());
        EXPECT_EQ(p.kind(), r.type);
        EXPECT_EQ(p.prim_flags(), r.flags);
        EXPECT_EQ(p.page_byte(), r.draw_mode);
        EXPECT_EQ(p.colour_lookup(), r.field2);
        if (r.cell) {
            const u16 pairs[] = {0x100, 0x102, 0x104, 0x105};
            for (u32 k = 0; k < 4; ++k) EXPECT_EQ(p.texture_pair(k), pairs[k]) << k;
        }
    }
}

TEST(mesh_builders, template_copies_the_head_and_the_index_words) {
    struct row {
        const char* what;
        u32 head, index_word;
        s32 count;
        bool head_copied, indices_copied;
    };
    // Word 0 of the template is copied unless it is 0, and the index words unless word 3 is
    // 0xfffffffe; 0xffffffff is an ordinary value and does copy. A count of 0 or below copies
    // nothing.
    const row rows[] = {
        {"nothing to copy", 0, 0xfffffffe, 3, false, false},
        {"indices 0xffff copy", 0, 0xffffffff, 3, false, true},
        {"head and indices", 0x00050124, 0x00030002, 3, true, true},
        {"count 0", 0x00050124, 0x00030002, 0, false, false},
        {"count -1", 0x00050124, 0x00030002, -1, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        builder_bench b;
        const mesh_instance m = b.make(0, 4);
        // Word w starts as 0x11111111 x w, so an untouched word 3 reads 0x33333333 and an
        // untouched word 0 reads 0.
        for (u32 i = 0; i < 4; ++i)
            for (u32 w = 0; w < 8; ++w) table_entry<mesh_primitive>(b.ctx, m.primitives(), i).set_word(w, 0x11111111 * w);
        const mesh_primitive t(b.ctx, pattern_at);
        t.set_word(0, r.head);
        t.set_word(3, r.index_word);
        t.set_word(4, 0xaaaa);
        t.set_word(5, 0xbbbb);
        t.set_word(6, 0xcccc);
        call<primitive_fields_copy>(b.ctx, m.primitives(), t, r.count);
        for (u32 i = 0; i < 4; ++i) {
            const mesh_primitive p = table_entry<mesh_primitive>(b.ctx, m.primitives(), i);
            // The cast keeps the comparison signed: with count -1 no primitive is in the run,
            // while an unsigned -1 would take in all four.
            const bool in_run = (s32)i < r.count;
            EXPECT_EQ(p.word(0), in_run && r.head_copied ? r.head : 0u) << i;
            EXPECT_EQ(p.word(3), in_run && r.indices_copied ? r.index_word : 0x33333333u) << i;
            EXPECT_EQ(p.word(5), in_run && r.indices_copied ? 0xbbbbu : 0x55555555u) << i;
            // Word 6 keeps its old value in each row, though the template holds 0xcccc there.
            EXPECT_EQ(p.word(6), 0x66666666u) << i;
        }
    }
}

}  // namespace
