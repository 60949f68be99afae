// Level 3e's beam barrier on a synthetic tovak3e image.
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_3b_3g/beam_barrier.h"
#include "game/records/beam_barrier_block.h"
#include "game/records/collision_result.h"
#include "game/records/particle_group.h"
#include "tests/game/overlays/level_3b_3g/level3e_fixture.h"

using namespace level3e;

namespace {

// Checks a barrier made of two parallel beams with a side ray outside each. Create makes the
// particle group; the first working update finds the walls and starts a sound, and updates then
// cast four rays, strike what those meet and write the length of the effect. Wall queries and ray
// casts are stubbed and answer through the shared collision result, as the barrier expects. The
// tests therefore read their results from the barrier's block, the recorded calls and the shared
// damage message. Later tests fill the block by hand and mark it as measured to skip the wall
// search.
constexpr u32 group_at = 0x80161000, params_at = 0x80161100;
constexpr u32 targets[4] = {0x80162000, 0x80162400, 0x80162800, 0x80162c00};
constexpr u32 target_classes[4] = {0x80163000, 0x80163200, 0x80163400, 0x80163600};
// The next seed is seed * 0x41c64e6d + 12345: 0 gives 0x3039, with bit 16 clear, and 3 gives
// 0xc5531b80, with bit 16 set.
constexpr u32 seed_even = 0, seed_odd = 3;  // their next seeds have bit 16 clear and set

struct point {
    s16 x, y, z;
    bool operator==(const point&) const = default;
};

point read_point(guest_context& ctx, u32 at) {
    const short_vector v(ctx, at);
    return {v.x(), v.y(), v.z()};
}

void write_point(const short_vector& v, point p) { v.set_x(p.x), v.set_y(p.y), v.set_z(p.z); }

struct barrier_machine : level3e_machine {
    barrier_machine() {
        roots();
        // The strikes must carry this value on as the damage in the message they post.
        class_descriptor(ctx, class_at).set_contact_damage(0x3019);
        rec.watch(particle_group_create::address, group_at);
        rec.watch_all({particle_group_destroy::address, sound_stop::address, object_post_hit::address, object_push::address});
        // 7 is the handle that the barrier has to store in its block once the sound has started.
        rec.watch(sound_play::address, 7);
        // By default no ray meets an object; the strike test replaces this with its own stub.
        rec.watch(ray_cast_objects::address, 0);
        particle_group(ctx, group_at).set_params(params_at);
        // Each target gets a class of its own that allows both a hit and a push, so a test only
        // has to change the property it is about.
        for (u32 i = 0; i < 4; ++i) {
            game_object(ctx, targets[i]).set_class_desc(target_classes[i]);
            class_descriptor(ctx, target_classes[i]).set_damage_column(1);
            class_descriptor(ctx, target_classes[i]).set_component_mask(0x20);
        }
    }
    beam_barrier_block block() { return beam_barrier_block(ctx, block_at); }
    // Fills the matrix elements from index 0 upwards, three to a row. The barrier's axes are the
    // columns: elements 0, 3 and 6 form the side axis, and 2, 5 and 8 the forward axis.
    void rotation(std::initializer_list<s16> m) {
        u32 i = 0;
        for (s16 v : m) object().set_rotation(i++, v);
    }
};

}  // namespace

