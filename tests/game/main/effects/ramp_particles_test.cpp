// The colour-ramp sprite emitter without spin: init, the texture animation,
// bursts, aging and removal, ending; and the drawing of its sprites.
#include <gtest/gtest.h>

#include <vector>

#include "game/main/effects/object_extensions.h"
#include "game/records/ramp_particle.h"
#include "runtime/core/gte.h"
#include "tests/game/main/effects/particle_fixture.h"

namespace {

namespace bits = ramp_particle_bits;
constexpr u32 frames_at = 0x80175200;  // 15 texture frame records, 16 bytes each
constexpr u16 first_number = 100;      // animation entry i names frame first_number + i

// Both casts to u16 keep a negative x from spilling its sign bits into the y half. xy(-128, -64)
// gives 0xffc0ff80, the form in which a packet holds a corner.
u32 xy(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

// Fixture for the whole life of a group. The constructor fills the animation table, params()
// writes a parameter block, group() builds a template and type around it and creates the group,
// and update() or the base's tick() runs frames. state() and element() are views on guest memory,
// so values set through them are what the next frame works with. The drawing tests derive from it
// and fill the particle array by hand.
struct ramp_bench : particle_bench {
    ramp_bench() {
        // Entry i shows frame 100 + i, 20 + i wide, its words based on 0x100 x (i + 1).
        for (u32 i = 0; i < ramp_animation_steps; ++i) {
            // Every entry gets its own frame number, width and texture words, so a test can tell
            // from either a packet's words or its size which entry was used. Entry 14, for
            // example, names frame 114, which is 34 wide with words based on 0xf00.
            ramp_animation_table.set(ctx, i, (u16)(first_number + i));
            texture_cell(ctx, first_number + i, frames_at + 16 * i, (u16)(0x100 * (i + 1)), (u8)(20 + i), 20);
        }
    }
    // Writes the whole default block anew on each call, so a test that needs other values must set
    // them after group() has run. Countdown is 4 to 6, life is fixed at 10, and a burst is 2
    // particles.
    ramp_params params(u32 flags) const {
        const ramp_params p(ctx, params_at);
        p.set_burst(2);
        p.set_countdown_min(4);
        p.set_countdown_max(6);
        p.set_life_min(10);
        p.set_life_max(10);
        for (u32 k = 0; k < 3; ++k) {
            // The spreads are 16, 32 and 48, different on each axis, so draws taken in another
            // axis order would not match the expected offsets.
            p.set_spread(k, (s16)(16 * (k + 1)));
            p.set_velocity(k, (s16)(k + 1));
            // Axis 0 has a velocity spread of 0, so its velocity is exactly 1, though the burst
            // still takes a random number for it.
            p.set_velocity_spread(k, (s16)k);
            p.set_acceleration(k, 0);
        }
        p.set_texture_frame(0);
        p.set_blending(-1);
        p.set_size(64);
        p.set_colour_keys(keys_at);
        p.set_first_frame(2);
        p.set_last_frame(-5);
        p.set_flags(flags);
        return p;
    }
    // The block has to be written before create(), because the init function works out the colour
    // positions from its frame numbers. The three function addresses go into the type record first
    // for the same reason: creation already uses them. The template also carries the record sizes
    // of one particle and of the emitter state, which size the group's arrays.
    particle_group group(u8 capacity, u32 flags, u32 template_flags = 0, u32 placement = 0) const {
        params(flags);
        make_template(capacity, 0, 0xffff, template_flags, ramp_particle::record_size, ramp_state::record_size);
        const particle_type t(ctx, type_at);
        t.set_init(ramp_particles_init::address);
        t.set_per_frame(ramp_particles_update::address);
        t.set_draw(ramp_particles_draw::address);
        return create(placement);
    }
    ramp_state state(const particle_group& g) const { return ramp_state(ctx, g.state()); }
    ramp_particle element(const particle_group& g, u32 i) const {
        return table_entry<ramp_particle>(ctx, g.elements(), i);
    }
    // Runs only the emitter's per-frame function. The ending cases use tick() instead, since they
    // also check that the group itself goes away.
    void update(const particle_group& g) const { call<ramp_particles_update>(ctx, g); }
};

// A colour position is a key frame shifted left by 7. With 20 as the last frame, -5 becomes 20 - 5
// = 15 and so 15 << 7 = 1920, while -1 becomes 19. Zero and 20 itself are taken as they stand.
TEST(ramp_particles, init_builds_the_ramp_and_the_colour_positions) {
    struct row {
        s16 first, last;
        s16 first_colour, last_colour;
    };
    // The key list's last frame is 20; negative frames count back from it.
    const row rows[] = {{2, -5, 2 << 7, 15 << 7}, {-1, 0, 19 << 7, 0}, {0, 20, 0, 20 << 7}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.first);
        ramp_bench b;
        b.params(0x10000).set_first_frame(r.first);
        ramp_params(b.ctx, particle_bench::params_at).set_last_frame(r.last);
        const particle_group g = b.group(4, 0x10000, particle_group_bits::depth_cull);
        // group() rewrote the params: put the frames back and init again.
        const ramp_params p(b.ctx, g.params());
        p.set_first_frame(r.first);
        p.set_last_frame(r.last);
        // A value other than 0 is planted so that the later check for 0 shows that init clears the
        // animation counter, not that it merely started out clear.
        b.state(g).set_animation(9);
        call<ramp_particles_init>(b.ctx, g);
        const ramp_state s = b.state(g);
        EXPECT_EQ(s.live(), 0);
        EXPECT_EQ(s.countdown(), 0);
        EXPECT_EQ(s.animation(), 0);
        const colour_keys ramp(b.ctx, mesh_bench::keys_at);
        // Without this check the comparison on the next line would also pass if no table had been
        // built and both sides were 0.
        EXPECT_NE(ramp.table(), 0u);
        EXPECT_EQ(s.colour_table(), ramp.table());
        EXPECT_EQ(s.first_colour(), r.first_colour);
        EXPECT_EQ(s.last_colour(), r.last_colour);
        // One bit comes from the parameter block and the other from the template, so the group has
        // to end up with both sets combined.
        EXPECT_EQ(g.flags() & (0x10000u | particle_group_bits::depth_cull), 0x10000u | particle_group_bits::depth_cull);
    }
}

// Entry 0 on the first frame only, then 1 to 14 round; the parameter block's
// frame number is rewritten every frame.
TEST(ramp_particles, texture_frame_runs_0_then_1_to_14_round) {
    ramp_bench b;
    const particle_group g = b.group(4, bits::no_bursts);
    const ramp_params p(b.ctx, g.params());
    std::vector<u16> seen;
    for (u32 t = 0; t < 17; ++t) {
        b.update(g);
        // Taking off first_number turns the frame number back into the animation entry that
        // supplied it.
        seen.push_back((u16)(p.texture_frame() - first_number));
    }
    EXPECT_EQ(seen, (std::vector<u16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1, 2}));
    // The counter holds the entry for the next frame: the 17th update showed entry 2 and then
    // moved on to 3.
    EXPECT_EQ(b.state(g).animation(), 3);
}

