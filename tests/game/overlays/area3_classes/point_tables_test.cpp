// The point table builders in every carrier, against integer references.
#include <gtest/gtest.h>

#include <array>

#include "game/kernel/archive.h"
#include "game/library/maths.h"
#include "game/overlays/area3_classes/point_tables.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/short_vector.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {

// Runs the four point table builders at their offsets in a loaded carrier image and compares the
// vertices they write with integer references. A tables_machine loads one carrier, answers the
// archive lookup with two fixed entry addresses and fills entry 85, whose points end up in the
// long and short tables. The two slab builders work on a triangle from entry 59, so a test has to
// place it, and set its watch on the normaliser if it needs one, before it calls run. Results are
// read back from the image, as vertices or as raw words.
constexpr u32 image_at = 0x80100000;
// Table writes stay clear of the entries: the highest slab table in the list starts at 0x3efb4 and
// the four tables take 272 bytes, far below the 0x70000 between image_at and entry 85.
constexpr u32 entry_85_at = 0x80170000, entry_59_at = 0x80180000;

// Each carrier as the level data names it: image, routine offsets (long,
// short, slab, reverse slab) and the slab table, which the others follow.
struct carrier {
    const char* name;
    u32* base;
    u32 size;
    // Offsets from the load address, indexed by the enum below, so the order within a row matters.
    u32 routines[4];
    u32 slab_table;
};
// In each row the routines lie 0x1ac, 0x1fc and 0x204 apart, which gives a quick check on an
// edited row. Later tests pick rows by index, 2 for tovak4c and 9 for ti, so inserting a row
// before those changes what they run.
const carrier carriers[] = {
    {"tovak3g", &overlay_base_tovak3g, tovak3g_image.size, {0x14e4, 0x1690, 0x188c, 0x1a90}, 0xf860},
    {"tovak4b", &overlay_base_tovak4b, tovak4b_image.size, {0xb60, 0xd0c, 0xf08, 0x110c}, 0x195f8},
    {"tovak4c", &overlay_base_tovak4c, tovak4c_image.size, {0x16bc, 0x1868, 0x1a64, 0x1c68}, 0x232bc},
    {"tovak4d", &overlay_base_tovak4d, tovak4d_image.size, {0xc2c, 0xdd8, 0xfd4, 0x11d8}, 0x14f04},
    {"tovak5a", &overlay_base_tovak5a, tovak5a_image.size, {0x31d4, 0x3380, 0x357c, 0x3780}, 0x2b8a4},
    {"tovak6a", &overlay_base_tovak6a, tovak6a_image.size, {0x40d4, 0x4280, 0x447c, 0x4680}, 0x1ddcc},
    {"tovak6b", &overlay_base_tovak6b, tovak6b_image.size, {0x3268, 0x3414, 0x3610, 0x3814}, 0x21f90},
    {"tovak6c", &overlay_base_tovak6c, tovak6c_image.size, {0xfd4, 0x1180, 0x137c, 0x1580}, 0x13108},
    {"tovak6d", &overlay_base_tovak6d, tovak6d_image.size, {0x654, 0x800, 0x9fc, 0xc00}, 0x13298},
    {"ti", &overlay_base_ti, ti_image.size, {0x4074, 0x4220, 0x441c, 0x4620}, 0x3efb4},
};
enum : u32 { long_build, short_build, slab_build, reverse_build };
// The tables back to back: slab (6 vertices), long (14), reverse slab (6), short (8).
constexpr u32 slab_d = 0, long_d = 48, reverse_d = 160, short_d = 208, tables_end_d = 272;

// The eight points of entry 85 at their byte offsets, in table order.
constexpr u32 point_at[8] = {12756, 12908, 12812, 12820, 12748, 12724, 12828, 12804};
// Only point 2 wraps when 1000 is taken from its z; point 6, at the other limit, goes from 32767
// to 31767.
constexpr s16 points[8][3] = {{1, 2, 3},      {10, -20, 30},  {-40, 50, -32000}, {70, 80, 90},
                              {-5, -6, -7},   {100, 200, 300}, {-300, 400, 32767}, {11, 12, -13}};