TEST(beam_barrier, measure_finds_the_walls_once_and_plays_241_or_242) {
    // Side axis X = (0, 0, -4096), forward Z = (4096, 0, 0); P = (100, 50, 200).
    struct measure_case {
        const char* what;
        bool wall_1, wall_2;
        point hit;
        u32 seed, sound;
        point end_1, end_2;
        s32 length;
    };
    // The offsets stay within 16 bits (100 - 32768 is -32668), but the squared distance is 3 *
    // 2^30, too large for a signed 32-bit value. Beam 1 then measures 56754 and beam 2 finds no
    // wall, so the shorter length, 4000, is expected.
    const point far = {(s16)(100 - 32768), (s16)(50 - 32768), (s16)(160 - 32768)};
    const measure_case cases[] = {
        {"beam 1 meets a wall", true, false, {1100, 50, 160}, seed_even, 241, {1100, 50, 160}, {4100, 50, 240}, 1000},
        {"beam 2 meets a wall", false, true, {2600, 50, 240}, seed_odd, 242, {4100, 50, 160}, {2600, 50, 240}, 2500},
        {"no wall", false, false, {}, seed_odd, 242, {4100, 50, 160}, {4100, 50, 240}, 4000},
        // 32768 on every axis: squares past 2^31 still measure 56754, not 0.
        {"walls 32768 away on every axis", true, false, far, seed_even, 241, far, {4100, 50, 240}, 4000},
    };
    for (const measure_case& c : cases) {
        SCOPED_TRACE(c.what);
        barrier_machine m;
        m.rotation({0, 0, 4096, 0, 4096, 0, -4096, 0, 0});
        m.object().set_centre(0, 100), m.object().set_centre(1, 50), m.object().set_centre(2, 200);
        game_random_seed.set(m.ctx, c.seed);
        u32 query = 0;
        std::vector<recorded_call> queries;
        stub_at(world_query::address, [&](guest_context& g) {
            queries.push_back({world_query::address, g.a0(), g.a1(), g.a2(), g.a3()});
            EXPECT_EQ(level3e_machine::stack_arg(g, 7), common_collision_result.address);
            // The first query belongs to beam 1 and the second to beam 2. A hit point is written
            // only on a hit, so a beam without a wall must keep the end it was given before the
            // query.
            const bool hit = query++ == 0 ? c.wall_1 : c.wall_2;
            if (hit) write_point(short_vector(g, common_collision_result.address), c.hit);
            g.v0() = hit ? 1 : 0;
        });
        call<beam_barrier_create_tovak3e>(m.ctx);
        EXPECT_EQ(m.block().sound(), -1);
        call<beam_barrier_update_tovak3e>(m.ctx);
        // The second update must reuse the stored walls and leave the running sound alone; the
        // counts of queries and sounds below prove it.
        call<beam_barrier_update_tovak3e>(m.ctx);
        ASSERT_EQ(queries.size(), 2u);  // measured once
        EXPECT_EQ(queries[0], (recorded_call{world_query::address, block_at + 4, block_at + 12, 0, 0x3000}));
        EXPECT_EQ(queries[1], (recorded_call{world_query::address, block_at + 20, block_at + 28, 0, 0x3000}));
        // The beams start 40 units to either side of P along the side axis. That axis is -z here,
        // so beam 1 starts at z = 200 - 40 = 160 and beam 2 at 240.
        EXPECT_EQ(read_point(m.ctx, block_at + 4), (point{100, 50, 160}));
        EXPECT_EQ(read_point(m.ctx, block_at + 20), (point{100, 50, 240}));
        // Without a wall the end lies 4000 units ahead, at x = 100 + 4000 = 4100; with one it is
        // the hit point.
        EXPECT_EQ(read_point(m.ctx, block_at + 12), c.end_1);
        EXPECT_EQ(read_point(m.ctx, block_at + 28), c.end_2);
        // The side rays start 120 units from P, giving z = 200 - 120 = 80 and 200 + 120 = 320.
        EXPECT_EQ(read_point(m.ctx, block_at + 40), (point{100, 50, 80}));
        EXPECT_EQ(read_point(m.ctx, block_at + 48), (point{100, 50, 320}));
        // The shorter beam decides: a wall at x = 1100 is 1000 units from the start at x = 100,
        // against 4000 for the free beam.
        EXPECT_EQ(m.block().wall_length(), c.length);
        EXPECT_EQ(m.block().measured(), 1u);
        // The generator advances exactly one step over both updates, and bit 16 of the new seed
        // picks the sound: clear for 241, set for 242.
        EXPECT_EQ(game_random_seed(m.ctx), c.seed * 0x41c64e6du + 12345u);
        ASSERT_EQ(m.rec.to(sound_play::address).size(), 1u);
        EXPECT_EQ(m.rec.to(sound_play::address)[0], (recorded_call{sound_play::address, c.sound, 0, object_at + 40, block_at + 60}));
        EXPECT_EQ(m.block().sound(), 7);
    }
    {
        SCOPED_TRACE("32768 on every axis, both beams");
        barrier_machine m;
        m.rotation({0, 0, 4096, 0, 4096, 0, -4096, 0, 0});
        // Both ends move 32768 away on each axis, so neither beam has a shorter length that could
        // hide an overflow.
        stub_at(world_query::address, [&](guest_context& g) {
            const short_vector start(g, g.a0());
            write_point(short_vector(g, common_collision_result.address),
                        {(s16)(start.x() - 32768), (s16)(start.y() - 32768), (s16)(start.z() - 32768)});
            g.v0() = 1;
        });
        call<beam_barrier_measure_tovak3e>(m.ctx);
        // A quarter of 3 * 2^30 is 0x30000000, which fits a signed word; the root is taken of that
        // and then doubled.
        EXPECT_EQ(m.block().wall_length(), 2 * (s32)game_root(0x30000000));
    }
}

