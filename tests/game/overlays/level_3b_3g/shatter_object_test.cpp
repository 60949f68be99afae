// Level 3e's shatter object on a synthetic tovak3e image.
#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/level_3b_3g/shatter_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/shatter_piece_block.h"
#include "game/records/shatter_piece_entry.h"
#include "game/records/skeleton_record.h"
#include "tests/game/overlays/level_3b_3g/level3e_fixture.h"

using namespace level3e;

namespace {

constexpr u32 instance_at = 0x80161000, skeleton_at = 0x80161100, view_at = 0x80161200;
// Each piece owns 0x200 bytes. The constructor places its matrix at +0x100, vertices at +0x120,
// the primitive at +0x140 and the extra area at +0x180, so neighbouring pieces never overlap.
constexpr u32 piece_at = 0x80170000, piece_stride = 0x200;  // mesh instance, then its buffers
constexpr s16 atan_answer = 300;

// Links object, model instance, skeleton and view in guest memory, then answers instance creation
// from four prepared pieces. The recorder keeps the remaining calls for the tests to compare.
struct shatter_machine : level3e_machine {
    u32 made = 0;
    std::vector<u32> refused;  // creation numbers that give no instance
    std::vector<u32> sound_fifth;
    shatter_machine() {
        const game_object o = object();
        o.set_model_instance(instance_at);
        o.set_position_x(1000), o.set_position_y(-50), o.set_position_z(70000);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        main_view.set(ctx, view_at);
        stub_at(mesh_instance_create::address, [this](guest_context& c) {
            rec.calls.push_back({mesh_instance_create::address, c.a0(), c.a1(), 0, 0});
            // The counter also advances for a refused creation, so a piece's number is its
            // creation number. With creation 0 refused, the next call returns piece 1.
            const u32 n = made++;
            c.v0() = std::find(refused.begin(), refused.end(), n) != refused.end() ? 0 : piece(n).at;
        });
        rec.watch(fixed_atan2::address, (u32)atan_answer);
        rec.watch_all({rotation_about_y::address, mesh_instance_attach::address, mesh_instance_release_chain::address});
        // The recorded call holds four arguments, so the fifth is taken from the guest stack while
        // the call is still running.
        rec.watch(sound_play::address, 0, [this](guest_context& c) { sound_fifth.push_back(stack_arg(c, 5)); });
        for (u32 n = 0; n < 4; ++n) {
            const mesh_instance m = piece(n);
            m.set_placement(m.at + 0x100);
            m.set_vertices(m.at + 0x120);
            m.set_primitives(m.at + 0x140);
            m.set_extra_area(m.at + 0x180);
            m.set_vertex_capacity(3);
            m.set_primitive_capacity(1);
        }
    }
    mesh_instance piece(u32 n) { return mesh_instance(ctx, piece_at + piece_stride * n); }
    void count(u16 n) { guest_write16(ctx, image + 0x111fc + 2, n); }
    // Vertices are 8 bytes each and start 0xb8 bytes before the triangle entries. Indices must
    // therefore stay below 23, or a vertex would overwrite entry 0.
    void vertex(u32 i, s16 x, s16 y, s16 z, u16 w) {
        const mesh_vertex v(ctx, image + 0x11224 + 8 * i);
        v.set_v(0, x), v.set_v(1, y), v.set_v(2, z), v.set_colour_index(w);
    }
    shatter_piece_entry entry(u32 j) { return shatter_piece_entry(ctx, image + 0x112dc + 32 * j); }
    // The texture words and colour keys are the same for each triangle, so differences between
    // pieces come from the vertices and from whether the lookup is zero.
    void triangle(u32 j, s16 a, s16 b, s16 c, u16 lookup) {
        const shatter_piece_entry e = entry(j);
        e.set_kind(3);
        e.set_vertex_index(0, a), e.set_vertex_index(1, b), e.set_vertex_index(2, c);
        e.set_colour_lookup(lookup);
        e.set_texture_word_a(0x11112222), e.set_texture_word_b(0x33334444);
        e.set_colour_key(0, 5), e.set_colour_key(1, 6), e.set_colour_key(2, 7);
    }
};

}  // namespace

TEST(shatter_object, setup_marks_the_model_and_fills_the_tumble_table) {
    shatter_machine m;
    // Bit 0x4 is set beforehand so that the result 0x204 proves bit 0x200 was added without losing
    // what was there.
    skeleton_record(m.ctx, skeleton_at).set_flags(0x4);
    call<shatter_create_tovak3e>(m.ctx);
    EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags(), 0x204u);
    struct tumble_case {
        u32 i;
        s16 c, s;
    };
    // The values move in straight steps of 512, not along a cosine. In the first quarter c is 4096
    // - 512 * (i + 1) and s is 512 * (i + 1), so row 0 gives 3584 and 512 and row 7 gives 0 and
    // 4096. In each listed row the magnitudes of c and s add up to 4096.
    const tumble_case cases[] = {{0, 3584, 512}, {7, 0, 4096}, {8, -512, 3584}, {15, -4096, 0},
                                 {23, 0, -4096}, {24, 512, -3584}, {31, 4096, 0}};
    for (const tumble_case& c : cases) {
        SCOPED_TRACE(c.i);
        const gte_matrix e(m.ctx, m.image + 0x188dc + 32 * c.i);
        const s16 want[9] = {-4096, 0, 0, 0, c.c, c.s, 0, c.s, (s16)-c.c};
        for (u32 k = 0; k < 9; ++k) EXPECT_EQ(e.m(k), want[k]) << k;
    }
}