// The first frame bursts min(burst, room) particles; per particle the draws
// are offset x, y, z, velocity x, y, z, life, after one for the countdown.
TEST(ramp_particles, a_burst_draws_in_order_and_places_in_world_or_local_space) {
    // Each row replays the emitter's random draws on a local copy of the seed and works out
    // position and velocity from them. The order of the random_after calls below is therefore part
    // of what is tested: swapping two of them, or leaving one out, shifts every later value.
    struct row {
        const char* what;
        u32 flags;
        u8 burst, capacity;
        bool turned;  // placement turns a quarter about z, at x = 100
    };
    const row rows[] = {
        {"local space", bits::local_space, 2, 4, true},
        {"capacity limits the burst", bits::local_space, 5, 3, false},
        {"world space, turned", 0, 2, 4, true},
        {"world space, velocity not turned", bits::unturned_velocity, 2, 4, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ramp_bench b;
        const gte_matrix place(b.ctx, particle_bench::placement_at);
        mesh_bench::identity(place);
        place.set_t(0, 100);
        if (r.turned) {
            // The identity's first two diagonal entries are cleared and the off-diagonal ones set
            // to -1 and 1, where 4096 stands for 1. The translation of 100 set above stays in
            // place.
            place.set_rc(0, 0, 0);
            place.set_rc(1, 1, 0);
            place.set_rc(0, 1, -4096);
            place.set_rc(1, 0, 4096);
        }
        const particle_group g = b.group(r.capacity, r.flags, 0, particle_bench::placement_at);
        // Set after group(), which would otherwise put the burst back to 2. The capacity row then
        // asks for 5 with room for 3 and gets 3.
        ramp_params(b.ctx, g.params()).set_burst(r.burst);
        u32 seed = 4242;
        game_random_seed.set(b.ctx, seed);
        b.update(g);
        const u32 n = r.burst < r.capacity ? r.burst : r.capacity;
        ASSERT_EQ(b.state(g).live(), n);
        // This takes the first draw, so it has to stay ahead of the particle loop. The remainder
        // by 3 gives 0 to 2, hence a countdown of 4 to 6.
        EXPECT_EQ(b.state(g).countdown(), 4 + (s32)(random_after(seed) % 3));
        for (u32 i = 0; i < n; ++i) {
            const ramp_particle e = b.element(g, i);
            s32 o[3], v[3];
            for (u32 k = 0; k < 3; ++k) {
                // For axis 0, j is 16, so the remainder by 33 gives 0 to 32 and the offset lies
                // between -16 and 16, both ends included.
                const s32 j = 16 * (s32)(k + 1);
                o[k] = (s32)(random_after(seed) % (u32)(2 * j + 1)) - j;
            }
            // Axis 2 has velocity 3 and spread 2, so the remainder by 5 less 2 gives a result from
            // 1 to 5. On axis 0 the remainder by 1 is 0, but the draw still moves the seed on.
            for (u32 k = 0; k < 3; ++k) v[k] = (s32)(k + 1) + (s32)(random_after(seed) % (2 * k + 1)) - (s32)k;
            // Minimum and maximum life are equal, so the value drawn has no effect. The seed must
            // advance all the same or the next particle's offsets would not match.
            random_after(seed);  // life 10..10
            // Local-space particles keep the raw offset and velocity, and the placement is applied
            // to them only when they are drawn. World-space ones have it applied at birth, so the
            // expected values are transformed here.
            if (!(r.flags & bits::local_space)) {
                // A quarter turn: (x, y) -> (-y, x); placed at x = 100 x 16.
                const s32 ox = r.turned ? -o[1] : o[0], oy = r.turned ? o[0] : o[1];
                o[0] = 16 * 100 + ox;
                o[1] = oy;
                // Velocity is only turned and never gets the translation. The old x is saved first
                // because the next assignment overwrites it.
                if (!(r.flags & bits::unturned_velocity) && r.turned) {
                    const s32 vx = v[0];
                    v[0] = -v[1];
                    v[1] = vx;
                }
            }
            for (u32 k = 0; k < 3; ++k) {
                EXPECT_EQ(e.position(k), o[k]) << i << " axis " << k;
                EXPECT_EQ(e.velocity(k), v[k]) << i << " axis " << k;
            }
            EXPECT_EQ(e.age(), 0);
            // Age runs up to 4096, so a life of 10 frames gives 4096 / 10 = 409, rounded down.
            EXPECT_EQ(e.age_step(), 409);
            EXPECT_EQ(e.colour(), 2 << 7);
            // The span from frame 2 to frame 15 is 13 << 7 = 1664, which over 10 frames gives 166
            // a frame.
            EXPECT_EQ(e.colour_step(), ((15 - 2) << 7) / 10);
        }
        // The seeds agree only if the burst took exactly one draw for the countdown and seven for
        // each particle it placed.
        EXPECT_EQ(game_random_seed(b.ctx), seed);
    }
}

// A dead particle's slot takes the last live one, which is moved and aged in
// the same pass; particles born in the burst are not moved before next frame.
TEST(ramp_particles, dead_particles_are_replaced_by_the_last_which_moves_the_same_pass) {
    // A particle dies once its age plus its step reaches 4096. The survivors list tells for each
    // remaining slot which original particle should now be in it.
    struct row {
        const char* what;
        std::vector<std::pair<u16, u16>> ages;  // age, step of the live particles
        std::vector<u32> survivors;             // original index of each slot after the pass
    };
    // In the first row 4000 + 200 passes 4096, so particle 2 moves into slot 0 and is aged there.
    // In the third row the moved-in particle reaches 4095 + 1 = 4096 and dies too, so slot 0 is
    // filled again, this time by particle 1. The slot must be looked at again after each copy, not
    // passed over.
    const row rows[] = {
        {"first dies", {{4000, 200}, {0, 10}, {0, 20}}, {2, 1}},
        {"last dies: no copy", {{0, 10}, {0, 20}, {4090, 10}}, {0, 1}},
        {"first and the moved-in last die", {{4000, 200}, {0, 10}, {4095, 1}}, {1}},
        {"all die", {{4095, 1}, {4095, 1}}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ramp_bench b;
        const particle_group g = b.group(4, bits::local_space);
        const ramp_params p(b.ctx, g.params());
        for (u32 k = 0; k < 3; ++k) p.set_acceleration(k, (s16)(k == 1 ? -3 : 0));
        for (u32 i = 0; i < r.ages.size(); ++i) {
            const ramp_particle e = b.element(g, i);
            e.set_age(r.ages[i].first);
            e.set_age_step(r.ages[i].second);
            for (u32 k = 0; k < 3; ++k) {
                // The start x of 1000, 2000 or 3000 marks the particle's origin. One step adds
                // 1000, so the later position check also shows that a moved-in particle was
                // stepped exactly once.
                e.set_position(k, k == 0 ? (s32)(1000 * (i + 1)) : 0);
                e.set_velocity(k, k == 0 ? 1000 : 0);
            }
            e.set_colour(100);
            e.set_colour_step(-3);
        }
        b.state(g).set_live((u16)r.ages.size());
        // A running countdown holds back the burst, so the live count after the pass reflects
        // deaths alone.
        b.state(g).set_countdown(5);
        b.update(g);
        ASSERT_EQ(b.state(g).live(), r.survivors.size());
        for (u32 slot = 0; slot < r.survivors.size(); ++slot) {
            const u32 i = r.survivors[slot];
            const ramp_particle e = b.element(g, slot);
            EXPECT_EQ(e.age(), r.ages[i].first + r.ages[i].second) << slot;
            EXPECT_EQ(e.position(0), (s32)(1000 * (i + 1)) + 1000) << slot;
            EXPECT_EQ(e.velocity(0), 1000) << slot;  // no drag in this type
            EXPECT_EQ(e.velocity(1), -3) << slot;
            EXPECT_EQ(e.colour(), 97) << slot;
        }
    }
    // Born this frame: at their spawn point until the next pass.
    ramp_bench b;
    const particle_group g = b.group(4, bits::local_space);
    // With no spread on x the particle is born at 0, while its x velocity is 1. Finding it still
    // at 0 shows that it was not stepped in the frame of its birth.
    ramp_params(b.ctx, g.params()).set_spread(0, 0);
    b.update(g);
    ASSERT_EQ(b.state(g).live(), 2);
    EXPECT_EQ(b.element(g, 0).position(0), 0);
}

TEST(ramp_particles, countdowns_bursts_and_ending) {
    struct row {
        const char* what;
        u8 capacity, countdown_max;
        u32 frames;
        u16 live;  // after the frames
    };
    // With a countdown of 0 the three frames add 2 + 2 + 2 = 6. With room for only 3 they add 2,
    // then 1, then 0. A countdown of at least 4 leaves just the first frame's burst.
    const row rows[] = {
        {"countdown 0..0 bursts every frame", 8, 0, 3, 6},
        {"countdown 4..6 bursts once in three frames", 8, 6, 3, 2},
        {"capacity 0 never emits", 0, 0, 3, 0},
        {"a full array draws the countdown but bursts nothing", 3, 0, 3, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ramp_bench b;
        const particle_group g = b.group(r.capacity, bits::local_space);
        const ramp_params p(b.ctx, g.params());
        p.set_countdown_min(r.countdown_max == 0 ? 0 : 4);
        p.set_countdown_max(r.countdown_max);
        // A life of 100 gives an age step of 40, so no particle dies within three frames and the
        // live count is the sum of the bursts.
        p.set_life_min(100);
        p.set_life_max(100);
        for (u32 t = 0; t < r.frames; ++t) b.update(g);
        EXPECT_EQ(b.state(g).live(), r.live);
    }
    // Ending: no more bursts; destroyed on the first frame that finds no particle.
    for (const u8 capacity : {(u8)0, (u8)4}) {
        SCOPED_TRACE(capacity);
        ramp_bench b;
        const particle_group g = b.group(capacity, bits::local_space);
        g.set_flags(g.flags() | particle_group_bits::started);
        const ramp_params p(b.ctx, g.params());
        p.set_countdown_min(0);
        p.set_countdown_max(0);
        // Even the group with no particles outlives this tick: being empty is not enough to
        // destroy it before it has been stopped.
        b.tick(g);
        ASSERT_EQ(b.groups(), 1u);
        const u32 live = b.state(g).live();
        EXPECT_EQ(live, capacity == 0 ? 0u : 2u);
        // Next frame the first particle reaches 4001 and lives on, while the second reaches 4200
        // and dies. That leaves the stopped group with one particle and so still in existence.
        for (u32 i = 0; i < live; ++i) {
            b.element(g, i).set_age(4000);
            b.element(g, i).set_age_step(i == 0 ? 1 : 200);  // the second dies next frame
        }
        call<particle_group_stop>(b.ctx, g);
        b.tick(g);
        if (capacity == 0) {
            EXPECT_EQ(b.groups(), 0u);
            continue;
        }
        EXPECT_EQ(b.groups(), 1u);
        // The countdown is 0 and there are free slots, so a burst would have raised this count.
        // One live particle shows that stopping ended the emission.
        EXPECT_EQ(b.state(g).live(), 1);
        // 4001 + 200 passes 4096, so the last particle dies in the coming tick. The group goes in
        // that same tick, which means the check for an empty group comes after the aging.
        b.element(g, 0).set_age_step(200);
        b.tick(g);
        EXPECT_EQ(b.groups(), 0u);
    }
}

// The guest's divide instruction does not trap on a zero divisor but leaves -1 as the quotient of
// a positive number. In C++ that division is undefined, so the emitter has to produce the value
// itself.
TEST(ramp_particles, life_0_keeps_the_guest_quotients) {
    ramp_bench b;
    const particle_group g = b.group(2, bits::local_space);
    const ramp_params p(b.ctx, g.params());
    p.set_life_min(0);
    p.set_life_max(0);
    b.update(g);
    ASSERT_EQ(b.state(g).live(), 2);
    // The quotient -1 is read back as an unsigned 16-bit number, hence 0xffff.
    EXPECT_EQ(b.element(g, 0).age_step(), 0xffff);
    EXPECT_EQ(b.element(g, 0).colour_step(), -1);  // a positive span by 0
    // Keeps the second update from bursting again, which would hide that both particles died.
    b.state(g).set_countdown(5);
    b.update(g);  // every particle dies on its first pass
    EXPECT_EQ(b.state(g).live(), 0);
}

// --- drawing ---

struct sprite_bench : ramp_bench {
    particle_group g;
    // The base is complete before g is initialised, so group() can already use the animation
    // table. Local space is forced on for every sprite_bench; the test that needs world space
    // builds its group from ramp_bench.
    explicit sprite_bench(u32 flags) : g(group(8, flags | bits::local_space)) {
        g.set_flags(g.flags() | particle_group_bits::started);
        // Swaps the table built by init for the fixture's known colours, so that packet colours
        // can be written down in the tests.
        state(g).set_colour_table(colours_at);
    }
    ramp_params params_view() const { return ramp_params(ctx, g.params()); }
    // Particles at (x, y, z) world units, colour frame 5, of the given ages.
    void particles(const std::vector<std::pair<s32, s32>>& at, std::vector<u16> ages = {}, s32 z = 1000) const {
        // Positions are stored in sixteenths of a world unit. A particle without an entry in ages
        // gets age 0, and the default depth of 1000 puts the sprites in slot 62.
        for (u32 i = 0; i < at.size(); ++i) {
            const ramp_particle e = element(g, i);
            e.set_position(0, 16 * at[i].first);
            e.set_position(1, 16 * at[i].second);
            e.set_position(2, 16 * z);
            e.set_colour(5 << 7);
            e.set_age(i < ages.size() ? ages[i] : 0);
        }
        state(g).set_live((u16)at.size());
    }
    // Goes through the group's general draw with its view item, so the choice of matrices is
    // covered along with the sprite code.
    void draw() const { call<particle_group_draw>(ctx, particle_view_item(ctx, g.view_item()), view()); }
    // The words of frame `entry`'s record as a packet carries them (opaque).
    static u32 uv0(u32 entry) { return (0x100u * (entry + 1) + 1) << 16 | 0x100u * (entry + 1); }
};

// Four particles: a triple with the first's texture frame, then a single with
// its own; the frame follows the age in fifteenths, entry 0 from age 4096.
TEST(ramp_particle_drawing, texture_frames_follow_the_age) {
    {
        sprite_bench b(0);
        // Far (slot 250): no near budget.
        b.particles({{0, 0}, {20, 0}, {40, 0}, {60, 0}}, {0, 2048, 3000, 3000}, 4000);
        b.draw();
        const auto packets = b.packets(250);
        ASSERT_EQ(packets.size(), 4u);
        // Linked at the head: the single first, then the triple backwards.
        EXPECT_EQ(packets[0].words[2], sprite_bench::uv0(10));  // 3000 x 15 >> 12
        // By their own ages the second and third particles would show entries 7 and 10. They show
        // entry 0 because a triple takes its texture from its first member.
        for (u32 i = 1; i < 4; ++i) EXPECT_EQ(packets[i].words[2], sprite_bench::uv0(0)) << i;
        // Four packets of 40 bytes each: a tag and nine words.
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 160);
    }
    // 4095 x 15 >> 12 is 14, the last entry. At 4096 the same sum gives 15, one past the end, and
    // entry 0 is used instead.
    for (const u16 age : {(u16)4095, (u16)4096, (u16)5000}) {
        SCOPED_TRACE(age);
        sprite_bench c(bits::shrink_with_age);
        c.particles({{0, 0}}, {age});
        c.draw();
        const auto one = c.packets(62);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].words[2], sprite_bench::uv0(age == 4095 ? 14 : 0));
        if (age == 4096) {
            EXPECT_EQ(one[0].words[1], xy(0, 0));  // shrunk to nothing
        }
    }
}

