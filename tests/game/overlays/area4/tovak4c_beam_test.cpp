// Level 4c's flicker beam on an object built from its records, with the
// mesh, sound and release services replaced.
#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/class_descriptor.h"
#include "game/records/flicker_beam_block.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "tests/game/overlays/area4/area4_fixture.h"

using namespace area4_test;

namespace {

// The addresses are fixed guest memory chosen by the test. The private block has no constant of
// its own because it starts right after the object record, at object_at plus record_size.
constexpr u32 object_at = 0x80180000, class_at = 0x80180400, mesh_at = 0x80181000, matrix_at = 0x80181100;
// The square comes from the beam's resting ends, with both wander values 0: the differences are
// -505, 0 and 2, so 505 * 505 + 2 * 2 = 255029. The vertices are spread over this length and the
// stretch factor is measured against it.
constexpr s32 r = 505;  // the integer square root of 255029
constexpr u32 hum = 99;

// The game's generator, stepped the same way on the test's side.
struct lcg {
    // The whole 32-bit state is kept, not just the 15 bits returned, so a test can compare it with
    // the game's seed and catch a draw too many or too few.
    u32 seed;
    u32 next() { return ((seed = seed * 1103515245u + 12345u) >> 16) & 0x7fff; }
    // Takes the sign from bit 16 of the stepped seed, which is the lowest bit next() would return:
    // odd gives minus. It costs one draw, so a signed offset uses two, the magnitude first and the
    // sign second. Swapping them would shift every later expected value.
    s32 signed_(s32 magnitude) {
        next();
        return (seed & 0x10000) != 0 ? -magnitude : magnitude;
    }
};

// The records are views over guest memory, so the tests set state through them and read back what
// the game functions left at the same addresses.
struct beam_machine : area4_machine {
    game_object o{ctx, object_at};
    flicker_beam_block p{ctx, object_at + game_object::record_size};
    mesh_instance mesh{ctx, mesh_at};
    beam_machine() : area4_machine("tovak4c", spare_4c) {
        o.set_private_block(p.at);
        o.set_class_desc(class_at);
        // The create, update and release functions take no arguments and find their object here,
        // so this has to be set before the first of them is called.
        current_object.set(ctx, o.at);
        main_view.set(ctx, 0x80182000);
        // The placement test reads the beam's matrix back from this address.
        mesh.set_placement(matrix_at);
        stub_at<mesh_instance_from_asset>([this](guest_context& c) {
            record(mesh_instance_from_asset::address, c, 2);
            c.v0() = mesh_at;
        });
        stub_at<sound_play>([this](guest_context& c) {
            record(sound_play::address, c);
            // A fixed handle lets the tests tell a playing hum (99) from the silent value -1 and
            // check which handle is stopped.
            c.v0() = hum;
        });
        watch<mesh_instance_attach, sound_stop, mesh_instance_release_chain>();
        exact_roots_stand_in();
    }
    // Vertices are 8 bytes apart in the loaded image, x in the first halfword and y in the second.
    // They belong to the image and not to the object, so changes made by one creation are still
    // there for the next.
    u32 vertex(u32 i) const { return at(tovak4c_data::beam_vertices) + 8 * i; }
    s16 vertex_y(u32 i) { return (s16)guest_read16(ctx, vertex(i) + 2); }
};

}  // namespace

