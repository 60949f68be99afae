// The colour-ramp sprite emitter with spin: init, bursts, aging and removal,
// ending; and the drawing of its sprites.
#include <gtest/gtest.h>

#include <vector>

#include "game/records/spin_particle.h"
#include "runtime/core/gte.h"
#include "tests/game/main/effects/particle_fixture.h"

namespace {

namespace bits = spin_particle_bits;
constexpr u32 frame_at = 0x80175200;
// The bench builds a texture cell for this frame number alone; a test that wants a missing frame
// uses another number.
constexpr u16 frame_number = 5;

// The bench supplies one texture frame, default parameters and a type record naming the three
// routines under test. Its accessors are views onto guest memory, so they show the state as it is
// when read.
struct spin_bench : particle_bench {
    spin_bench() { texture_cell(ctx, frame_number, frame_at, 0x300, 20, 20); }
    // The defaults leave as little to chance as possible: spread and acceleration are 0 and the
    // life is always 10. Tests can change the record after the group exists, since bursts and
    // draws read it again.
    spin_params params(u32 flags) const {
        const spin_params p(ctx, params_at);
        p.set_burst(2);
        p.set_countdown_min(4);
        p.set_countdown_max(6);
        // Equal limits fix the life but do not save the draw, which the seed checks must still
        // count.
        p.set_life_min(10);
        p.set_life_max(10);
        p.set_spin_shift(0);
        for (u32 k = 0; k < 3; ++k) {
            // The offsets are 1, 2 and 3 world units in sixteenths, different on each axis so that
            // a swap or a turn can be seen.
            p.set_offset(k, (s16)(16 * (k + 1)));
            p.set_velocity(k, (s16)(k + 1));
            p.set_spread(k, 0);
            p.set_acceleration(k, 0);
        }
        p.set_depth_bias(0);
        p.set_texture_frame(frame_number);
        // A negative value means opaque; 0 and up choose a blending mode.
        p.set_blending(-1);
        p.set_size(64);
        p.set_colour_keys(keys_at);
        p.set_first_frame(2);
        // A negative frame counts back from the end of the ramp, here 20 - 5 = 15.
        p.set_last_frame(-5);
        p.set_flags(flags);
        return p;
    }
    // A group of the type, capacity `capacity`, its params' flags `flags`.
    particle_group group(u8 capacity, u32 flags, u32 template_flags = 0) const {
        // The parameters must be complete before create, because init reads the flags, the colour
        // keys and the frame range.
        params(flags);
        make_template(capacity, 0, 0xffff, template_flags, spin_particle::record_size, spin_state::record_size);
        const particle_type t(ctx, type_at);
        t.set_init(spin_particles_init::address);
        t.set_per_frame(spin_particles_update::address);
        t.set_draw(spin_particles_draw::address);
        return create();
    }
    spin_state state(const particle_group& g) const { return spin_state(ctx, g.state()); }
    spin_particle element(const particle_group& g, u32 i) const {
        return table_entry<spin_particle>(ctx, g.elements(), i);
    }
    void update(const particle_group& g) const { call<spin_particles_update>(ctx, g); }
};

TEST(spin_particles, init_builds_the_ramp_and_the_colour_positions) {
    spin_bench b;
    // The first flags go into the parameters and the second into the template. The group must end
    // up with both, which the last flag check of this part confirms.
    const particle_group g = b.group(4, 0x10000, bits::drag);
    const spin_state s = b.state(g);
    EXPECT_EQ(s.live(), 0);
    EXPECT_EQ(s.countdown(), 0);
    const colour_keys ramp(b.ctx, mesh_bench::keys_at);
    // Init builds the ramp and leaves its address in the keys record; the group's state must point
    // to that same table.
    EXPECT_NE(ramp.table(), 0u);
    EXPECT_EQ(s.colour_table(), ramp.table());
    // Colour positions carry 7 fraction bits, so frame 2 is stored as 256.
    EXPECT_EQ(s.first_colour(), 2 << 7);
    EXPECT_EQ(s.last_colour(), 15 << 7);  // last frame 20, back 5
    EXPECT_EQ(g.flags(), 0x10000u | bits::drag);
    // Frame 0 is the ramp's first frame, not counted back.
    spin_params(b.ctx, g.params()).set_first_frame(0);
    // Init is run again directly on the same group. The state view reads guest memory anew, so the
    // old variable shows the new result.
    call<spin_particles_init>(b.ctx, g);
    EXPECT_EQ(s.first_colour(), 0);
}

// The first tick bursts min(burst, capacity); the draws come in a fixed order.
TEST(spin_particles, first_tick_bursts_with_the_random_draws_in_order) {
    struct row {
        const char* what;
        u32 flags;
        u8 burst, capacity;
        s32 origin_x;  // placement translation x (world units)
        bool turned;   // placement turns a quarter about z
    };
    // Between them the rows take each way of choosing an offset, a burst cut by the capacity, and
    // world space with and without the velocity turned.
    const row rows[] = {
        {"local space, fixed offset", bits::local_space | bits::fixed_offset, 2, 4, 100, false},
        {"capacity limits the burst", bits::local_space | bits::fixed_offset, 5, 3, 100, false},
        {"world space, turned", bits::fixed_offset, 2, 4, 100, true},
        {"world space, velocity not turned", bits::fixed_offset | bits::unturned_velocity, 2, 4, 100, true},
        {"segment offset", bits::local_space | bits::segment_offset, 2, 4, 0, false},
        {"spread offset", bits::local_space, 1, 4, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        spin_bench b;
        const gte_matrix place(b.ctx, particle_bench::placement_at);
        mesh_bench::identity(place);
        place.set_t(0, r.origin_x);
        // In this matrix 4096 stands for 1. The quarter turn sends (x, y) to (-y, x).
        if (r.turned) {
            place.set_rc(0, 0, 0);
            place.set_rc(1, 1, 0);
            place.set_rc(0, 1, -4096);
            place.set_rc(1, 0, 4096);
        }
        b.params(r.flags).set_burst(r.burst);
        b.make_template(r.capacity, 0, 0xffff, 0, spin_particle::record_size, spin_state::record_size);
        const particle_type t(b.ctx, particle_bench::type_at);
        t.set_init(spin_particles_init::address);
        t.set_per_frame(spin_particles_update::address);
        // This test only ticks the group, so the type needs no draw routine.
        t.set_draw(0);
        const particle_group g = b.create(particle_bench::placement_at);
        u32 seed = 777;
        // The seed is set after creation, so nothing drawn while the group was made can shift the
        // sequence.
        game_random_seed.set(b.ctx, seed);
        b.tick(g);
        const u32 n = r.burst < r.capacity ? r.burst : r.capacity;
        ASSERT_EQ(b.state(g).live(), n);
        // As in every burst, the countdown is drawn first: 4 + draw % 3, from 4 to 6.
        EXPECT_EQ(b.state(g).countdown(), 4 + (s32)(random_after(seed) % 3));
        for (u32 i = 0; i < n; ++i) {
            const spin_particle e = b.element(g, i);
            s32 o[3] = {16, 32, 48};
            // One draw serves all three axes, which puts the particle on the straight line from
            // the origin to the offset. A factor of 2048, for example, gives (8, 16, 24).
            if (r.flags & bits::segment_offset) {
                random_after(seed);
                const s32 f = (s32)((seed >> 16) & 0xfff);
                for (s32& x : o) x = (x * f) >> 12;
            } else if (!(r.flags & bits::fixed_offset)) {
                // Here each axis has its own draw, uniform from minus the offset to plus the
                // offset. On x, draw % 33 gives 0 to 32, and taking 16 away leaves -16 to 16.
                for (u32 k = 0; k < 3; ++k) o[k] = (s32)(random_after(seed) % (u32)(2 * 16 * (k + 1) + 1)) - 16 * (s32)(k + 1);
            }
            for (u32 k = 0; k < 3; ++k) random_after(seed);  // spread 0: one draw per axis, adding 0
            s32 v[3] = {1, 2, 3};
            // Only world space puts the placement into the particle at birth. In local space the
            // first row has a placement of 100 and still expects x 16, because the matrices are
            // applied when drawing.
            if (!(r.flags & bits::local_space)) {
                // Turned a quarter: (x, y) -> (-y, x); placed at the origin x 16.
                const s32 ox = r.turned ? -o[1] : o[0], oy = r.turned ? o[0] : o[1];
                // For the turned rows this is 1600 - 32 = 1568 on x and 16 on y; z keeps its 48.
                o[0] = 16 * r.origin_x + ox;
                o[1] = oy;
                // The turn takes the velocity (1, 2, 3) to (-2, 1, 3). With the unturned flag it
                // stays as given, although the offset is still turned.
                if (!(r.flags & bits::unturned_velocity) && r.turned) {
                    v[0] = -2;
                    v[1] = 1;
                }
            }
            for (u32 k = 0; k < 3; ++k) {
                // The position is the bare starting point and the age is 0: a new particle neither
                // moves nor ages in the tick that makes it.
                EXPECT_EQ(e.position(k), o[k]) << i << " axis " << k;
                EXPECT_EQ(e.velocity(k), v[k]) << i << " axis " << k;
            }
            random_after(seed);  // life 10..10
            EXPECT_EQ(e.age(), 0);
            // A life is 4096 age units, so ten ticks need a step of 4096 / 10 = 409.
            EXPECT_EQ(e.age_step(), 409);
            EXPECT_EQ(e.colour(), 2 << 7);
            // The colour runs from frame 2 to frame 15 over the same ten ticks: 13 x 128 = 1664,
            // and a tenth of that is 166.
            EXPECT_EQ(e.colour_step(), ((15 - 2) << 7) / 10);
            random_after(seed);
            EXPECT_EQ(e.angle(), (seed >> 16) & 0xfff);
            random_after(seed);
            // One bit of the draw picks the direction. The amount is 1 because the spin shift is
            // 0.
            EXPECT_EQ(e.spin(), (seed >> 16) & 2 ? 1 : -1);
        }
        // A missing, extra or reordered draw would leave the two seeds, or the values above,
        // apart.
        EXPECT_EQ(game_random_seed(b.ctx), seed);
    }
}

// A life of 0 makes both step divisions divide by 0. The results must be the guest's fixed values,
// not a host fault.
TEST(spin_particles, life_0_and_spin_shift_keep_the_guest_results) {
    spin_bench b;
    const particle_group g = b.group(2, bits::local_space | bits::fixed_offset);
    const spin_params p(b.ctx, g.params());
    p.set_life_min(0);
    p.set_life_max(0);
    // Only the low five bits of the shift count, so 35 acts as 3 and the spin is 8 either way
    // round.
    p.set_spin_shift(35);  // & 31: 3
    b.tick(g);
    ASSERT_EQ(b.state(g).live(), 2);
    const spin_particle e = b.element(g, 0);
    EXPECT_EQ(e.age_step(), 0xffff);
    EXPECT_EQ(e.colour_step(), -1);  // the guest's quotient of a positive span by 0
    EXPECT_EQ(std::abs(e.spin()), 8);
    // The new countdown is at least 4, so this tick cannot burst and hide the deaths.
    b.tick(g);  // every particle dies on its first tick
    EXPECT_EQ(b.state(g).live(), 0);
}

// The countdown is drawn even if there is no room, and the particle draws are skipped. A version
// that left the draw out would shift the random sequence for everything that follows.
TEST(spin_particles, a_full_array_draws_a_countdown_but_no_burst) {
    spin_bench b;
    const particle_group g = b.group(2, bits::local_space | bits::fixed_offset);
    b.tick(g);
    ASSERT_EQ(b.state(g).live(), 2);
    // The first tick drew 4 to 6, so the countdown is put back to 0 to make a burst due now.
    b.state(g).set_countdown(0);
    u32 seed = 99;
    game_random_seed.set(b.ctx, seed);
    b.update(g);
    EXPECT_EQ(b.state(g).live(), 2);
    EXPECT_EQ(b.state(g).countdown(), 4 + (s32)(random_after(seed) % 3));
    EXPECT_EQ(game_random_seed(b.ctx), seed);
}

TEST(spin_particles, dead_particles_are_replaced_by_the_last_which_ages_the_same_tick) {
    struct row {
        const char* what;
        std::vector<std::pair<u16, u16>> ages;  // age, step of the live particles
        std::vector<u32> survivors;             // original index of each slot after the tick
    };
    // A particle dies when its age reaches 4096. In the third row slot 0 dies at 4200 and takes in
    // particle 2, which reaches 4095 + 1 = 4096 and dies too, so particle 1 ends up there.
    const row rows[] = {
        {"first dies", {{4000, 200}, {0, 10}, {0, 20}}, {2, 1}},
        {"last dies: no copy", {{0, 10}, {0, 20}, {4090, 10}}, {0, 1}},
        {"first and moved-in last die", {{4000, 200}, {0, 10}, {4095, 1}}, {1}},
        {"all die", {{4095, 1}, {4095, 1}}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        spin_bench b;
        const particle_group g = b.group(4, bits::local_space | bits::drag);
        const spin_params p(b.ctx, g.params());
        for (u32 k = 0; k < 3; ++k) p.set_acceleration(k, (s16)(k == 1 ? -3 : 0));
        for (u32 i = 0; i < r.ages.size(); ++i) {
            const spin_particle e = b.element(g, i);
            e.set_age(r.ages[i].first);
            e.set_age_step(r.ages[i].second);
            // The x position marks the original index, so the check can tell which particle now
            // fills a slot.
            e.set_position(0, (s32)(1000 * (i + 1)));
            e.set_position(1, 0);
            e.set_position(2, 0);
            e.set_velocity(0, 1000);
            e.set_velocity(1, 0);
            e.set_velocity(2, 0);
            e.set_colour(100);
            e.set_colour_step(-3);
            e.set_angle(4095);
            e.set_spin(2);
        }
        b.state(g).set_live((u16)r.ages.size());
        // A countdown above 0 keeps a burst from refilling the freed slots.
        b.state(g).set_countdown(5);
        b.update(g);
        ASSERT_EQ(b.state(g).live(), r.survivors.size());
        for (u32 slot = 0; slot < r.survivors.size(); ++slot) {
            const u32 i = r.survivors[slot];
            const spin_particle e = b.element(g, slot);
            // The age must have grown by one step exactly: a particle moved into a hole is neither
            // skipped nor aged twice.
            EXPECT_EQ(e.age(), r.ages[i].first + r.ages[i].second) << slot;
            // The move uses the full speed of 1000; the drag to 984 shows only in the stored
            // velocity.
            EXPECT_EQ(e.position(0), (s32)(1000 * (i + 1)) + 1000) << slot;
            EXPECT_EQ(e.velocity(0), 984) << slot;  // 1000 x 4032 >> 12
            EXPECT_EQ(e.velocity(1), -3) << slot;
            EXPECT_EQ(e.colour(), 97) << slot;
            EXPECT_EQ(e.angle(), 4097) << slot;  // 16 bits: the draw masks it
        }
    }
}

// Stopping a group has three outcomes: it lives on while particles are left, goes with its last
// particle, or stays empty if its flags ask for that.
TEST(spin_particles, ending_stops_bursts_and_destroys_once_empty) {
    struct row {
        const char* what;
        u32 flags;
        u16 last_age;
        bool destroyed;
        u16 live;
    };
    const row rows[] = {
        {"particles left", bits::local_space, 0, false, 1},
        {"last one dies in this tick", bits::local_space, 4095, true, 0},
        {"kept by 0x400", bits::local_space | bits::keep_group, 4095, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        spin_bench b;
        const particle_group g = b.group(4, r.flags);
        const spin_particle e = b.element(g, 0);
        e.set_age(r.last_age);
        e.set_age_step(1);
        b.state(g).set_live(1);
        b.state(g).set_countdown(0);  // would burst now
        call<particle_group_stop>(b.ctx, g);  // not started yet: it would be destroyed
        EXPECT_EQ(b.groups(), 0u);
        // The first group is gone, so the stop is tried again on a group that has been ticked and
        // therefore started.
        const particle_group h = b.group(4, r.flags);
        b.tick(h);  // started, bursts 2
        b.element(h, 0).set_age(r.last_age);
        b.element(h, 0).set_age_step(1);
        // The burst made two particles; setting the count to 1 leaves only the one prepared above.
        b.state(h).set_live(1);
        // A burst is due in the next tick, so an unchanged or falling count shows that the stop
        // prevented it.
        b.state(h).set_countdown(0);
        call<particle_group_stop>(b.ctx, h);
        b.tick(h);
        EXPECT_EQ(b.groups(), r.destroyed ? 0u : 1u);
        // Once destroyed, the group's state may no longer be read.
        if (r.destroyed) continue;
        EXPECT_EQ(b.state(h).live(), r.live);
        // A kept group swaps the ending flag for the one that bars bursts, so it stays in the
        // list, empty and silent.
        if (r.flags & bits::keep_group) {
            EXPECT_FALSE(h.flags() & particle_group_bits::ending);
            EXPECT_TRUE(h.flags() & bits::no_bursts);
            // Twelve ticks outlast the longest countdown, 6, so a burst that was still possible
            // would have come.
            for (u32 t = 0; t < 12; ++t) b.tick(h);  // countdowns run out, no burst
            EXPECT_EQ(b.state(h).live(), 0);
            EXPECT_EQ(b.groups(), 1u);
        } else {
            EXPECT_TRUE(h.flags() & particle_group_bits::ending);
        }
    }
}

// --- drawing ---

struct sprite_bench : spin_bench {
    particle_group g;
    // The group is never ticked here, so its started flag is set by hand. The colour table is
    // replaced after creation, because init has already stored the ramp it built.
    sprite_bench(u32 flags, s16 bias = 0) : g(group(8, flags | bits::local_space)) {
        g.set_flags(g.flags() | particle_group_bits::started);
        params_view().set_depth_bias(bias);
        state(g).set_colour_table(colours_at);
    }
    spin_params params_view() const { return spin_params(ctx, g.params()); }
    // Particles at (x, y, 1000) world units, colour frame 5, age `age`.
    void particles(const std::vector<std::pair<s32, s32>>& at, u16 age = 0, u16 angle = 0) const {
        // All particles lie at depth 1000 with colour frame 5, so they share a slot and a colour,
        // and only their x and y tell the packets apart.
        for (u32 i = 0; i < at.size(); ++i) {
            const spin_particle e = element(g, i);
            e.set_position(0, 16 * at[i].first);
            e.set_position(1, 16 * at[i].second);
            e.set_position(2, 16 * 1000);
            e.set_colour(5 << 7);
            e.set_age(age);
            e.set_angle(angle);
        }
        state(g).set_live((u16)at.size());
    }
    void draw() const { call<particle_group_draw>(ctx, particle_view_item(ctx, g.view_item()), view()); }
    // The packets at slot 62 (depth 1000 >> 4) + bias.
    std::vector<packet> at_slot(u32 slot) const { return packets(slot); }
};

// The cast to 16 bits keeps a negative x out of the y half: xy(-128, -64) is 0xffc0ff80.
u32 xy(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

TEST(spin_particle_drawing, slots_outside_25_to_the_table_are_left_out) {
    struct row {
        s16 bias;
        bool drawn;
    };
    // The bias is added to slot 62. The drawn range is 25 to 255: 62 - 37 = 25 and 62 + 193 = 255
    // are in, one step further on either side is out.
    const row rows[] = {{-38, false}, {-37, true}, {193, true}, {194, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.bias);
        sprite_bench b(0, r.bias);
        b.particles({{0, 0}});
        b.draw();
        const u32 slot = (u32)(62 + r.bias);
        EXPECT_EQ(b.used_slots(), r.drawn ? std::vector<u32>{slot} : std::vector<u32>{});
        // A sprite takes 40 bytes, a tag and nine words; a particle left out must not move the
        // write pointer.
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + (r.drawn ? 40u : 0u));
    }
}

// Whether the limit applies depends on the slot: the same five particles are cut to three at slot
// 62 but not at slot 212.
TEST(spin_particle_drawing, near_particles_are_limited_to_three) {
    struct row {
        const char* what;
        u32 flags;
        s16 bias;
        size_t drawn;
    };
    const row rows[] = {
        {"near", 0, 0, 3},
        {"near, no limit", bits::no_near_limit, 0, 5},
        {"far", 0, 150, 5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sprite_bench b(r.flags, r.bias);
        b.particles({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}});
        b.draw();
        const auto packets = b.at_slot((u32)(62 + r.bias));
        ASSERT_EQ(packets.size(), r.drawn);
        // The last linked is drawn first: the first three in array order are the ones kept.
        for (size_t i = 0; i < packets.size(); ++i) {
            // With three drawn, packet 0 is particle 2 at x 20 and packet 2 is particle 0 at x 0.
            const s32 x = (s32)(10 * (r.drawn - 1 - i));
            // The left edge is 128 to the left of the particle, twice the half height of 64.
            EXPECT_EQ(packets[i].words[1], xy(x - 128, -64)) << i;
        }
    }
}

TEST(spin_particle_drawing, packets_carry_colour_command_and_texture) {
    struct row {
        const char* what;
        s8 blending;
        u32 command, second_word;
    };
    // Blending changes the command and replaces bits 21 and 22 of the second texture word with the
    // mode. Opaque sprites keep the cell's own bits there.
    const row rows[] = {
        {"opaque", -1, 0x2c, 0x0303u << 16 | 0x0302u},
        {"blending 0", 0, 0x2e, (0x0303u << 16 | 0x0302u) & 0xff9fffff},
        {"blending 2", 2, 0x2e, ((0x0303u << 16 | 0x0302u) & 0xff9fffff) | 2u << 21},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sprite_bench b(0);
        b.params_view().set_blending(r.blending);
        b.particles({{0, 0}});
        b.draw();
        const auto packets = b.at_slot(62);
        ASSERT_EQ(packets.size(), 1u);
        const auto& w = packets[0].words;
        EXPECT_EQ(packets[0].words_after_tag, 9u);
        // Entry 5 of the fixture's colour table is red 5, green 10 and blue 15, with the command
        // in the top byte.
        EXPECT_EQ(w[0], r.command << 24 | 15u << 16 | 10u << 8 | 5u);
        EXPECT_EQ(w[2], 0x0301u << 16 | 0x0300u);
        EXPECT_EQ(w[4], r.second_word);
        // The last two corners use only the low half of their texture words, so the upper half is
        // masked off.
        EXPECT_EQ(w[6] & 0xffff, 0x0304u);
        EXPECT_EQ(w[8] & 0xffff, 0x0305u);
        // Upright: 4h wide, 2h high, h = 64 x 1000 / 1000.
        EXPECT_EQ(w[1], xy(-128, -64));
        EXPECT_EQ(w[3], xy(128, -64));
        EXPECT_EQ(w[5], xy(-128, 64));
        EXPECT_EQ(w[7], xy(128, 64));
    }
}

TEST(spin_particle_drawing, size_follows_the_frame_and_the_age) {
    struct row {
        const char* what;
        u32 flags;
        u8 size;
        u16 age;
        s32 h;
    };
    // Shrinking goes from the full size to nothing, growing from half to full. At age 1024
    // shrinking gives 64 x 3072 / 4096 = 48 where growing would give 40, so the last row shows
    // which flag is obeyed.
    const row rows[] = {
        {"frame's own size", 0, 0, 0, 10},  // 1000 x 20 >> 1 / 1000
        {"shrinking, age 0", bits::shrink_with_age, 64, 0, 64},
        {"shrinking, age 2048", bits::shrink_with_age, 64, 2048, 32},
        {"growing, age 0", bits::grow_with_age, 64, 0, 32},
        {"growing, age 4095", bits::grow_with_age, 64, 4095, 63},
        {"shrinking wins", bits::shrink_with_age | bits::grow_with_age, 64, 1024, 48},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sprite_bench b(r.flags);
        b.params_view().set_size(r.size);
        b.particles({{0, 0}}, r.age);
        b.draw();
        const auto packets = b.at_slot(62);
        ASSERT_EQ(packets.size(), 1u);
        // The first and last corners are opposite each other, so the two together fix both the
        // size and the centre.
        EXPECT_EQ(packets[0].words[1], xy(-2 * r.h, -r.h));
        EXPECT_EQ(packets[0].words[7], xy(2 * r.h, r.h));
    }
}

TEST(spin_particle_drawing, turned_quads_are_diamonds_at_angle_0) {
    sprite_bench b(bits::turned);
    b.particles({{0, 0}});
    b.draw();
    const auto packets = b.at_slot(62);
    ASSERT_EQ(packets.size(), 1u);
    const auto& w = packets[0].words;
    // With sine 0 and cosine 1 the corners sit straight above, right, left and below, where an
    // upright sprite would have them at the four diagonals.
    EXPECT_EQ(w[1], xy(0, -64));
    EXPECT_EQ(w[3], xy(128, 0));
    EXPECT_EQ(w[5], xy(-128, 0));
    EXPECT_EQ(w[7], xy(0, 64));
}

// At angles whose sine and cosine differ and are not 0 (in three quarters,
// so both signs of each show), the corners turn by the particle's angle:
// with s = sine x h and c = cosine x h (h = 64 here), (s >> 11, -(c >> 12)),
// (c >> 11, s >> 12), (-(c >> 11), -(s >> 12)), (-(s >> 11), c >> 12) from
// the particle's point, x counting double.
TEST(spin_particle_drawing, turned_quads_turn_their_corners_by_the_angle) {
    for (u16 angle : {0x155, 0x6aa, 0xa00}) {
        SCOPED_TRACE(angle);
        sprite_bench b(bits::turned);
        b.particles({{0, 0}}, 0, angle);
        b.draw();
        const auto packets = b.at_slot(62);
        ASSERT_EQ(packets.size(), 1u);
        const double a = 2.0 * M_PI * angle / 4096.0;
        // The sine is rounded to 4096ths before it is multiplied by h, and the shifts below round
        // down before the minus is applied. At 0xa00 the cosine is -2896, so cs is -185344, cs >>
        // 12 is -46 and the first y is 46; negating first would give 45.
        const s32 sn = (s32)std::lround(4096.0 * std::sin(a)) * 64, cs = (s32)std::lround(4096.0 * std::cos(a)) * 64;
        const auto& w = packets[0].words;
        EXPECT_EQ(w[1], xy(sn >> 11, -(cs >> 12)));
        EXPECT_EQ(w[3], xy(cs >> 11, sn >> 12));
        EXPECT_EQ(w[5], xy(-(cs >> 11), -(sn >> 12)));
        EXPECT_EQ(w[7], xy(-(sn >> 11), cs >> 12));
    }
}

// Particles are taken three at a time and the rest singly, and each step checks the room for all
// it is about to write.
TEST(spin_particle_drawing, triples_then_singles_within_the_packet_room) {
    struct row {
        const char* what;
        u32 count;
        u32 room;  // bytes to the limit
        size_t drawn;
    };
    // The end of the write must stay below the limit. A triple needs 120 bytes, so 120 is too
    // little, and nothing is drawn even though two singles would fit. At 160 the triple fits but
    // the single would end exactly on the limit.
    const row rows[] = {
        {"two singles", 2, 0x1000, 2},
        {"a triple and a single", 4, 0x1000, 4},
        {"two triples", 6, 0x1000, 6},
        {"no room for a triple", 4, 120, 0},
        {"room for the triple only", 4, 160, 3},
        {"room for all", 4, 161, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Without this flag the limit of three near particles would hide the effect of the room.
        sprite_bench b(bits::no_near_limit);
        packet_limit.set(b.ctx, mesh_bench::packets_at + r.room);
        std::vector<std::pair<s32, s32>> at;
        // x and y both change with the index, so a corner that was mixed up within a triple would
        // be noticed.
        for (u32 i = 0; i < r.count; ++i) at.push_back({(s32)(5 * i), -(s32)i});
        b.particles(at);
        b.draw();
        const auto packets = b.at_slot(62);
        ASSERT_EQ(packets.size(), r.drawn);
        for (size_t i = 0; i < packets.size(); ++i) {
            const s32 k = (s32)(r.drawn - 1 - i);
            EXPECT_EQ(packets[i].words[1], xy(5 * k - 128, -k - 64)) << i;
        }
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 40 * (u32)r.drawn);
    }
}

TEST(spin_particle_drawing, effect_far_colour_only_while_drawing) {
    sprite_bench b(bits::fade_with_age);
    for (u32 i = 0; i < 3; ++i) {
        // The view's far colours are 1, 2 and 3 and the effect's is 4080, so the registers show at
        // the end whose colour they hold.
        b.view().set_far_colour(i, (s16)(i + 1));
        effect_far_colour.set(b.ctx, i, (s16)(4080));
    }
    // At this age the blend is (62 + 4000) / 4096, almost all of the far colour.
    b.particles({{0, 0}}, 4000);
    b.draw();
    const auto packets = b.at_slot(62);
    ASSERT_EQ(packets.size(), 1u);
    // Moved toward the far colour by (slot + age) / 4096: brighter than entry 5.
    EXPECT_GT(packets[0].words[0] & 0xff, 5u);
    // Control registers 21 to 23 hold the GTE's far colour. The view's values must be back, or
    // whatever is drawn next would fade toward the effect's colour.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(gte_read_control(b.ctx, 21 + (int)i), i + 1);
}

TEST(spin_particle_drawing, no_texture_frame_draws_nothing) {
    // Neither number has a cell in this bench, and the draw must leave every slot empty instead of
    // using one.
    for (const u16 number : {(u16)6, (u16)2471}) {
        SCOPED_TRACE(number);
        sprite_bench b(0);
        b.params_view().set_texture_frame(number);
        b.particles({{0, 0}});
        b.draw();
        EXPECT_TRUE(b.used_slots().empty());
    }
}

}  // namespace

namespace {

// World space: the view's camera position and rotation place the sprites;
// local space: the group's placement and local matrices come first.
TEST(spin_particle_drawing, world_and_local_space_meet_the_camera) {
    struct row {
        const char* what;
        bool local;
        s32 camera_z, placement_x, local_x;
        s32 screen_x;
    };
    // The particle is at x 40 in each row. In local space the two translations add to it: 40 + 30
    // = 70, and 40 + 30 - 50 = 20.
    const row rows[] = {
        {"world space, camera 1000 behind", false, -1000, 0, 0, 40},
        {"local space, placed 30 to the right", true, -1000, 30, 0, 70},
        {"local space, local translation too", true, -1000, 30, -50, 20},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The plain bench is used because sprite_bench puts every group in local space.
        spin_bench b;
        const particle_group g = b.group(4, r.local ? bits::local_space : 0);
        g.set_flags(g.flags() | particle_group_bits::started);
        b.state(g).set_colour_table(mesh_bench::colours_at);
        gte_matrix(b.ctx, g.placement()).set_t(0, r.placement_x);
        gte_matrix(b.ctx, g.local_matrix()).set_t(0, r.local_x);
        // The particle lies at z 0, so a camera at -1000 sees it at depth 1000, which is slot 62
        // again and keeps the half height at 64.
        b.view().rotation().set_t(2, r.camera_z);
        const spin_particle e = b.element(g, 0);
        e.set_position(0, 16 * 40);
        e.set_position(1, 0);
        e.set_position(2, 0);
        e.set_colour(0);
        e.set_age(0);
        b.state(g).set_live(1);
        call<particle_group_draw>(b.ctx, particle_view_item(b.ctx, g.view_item()), b.view());
        const auto packets = b.packets(62);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].words[1], (u32)(u16)(r.screen_x - 128) | (u32)(u16)-64 << 16);
        // The matrix the draw leaves at this address already has the camera taken off: 0 - (-1000)
        // = 1000 on z.
        EXPECT_EQ(gte_matrix(b.ctx, 0x1f800000).t(2), 1000);
    }
}

}  // namespace