TEST(beam_barrier, the_creation_frame_does_nothing_and_the_release_undoes_the_create) {
    barrier_machine m;
    // Watched so that a wall query in the creation frame would appear in the recorded order below.
    m.rec.watch(world_query::address);
    call<beam_barrier_create_tovak3e>(m.ctx);
    EXPECT_EQ(m.rec.to(particle_group_create::address)[0],
              (recorded_call{particle_group_create::address, m.image + 0x164b4, object_at + 20, 0, 0}));
    EXPECT_EQ(m.block().effect(), group_at);
    // While this bit is set the update returns before it measures, casts or plays anything.
    m.object().set_flags_a(0x400);
    call<beam_barrier_update_tovak3e>(m.ctx);
    EXPECT_EQ(m.rec.order(), std::vector<u32>{particle_group_create::address});
    EXPECT_EQ(m.block().measured(), 0u);
    m.block().set_sound(5);
    call<beam_barrier_release_tovak3e>(m.ctx);
    // The effect stays in the block after a release, so its group is destroyed again. The sound
    // handle becomes -1, so the sound is stopped only once.
    call<beam_barrier_release_tovak3e>(m.ctx);
    EXPECT_EQ(m.rec.to(particle_group_destroy::address).size(), 2u);
    ASSERT_EQ(m.rec.to(sound_stop::address).size(), 1u);
    EXPECT_EQ(m.rec.to(sound_stop::address)[0], (recorded_call{sound_stop::address, 5, 1, 0, 0}));
    EXPECT_EQ(m.block().sound(), -1);
    // With no effect left in the block there is nothing to destroy, and the count stays at 2.
    m.block().set_effect(0);
    call<beam_barrier_release_tovak3e>(m.ctx);
    EXPECT_EQ(m.rec.to(particle_group_destroy::address).size(), 2u);
}