TEST(shatter_object, each_triangle_becomes_a_piece_about_its_centroid) {
    shatter_machine m;
    // Triangle 0: x sums to 7, y to 30, z to 0 (centroid (2, 10, 0)).
    m.vertex(0, 1, 10, -5, 0x10);
    m.vertex(1, 2, 10, 0, 0x11);
    m.vertex(2, 4, 10, 5, 0x12);
    // Triangle 2: x sums to -7 (cx -2), z to -27 (cz -9).
    m.vertex(3, -3, 0, -9, 0x13);
    m.vertex(4, -3, 0, -9, 0x14);
    m.vertex(5, -1, 0, -9, 0x15);
    // Triangle 3: centroid (71, 90, -71), whose velocity (8, 10, -8) only the
    // divisors 8, 9, 8 give (truncated toward zero).
    m.vertex(6, 70, 90, -70, 0x16);
    m.vertex(7, 71, 90, -71, 0x17);
    m.vertex(8, 72, 90, -72, 0x18);
    // Four entries are counted but entry 1 makes no piece, so piece numbers and entry numbers part
    // here: pieces 1 and 2 come from entries 2 and 3.
    m.count(4);
    m.triangle(0, 0, 1, 2, 0x77);
    m.entry(1).set_kind(4);  // counted, no piece
    m.triangle(2, 3, 4, 5, 0);
    m.triangle(3, 6, 7, 8, 0x55);
    call<shatter_burst_tovak3e>(m.ctx);
    EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags() & 1, 1u);
    ASSERT_EQ(m.made, 3u);
    EXPECT_EQ(m.rec.to(mesh_instance_create::address)[0],
              (recorded_call{mesh_instance_create::address, m.image + 0x1706c, object_at + 20, 0, 0}));
    struct piece_case {
        s16 c[3];
        s16 velocity[3];
        s16 local[3][3];
        u32 angle;
        u8 kind;
        u16 lookup;
        u32 word_a;
    };
    // Local vertices are the source minus the truncated centroid: 7 / 3 gives 2, so x values 1, 2,
    // 4 become -1, 0, 2. Where the centroid's x is negative the angle is 4096 - 300 = 3796; the
    // last row shows that a negative z alone does not cause this. A zero lookup goes with kind 0
    // and a zero texture word.
    const piece_case want[3] = {
        {{2, 10, 0}, {0, 1, 0}, {{-1, 0, -5}, {0, 0, 0}, {2, 0, 5}}, (u32)atan_answer, 43, 0x77, 0x11112222},
        {{-2, 0, -9}, {0, 0, -1}, {{-1, 0, 0}, {-1, 0, 0}, {1, 0, 0}}, 4096 - atan_answer, 0, 0, 0},
        {{71, 90, -71}, {8, 10, -8}, {{-1, 0, 1}, {0, 0, 0}, {1, 0, -1}}, (u32)atan_answer, 43, 0x55, 0x11112222}};
    // Source vertices carry colour indices counting up from 0x10, so this offset shows which ones
    // a piece copied: piece 1 must hold 0x13 to 0x15.
    const u32 first_vertex[3] = {0, 3, 6};
    for (u32 n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const piece_case& w = want[n];
        const mesh_instance p = m.piece(n);
        const gte_matrix placement(m.ctx, p.placement());
        EXPECT_EQ(placement.t(0), 1000 + w.c[0]);
        EXPECT_EQ(placement.t(1), -50 + w.c[1]);
        // The z position of 70000 does not fit in 16 bits, so the sum has to be kept in 32 bits.
        EXPECT_EQ(placement.t(2), 70000 + w.c[2]);
        EXPECT_EQ(p.vertex_count(), 3);
        for (u32 k = 0; k < 3; ++k) {
            const mesh_vertex v(m.ctx, p.vertices() + 8 * k);
            for (u32 i = 0; i < 3; ++i) EXPECT_EQ(v.v(i), w.local[k][i]) << k << " " << i;
            EXPECT_EQ(v.colour_index(), 0x10 + first_vertex[n] + k);
        }
        // The centroid's x and z go in sign-extended, so -2 arrives as 0xfffffffe and not as
        // 0x0000fffe.
        EXPECT_EQ(m.rec.to(fixed_atan2::address)[n], (recorded_call{fixed_atan2::address, (u32)(s32)w.c[0], (u32)(s32)w.c[2], 0, 0}));
        EXPECT_EQ(m.rec.to(rotation_about_y::address)[n], (recorded_call{rotation_about_y::address, w.angle, p.placement(), 0, 0}));
        const shatter_piece_block b(m.ctx, p.extra_area());
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(b.velocity(i), w.velocity[i]) << i;
        EXPECT_EQ(b.tumble(), 0);
        const mesh_primitive q(m.ctx, p.primitives());
        EXPECT_EQ(q.kind(), w.kind);
        EXPECT_EQ(q.colour_lookup(), w.lookup);
        EXPECT_EQ(q.texture_word_a(), w.word_a);
        EXPECT_EQ(q.prim_flags(), 3);
        EXPECT_EQ(q.page_byte(), 32);
        for (u32 k = 0; k < 3; ++k) {
            // The piece has its own vertex buffer, so its primitive counts from 0 again and does
            // not keep the source indices, such as 3, 4, 5 for piece 1.
            EXPECT_EQ(q.vertex_index(k), k);
            EXPECT_EQ(q.colour_key(k), 5 + k);
        }
        EXPECT_EQ(p.primitive_count(), 1);
        EXPECT_EQ(m.rec.to(mesh_instance_attach::address)[n], (recorded_call{mesh_instance_attach::address, p.at, view_at, 0, 0}));
    }
    // The whole burst makes one sound call, however many pieces it creates.
    EXPECT_EQ(m.rec.to(sound_play::address), (std::vector<recorded_call>{{sound_play::address, m.image + 0x12320, 0, 0, 0}}));
    EXPECT_EQ(m.sound_fifth, std::vector<u32>{0});
}