TEST(flicker_beam, creation_bends_the_rows_and_builds_the_body) {
    beam_machine m;
    // A ramp of different heights (0, 7, 14 and so on) shows that creation adds its offsets to
    // what is there; a flat start could not tell adding from overwriting.
    for (u32 i = 0; i < 27; ++i) guest_write16(m.ctx, m.vertex(i) + 2, (u16)(7 * i));
    game_random_seed.set(m.ctx, 1234);
    // Must begin with the seed given to the game. From here on both generators advance in step,
    // and the lambda holds this one by reference so that the second creation continues the
    // sequence.
    lcg g{1234};
    // One creation's draws: A, B, an offset at columns 0 and 3 of rows 2..5, the timer.
    auto expect_creation = [&](const std::vector<s16>& y_before) {
        call<flicker_beam_create>(m.ctx);
        // The first two wander values are 12-bit fractions, 0 to 4095. Each next() here matches
        // one draw in the game, so the order of these expectations is part of the test.
        EXPECT_EQ(m.p.wander(0), (s16)(g.next() & 0xfff));
        EXPECT_EQ(m.p.wander(1), (s16)(g.next() & 0xfff));
        s32 draw[4][2];
        for (u32 row = 0; row < 4; ++row)
            for (u32 half = 0; half < 2; ++half) {
                // The magnitude is 0 to 99, so a signed offset lies between -99 and 99. It is
                // drawn in a statement of its own to fix its place before the sign.
                const s32 mag = (s32)(g.next() % 100);
                draw[row][half] = g.signed_(mag);
            }
        for (u32 i = 0; i < 24; ++i) {
            // Six vertices share each x, at fifths of the length: vertices 0 to 5 are at 101, 6 to
            // 11 at 202, and 18 to 23 at 404.
            EXPECT_EQ((s16)guest_read16(m.ctx, m.vertex(i)), (s16)((i / 6 + 1) * r / 5)) << i;
            // The first three vertices of a group of six take its first offset and the last three
            // its second. Vertex 9, for example, is in group 1 with 9 % 6 = 3, so it moves by
            // draw[1][1].
            EXPECT_EQ(m.vertex_y(i), (s16)(y_before[i] + draw[i / 6][i % 6 >= 3])) << i;
        }
        // Each row's first offset overwrites the one the row before drew last.
        for (u32 row = 0; row < 4; ++row) EXPECT_EQ(m.p.wander(2 + row), draw[row][0]);
        // Slots overlap: group 0 writes 2 and 3, group 1 writes 3 and 4. The last group writes 5
        // and 6 with nothing after it, so its second offset survives.
        EXPECT_EQ(m.p.wander(6), draw[3][1]);
        EXPECT_EQ(m.p.timer(), g.next() % 30 + 1);
        // Equal seeds prove the count of draws: 2 wander values, 8 offsets of two draws each and
        // the timer, 19 in all.
        EXPECT_EQ(game_random_seed(m.ctx), g.seed);
    };
    std::vector<s16> y;
    for (u32 i = 0; i < 24; ++i) y.push_back(m.vertex_y(i));
    expect_creation(y);
    // The last three vertices close the beam at its full length, outside the groups of six that
    // creation bends.
    for (u32 i = 24; i < 27; ++i) EXPECT_EQ((s16)guest_read16(m.ctx, m.vertex(i)), r);
    EXPECT_EQ(m.p.mesh(), mesh_at);
    EXPECT_NE(m.mesh.flags() & mesh_instance_bits::hidden, 0u);
    // -1 stands for no sound held, and the beam starts hidden and silent until an update switches
    // it on.
    EXPECT_EQ(m.p.sound(), -1);
    // 252 is half of 505, rounded down. The class and the object must hold the same value.
    EXPECT_EQ(class_descriptor(m.ctx, class_at).radius_squared(), 252 * 252);
    EXPECT_EQ(m.o.radius_squared(), 252 * 252);
    EXPECT_EQ(m.o.radius(), 252);
    EXPECT_EQ(m.o.collision_body(), m.p.at + 32);
    // The body starts at 32 and its one primitive directly behind it at 108; the primitive's first
    // word points on to the shape at 232. These are pointers into the private block, so the
    // offsets have to agree with one another.
    EXPECT_EQ(m.p.body().prims(), m.p.at + 108);
    EXPECT_EQ(m.p.body().prim_count(), 1);
    EXPECT_EQ(m.p.body().summary(), 28);
    EXPECT_EQ(guest_read32(m.ctx, m.p.at + 112), object_at + 20);
    EXPECT_EQ(guest_read32(m.ctx, m.p.at + 108), m.p.at + 232);
    // This halfword lies inside the primitive and has to equal the body's summary checked above.
    EXPECT_EQ(guest_read16(m.ctx, m.p.at + 166), 28);
    const u16 shape[] = {2, (u16)r, 600, 200};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(guest_read16(m.ctx, m.p.at + 236 + 2 * i), shape[i]);
    EXPECT_EQ(m.calls, (std::vector<timed_call>{{mesh_instance_from_asset::address, at(tovak4c_data::beam_asset), 0, 0, 0},
                                                {mesh_instance_attach::address, mesh_at, 0x80182000, 0, 0}}));

    // A second creation with the image still loaded adds new offsets on top.
    m.calls.clear();
    // The heights are read again because the first creation has already moved them; x is set
    // outright and needs no such snapshot.
    for (u32 i = 0; i < 24; ++i) y[i] = m.vertex_y(i);
    expect_creation(y);
}