struct tables_machine : game_machine {
    const carrier& c;
    call_recorder rec;
    explicit tables_machine(const carrier& which) : c(which) {
        synthetic_overlay_load(c.name, c.base, image_at, c.size + 4);
        seed_maths_tables(ctx);
        rec.watch(archive_entry_address::address, 0, [](guest_context& g) {
            // Entry numbers other than 85 and 59 are answered with 0.
            g.v0() = g.a0() == 85 ? entry_85_at : g.a0() == 59 ? entry_59_at : 0;
        });
        for (u32 i = 0; i < 8; ++i) {
            const short_vector p(ctx, entry_85_at + point_at[i]);
            p.set_x(points[i][0]), p.set_y(points[i][1]), p.set_z(points[i][2]);
            // No expected w equals this filler, so a builder that copied the fourth halfword along
            // with x, y and z would fail.
            p.set_spare(0x7777);
        }
    }
    void run(u32 routine) { call_address(ctx, image_at + c.routines[routine], 0u); }
    // A vertex takes 8 bytes, so vertex(long_d, 9) lies 48 + 72 = 120 bytes past the slab table.
    // The const_cast is needed because the record view takes a mutable context even for reading.
    mesh_vertex vertex(u32 table_d, u32 n) const {
        return mesh_vertex(const_cast<guest_context&>(ctx), image_at + c.slab_table + table_d + 8 * n);
    }
    // Writes corner k at byte offset at[k] of entry 59; the order of the offsets decides which
    // corner is P0, P1 and P2, and with that the sign of the cross product.
    void triangle(const u32 (&at)[3], const s16 (&p)[3][3]) {
        for (u32 k = 0; k < 3; ++k) {
            const short_vector v(ctx, entry_59_at + at[k]);
            v.set_x(p[k][0]), v.set_y(p[k][1]), v.set_z(p[k][2]);
        }
    }
    // The failure text gives the carrier and the index within the table, not which table it was.
    void expect_vertex(u32 table_d, u32 n, s16 x, s16 y, s16 z, u16 w) const {
        const mesh_vertex v = vertex(table_d, n);
        EXPECT_EQ(v.v(0), x) << c.name << " vertex " << n;
        EXPECT_EQ(v.v(1), y) << c.name << " vertex " << n;
        EXPECT_EQ(v.v(2), z) << c.name << " vertex " << n;
        EXPECT_EQ(v.colour_index(), w) << c.name << " vertex " << n;
    }
};

// The two triangles share no corner, so both can be in entry 59 at once. The third corner lies
// before the other two in memory.
constexpr u32 slab_at[3] = {9280, 9288, 9216}, reverse_at[3] = {9264, 9272, 9224};

}  // namespace

TEST(point_tables, long_and_short_tables_copy_the_points_and_push_six_back) {
    const u16 long_w[8] = {0, 1, 1, 1, 0, 1, 1, 1};
    for (const carrier& c : carriers) {
        tables_machine m(c);
        m.run(long_build);
        m.run(short_build);
        for (u32 i = 0; i < 8; ++i) {
            m.expect_vertex(long_d, i, points[i][0], points[i][1], points[i][2], long_w[i]);
            // The short table carries the same points with w doubled, so 0 stays 0 and 1 becomes
            // 2.
            m.expect_vertex(short_d, i, points[i][0], points[i][1], points[i][2], (u16)(2 * long_w[i]));
        }
        // Vertices 8..10 from 1..3 and 11..13 from 5..7, 1000 back (16-bit wrap) with w 2.
        const u32 from[6] = {1, 2, 3, 5, 6, 7};
        for (u32 i = 0; i < 6; ++i)
            m.expect_vertex(long_d, 8 + i, points[from[i]][0], points[from[i]][1], (s16)(points[from[i]][2] - 1000), 2);
        // Vertex 9 comes from point 2. The literal repeats the wrap without the cast used in the
        // loop: -33000 + 65536 = 32536.
        EXPECT_EQ(m.vertex(long_d, 9).v(2), 32536);  // -32000 - 1000 wraps
        // Two builds make two lookups in total.
        EXPECT_EQ(m.rec.to(archive_entry_address::address).size(), 2u);
    }
}