TEST(beam_barrier, the_nearer_beam_strikes_and_the_side_rays_follow) {
    // Identity axes, P = 0: beam 1 from (40, 0, 0), beam 2 from (-40, 0, 0),
    // side rays from (120, 0, 0) and (-120, 0, 0), all along +z; wall 3000.
    struct ray {
        u32 object;  // 0 none
        s16 z;       // hit point's z
    };
    struct hit {
        u32 target;
        s32 push;  // 0: not pushed
    };
    struct strike_case {
        const char* what;
        ray beam_1, beam_2, side_a, side_b;
        // In the order they are posted: the chosen beam first, then side ray a and side ray b.
        std::vector<hit> hits;
        // Each side ray ends 200 beyond its beam's hit or wall: 1000 gives 1200 and 3000 gives
        // 3200. The effect length is four fifths of the longer one, so 1200 and 1700 give 1700 * 4
        // / 5 = 1360.
        s16 side_a_z, side_b_z, length;
    };
    const u32 t0 = targets[0], t1 = targets[1], t2 = targets[2];
    // Of two beams that meet something only the nearer strikes, and at equal distance it is beam
    // 2. Beam 1 pushes along the side axis with 533 and beam 2 with -533, while side rays hit
    // without a push. One target can be hit by a beam and a side ray in the same update.
    const strike_case cases[] = {
        {"both, beam 1 nearer", {t0, 1000}, {t1, 1500}, {}, {}, {{t0, 533}}, 1200, 1700, 1360},
        {"both at one distance: beam 2", {t0, 1000}, {t1, 1000}, {}, {}, {{t1, -533}}, 1200, 1200, 960},
        {"beam 1 only", {t0, 1000}, {}, {}, {}, {{t0, 533}}, 1200, 3200, 2560},
        {"beam 2 only", {}, {t1, 500}, {}, {}, {{t1, -533}}, 3200, 700, 2560},
        {"none", {}, {}, {}, {}, {}, 3200, 3200, 2560},
        {"struck twice: beam and side ray", {t0, 1000}, {}, {t0, 900}, {t2, 100}, {{t0, 533}, {t0, 0}, {t2, 0}}, 1200, 3200, 2560},
    };
    for (const strike_case& c : cases) {
        SCOPED_TRACE(c.what);
        barrier_machine m;
        m.rotation({4096, 0, 0, 0, 4096, 0, 0, 0, 4096});
        m.block().set_effect(group_at);
        // Marked as measured, so that the update uses the points written here instead of searching
        // for walls.
        m.block().set_measured(1);
        m.block().set_wall_length(3000);
        write_point(m.block().start_1(), {40, 0, 0});
        write_point(m.block().end_1(), {40, 0, 3000});
        write_point(m.block().start_2(), {-40, 0, 0});
        write_point(m.block().end_2(), {-40, 0, 3000});
        write_point(m.block().side_a(), {120, 0, 0});
        write_point(m.block().side_b(), {-120, 0, 0});
        // This is the order in which the update casts its rays; the stub steps through it with n.
        const ray rays[4] = {c.beam_1, c.beam_2, c.side_a, c.side_b};
        std::vector<point> ends;
        u32 n = 0;
        stub_at(ray_cast_objects::address, [&](guest_context& g) {
            ends.push_back(read_point(g, g.a1()));
            EXPECT_EQ(g.a2(), 328u);
            EXPECT_EQ(g.a3(), 0u);
            EXPECT_EQ(level3e_machine::stack_arg(g, 5), 0x3000u);
            EXPECT_EQ(level3e_machine::stack_arg(g, 6), object_at);
            const ray r = rays[n++];
            const collision_result res(g, common_collision_result.address);
            // The hit point is written on a miss too, with z = 0, so the update has to go by the
            // return value and not by the point.
            write_point(short_vector(g, res.at), {(s16)read_point(g, g.a0()).x, 0, r.z});
            res.set_object(r.object);
            g.v0() = r.object != 0 ? 1 : 0;
        });
        call<beam_barrier_update_tovak3e>(m.ctx);
        // All four rays are cast even when none of them meets anything.
        ASSERT_EQ(ends.size(), 4u);
        EXPECT_EQ(ends[0], (point{40, 0, 3000}));
        EXPECT_EQ(ends[1], (point{-40, 0, 3000}));
        EXPECT_EQ(ends[2], (point{120, 0, c.side_a_z}));
        EXPECT_EQ(ends[3], (point{-120, 0, c.side_b_z}));
        const auto posted = m.rec.to(object_post_hit::address);
        ASSERT_EQ(posted.size(), c.hits.size());
        std::vector<recorded_call> pushes;
        for (size_t i = 0; i < c.hits.size(); ++i) {
            EXPECT_EQ(posted[i], (recorded_call{object_post_hit::address, object_at, c.hits[i].target, hit_damage_message.address, 0}));
            // The side axis is (4096, 0, 0) here, so only the first component is non-zero: 533 *
            // 4096 for beam 1.
            if (c.hits[i].push != 0)
                pushes.push_back({object_push::address, c.hits[i].target, (u32)(c.hits[i].push * 4096), 0, 0});
        }
        EXPECT_EQ(m.rec.to(object_push::address), pushes);
        EXPECT_EQ(beam_effect_params(m.ctx, params_at).length(), c.length);
        if (!c.hits.empty()) {
            // All strikes share one message block, so this shows what the last of them left in it.
            const damage_message msg = hit_damage_message(m.ctx);
            EXPECT_EQ(msg.flags(), 0u);
            EXPECT_EQ(msg.info(), 6);
            EXPECT_EQ(msg.damage(), 0x3019);
            EXPECT_EQ(msg.damage_class(), 0);
        }
    }
}