TEST(flicker_beam, switching_follows_the_timer_and_the_activation_bit) {
    struct switch_case {
        bool activated, visible;
        u16 timer;
        s32 sound;       // handle held before the frame
        bool shown;      // after the frame
        bool prim_off;
        s32 sound_after;
        u32 plays, stops;
    };
    // A timer of 1 runs out in the frame under test and flips the beam, while 5 leaves it as it
    // is. The activation bit overrides both and forces the beam off.
    const switch_case cases[] = {
        {false, false, 1, -1, true, false, (s32)hum, 1, 0},   // switches on and hums
        {true, false, 1, -1, false, true, -1, 0, 0},          // would switch on: held off, silent
        {false, true, 1, (s32)hum, false, true, -1, 0, 1},    // switches off: hum stopped
        {true, true, 5, (s32)hum, false, true, -1, 0, 1},     // activated while on
        {false, true, 5, (s32)hum, true, false, (s32)hum, 0, 0},  // stays on, no second hum
        {false, false, 5, -1, false, true, -1, 0, 0},
    };
    for (const switch_case& c : cases) {
        beam_machine m;
        call<flicker_beam_create>(m.ctx);
        m.calls.clear();
        m.o.set_flags_a(c.activated ? flags_a_bits::activated : 0);
        // The mesh and the primitive are put in agreement before the frame, as a visible beam has
        // an enabled primitive and a hidden one a disabled one.
        m.mesh.set_flags(c.visible ? 0 : mesh_instance_bits::hidden);
        m.p.prim().set_flags(c.visible ? 0 : prim_bits::disabled);
        // Cleared so that a stale bit found afterwards can only have been set by the update.
        m.p.body().set_summary(0);
        m.p.set_timer(c.timer);
        m.p.set_sound(c.sound);
        const s16 a = m.p.wander(0);
        call<flicker_beam_update>(m.ctx);
        const std::string where = std::to_string(c.activated) + " " + std::to_string(c.visible) + " " + std::to_string(c.timer);
        EXPECT_EQ((m.mesh.flags() & mesh_instance_bits::hidden) == 0, c.shown) << where;
        EXPECT_EQ((m.p.prim().flags() & prim_bits::disabled) != 0, c.prim_off) << where;
        EXPECT_EQ(m.p.sound(), c.sound_after) << where;
        EXPECT_EQ(m.to({sound_play::address}).size(), c.plays) << where;
        EXPECT_EQ(m.to({sound_stop::address}).size(), c.stops) << where;
        // The log was cleared after creation, so the hum has to be the first service the frame
        // calls.
        if (c.plays) { EXPECT_EQ(m.calls[0].a0, at(tovak4c_data::beam_hum)); }
        const bool switched = c.activated || c.timer == 1;
        if (switched) { EXPECT_NE(m.p.body().summary() & summary_stale, 0) << where; }
        // While activated the timer must not stay run out: a timer of 1 would count down to 0, so
        // at least 1 means it was set again. The first wander value also has to stay put.
        if (c.activated) {
            EXPECT_GE(m.p.timer(), 1);
            EXPECT_LE(m.p.timer(), 30);
            EXPECT_EQ(m.p.wander(0), a);
        }
        if (!c.activated && c.timer == 1) {
            // The low bit of on_mark follows the new state. A lit period may last up to 60 frames,
            // a dark one up to 30.
            EXPECT_EQ(m.p.on_mark() & 1, c.shown ? 1 : 0) << where;
            EXPECT_LE(m.p.timer(), c.shown ? 60 : 30);
        }
    }
}

TEST(flicker_beam, wander_values_stay_in_their_ranges) {
    for (u32 seed : {1u, 77u, 0xdeadbeefu}) {
        beam_machine m;
        call<flicker_beam_create>(m.ctx);
        game_random_seed.set(m.ctx, seed);
        // Starts each value at an edge of its range, 0 and 4095 for the first two and -100 or 100
        // for the rest, so one step too far shows at once.
        for (u32 i = 0; i < 11; ++i) m.p.set_wander(i, (s16)(i < 2 ? (i ? 4095 : 0) : (i % 2 ? 100 : -100)));
        m.mesh.set_flags(0);
        for (int frame = 0; frame < 300; ++frame) {
            // Refilled each frame so that the timer does not run out and switch the beam off
            // during the 300 frames.
            m.p.set_timer(100);
            call<flicker_beam_update>(m.ctx);
            for (u32 i = 0; i < 2; ++i) ASSERT_TRUE(m.p.wander(i) >= 0 && m.p.wander(i) <= 4095) << seed << " " << frame;
            for (u32 i = 2; i < 11; ++i) ASSERT_TRUE(m.p.wander(i) >= -100 && m.p.wander(i) <= 100) << seed << " " << frame;
        }
    }
}