// A near triple uses up the whole allowance of three. The flag lifts the limit for triples only,
// so of seven near particles the two triples are drawn and the single is dropped.
TEST(ramp_particle_drawing, near_particles_are_limited_to_three) {
    struct row {
        const char* what;
        u32 flags;
        u32 count;
        s32 z;
        size_t drawn;
    };
    const row rows[] = {
        {"six near", 0, 6, 1000, 3},
        {"six near, no limit", bits::no_near_limit, 6, 1000, 6},
        {"seven near, no limit: the single is still limited", bits::no_near_limit, 7, 1000, 6},
        {"seven far", 0, 7, 4000, 7},  // slot 250
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sprite_bench b(r.flags);
        std::vector<std::pair<s32, s32>> at;
        for (u32 i = 0; i < r.count; ++i) at.push_back({(s32)(40 * i), 0});
        b.particles(at, {}, r.z);
        b.draw();
        const auto packets = b.packets((u32)(r.z >> 4));
        ASSERT_EQ(packets.size(), r.drawn);
        // The last linked is drawn first: the first in array order are the ones kept.
        const s32 h = (s32)(64 * 1000 / r.z);
        // New packets go to the head of the slot's list, so index 0 is the last sprite emitted.
        // With three drawn at depth 1000 the centres come out as 80, 40 and 0.
        for (size_t i = 0; i < packets.size(); ++i) {
            // The screen position is the world position x 1000 / depth. At depth 4000 the seventh
            // sprite, at 240, lands on 60, and the size of 64 shrinks to 16.
            const s32 x = (s32)(40 * (r.drawn - 1 - i)) * 1000 / r.z;
            EXPECT_EQ(packets[i].words[1], xy(x - 2 * h, -h)) << i;
        }
        // A sprite that is left out takes no packet space either.
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 40 * (u32)r.drawn);
    }
}