TEST(beam_barrier, strikes_skip_targets_that_cannot_take_them) {
    struct target_case {
        const char* what;
        u32 target;
        u8 damage_column;
        u32 flags_c;
        // Bit 0x20 is the one a push requires; 0x1f has the five bits below it and must not be
        // enough.
        u16 mask;
        bool hit, pushed;
    };
    const target_case cases[] = {
        {"no target", 0, 1, 0, 0x20, false, false},
        {"no damage column", targets[0], 0, 0, 0x20, false, false},
        {"flags C bit 0x1", targets[0], 1, 0x1, 0x20, false, false},
        {"no motion record: hit, not pushed", targets[0], 1, 0x2, 0x1f, true, false},
        {"pushed", targets[0], 1, 0, 0x20, true, true},
    };
    for (const target_case& c : cases) {
        SCOPED_TRACE(c.what);
        barrier_machine m;
        m.rotation({4096, 0, 0, 0, 4096, 0, 0, 0, 4096});
        // Together with element 0 this makes the side axis (4096, -7, 3). A push of -2 then
        // becomes (-8192, 14, -6), which shows that the axis is read down a column.
        m.object().set_rotation(3, -7), m.object().set_rotation(6, 3);
        class_descriptor(m.ctx, target_classes[0]).set_damage_column(c.damage_column);
        class_descriptor(m.ctx, target_classes[0]).set_component_mask(c.mask);
        // Target 0's record is set up even in the case that passes no target, so there the address
        // handed to the strike is all that prevents the hit.
        game_object(m.ctx, targets[0]).set_flags_c(c.flags_c);
        const u32 q = 0x80164000;
        // Three different values, one negative, show that the impact point reaches the message in
        // order and with its sign.
        write_point(short_vector(m.ctx, q), {11, -22, 33});
        call<beam_barrier_strike_tovak3e>(m.ctx, c.target, -2, q);
        EXPECT_EQ(m.rec.to(object_post_hit::address).size(), c.hit ? 1u : 0u);
        if (c.hit) {
            const damage_message msg = hit_damage_message(m.ctx);
            EXPECT_EQ(msg.impact(0), 11); EXPECT_EQ(msg.impact(1), -22); EXPECT_EQ(msg.impact(2), 33);
        }
        if (c.pushed) {
            ASSERT_EQ(m.rec.to(object_push::address).size(), 1u);
            EXPECT_EQ(m.rec.to(object_push::address)[0], (recorded_call{object_push::address, targets[0], (u32)-8192, 14, (u32)-6}));
        } else {
            EXPECT_TRUE(m.rec.to(object_push::address).empty());
        }
    }
}

TEST(beam_barrier, without_an_effect_no_length_is_written) {
    barrier_machine m;
    // Create is not called, so the block has no effect; the mark lets the update go straight to
    // its rays.
    m.block().set_measured(1);
    m.block().set_wall_length(3000);
    guest_write16(m.ctx, 20, 0x5555);  // where a group at 0 would lead the write
    call<beam_barrier_update_tovak3e>(m.ctx);
    EXPECT_EQ(guest_read16(m.ctx, 20), 0x5555);
    // The rays are still cast without an effect; only the write of the length is left out.
    EXPECT_EQ(m.rec.to(ray_cast_objects::address).size(), 4u);
}