TEST(flicker_beam, placement_and_shape_match_an_integer_reference) {
    struct place_case {
        s16 a, b;
    };
    // The values are fractions of 4096 along each end's path. The cases put both ends at rest, one
    // end far out, both part way and both far out.
    for (const place_case c : {place_case{0, 0}, place_case{4095, 0}, place_case{1000, 3000}, place_case{4095, 4095}}) {
        beam_machine m;
        call<flicker_beam_create>(m.ctx);
        m.mesh.set_flags(0);
        m.p.set_timer(10);
        m.p.set_wander(0, c.a), m.p.set_wander(1, c.b);
        // Gives each of the nine offsets its own value, from -40 to 40. The expected results use
        // exactly these, so the frame has to place the beam from the values it finds on entry.
        for (u32 k = 2; k <= 10; ++k) m.p.set_wander(k, (s16)(10 * k - 60));
        call<flicker_beam_update>(m.ctx);

        // The right shift rounds down, also below zero. With a = 4095, -355 * 4095 >> 12 is -355
        // and -2 * 4095 >> 12 is -2, which gives the start (5450, -1021, -18004).
        const s32 s[3] = {5452 + ((-2 * c.a) >> 12), -666 + ((-355 * c.a) >> 12), -18002 + ((-2 * c.a) >> 12)};
        const s32 e[3] = {4947, -666 + ((-353 * c.b) >> 12), -18000 + ((-c.b) >> 12)};
        const gte_matrix mx(m.ctx, matrix_at);
        s32 d[3];
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(mx.t(i), s[i]);
            d[i] = e[i] - s[i];
        }
        const s32 len = (s32)call<fixed_sqrt>(m.ctx, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // The stretch has 14 fraction bits, so a length of 505 gives 16384. With a = 4095 and b =
        // 0 the length is 615 and the factor 19952. It fits in 16 bits only while the length stays
        // below 1010.
        const s16 k = (s16)((len << 14) / r);
        const long_vector in(m.ctx, 0x80183000), n(m.ctx, 0x80183010), u(m.ctx, 0x80183020), w(m.ctx, 0x80183030);
        for (u32 i = 0; i < 3; ++i) in.set_v(i, d[i]);
        call<vector_normalize>(m.ctx, in, n);
        // (0, 4096, 0) x n >> 12, then that x n >> 12, each normalised.
        u.set_x(n.z()), u.set_y(0), u.set_z(-n.x());
        call<vector_normalize>(m.ctx, u, u);
        w.set_x((u.y() * n.z() - u.z() * n.y()) >> 12);
        w.set_y((u.z() * n.x() - u.x() * n.z()) >> 12);
        w.set_z((u.x() * n.y() - u.y() * n.x()) >> 12);
        call<vector_normalize>(m.ctx, w, w);
        for (u32 i = 0; i < 3; ++i) {
            // Only the first column, the direction of the beam, carries the stretch. The two cross
            // directions stay at unit length, so the beam grows longer without getting thicker.
            EXPECT_EQ(mx.m(3 * i), (s16)((n.v(i) * k) >> 14)) << c.a << " " << i;
            EXPECT_EQ(mx.m(3 * i + 2), (s16)u.v(i)) << c.a << " " << i;
            EXPECT_EQ(mx.m(3 * i + 1), (s16)w.v(i)) << c.a << " " << i;
        }
        for (u32 k2 = 2; k2 <= 10; ++k2) {
            const s16 v = (s16)(10 * k2 - 60);
            // Each offset places three vertices outright, 10 below, on and 10 above it. Slot 2
            // holds -40, so vertices 0 to 2 land on -50, -40 and -30, whatever creation added
            // before.
            EXPECT_EQ(m.vertex_y(3 * (k2 - 2)), v - 10);
            EXPECT_EQ(m.vertex_y(3 * (k2 - 2) + 1), v);
            EXPECT_EQ(m.vertex_y(3 * (k2 - 2) + 2), v + 10);
        }
    }
}

TEST(flicker_beam, release_while_humming_stops_once) {
    beam_machine m;
    call<flicker_beam_create>(m.ctx);
    // Creation leaves the beam silent, so a held handle has to be put in by hand.
    m.p.set_sound((s32)hum);
    m.calls.clear();
    call<flicker_beam_release>(m.ctx);
    // The second call finds -1 and a null mesh and must do nothing; otherwise the handle would be
    // stopped and the mesh released twice.
    call<flicker_beam_release>(m.ctx);
    EXPECT_EQ(m.calls, (std::vector<timed_call>{{sound_stop::address, hum, 1, 0, 0},
                                                {mesh_instance_release_chain::address, mesh_at, 0, 0, 0}}));
    EXPECT_EQ(m.p.sound(), -1);
    EXPECT_EQ(m.p.mesh(), 0u);
    EXPECT_EQ(m.o.collision_body(), 0u);
}
