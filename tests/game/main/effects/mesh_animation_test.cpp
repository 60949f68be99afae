// The default update function's channels, texture sequence and matrix; shards
// cut from a face; the colour cycle.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "game/records/mesh_anim_block.h"
#include "tests/game/main/effects/effect_fixture.h"

namespace {

namespace anim_mode {
// Mode bits of the animation descriptor, grouped by channel. If a channel has several of its bits
// set, one of them decides: remaining goes before progress for fog, progress before cycle for
// colour, and progress before bounce for scale.
constexpr u32 fog_remaining = 0x100, fog_progress = 0x200, fog_bounce = 0x400, fog_random = 0x800;
constexpr u32 colour_progress = 0x1, colour_remaining = 0x2, colour_cycle = 0x4;
constexpr u32 scale_progress = 0x10, scale_remaining = 0x20, scale_bounce = 0x40;
// Without the spin bit the matrix is a plain scale. Without the loop bit a texture sequence
// follows the progress of the lifetime.
constexpr u32 spin = 0x80, frames_loop = 0x1000;
}  // namespace anim_mode

constexpr u32 anim_at = 0x80174000, sequence_at = 0x80174100, frames_at = 0x80174200, shard_keys = mesh_bench::keys_at;

// Makes instances with an animation block and drives them one frame at a time through
// mesh_instance_animate. Tests write the block's ranges and steps after creation, then compare the
// instance's fields and matrix after each step.
struct anim_bench : mesh_bench {
    // The spin channel builds its rotation from sines, so the table must be filled before an
    // instance is stepped.
    anim_bench() { fill_sine_table(ctx); }
    // An instance with a block of `mode`, its duration `duration`, 2 primitives.
    mesh_instance animated(u32 mode, s32 duration, u32 flags = 0) const {
        // The animation descriptor has to be complete and linked before the create call, because
        // that call makes the instance's block from it. A sequence address of 0 means no texture
        // sequence.
        const mesh_anim_descriptor a(ctx, anim_at);
        a.set_flags(mode);
        a.set_frame_sequence(0);
        const mesh_descriptor d = descriptor(4, 2, flags, duration);
        d.set_anim_descriptor(anim_at);
        const mesh_instance m(ctx, call<mesh_instance_create>(ctx, d, 0u));
        return m;
    }
    mesh_anim_block block(const mesh_instance& m) const { return mesh_anim_block(ctx, m.anim_block()); }
    void step(const mesh_instance& m) const { call<mesh_instance_animate>(ctx, m); }
};

// Progress runs from 0 to 4096 as the countdown falls from the duration to 0. At countdown 3 of 4
// it is 1024, a quarter: fog by progress is 100 + 100 / 4 = 125, and colour by remaining is 10 +
// 20 * 3 / 4 = 25.
TEST(mesh_animation, interpolating_channels_follow_the_lifetime) {
    struct row {
        const char* what;
        u32 mode;
        std::vector<s16> fog, colour, scale;  // countdown 4, 3, 2, 1, 0 of duration 4
    };
    const row rows[] = {
        {"fog by progress, colour by remaining, scale by progress",
         anim_mode::fog_progress | anim_mode::colour_remaining | anim_mode::scale_progress,
         {100, 125, 150, 175, 200}, {30, 25, 20, 15, 10}, {4096, 5120, 6144, 7168, 8192}},
        {"fog by remaining, colour by progress, scale by remaining",
         anim_mode::fog_remaining | anim_mode::colour_progress | anim_mode::scale_remaining,
         {200, 175, 150, 125, 100}, {10, 15, 20, 25, 30}, {8192, 7168, 6144, 5120, 4096}},
        {"first flag of each channel wins",
         anim_mode::fog_remaining | anim_mode::fog_progress | anim_mode::colour_progress | anim_mode::colour_cycle |
             anim_mode::scale_progress | anim_mode::scale_bounce,
         {200, 175, 150, 125, 100}, {10, 15, 20, 25, 30}, {4096, 5120, 6144, 7168, 8192}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        anim_bench b;
        const mesh_instance m = b.animated(r.mode, 4);
        const mesh_anim_block k = b.block(m);
        k.set_fog_first(100);
        k.set_fog_second(200);
        k.set_colour_first(10);
        k.set_colour_second(30);
        // The steps of 1 here and for the scale would show up in the results if a cycle or bounce
        // also ran in the row where several flags are set.
        k.set_colour_step(1);
        k.set_scale_first(4096);
        k.set_scale_second(8192);
        k.set_scale_step(1);
        for (s32 c = 4; c >= 0; --c) {
            // The countdown is set by hand before each step, so the values depend on it alone and
            // not on how many frames went by.
            m.set_countdown(c);
            b.step(m);
            const u32 i = (u32)(4 - c);
            EXPECT_EQ(m.fade(), r.fog[i]) << c;
            EXPECT_EQ(m.colour_offset(), r.colour[i]) << c;
            EXPECT_EQ(k.scale(), r.scale[i]) << c;
            EXPECT_EQ(k.progress(), 1024 * (4 - c)) << c;
            const gte_matrix own(b.ctx, m.instance_matrix());
            // The scale ends up on the diagonal of the instance matrix, with zeros beside it.
            EXPECT_EQ(own.at_rc(1, 1), r.scale[i]);
            EXPECT_EQ(own.at_rc(0, 1), 0);
        }
    }
}

// An instance without end has no lifetime to measure, so both directions give the first value.
// Colour by remaining shows this best: progress 0 would otherwise mean a full remainder and the
// second value, 30.
TEST(mesh_animation, endless_instances_stay_at_the_first_values) {
    anim_bench b;
    const mesh_instance m = b.animated(anim_mode::fog_progress | anim_mode::colour_remaining, -1);
    const mesh_anim_block k = b.block(m);
    k.set_fog_first(100);
    k.set_fog_second(200);
    k.set_colour_first(10);
    k.set_colour_second(30);
    b.step(m);
    // The duration was given as -1 and reads -2 on the instance after one step; it stays negative,
    // which marks it as endless.
    EXPECT_EQ(m.duration(), -2);
    EXPECT_EQ(m.fade(), 100);
    EXPECT_EQ(m.colour_offset(), 10);
    EXPECT_EQ(k.progress(), 0);
}

// A bouncing channel adds its step, is held at the bound it passes and turns the step round for
// the next frame. Fog goes 50, 90, then 130 held at 100 with the step now -40, and later -20 held
// at 0 with the step back at 40.
TEST(mesh_animation, stepping_channels_bounce_and_wrap) {
    anim_bench b;
    const mesh_instance m = b.animated(anim_mode::fog_bounce | anim_mode::colour_cycle | anim_mode::scale_bounce, -1);
    const mesh_anim_block k = b.block(m);
    k.set_fog_first(0);
    k.set_fog_second(100);
    k.set_fog_step(40);
    // The running values live in two places: fade and colour offset in the instance, the scale in
    // the animation block.
    m.set_fade(50);
    k.set_colour_first(3);
    k.set_colour_second(42);
    k.set_colour_step(1);
    m.set_colour_offset(39);
    k.set_scale_first(1000);
    k.set_scale_second(2000);
    // A negative step starts downwards: 1500 - 600 = 900 is held at 1000, and the next frame
    // climbs to 1600.
    k.set_scale_step(-600);
    k.set_scale(1500);
    // After 42 the colour goes straight to 4: it starts over at 3 and takes its step in the same
    // frame, so 3 is not seen.
    const std::vector<s16> fog = {90, 100, 60, 20, 0, 40}, colour = {40, 41, 42, 4, 5, 6}, scale = {1000, 1600, 2000, 1400, 1000, 1600};
    const std::vector<s16> fog_step = {40, -40, -40, -40, 40, 40};
    for (u32 i = 0; i < fog.size(); ++i) {
        b.step(m);
        EXPECT_EQ(m.fade(), fog[i]) << i;
        EXPECT_EQ(k.fog_step(), fog_step[i]) << i;
        EXPECT_EQ(m.colour_offset(), colour[i]) << i;
        EXPECT_EQ(k.scale(), scale[i]) << i;
    }
}

// With the random bit the stored step gives just the range and the sign: the move is the draw
// modulo its size. The stored step itself must stay as it was, or the range would shrink from
// frame to frame.
TEST(mesh_animation, random_fog_steps_keep_the_stored_sign) {
    struct row {
        const char* what;
        s16 stored;
    };
    const row rows[] = {{"positive", 7}, {"negative", -7}, {"zero divides to the whole draw", 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        anim_bench b;
        const mesh_instance m = b.animated(anim_mode::fog_bounce | anim_mode::fog_random, -1);
        const mesh_anim_block k = b.block(m);
        // The bounds span the whole signed 16-bit range, so no result is held at a bound and the
        // step is not turned round.
        k.set_fog_first(-32768);
        k.set_fog_second(32767);
        k.set_fog_step(r.stored);
        m.set_fade(0);
        game_random_seed.set(b.ctx, 1234);
        // A copy of the seed goes through the same generator. Comparing it at the end shows that
        // one step takes exactly one draw.
        u32 seed = 1234;
        const s32 draw = (s32)random_after(seed);
        // A stored 0 is handled apart because a remainder by zero is undefined in C++, while the
        // MIPS divide leaves the dividend as the remainder.
        const s32 expected = r.stored == 0 ? draw : r.stored < 0 ? -(draw % -r.stored) : draw % r.stored;
        b.step(m);
        EXPECT_EQ(m.fade(), expected);
        EXPECT_EQ(k.fog_step(), r.stored);
        EXPECT_EQ(game_random_seed(b.ctx), seed);
    }
}

// A looping sequence moves one entry a frame and returns to entry 0 after the last. By progress
// the position is progress * (3 - 1) / 4096: at 1024 that is 0.5, cut to 0, at 3072 it is 1.5, cut
// to 1, and entry 2 is reached at the very end.
TEST(mesh_animation, texture_sequences_set_the_primitives_frames) {
    struct row {
        const char* what;
        u32 mode;
        s32 duration;
        u32 flags;
        std::vector<s16> positions;
        bool written;
    };
    const row rows[] = {
        {"looping from entry 0", anim_mode::frames_loop, -1, 0, {0, 1, 2, 0, 1}, true},
        {"by progress", 0, 4, 0, {0, 0, 1, 1, 2}, true},
        {"shared primitives keep theirs", anim_mode::frames_loop, -1, mesh_instance_bits::shared_primitives,
         {0, 1, 2, 0}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        anim_bench b;
        // The -1 ends the sequence and is not counted, so its length is 3.
        const s16 sequence[] = {10, 11, 12, -1};
        for (u32 i = 0; i < 4; ++i) guest_write16(b.ctx, sequence_at + 2 * i, (u16)sequence[i]);
        // Cell 10 + f gets values counted up from 0x1000 * (f + 1), so each field read back tells
        // both the frame and the cell field it came from.
        for (u32 f = 0; f < 3; ++f) texture_cell(b.ctx, 10 + f, frames_at + 16 * f, (u16)(0x1000 * (f + 1)));
        const mesh_anim_descriptor a(b.ctx, anim_at);
        const mesh_descriptor d = b.descriptor(4, 2, r.flags, r.duration);
        d.set_anim_descriptor(anim_at);
        a.set_flags(r.mode);
        a.set_frame_sequence(sequence_at);
        const u32 own_array = 0x80174400;
        const mesh_instance m(b.ctx, call<mesh_instance_create>(b.ctx, d, 0u));
        // The instance is pointed at an array it does not own. Its position still advances, but
        // the array's texture fields must not be written, as other users of the same primitives
        // would change too.
        if (r.flags & mesh_instance_bits::shared_primitives) m.set_primitives(own_array);
        const mesh_anim_block k = b.block(m);
        ASSERT_EQ(k.sequence_length(), 3);
        // Bits 0x60 of the page byte must outlive a frame change, while the low bits are replaced:
        // 0x65 becomes 0x63 with the first cell, whose page value is 0x1003.
        for (u32 i = 0; i < 2; ++i) table_entry<mesh_primitive>(b.ctx, m.primitives(), i).set_page_byte(0x65);
        for (u32 i = 0; i < r.positions.size(); ++i) {
            // An endless instance has no countdown to set; its position depends on the number of
            // steps.
            if (r.duration > 0) m.set_countdown(4 - (s32)i);
            b.step(m);
            EXPECT_EQ(k.sequence_position(), r.positions[i]) << i;
            const u16 base = (u16)(0x1000 * (r.positions[i] + 1));
            for (u32 j = 0; j < 2; ++j) {
                const mesh_primitive p = table_entry<mesh_primitive>(b.ctx, m.primitives(), j);
                if (r.written) {
                    EXPECT_EQ(p.colour_lookup(), base + 1) << i;
                    EXPECT_EQ(p.page_byte(), ((base + 3) & 0xff) | 0x60) << i;
                    EXPECT_EQ(p.texture_pair(0), base) << i;
                    EXPECT_EQ(p.texture_pair(1), base + 2) << i;
                    EXPECT_EQ(p.texture_pair(2), base + 4) << i;
                    EXPECT_EQ(p.texture_pair(3), base + 5) << i;
                } else {
                    EXPECT_EQ(p.page_byte(), 0x65) << i;
                }
            }
        }
    }
}

// Three numbers for which there is no cell to use. The -5 shows that a negative entry other than
// the end mark does not write texture fields either.
TEST(mesh_animation, bad_sequence_entries_leave_the_texture_fields) {
    for (const s16 number : {(s16)20, (s16)2471, (s16)-5}) {
        SCOPED_TRACE(number);
        anim_bench b;
        guest_write16(b.ctx, sequence_at, (u16)number);
        guest_write16(b.ctx, sequence_at + 2, 0xffff);
        const mesh_anim_descriptor a(b.ctx, anim_at);
        const mesh_descriptor d = b.descriptor(4, 1, 0, -1);
        d.set_anim_descriptor(anim_at);
        a.set_flags(anim_mode::frames_loop);
        a.set_frame_sequence(sequence_at);
        const mesh_instance m(b.ctx, call<mesh_instance_create>(b.ctx, d, 0u));
        const mesh_primitive p(b.ctx, m.primitives());
        // Marks that would be overwritten if the entry were taken for a valid cell.
        p.set_colour_lookup(0x4321);
        p.set_texture_word_a(0x12345678);
        b.step(m);
        EXPECT_EQ(p.colour_lookup(), 0x4321);
        EXPECT_EQ(p.texture_word_a(), 0x12345678u);
    }
}

// Angles count 4096 to the full turn, and a scale of 4096 is 1. The angle is advanced before the
// matrix is built, so the first step already shows the turn of 1024.
TEST(mesh_animation, spin_turns_and_scales_pure_scale_replaces_the_rotation) {
    anim_bench b;
    const mesh_instance spun = b.animated(anim_mode::spin, -1);
    const mesh_anim_block k = b.block(spun);
    k.set_spin_speed(0, 0);
    k.set_spin_speed(1, 0);
    k.set_spin_speed(2, 1024);
    k.set_scale(2048);
    const gte_matrix own(b.ctx, spun.instance_matrix());
    own.set_t(0, 77);
    b.step(spun);
    EXPECT_EQ(k.spin_angle(2), 1024);
    // A quarter turn about z, halved: rows (0, -2048, 0), (2048, 0, 0), (0, 0, 2048).
    EXPECT_EQ(own.at_rc(0, 0), 0);
    // The direction of the turn is left open: the test asks for the size of the sine terms and for
    // their opposite signs.
    EXPECT_EQ(std::abs(own.at_rc(0, 1)), 2048);
    EXPECT_EQ(own.at_rc(0, 1), -own.at_rc(1, 0));
    EXPECT_EQ(own.at_rc(2, 2), 2048);
    // Both ways of building the matrix write the rotation part and leave the translation to
    // whoever placed the instance.
    EXPECT_EQ(own.t(0), 77);
    k.set_spin_speed(2, 3072);
    b.step(spun);
    EXPECT_EQ(k.spin_angle(2), 0);  // (1024 + 3072) & 0xfff
    EXPECT_EQ(own.at_rc(0, 0), 2048);

    // Without the spin bit nothing of the old rotation is kept: the planted 999 must become 0.
    const mesh_instance still = b.animated(0, -1);
    const gte_matrix other(b.ctx, still.instance_matrix());
    other.set_rc(0, 1, 999);
    other.set_t(2, 55);
    b.block(still).set_scale(3000);
    b.step(still);
    EXPECT_EQ(other.at_rc(0, 1), 0);
    EXPECT_EQ(other.at_rc(1, 1), 3000);
    EXPECT_EQ(other.t(2), 55);
}

// Here 42 is followed by 3, unlike the cycle channel of the animation block, which goes on to 4.
// Values above 42 also return to 3, while values below 3 are just counted up, as -5 to -4 shows.
TEST(mesh_animation, colour_cycle_loops_3_to_42) {
    anim_bench b;
    const mesh_instance m = b.make(0, 0);
    for (const auto& [from, to] : std::vector<std::pair<s16, s16>>{{3, 4}, {41, 42}, {42, 3}, {100, 3}, {-5, -4}}) {
        m.set_colour_offset(from);
        call<mesh_instance_colour_cycle>(b.ctx, m);
        EXPECT_EQ(m.colour_offset(), to) << from;
    }
}

// Holds a source triangle and the descriptor from which shards are made. The capacities fit a
// strip of 11 vertex pairs, which is 22 vertices, with 10 quads between them. The colour keys
// start at 0 so that the test can see the spawn call fill them in.
struct shard_bench : anim_bench {
    mesh_instance source;
    shard_bench() : source(make(3, 1)) {
        const mesh_descriptor d = mesh_shard_descriptor(ctx);
        d.set_vertex_capacity(22);
        d.set_primitive_capacity(10);
        d.set_colour_keys(0);
        d.set_duration(20);
        d.set_flags(mesh_instance_bits::vertex_colours);
        d.set_update(0);
        d.set_anim_descriptor(0);
        // The first corner is the origin, so the other two are also the edge vectors. The 31 and
        // -29 do not divide by 10, which brings out the rounding.
        vertex(source, 0, 0, 0, 0);
        vertex(source, 1, 100, -50, 31);
        vertex(source, 2, 0, 200, -29);
        primitive(source, 0, 3, 0, {0, 1, 2});
        source.set_placement(0x80174900);
        default_texture_word_a.set(ctx, 0xaaaa1111);
        default_texture_word_b.set(ctx, 0xbbbb2222);
    }
};

// The strip starts on one edge of the triangle and is moved in ten equal steps along another. Pair
// k is the starting edge plus k steps.
TEST(mesh_animation, shards_sweep_an_edge_across_the_face) {
    struct row {
        const char* what;
        u32 edge;
        std::array<s16, 3> p, q, step;
    };
    // Division cuts towards zero: 31 / 10 gives 3 and -29 / 10 gives -2, not -3. The last pair can
    // therefore stop short of the corner, at z 30 instead of 31 for edge 0.
    const row rows[] = {
        {"edge 0", 0, {0, 0, 0}, {0, 200, -29}, {10, -5, 3}},   // step (V1 - V0) / 10, truncated
        {"edge 1", 1, {100, -50, 31}, {0, 0, 0}, {0, 20, -2}},  // step (V2 - V0) / 10
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        shard_bench b;
        const u32 at = call<mesh_instance_spawn_shard>(b.ctx, b.source, 0u, shard_keys, r.edge);
        ASSERT_NE(at, 0u);
        const mesh_instance s(b.ctx, at);
        EXPECT_EQ(s.placement(), 0x80174900u);
        // The keys given to the call are stored in the shared shard descriptor, so they stay there
        // after the shard is made.
        EXPECT_EQ(mesh_shard_descriptor(b.ctx).colour_keys(), shard_keys);
        EXPECT_EQ(s.vertex_count(), 22);
        EXPECT_EQ(s.primitive_count(), 10);
        EXPECT_TRUE(s.flags() & mesh_instance_bits::attached);
        EXPECT_EQ(s.depth_bias(), -10);
        for (u32 k = 0; k < 11; ++k) {
            // A vertex takes 8 bytes, and pair k sits at indices 2k and 2k + 1.
            const mesh_vertex p(b.ctx, s.vertices() + 8 * (2 * k)), q(b.ctx, s.vertices() + 8 * (2 * k + 1));
            for (u32 a = 0; a < 3; ++a) {
                EXPECT_EQ(p.v(a), r.p[a] + (s32)k * r.step[a]) << k;
                EXPECT_EQ(q.v(a), r.q[a] + (s32)k * r.step[a]) << k;
            }
            // Both ends of a pair share one colour index, which climbs by 2 from 2 to 22, so the
            // colour changes along the sweep and not across it.
            EXPECT_EQ(p.colour_index(), 2 + 2 * k);
            EXPECT_EQ(q.colour_index(), 2 + 2 * k);
        }
        for (u32 k = 0; k < 10; ++k) {
            const mesh_primitive p = table_entry<mesh_primitive>(b.ctx, s.primitives(), k);
            EXPECT_EQ(p.kind(), 12);
            EXPECT_EQ(p.prim_flags() & 0x1, 1);
            EXPECT_EQ(p.colour_lookup(), 0);
            EXPECT_EQ(p.page_byte(), 32);
            // Quad k joins pair k to pair k + 1. The last one, k = 9, uses 19, 18, 21 and 20,
            // which stays inside the 22 vertices.
            EXPECT_EQ(p.vertex_index(0), 2 * k + 1);
            EXPECT_EQ(p.vertex_index(1), 2 * k);
            EXPECT_EQ(p.vertex_index(2), 2 * k + 3);
            EXPECT_EQ(p.vertex_index(3), 2 * k + 2);
            EXPECT_EQ(p.colour_index(0), 0);
            // The texture words come from the defaults set in the bench and not from the source
            // face.
            EXPECT_EQ(p.texture_word_a(), 0xaaaa1111u);
            EXPECT_EQ(p.texture_word_b(), 0xbbbb2222u);
        }
    }
}

// The allocator is made to fail after the bench is built, because the source instance needed the
// heap itself. The caller has to check for 0 before using the shard.
TEST(mesh_animation, shard_without_room_gives_0) {
    shard_bench b;
    stub_at<heap_alloc>(0);
    EXPECT_EQ(call<mesh_instance_spawn_shard>(b.ctx, b.source, 0u, shard_keys, 0u), 0u);
}

}  // namespace