TEST(shatter_object, pieces_without_an_instance_or_room_are_left_out) {
    struct gap_case {
        const char* what;
        u16 count;
        std::vector<u32> refused;
        u16 capacity;
        u32 attached, released;
    };
    // A refused creation leaves nothing to release and the next triangle still gets its piece.
    // With room for two vertices both instances are created, then both released without being
    // attached.
    const gap_case cases[] = {
        {"no triangles: only the sound", 0, {}, 3, 0, 0},
        {"first instance refused", 2, {0}, 3, 1, 0},
        {"no room for three vertices", 2, {}, 2, 0, 2},
    };
    for (const gap_case& c : cases) {
        SCOPED_TRACE(c.what);
        shatter_machine m;
        m.refused = c.refused;
        m.count(c.count);
        m.triangle(0, 0, 1, 2, 0);
        m.triangle(1, 0, 1, 2, 0);
        for (u32 n = 0; n < 2; ++n) m.piece(n).set_vertex_capacity(c.capacity);
        call<shatter_burst_tovak3e>(m.ctx);
        EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags() & 1, 1u);
        EXPECT_EQ(m.rec.to(mesh_instance_attach::address).size(), c.attached);
        EXPECT_EQ(m.rec.to(mesh_instance_release_chain::address).size(), c.released);
        EXPECT_EQ(m.rec.to(sound_play::address).size(), 1u);
        // A released piece must not have been partly filled: its vertex count is still zero.
        if (c.released) { EXPECT_EQ(m.piece(0).vertex_count(), 0); }
    }
}

TEST(shatter_object, a_piece_tumbles_falls_and_fades_without_limit) {
    shatter_machine m;
    const mesh_instance p = m.piece(0);
    const shatter_piece_block b(m.ctx, p.extra_area());
    b.set_velocity(0, 4), b.set_velocity(1, -10), b.set_velocity(2, -2);
    const gte_matrix placement(m.ctx, p.placement());
    placement.set_t(0, 100), placement.set_t(1, 200), placement.set_t(2, 300);
    // The fade grows by 27 a frame, so it reaches 32767 after the second call. The third call
    // wraps it to a negative value, which the check at f == 2 expects; clamping here would break
    // the match.
    p.set_fade(32767 - 27 * 2);
    std::vector<u16> seen;
    for (u32 f = 0; f < 33; ++f) {
        call<shatter_piece_update_tovak3e>(m.ctx, p.at);
        seen.push_back(b.tumble());
        // The matrix is picked with the tumble value after it was advanced, so the first frame
        // already shows row 1. Rows are 32 bytes apart.
        EXPECT_EQ(p.local_matrix(), m.image + 0x188dc + 32 * b.tumble());
        if (f == 0) {
            // The velocity changes before the position does: -10 + 3 gives -7, and 200 - 7 gives
            // 193. Moving first would have given 190.
            EXPECT_EQ(b.velocity(1), -7);
            EXPECT_EQ(placement.t(0), 104); EXPECT_EQ(placement.t(1), 193); EXPECT_EQ(placement.t(2), 298);
        }
        if (f == 2) { EXPECT_EQ(p.fade(), (s16)(32767 + 27)); }
    }
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[30], 31);
    // The table has 32 rows, so the step after 31 must return to 0 or the matrix address would run
    // past its end.
    EXPECT_EQ(seen[31], 0);
    EXPECT_EQ(seen[32], 1);
    // The fall speed has no cap: after 33 frames it is -10 + 99 = 89.
    EXPECT_EQ(b.velocity(1), -10 + 3 * 33);
}