TEST(ramp_particle_drawing, slots_outside_25_to_the_table_are_left_out) {
    struct row {
        s32 z;
        bool drawn;
    };
    // Slot = depth >> 4; the table has 256 entries.
    const row rows[] = {{399, false}, {400, true}, {4095, true}, {4096, false}};
    // Each depth sits at one side of a limit: 399 >> 4 is 24 and 400 >> 4 is 25, while 4095 >> 4
    // is 255 and 4096 >> 4 is 256, one past the table.
    for (const row& r : rows) {
        SCOPED_TRACE(r.z);
        sprite_bench b(0);
        b.particles({{0, 0}}, {}, r.z);
        b.draw();
        EXPECT_EQ(b.used_slots(), r.drawn ? std::vector<u32>{(u32)(r.z >> 4)} : std::vector<u32>{});
    }
}

TEST(ramp_particle_drawing, packets_carry_colour_command_size_and_texture) {
    struct row {
        const char* what;
        s8 blending;
        u8 size;
        u32 command, second_word;
        s32 h;
    };
    // Entry 0's words are based on 0x100, and the second texture word carries that base plus 2 in
    // its low half and plus 3 in its high half. Blending 2 replaces bits 21 and 22 of this word
    // and turns command 0x2c into 0x2e.
    const u32 second = 0x0103u << 16 | 0x0102u;
    const row rows[] = {
        {"opaque", -1, 64, 0x2c, second, 64},
        {"blending 2", 2, 64, 0x2e, (second & 0xff9fffff) | 2u << 21, 64},
        {"the first particle's frame size", -1, 0, 0x2c, second, 10},  // 1000 x 20 >> 1 / 1000
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sprite_bench b(0);
        b.params_view().set_blending(r.blending);
        b.params_view().set_size(r.size);
        b.particles({{0, 0}});
        b.draw();
        const auto packets = b.packets(62);
        ASSERT_EQ(packets.size(), 1u);
        const auto& w = packets[0].words;
        EXPECT_EQ(packets[0].words_after_tag, 9u);
        // The particles stand at colour frame 5, whose red, green and blue are 5, 10 and 15. The
        // command shares this word as its top byte.
        EXPECT_EQ(w[0], r.command << 24 | 15u << 16 | 10u << 8 | 5u);
        EXPECT_EQ(w[2], sprite_bench::uv0(0));
        EXPECT_EQ(w[4], r.second_word);
        // Only the low half of the third and fourth texture words is compared; the GPU makes no
        // use of the upper half there.
        EXPECT_EQ(w[6] & 0xffff, 0x0104u);
        EXPECT_EQ(w[8] & 0xffff, 0x0105u);
        // Corners run top left, top right, bottom left, bottom right. The sprite reaches 2h to
        // each side but only h up and down.
        EXPECT_EQ(w[1], xy(-2 * r.h, -r.h));
        EXPECT_EQ(w[3], xy(2 * r.h, -r.h));
        EXPECT_EQ(w[5], xy(-2 * r.h, r.h));
        EXPECT_EQ(w[7], xy(2 * r.h, r.h));
    }
    // With no size of its own the first particle's frame gives it, for all.
    sprite_bench b(0);
    b.params_view().set_size(0);
    b.particles({{0, 0}, {0, 0}}, {4095, 0});  // entry 14: 34 wide
    b.draw();
    const auto packets = b.packets(62);
    ASSERT_EQ(packets.size(), 2u);
    // Half of the first frame's width of 34 is 17, so the corner is at (-34, -17). The second
    // particle shows the 20 wide entry 0, yet it gets the same size.
    for (const auto& p : packets) EXPECT_EQ(p.words[1], xy(-34, -17));
}

