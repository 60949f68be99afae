// Expanding puffs: the scattered shell and the start values, the per-frame
// growth and drift, ending, and the drawing of the camera-facing quads.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/gte.h"
#include "tests/game/main/effects/particle_fixture.h"

namespace {

namespace bits = puff_bits;
constexpr u32 frame_at = 0x80175200;
constexpr u16 frame_number = 9;

struct puff_bench : particle_bench {
    // The 20 by 20 cell gives the drawing test its half size of 10 when the size parameter is 0.
    puff_bench() { texture_cell(ctx, frame_number, frame_at, 0x300, 20, 20); }
    puff_params params() const { return puff_params(ctx, params_at); }
    // A group of capacity `capacity` whose parameter block is set first.
    particle_group group(u8 capacity, u32 flags = 0, s16 duration = 8) const {
        // Each call rewrites the whole parameter block, so a test that wants other values sets
        // them after group() and, for those that scatter reads, scatters again.
        const puff_params p = params();
        p.set_radius_min(100);
        p.set_radius_max(100);
        p.set_duration(duration);
        p.set_depth_bias(0);
        for (u32 k = 0; k < 3; ++k) {
            p.set_drift(k, 0);
            p.set_acceleration(k, 0);
        }
        p.set_texture_frame(frame_number);
        p.set_blending(-1);
        p.set_size(64);
        p.set_colour_keys(keys_at);
        // Colour positions are ramp frames times 128: from 0 to 4 x 128 = 512 in 8 frames is a
        // step of 64.
        p.set_first_frame(0);
        p.set_last_frame(4);
        p.set_flags(flags);
        make_template(capacity, 0, 0xffff, 0, puff_particle::record_size, puff_state::record_size);
        const particle_type t(ctx, type_at);
        t.set_params_size(puff_params::record_size);
        t.set_init(particle_group_scatter::address);
        t.set_per_frame(puff_particles_update::address);
        t.set_draw(puff_particles_draw::address);
        // The template's flags are 0, so the group refers to the caller's matrix and parameters
        // instead of copying them. Changes made through params() after creation therefore reach
        // it. The matrix must be written before this call, because scatter reads it.
        return create(placement_at);
    }
    puff_state state(const particle_group& g) const { return puff_state(ctx, g.state()); }
    puff_particle element(const particle_group& g, u32 i) const { return table_entry<puff_particle>(ctx, g.elements(), i); }
};

// Writes the matrix that group() hands to create(). With the quarter turn, (x, y, z) becomes (-y,
// x, z) before the translation is added.
void placement(guest_context& ctx, bool quarter, s32 x, s32 y, s32 z) {
    const gte_matrix place(ctx, particle_bench::placement_at);
    mesh_bench::identity(place);
    if (quarter) {  // a quarter turn about z: x -> y
        place.set_rc(0, 0, 0);
        place.set_rc(1, 1, 0);
        place.set_rc(0, 1, -4096);
        place.set_rc(1, 0, 4096);
    }
    place.set_t(0, x);
    place.set_t(1, y);
    place.set_t(2, z);
}

TEST(puff_particles, scatter_puts_points_on_the_shell_with_three_draws_each) {
    for (const u8 capacity : {0, 1, 3}) {
        SCOPED_TRACE(capacity);
        puff_bench b;
        placement(b.ctx, false, 0, 0, 0);
        b.params().set_radius_min(90);
        b.params().set_radius_max(110);
        u32 seed = 4242;
        game_random_seed.set(b.ctx, seed);
        const particle_group g = b.group(capacity);
        b.params().set_radius_min(90);  // group() wrote 100: scatter again with the range
        b.params().set_radius_max(110);
        // Creation has already scattered once and moved the seed on, so it is put back for the run
        // that is checked.
        game_random_seed.set(b.ctx, seed);
        call<particle_group_scatter>(b.ctx, g);
        for (u32 i = 0; i < capacity; ++i) {
            // The range includes both ends: 110 - 90 + 1 = 21 values, 90 to 110. random_after()
            // advances the local seed, so the order of radius, azimuth and elevation must match
            // the order of the guest's draws.
            const s32 radius = 90 + (s32)(random_after(seed) % 21);
            const u32 azimuth = (random_after(seed) & 0xfff);
            // Gives -1024 to 1023, a quarter turn down or up, then wraps to a 4096-step table
            // index: -1 becomes 4095.
            const u32 elevation = ((random_after(seed) & 0x7ff) - 1024) & 0xfff;
            const s32 ce = table_cosine(b.ctx, elevation), se = table_sine(b.ctx, elevation);
            const puff_particle e = b.element(g, i);
            // The two table values are multiplied and shifted before the radius comes in. Another
            // order would round differently and miss these exact values.
            EXPECT_EQ(e.offset(0), (s16)((radius * ((ce * table_sine(b.ctx, azimuth)) >> 12)) >> 12)) << i;
            EXPECT_EQ(e.offset(1), (s16)((radius * se) >> 12)) << i;
            EXPECT_EQ(e.offset(2), (s16)((radius * ((ce * table_cosine(b.ctx, azimuth)) >> 12)) >> 12)) << i;
            const s32 length2 = e.offset(0) * e.offset(0) + e.offset(1) * e.offset(1) + e.offset(2) * e.offset(2);
            // The shifts drop fractions, so the length may miss the radius by a few units.
            EXPECT_NEAR(std::sqrt((double)length2), radius, 3.0) << i;
        }
        // An equal seed proves three draws per particle, no more and no fewer, and none for
        // capacity 0.
        EXPECT_EQ(game_random_seed(b.ctx), seed);
    }
}

TEST(puff_particles, scatter_places_the_centre_and_turns_the_drift) {
    puff_bench b;
    placement(b.ctx, true, 100, 200, 300);
    b.params().set_drift(0, 10);  // set again by group(): written after it below
    const particle_group g = b.group(2, bits::shrink_with_progress);
    // Creation has already run scatter, so the local offset is set here and scatter is called
    // again below.
    const gte_matrix local(b.ctx, g.local_matrix());
    local.set_t(0, 5);
    local.set_t(1, 0);
    local.set_t(2, -7);
    b.params().set_drift(0, 10);
    b.params().set_first_frame(-1);
    call<particle_group_scatter>(b.ctx, g);
    const puff_state s = b.state(g);
    // Local (5, 0, -7) turned a quarter: (0, 5, -7), placed at (100, 200, 300).
    EXPECT_EQ(s.centre(0), 100 * 16);
    EXPECT_EQ(s.centre(1), 205 * 16);
    EXPECT_EQ(s.centre(2), 293 * 16);
    // The drift (10, 0, 0) is turned to (0, 10, 0) but gets no translation, as it is a direction.
    EXPECT_EQ(s.drift(0), 0);
    EXPECT_EQ(s.drift(1), 10);
    EXPECT_EQ(s.drift(2), 0);
    EXPECT_EQ(s.progress(), 0);
    // Full size is 4096, reached in 8 frames: 4096 / 8 = 512.
    EXPECT_EQ(s.progress_step(), 512);
    const colour_keys ramp(b.ctx, mesh_bench::keys_at);
    EXPECT_EQ(s.colour_table(), ramp.table());
    EXPECT_EQ(s.colour(), 19 * 128);  // -1: the ramp's last frame (20) less 1
    // (512 - 2432) / 8 = -240, so the colour runs backwards along the ramp.
    EXPECT_EQ(s.colour_step(), (4 * 128 - 19 * 128) / 8);
    // The flag was set in the puff's parameters, not in the template; scatter carries it over to
    // the group.
    EXPECT_TRUE(g.flags() & bits::shrink_with_progress);
}

TEST(puff_particles, a_duration_of_0_gives_the_guest_quotients) {
    puff_bench b;
    placement(b.ctx, false, 0, 0, 0);
    const particle_group g = b.group(1, 0, 0);
    // On the console's processor, dividing a non-negative number by 0 leaves -1 as the quotient. A
    // plain host division by 0 is undefined in C++, so the result has to be supplied.
    EXPECT_EQ(b.state(g).progress_step(), -1);
    EXPECT_EQ(b.state(g).colour_step(), -1);  // (512 - 0) / 0
}

TEST(puff_particles, update_grows_drifts_and_builds_the_matrix_from_before_the_step) {
    puff_bench b;
    placement(b.ctx, false, 0, 0, 0);
    const particle_group g = b.group(1);
    const puff_state s = b.state(g);
    for (u32 k = 0; k < 3; ++k) {
        // The three centres are 160, 320 and 480, which the matrix shows as 10, 20 and 30 after
        // division by 16.
        s.set_centre(k, 160 * (s32)(k + 1));
        s.set_drift(k, (s16)(k == 1 ? -32 : 16));
        b.params().set_acceleration(k, (s16)(k == 1 ? 2 : 0));
    }
    s.set_progress(1000);
    s.set_colour(100);
    s.set_colour_step(-3);
    call<puff_particles_update>(b.ctx, g);
    const gte_matrix m = s.matrix();
    // Each word packs two 16-bit entries, so the diagonal falls in the low halves of words 0, 2
    // and 4. It holds the old progress, 1000, as the scale.
    EXPECT_EQ(m.rotation_word(0), 1000u);
    EXPECT_EQ(m.rotation_word(1), 0u);
    EXPECT_EQ(m.rotation_word(2), 1000u);
    EXPECT_EQ(m.rotation_word(3), 0u);
    EXPECT_EQ(m.rotation_word(4), 1000u);
    EXPECT_EQ(m.t(0), 10);
    EXPECT_EQ(m.t(1), 20);
    EXPECT_EQ(m.t(2), 30);
    EXPECT_EQ(s.progress(), 1512);
    EXPECT_EQ(s.centre(0), 176);
    // The old drift is applied before the acceleration changes it: 320 - 32 = 288, and then -32 +
    // 2 = -30. The other order would give 290.
    EXPECT_EQ(s.centre(1), 288);
    EXPECT_EQ(s.drift(1), -30);
    EXPECT_EQ(s.colour(), 97);
    // Progress is not held at full size: it wraps at 16 bits.
    s.set_progress(65280);
    call<puff_particles_update>(b.ctx, g);
    // 65280 + 512 = 65792, which leaves 256 in 16 bits.
    EXPECT_EQ(s.progress(), 65280 + 512 - 65536);
}

TEST(puff_particles, an_ending_puff_goes_once_it_is_full_size) {
    struct row {
        u16 progress;
        bool ending, destroyed;
    };
    // The test uses the progress from before the step: 4095 stays, although adding 512 would take
    // it past 4096. Without the ending flag, a puff past full size stays as well.
    const row rows[] = {{4095, true, false}, {4096, true, true}, {5000, false, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.progress);
        puff_bench b;
        placement(b.ctx, false, 0, 0, 0);
        const particle_group g = b.group(1);
        b.state(g).set_progress(r.progress);
        if (r.ending) g.set_flags(g.flags() | particle_group_bits::ending);
        call<puff_particles_update>(b.ctx, g);
        EXPECT_EQ(b.groups(), r.destroyed ? 0u : 1u);
    }
}

// Packs a screen point as the packets hold it, y above x. The casts to 16 bits keep a negative x
// out of the y half: xy(-1, 0) is 0x0000ffff.
u32 xy(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

// A started group whose state matrix puts the shell at full size 1000 in
// front of the camera, particle i at (10 i, -i, 0) from the centre.
struct drawn_puff : puff_bench {
    particle_group g;
    // The comma makes sure the placement is written before group() creates and scatters; the
    // context already exists, being part of the base.
    explicit drawn_puff(u8 capacity, u32 flags = 0) : g((placement(ctx, false, 0, 0, 0), group(capacity, flags))) {
        // Set by hand because no tick runs here. A tick would call the update, which rebuilds the
        // matrix that is set below.
        g.set_flags(g.flags() | particle_group_bits::started);
        const puff_state s = state(g);
        s.set_colour_table(colours_at);
        s.set_colour(5 << 7);
        s.set_progress(4096);
        const gte_matrix m = s.matrix();
        mesh_bench::identity(m);
        // Depth 1000 lands in ordering table slot 62, where the tests look for packets, and one
        // unit comes out as one pixel.
        m.set_t(2, 1000);
        for (u32 i = 0; i < capacity; ++i) {
            element(g, i).set_offset(0, (s16)(10 * i));
            element(g, i).set_offset(1, (s16)-(s32)i);
            element(g, i).set_offset(2, 0);
        }
    }
    // Goes through the group handler, which calls the puff draw function. It also hides the base's
    // draw(g), since the group is fixed here.
    void draw() const { call<particle_group_draw>(ctx, particle_view_item(ctx, g.view_item()), view()); }
};

TEST(puff_drawing, every_particle_is_drawn_by_triples_then_singles) {
    struct row {
        u8 capacity;
        u32 room;
        size_t drawn;
    };
    // A packet takes 40 bytes and must end below the limit. At 160 a triple fits but the fourth
    // packet would end on the limit; at 161 it fits. At 120 the triple itself is refused, and no
    // singles are tried in its place. Capacity 7 covers two triples and a single.
    const row rows[] = {{0, 0x1000, 0}, {1, 0x1000, 1}, {2, 0x1000, 2}, {7, 0x1000, 7},
                        {4, 120, 0},   {4, 160, 3},    {4, 161, 4}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << (u32)r.capacity << " in " << r.room);
        drawn_puff b(r.capacity);
        packet_limit.set(b.ctx, mesh_bench::packets_at + r.room);
        b.draw();
        const auto p = b.packets(62);
        ASSERT_EQ(p.size(), r.drawn);
        for (size_t i = 0; i < p.size(); ++i) {
            // Packets are linked in at the head of their slot, so the last one drawn comes first:
            // with 7 drawn, p[0] is particle 6.
            const s32 k = (s32)(r.drawn - 1 - i);
            EXPECT_EQ(p[i].words[1], xy(10 * k - 64, -k - 64)) << i;
            EXPECT_EQ(p[i].words[7], xy(10 * k + 64, -k + 64)) << i;
        }
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 40 * (u32)r.drawn);
    }
}

