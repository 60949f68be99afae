/*
 * Checks one frame of the charge trail's particle update, which ages and packs the live particles
 * and then spawns new ones along the path from the emitter to the placement. The fixture ties a
 * group to its data, parameters, element array and both end points, and the update reaches them
 * through that group. Positions are held in sixteenths of the end points' units. The random seed
 * is fixed, so the draws can be replayed.
 */
#include <gtest/gtest.h>

#include "game/library/clib.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/main/weapons/charge_gun.h"
#include "game/records/charge_trail_particle.h"
#include "game/records/gte_matrix.h"
#include "game/records/particle_group.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 group_at = 0x80140000, data_at = 0x80140100, params_at = 0x80140200, array_at = 0x80141000,
              place_at = 0x80140300, emitter_at = 0x80140400;

// A trail group of `capacity` particles with its emitter at (100, 200, 300)
// and its placement one step ahead at (700, 200, -300).
struct trail_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    particle_group g{ctx, group_at};
    charge_trail_data data{ctx, data_at};
    charge_trail_params params{ctx, params_at};
    short_vector emitter{ctx, emitter_at};
    gte_matrix place{ctx, place_at};

    explicit trail_fixture(u8 capacity = 12) {
        g.set_state(data_at);
        g.set_params(params_at);
        g.set_elements(array_at);
        g.set_placement(place_at);
        g.set_owner(emitter_at);
        g.set_capacity(capacity);
        emitter.set_x(100), emitter.set_y(200), emitter.set_z(300);
        place.set_t(0, 700), place.set_t(1, 200), place.set_t(2, -300);
        params.set_per_frame(6);
        params.set_life_min(4);
        params.set_life_max(8);
        data.set_value_start(100);
        data.set_value_end(-60);
        game_random_seed.set(ctx, 99);
    }
    charge_trail_particle particle(u32 k) const { return charge_trail_particle(ctx, array_at + 36 * k); }
    // A live particle with its age and a tag in its value.
    void live(u32 k, u16 age, u16 step, s16 tag) const {
        const charge_trail_particle p = particle(k);
        p.set_age(age), p.set_age_step(step), p.set_value(tag), p.set_value_step(0);
    }
};

TEST(charge_trail_particles_update, spawns_along_the_step_with_no_spread) {
    trail_fixture f;
    call<charge_trail_particles_update>(f.ctx, f.g);
    ASSERT_EQ(f.data.live(), 6u);
    // The 600 units between the ends are 9600 sixteenths, split over six particles in steps of
    // 1600. The last one stands at 11200, which is 700 * 16, the placement itself; none is left at
    // the emitter.
    for (u32 k = 0; k < 6; ++k) {
        const charge_trail_particle p = f.particle(k);
        // k + 1 sixths of the way from the emitter to the placement, in sixteenths.
        EXPECT_EQ(p.position(0), 1600 + (s32)(k + 1) * 1600) << k;
        EXPECT_EQ(p.position(1), 3200) << k;
        EXPECT_EQ(p.position(2), 4800 - (s32)(k + 1) * 1600) << k;
        // The age step is 4096 / life, so dividing 4096 by it gives the life back: a life of 5
        // makes 819, and 4096 / 819 is 5 again.
        EXPECT_GE(4096 / p.age_step(), 4) << k;
        EXPECT_LE(4096 / p.age_step(), 8) << k;
        EXPECT_EQ(p.age(), 0u);
        EXPECT_EQ(p.value(), 100);
        EXPECT_EQ(p.value_step(), (s16)(-160 / (4096 / p.age_step())));
    }
    // Seven random steps a particle.
    u32 s = 99;
    // Six particles at seven draws make 42. The draws happen even though the spreads are zero
    // here.
    for (int i = 0; i < 42; ++i) s = s * 0x41c64e6du + 12345u;
    EXPECT_EQ(game_random_seed(f.ctx), s);
}

TEST(charge_trail_particles_update, spreads_stay_within_their_bounds_and_the_same_point_gives_the_emitter) {
    trail_fixture f(120);
    f.place.set_t(0, 100), f.place.set_t(1, 200), f.place.set_t(2, 300);
    f.params.set_spread(0, 5), f.params.set_spread(2, 1);
    f.params.set_velocity(1, -40), f.params.set_velocity_spread(1, 3);
    for (int frame = 0; frame < 20; ++frame) {
        // Clearing the count makes each frame spawn into slots 0 to 5 again, so 20 frames give 120
        // samples.
        f.data.set_live(0);
        call<charge_trail_particles_update>(f.ctx, f.g);
        for (u32 k = 0; k < 6; ++k) {
            const charge_trail_particle p = f.particle(k);
            EXPECT_LE(std::abs(p.position(0) - 1600), 5);
            EXPECT_EQ(p.position(1), 3200);
            EXPECT_LE(std::abs(p.position(2) - 4800), 1);
            EXPECT_EQ(p.velocity(0), 0);
            EXPECT_LE(std::abs(p.velocity(1) + 40), 3);
        }
    }
}