TEST(ramp_particle_drawing, a_missing_texture_frame_leaves_its_particles_out) {
    struct row {
        const char* what;
        u16 number;  // entry 0's frame number
        size_t drawn;
    };
    const row rows[] = {{"cell not loaded", 99, 1}, {"past the table", 2471, 1}, {"negative", 0x8000, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sprite_bench b(0);
        ramp_animation_table.set(b.ctx, 0, r.number);
        // The view's far colour and the effect's are given different values, so the register check
        // at the end can tell which one is loaded after drawing.
        for (u32 i = 0; i < 3; ++i) {
            b.view().set_far_colour(i, (s16)(i + 1));
            effect_far_colour.set(b.ctx, i, 4000);
        }
        // A triple of age 0 (entry 0) and a single of age 2048 (entry 7).
        b.particles({{0, 0}, {5, 0}, {10, 0}, {15, 0}}, {0, 0, 0, 2048});
        b.draw();
        const auto packets = b.packets(62);
        // The triple falls out as a whole because its one shared frame cannot be found. The single
        // looks up its own, entry 7 from 2048 x 15 >> 12, and is still drawn.
        ASSERT_EQ(packets.size(), r.drawn);
        EXPECT_EQ(packets[0].words[2], sprite_bench::uv0(7));
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 40);
        // GTE control registers 21 to 23 hold the far colour. The view's values must be in them
        // after the draw, even when a triple was skipped on the way.
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(gte_read_control(b.ctx, 21 + (int)i), i + 1);
    }
}