TEST(point_tables, slabs_move_the_triangle_200_along_each_sense_of_its_normal) {
    // P0 (0, 0, 0), P1 (100, 0, 0), P2 (0, 100, 0): (P2 - P0) x (P1 - P0) points to -z.
    const s16 tri[3][3] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
    // The first triangle shifted by (5, -7, 9). Its edges are unchanged, so the cross product
    // keeps its size of 10000 only if P0 is subtracted first.
    const s16 moved[3][3] = {{5, -7, 9}, {105, -7, 9}, {5, 93, 9}};
    for (const carrier& c : carriers) {
        tables_machine m(c);
        m.triangle(slab_at, tri);
        m.triangle(reverse_at, moved);
        // The normaliser answers the exact unit vector of the (axis-aligned) cross product.
        std::vector<s32> cross_z;
        m.rec.watch(vector_normalize::address, 0, [&cross_z](guest_context& g) {
            const long_vector in(g, g.a0()), out(g, g.a1());
            cross_z.push_back(in.z());
            out.set_x(0), out.set_y(0), out.set_z(in.z() < 0 ? -4096 : 4096);
        });
        // The order of these two runs fixes the order of the values in cross_z.
        m.run(slab_build);
        m.run(reverse_build);
        for (u32 k = 0; k < 3; ++k) {
            m.expect_vertex(slab_d, k, tri[k][0], tri[k][1], tri[k][2], 1);
            // Vertices 3 to 5 are the corners moved along the normal, with w 0 where the unmoved
            // corners have w 1.
            m.expect_vertex(slab_d, 3 + k, tri[k][0], tri[k][1], (s16)(tri[k][2] - 200), 0);
            m.expect_vertex(reverse_d, k, moved[k][0], moved[k][1], moved[k][2], 1);
            m.expect_vertex(reverse_d, 3 + k, moved[k][0], moved[k][1], (s16)(moved[k][2] + 200), 0);
        }
        EXPECT_EQ(cross_z, (std::vector<s32>{-10000, 10000}));
    }
}

// The offset is floored per component: a unit normal component of -1 gives
// -1, of 1 gives 0; the cross product goes to the normaliser unscaled.
TEST(point_tables, slab_offset_floors_each_component) {
    // C x A gives z = -15 for the slab builder and A x C gives 15 for the reverse one.
    const s16 tri[3][3] = {{10, 20, 30}, {13, 20, 30}, {10, 25, 30}};  // A = (3, 0, 0), C = (0, 5, 0)
    struct row {
        bool reverse;
        s32 cross_z;
    } rows[] = {{false, -15}, {true, 15}};
    for (const row& r : rows) {
        tables_machine m(carriers[2]);
        m.triangle(r.reverse ? reverse_at : slab_at, tri);
        std::vector<std::array<s32, 3>> seen;
        m.rec.watch(vector_normalize::address, 0, [&seen](guest_context& g) {
            const long_vector in(g, g.a0()), out(g, g.a1());
            seen.push_back({in.x(), in.y(), in.z()});
            // The answer ignores the sign of the input, so both builders must move by the same
            // offset; the sense comes from the cross product handed in, not from a later negation.
            out.set_x(-1), out.set_y(1), out.set_z(4096);
        });
        m.run(r.reverse ? reverse_build : slab_build);
        // Stops here if the normaliser was not called, since seen[0] would not exist.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], (std::array<s32, 3>{0, 0, r.cross_z}));
        const u32 t = r.reverse ? reverse_d : slab_d;
        // With 200 as the length, x moves by floor(-200 / 4096) = -1, y by floor(200 / 4096) = 0
        // and z by 200, so corner 0 goes from (10, 20, 30) to (9, 20, 230).
        for (u32 k = 0; k < 3; ++k) m.expect_vertex(t, 3 + k, (s16)(tri[k][0] - 1), tri[k][1], (s16)(tri[k][2] + 200), 0);
    }
}