// A particle whose age runs past 4096 dies: 3200 + 1000 does, 200 + 1000 does not. The last live
// one is copied into its slot, and that slot is handled again before the walk moves on. In the
// final row slot 0 takes tag 2, which dies as well, and then tag 1, which is kept.
TEST(charge_trail_particles_update, ageing_moves_and_packs_the_live_particles) {
    struct row {
        const char* name;
        std::vector<u16> ages;           // step 1000 each
        std::vector<s16> survivors;      // tags in array order afterwards
    };
    const row rows[] = {
        {"none die", {0, 100, 200}, {0, 1, 2}},
        {"all die", {3500, 3200, 3900}, {}},
        {"first dies, last takes its place", {3500, 0, 1}, {2, 1}},
        {"middle dies", {0, 3500, 1}, {0, 2}},
        {"last dies", {0, 1, 3500}, {0, 1}},
        {"moved particle dies too", {3500, 0, 3600}, {1}},
    };
    for (const row& r : rows) {
        trail_fixture f((u8)r.ages.size());  // full after ageing unless some die
        // Without this flag the deaths would leave room for new particles, which would upset the
        // count of survivors.
        f.g.set_flags(0x200000);             // spawning stopped
        for (u32 k = 0; k < r.ages.size(); ++k) {
            f.live(k, r.ages[k], 1000, (s16)k);
            f.particle(k).set_velocity(0, 3);
        }
        f.data.set_live((u16)r.ages.size());
        call_recorder log;
        // The stub has to carry out the copy as well as log it, since the survivors' tags depend
        // on it.
        stub_at(mem_copy::address, [&](guest_context& c) {
            log.calls.push_back({mem_copy::address, c.a0(), c.a1(), c.a2(), 0});
            for (u32 i = 0; i < c.a2(); ++i) guest_write8(c, c.a0() + i, guest_read8(c, c.a1() + i));
        });
        call<charge_trail_particles_update>(f.ctx, f.g);
        ASSERT_EQ(f.data.live(), r.survivors.size()) << r.name;
        for (u32 k = 0; k < r.survivors.size(); ++k) {
            EXPECT_EQ(f.particle(k).value(), r.survivors[k]) << r.name << " " << k;
            // A position of 3 means exactly one move, so a copied particle is neither skipped nor
            // moved twice.
            EXPECT_EQ(f.particle(k).position(0), 3) << r.name << " " << k;
        }
        for (const recorded_call& c : log.calls) EXPECT_EQ(c.a2, 36u) << r.name;
        // One copy per death except a death at the walk's last step.
        if (std::string(r.name) == "all die") {
            EXPECT_EQ(log.calls.size(), 2u);
        }
    }
}

TEST(charge_trail_particles_update, a_full_group_or_a_stopped_one_spawns_nothing) {
    {
        trail_fixture f(3);
        for (u32 k = 0; k < 3; ++k) f.live(k, 0, 1, (s16)k);
        f.data.set_live(3);
        const u32 seed = game_random_seed(f.ctx);
        call<charge_trail_particles_update>(f.ctx, f.g);
        EXPECT_EQ(f.data.live(), 3u);
        // An unchanged seed shows that a full group makes no random draws.
        EXPECT_EQ(game_random_seed(f.ctx), seed);
    }
    {
        trail_fixture f(20);
        // Six are wanted per frame, but 20 - 17 leaves three, so the capacity cuts the batch
        // short.
        f.data.set_live(17);  // room for three only
        for (u32 k = 0; k < 17; ++k) f.live(k, 0, 1, 0);
        call<charge_trail_particles_update>(f.ctx, f.g);
        EXPECT_EQ(f.data.live(), 20u);
    }
}

// A host division by zero could trap, so the expected values are the quotients of the MIPS divide:
// -1 for a dividend of zero or more, 1 for a negative one. 4096 / 0 is thus 0xffff in 16 bits, and
// -160 / 0 is 1.
TEST(charge_trail_particles_update, a_life_of_zero_does_not_trap) {
    trail_fixture f;
    f.params.set_life_min(0), f.params.set_life_max(0);
    call<charge_trail_particles_update>(f.ctx, f.g);
    ASSERT_EQ(f.data.live(), 6u);
    // The guest's quotient of a division by zero: the particle ends in its next frame.
    EXPECT_EQ(f.particle(0).age_step(), 0xffffu);
    EXPECT_EQ(f.particle(0).value_step(), 1);  // -160 / 0
}

}  // namespace