TEST(ramp_particle_drawing, triples_then_singles_within_the_packet_room) {
    struct row {
        const char* what;
        u32 count, room;
        size_t drawn;
    };
    // The room has to be larger than the packets, not just equal. A triple takes 120 bytes, so 120
    // is too little, and the single is not tried after it. With 160 the triple leaves 40, which
    // again is not enough for one packet of 40.
    const row rows[] = {
        {"no room for a triple", 4, 120, 0},
        {"room for the triple only", 4, 160, 3},
        {"room for all", 4, 161, 4},
        {"no particles", 0, 0x1000, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sprite_bench b(0);
        packet_limit.set(b.ctx, mesh_bench::packets_at + r.room);
        std::vector<std::pair<s32, s32>> at;
        for (u32 i = 0; i < r.count; ++i) at.push_back({(s32)(20 * i), 0});
        b.particles(at, {}, 4000);  // far: no near budget
        b.draw();
        EXPECT_EQ(b.packets(250).size(), r.drawn);
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 40 * (u32)r.drawn);
    }
}

// World space: the view's camera places the sprites; local space: the
// group's placement and local matrices come first.
TEST(ramp_particle_drawing, world_and_local_space_meet_the_camera) {
    struct row {
        const char* what;
        bool local;
        s32 placement_x, local_x;
        s32 screen_x;
    };
    // The particle is at x = 40. World space ignores the group's placement, so it stays at 40.
    // Local space adds the placement's 30 to give 70, and a local translation of -50 brings that
    // to 20.
    const row rows[] = {
        {"world space", false, 30, 0, 40},
        {"local space, placed 30 to the right", true, 30, 0, 70},
        {"local space, local translation too", true, 30, -50, 20},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Built on ramp_bench because sprite_bench would force local space. The started flag and
        // the known colour table are therefore set by hand below.
        ramp_bench b;
        const gte_matrix place(b.ctx, particle_bench::placement_at);
        mesh_bench::identity(place);
        place.set_t(0, r.placement_x);
        const particle_group g = b.group(4, r.local ? bits::local_space : 0, 0, particle_bench::placement_at);
        g.set_flags(g.flags() | particle_group_bits::started);
        b.state(g).set_colour_table(mesh_bench::colours_at);
        gte_matrix(b.ctx, g.local_matrix()).set_t(0, r.local_x);
        // The particle lies at z = 0, and this translation puts it at a depth of 1000, which is
        // slot 62.
        b.view().rotation().set_t(2, -1000);
        const ramp_particle e = b.element(g, 0);
        e.set_position(0, 16 * 40);
        e.set_position(1, 0);
        e.set_position(2, 0);
        e.set_colour(0);
        e.set_age(0);
        b.state(g).set_live(1);
        call<particle_group_draw>(b.ctx, particle_view_item(b.ctx, g.view_item()), b.view());
        const auto packets = b.packets(62);
        ASSERT_EQ(packets.size(), 1u);
        // At depth 1000 the size of 64 is unscaled, so the top left corner is 128 left of the
        // centre and 64 above it.
        EXPECT_EQ(packets[0].words[1], xy(r.screen_x - 128, -64));
    }
}

}  // namespace