// The bias is added to slot 62: -38 gives 24 and is refused, -37 gives 25, 193 gives 255, the last
// slot, and 194 gives 256, past the end.
TEST(puff_drawing, slots_below_25_or_past_the_table_take_no_room) {
    struct row {
        s16 bias;
        bool drawn;
    };
    // A bias below -62 takes the slot below 0, which the unsigned test refuses.
    const row rows[] = {{-38, false}, {-37, true}, {193, true}, {194, false}, {-100, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.bias);
        drawn_puff b(1);
        b.params().set_depth_bias(r.bias);
        b.draw();
        EXPECT_EQ(b.used_slots(), r.drawn ? std::vector<u32>{(u32)(62 + r.bias)} : std::vector<u32>{});
        // A refused particle must leave the write pointer where it was.
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + (r.drawn ? 40u : 0u));
    }
}

TEST(puff_drawing, colour_command_texture_and_size) {
    struct row {
        const char* what;
        s8 blending;
        u8 size;
        u32 flags;
        u16 progress;
        s16 colour;  // ramp frame x 128
        u32 command, second_word;
        s32 half;
        u32 rgb;
    };
    const u32 page = 0x0303u << 16 | 0x0302u;
    // A blending of -1 leaves the packet opaque. Mode 2 turns command 0x2c into 0x2e and goes into
    // bits 21 and 22 of the texture page word. Shrinking scales the half size by what is left of
    // 4096: at 2048, 64 becomes 32, and past 4096 it is held at 0 instead of turning negative.
    // Ramp entry n is red n, green 2n and blue 3n, so frame 5 gives 5, 10 and 15.
    const row rows[] = {
        {"opaque", -1, 64, 0, 4096, 5 << 7, 0x2c, page, 64, 15u << 16 | 10u << 8 | 5u},
        {"blending 2", 2, 64, 0, 4096, 5 << 7, 0x2e, (page & 0xff9fffff) | 2u << 21, 64, 15u << 16 | 10u << 8 | 5u},
        {"frame's own size", -1, 0, 0, 4096, 5 << 7, 0x2c, page, 10, 15u << 16 | 10u << 8 | 5u},
        {"shrinking half way", -1, 64, bits::shrink_with_progress, 2048, 5 << 7, 0x2c, page, 32,
         15u << 16 | 10u << 8 | 5u},
        {"shrinking past full size", -1, 64, bits::shrink_with_progress, 4097, 5 << 7, 0x2c, page, 0,
         15u << 16 | 10u << 8 | 5u},
        // Past the ramp's last frame (20) the last entry is held.
        {"past the ramp", -1, 64, 0, 4096, 30 << 7, 0x2c, page, 64, 60u << 16 | 40u << 8 | 20u},
        {"below the ramp", -1, 64, 0, 4096, -300, 0x2c, page, 64, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        drawn_puff b(1, r.flags);
        b.params().set_blending(r.blending);
        b.params().set_size(r.size);
        b.state(b.g).set_progress(r.progress);
        b.state(b.g).set_colour(r.colour);
        b.draw();
        const auto p = b.packets(62);
        ASSERT_EQ(p.size(), 1u);
        const auto& w = p[0].words;
        EXPECT_EQ(p[0].words_after_tag, 9u);
        EXPECT_EQ(w[0], r.command << 24 | r.rgb);
        EXPECT_EQ(w[2], 0x0301u << 16 | 0x0300u);
        EXPECT_EQ(w[4], r.second_word);
        // The upper half of the last two texture words carries nothing for this packet, so it is
        // masked off.
        EXPECT_EQ(w[6] & 0xffff, 0x0304u);
        EXPECT_EQ(w[8] & 0xffff, 0x0305u);
        // Particle 0 sits on the centre, so the corners are plus or minus the half size, in the
        // order top left, top right, bottom left, bottom right.
        EXPECT_EQ(w[1], xy(-r.half, -r.half));
        EXPECT_EQ(w[3], xy(r.half, -r.half));
        EXPECT_EQ(w[5], xy(-r.half, r.half));
        EXPECT_EQ(w[7], xy(r.half, r.half));
    }
}

TEST(puff_drawing, the_colour_fades_toward_the_effect_far_colour_with_progress) {
    drawn_puff b(1, bits::fade_with_progress);
    b.state(b.g).set_progress(4096);
    for (u32 k = 0; k < 3; ++k) effect_far_colour.set(b.ctx, k, 0);
    // A value unlike the effect's 0 shows which far colour is in use: the fade must go to black,
    // and the 7 must be back in control register 21, the red far colour, after the draw.
    b.view().set_far_colour(0, 7);
    b.draw();
    const auto p = b.packets(62);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].words[0], 0x2cu << 24);  // fully faded to black
    EXPECT_EQ(gte_read_control(b.ctx, 21), 7u);  // the view's far colour is back
}

}  // namespace