// Each builder writes only its own table: all four in two orders give the
// same bytes, and nothing past the last table is touched.
TEST(point_tables, builders_share_entries_but_write_disjoint_tables) {
    const s16 tri[3][3] = {{0, 0, 0}, {0, 0, 100}, {100, 0, 0}};
    const u32 orders[2][4] = {{long_build, short_build, slab_build, reverse_build},
                              {reverse_build, slab_build, short_build, long_build}};
    std::vector<u32> first;
    for (const auto& order : orders) {
        // A fresh machine for each order keeps one pass from leaving finished tables behind for
        // the next.
        tables_machine m(carriers[9]);
        m.triangle(slab_at, tri);
        m.triangle(reverse_at, tri);
        const u32 after = image_at + m.c.slab_table + tables_end_d;
        // Guard word directly after the short table, checked once all four builders have run.
        guest_write32(m.ctx, after, 0x5a5a5a5a);
        for (u32 r : order) m.run(r);
        std::vector<u32> words;
        for (u32 a = 0; a < tables_end_d; a += 4) words.push_back(guest_read32(m.ctx, image_at + m.c.slab_table + a));
        // The first order supplies the reference, so the comparison has its effect on the second
        // pass.
        if (first.empty()) first = words;
        EXPECT_EQ(words, first);
        EXPECT_EQ(guest_read32(m.ctx, after), 0x5a5a5a5au);
    }
}

// Level 4c's two prism rows on a flat triangle P0, P0 + (100, 0, 0),
// P0 + (0, 0, 100): the first builder's cross product is (0, 10000, 0), so
// its prism lies 200 above (+y), the reverse one's 200 below; a second run
// writes the same record.
TEST(point_tables, tovak4c_prisms_of_a_flat_triangle_lie_200_above_and_below_it) {
    const s16 tri[3][3] = {{-300, 50, 1200}, {-200, 50, 1200}, {-300, 50, 1300}};
    struct prism_case {
        u32 routine, table_d;
        const u32 (&at)[3];
        s16 dy;
    } cases[] = {{slab_build, slab_d, slab_at, 200}, {reverse_build, reverse_d, reverse_at, -200}};
    for (const prism_case& p : cases) {
        SCOPED_TRACE(p.dy);
        tables_machine m(carriers[2]);
        m.triangle(p.at, tri);
        std::vector<std::array<s32, 3>> seen;
        m.rec.watch(vector_normalize::address, 0, [&seen](guest_context& g) {
            const long_vector in(g, g.a0()), out(g, g.a1());
            seen.push_back({in.x(), in.y(), in.z()});
            out.set_x(0), out.set_y(in.y() < 0 ? -4096 : 4096), out.set_z(0);
        });
        std::vector<u32> runs[2];
        // Both runs use the same machine, so the second starts from a filled table; a builder that
        // added to its old output would differ here.
        for (auto& words : runs) {
            m.run(p.routine);
            for (u32 a = 0; a < 48; a += 4) words.push_back(guest_read32(m.ctx, image_at + m.c.slab_table + p.table_d + a));
        }
        EXPECT_EQ(runs[0], runs[1]);
        const s32 cross_y = p.dy > 0 ? 10000 : -10000;
        // One normaliser call per run, both with the same unscaled cross product.
        EXPECT_EQ(seen, (std::vector<std::array<s32, 3>>(2, {0, cross_y, 0})));
        for (u32 k = 0; k < 3; ++k) {
            m.expect_vertex(p.table_d, k, tri[k][0], tri[k][1], tri[k][2], 1);
            // Only y moves: from 50 to 250 for the first builder and to -150 for the reverse one.
            m.expect_vertex(p.table_d, 3 + k, tri[k][0], (s16)(tri[k][1] + p.dy), tri[k][2], 0);
        }
    }
}
