// One step of a chain: gravity and held ends, springs, cut and zero-length
// links, gust choice with its draws, weights, drift, the test against the
// geometry with its bounce and rest, and a failed work array.
#include "tests/game/overlays/segmented_body/segmented_body_fixture.h"

using namespace segmented_body_test;
namespace bits = segment_chain_bits;

namespace {

constexpr s32 fall = 1200 >> 6;  // a free point's velocity after one step from rest

// Four points 100 apart along x at their rest length.
segment_chain straight(body_machine& h, u16 flags, u16 stiffness = 64) {
    const segment_chain c = chain_of(h, {{0, 0, 0}, {300, 0, 0}, 3, flags, 1, stiffness});
    EXPECT_EQ(c.rest_length(), 100);
    return c;
}

void step(body_machine& h, const segment_chain& c) { call<segment_chain_step_tovak1>(h.ctx, c); }

struct gust_ref {
    s32 point = -1;
    s32 v[3] = {0, 0, 0};
    u16 timer = 0;
};

// The gust a chain of n segments gets from `s`, by the draw rules.
gust_ref gust_expected(u32& s, u16 flags, s32 n) {
    gust_ref g;
    if (flags & bits::gusts)
        g.point = (s32)(draw(s) % (u32)(n + 2));
    else if ((flags & 0x60) == 0x40)
        g.point = -1;
    else if (flags & bits::first_held)
        g.point = n + 1;
    else
        g.point = (draw(s) & 1) ? 0 : n + 1;
    const u32 range[3] = {2000, 500, 2000};
    for (u32 k = 0; k < 3; ++k) g.v[k] = (s32)(draw(s) % range[k]);
    for (u32 k = 0; k < 3; ++k)
        if (draw(s) & 1) g.v[k] = -g.v[k];
    const u32 t = 7 + draw(s) % 7;
    g.timer = (u16)t;
    if (flags & bits::strong_gusts) {
        g.timer = (u16)(t >> 1);
        for (s32& v : g.v) v *= 8;
    }
    return g;
}

}  // namespace

TEST(segment_chain_step, a_chain_at_rest_length_falls_by_gravity_and_held_ends_stay) {
    struct row {
        u16 flags;
        bool first_moves, last_moves;
    } rows[] = {{0, true, true}, {bits::first_held, false, true}, {bits::last_held, true, false},
                {bits::first_held | bits::last_held, false, false}};
    for (const row& r : rows) {
        body_machine h;
        const segment_chain c = straight(h, r.flags);
        step(h, c);
        for (u32 i = 0; i <= 3; ++i) {
            const bool moves = i == 0 ? r.first_moves : i == 3 ? r.last_moves : true;
            EXPECT_EQ(c.point(i).v(0), (s16)(100 * i)) << r.flags << i;
            EXPECT_EQ(c.point(i).v(1), moves ? fall >> 3 : 0) << r.flags << i;
            EXPECT_EQ(c.velocity(i).v(1), moves ? fall : 0) << r.flags << i;
            EXPECT_EQ(c.velocity(i).v(0), 0) << r.flags << i;
        }
        EXPECT_EQ(game_random_seed(h.ctx), seed) << r.flags;  // no gust flags: no draws
        // The work array: n + 1 points under its own tag, given back.
        ASSERT_EQ(h.allocated.back().size, 4u * 8) << r.flags;
        EXPECT_EQ(h.allocated.back().tag, image_1 + 0xe18) << r.flags;
        EXPECT_EQ(h.freed, (std::vector<u32>{h.allocated.back().address})) << r.flags;
    }
}

TEST(segment_chain_step, springs_pull_a_stretched_link_and_a_cut_or_empty_link_pulls_nothing) {
    struct row {
        const char* what;
        s16 x1;       // second point; the first is at the origin
        u16 flags;
        s32 vx;       // the first point's velocity x; the second's is its negative
    } rows[] = {
        {"stretched by 50", 100, 0, 400},  // k 64 x 50 / 100 = 32; 32 x 800 >> 6
        {"cut", 100, bits::cut, 0},
        {"coincident", 0, 0, 0},
    };
    for (const row& r : rows) {
        body_machine h;
        const segment_chain c = chain_of(h, {{0, 0, 0}, {r.x1, 0, 0}, 1, r.flags, 1, 64});
        c.set_rest_length(50);
        c.set_cut_index(0);
        step(h, c);
        EXPECT_EQ(c.velocity(0).v(0), r.vx) << r.what;
        EXPECT_EQ(c.velocity(1).v(0), -r.vx) << r.what;
        EXPECT_EQ(c.point(0).v(0), r.vx >> 3) << r.what;
        EXPECT_EQ(c.point(1).v(0), r.x1 + (-r.vx >> 3)) << r.what;
        EXPECT_EQ(c.point(1).v(1), fall >> 3) << r.what;
    }
}

TEST(segment_chain_step, gusts_follow_the_draw_rules) {
    const u16 rows[] = {bits::gusts,
                        bits::gusts | bits::strong_gusts,
                        bits::strong_gusts,
                        bits::strong_gusts | bits::last_held,
                        bits::strong_gusts | bits::first_held,
                        bits::gusts | bits::first_held | bits::last_held};
    for (u16 flags : rows) {
        // Several seeds, so the point lands in and beyond the chain.
        for (u32 start : {seed, 0x1u, 0x77777777u, 0xdeadbeefu, 0x00c0ffeeu}) {
            body_machine h;
            game_random_seed.set(h.ctx, start);
            const segment_chain c = straight(h, flags, 0);
            u32 s = start;
            const gust_ref g = gust_expected(s, flags, 3);
            step(h, c);
            EXPECT_EQ(game_random_seed(h.ctx), s) << flags << " " << start;
            EXPECT_EQ(c.gust_timer(), g.timer - 1) << flags;
            for (s32 i = 0; i <= 3; ++i) {
                const bool held = (i == 0 && (flags & bits::first_held)) || (i == 3 && (flags & bits::last_held));
                const bool pushed = i == g.point && !held;
                const s32 want[3] = {pushed ? (g.v[0] * 8) >> 6 : 0, held ? 0 : ((pushed ? g.v[1] * 8 : 0) + 1200) >> 6,
                                     pushed ? (g.v[2] * 8) >> 6 : 0};
                for (u32 k = 0; k < 3; ++k) EXPECT_EQ(c.velocity((u32)i).v(k), want[k]) << flags << " " << i << k;
            }
            // The next steps until the timer runs out draw nothing and push nothing.
            const s32 vx = c.velocity(1).v(0);
            step(h, c);
            EXPECT_EQ(game_random_seed(h.ctx), s) << flags;
            EXPECT_EQ(c.velocity(1).v(0), (vx * 120) >> 7) << flags;
        }
    }
}

TEST(segment_chain_step, weights_drift_and_held_points_advance_the_weight_cursor) {
    {
    body_machine h;
    const segment_chain c = straight(h, bits::weighted | bits::first_held | bits::drifts);
    guest_write16(h.ctx, c.weights() + 2 * 1, 100);
    guest_write16(h.ctx, c.weights() + 2 * 3, (u16)-300);
    random_drift(h.ctx).set_x(100), random_drift(h.ctx).set_y(50), random_drift(h.ctx).set_z(-200);
    step(h, c);
    EXPECT_EQ(c.velocity(0).v(1), 0);                    // held
    EXPECT_EQ(c.velocity(1).v(1), (800 + 1200) >> 6);    // its own weight, though point 0 was held
    EXPECT_EQ(c.velocity(2).v(1), fall);                 // weight 0
    EXPECT_EQ(c.velocity(3).v(1), (-2400 + 1200) >> 6);
    for (u32 i = 1; i <= 3; ++i) {
        EXPECT_EQ(c.velocity(i).v(0), 400 >> 6) << i;    // drift x * 4
        EXPECT_EQ(c.velocity(i).v(2), -800 >> 6) << i;   // drift z * 4; drift y is not used
    }
    }

    body_machine still;
    const segment_chain d = straight(still, 0);
    random_drift(still.ctx).set_x(100);
    step(still, d);
    EXPECT_EQ(d.velocity(1).v(0), 0);  // no drift without its flag
}

TEST(segment_chain_step, a_hit_bounces_the_point_and_a_slow_bounce_rests_it_with_its_flag) {
    struct row {
        const char* what;
        u16 flags;
        s32 start_vy;
        bool queried, rests;
        s32 vy;  // after the step
    } rows[] = {
        {"bounce", bits::collides, 0, true, false, -((fall * 39) >> 6)},
        {"slow bounce rests", bits::collides | bits::settles, 0, true, true, -((fall * 39) >> 6)},
        {"fast bounce does not", bits::collides | bits::settles, 1000, true, false,
         -((((1000 * 120) >> 7) + fall) * 39 >> 6)},
        {"0x200 alone tests nothing", bits::collides_b | bits::settles, 0, false, false, fall},
        {"both", bits::collides | bits::collides_b, 0, true, false, -((fall * 39) >> 6)},
    };
    for (const row& r : rows) {
        body_machine h;
        std::vector<stub_call> queries;
        auto& q = stub_at<world_query>([&](guest_context& g) {
            const collision_result res(g, guest_read32(g, g.sp() + 24));
            const short_vector end(g, g.a1());
            res.set_point(0, end.x()), res.set_point(1, 50), res.set_point(2, end.z());
            res.set_normal(0, 0), res.set_normal(1, -4096), res.set_normal(2, 0);
            g.v0() = 1;
        });
        const segment_chain c = straight(h, r.flags);
        c.velocity(1).set_v(1, r.start_vy);
        step(h, c);
        ASSERT_EQ(q.calls.size(), r.queried ? 4u : 0u) << r.what;
        if (r.queried) {
            EXPECT_EQ(q.calls[1].a[0], c.point(1).at) << r.what;
            EXPECT_EQ(q.calls[1].a[1], h.allocated.back().address + 8) << r.what;
            EXPECT_EQ(q.calls[1].a[2], 0u) << r.what;
            EXPECT_EQ(q.calls[1].a[3], 0x3c00u) << r.what;
            EXPECT_EQ(q.calls[1].stack[0], 0u) << r.what;
            EXPECT_EQ(q.calls[1].stack[1], 0u) << r.what;
            EXPECT_EQ(c.point(1).v(1), 48) << r.what;  // two units off the surface
        }
        EXPECT_EQ(c.velocity(1).v(1), r.vy) << r.what;
        EXPECT_EQ((c.point(1).flags() & segment_point::at_rest) != 0, r.rests) << r.what;
        if (r.rests) {
            // Every point came to rest, for good: neither moved nor tested again.
            q.calls.clear();
            c.velocity(1).set_v(1, 5000);
            step(h, c);
            EXPECT_EQ(q.calls.size(), 0u) << r.what;
            EXPECT_EQ(c.point(1).v(1), 48) << r.what;
            EXPECT_EQ(c.velocity(1).v(1), 5000) << r.what;  // not stepped either
        }
    }
}

TEST(segment_chain_step, a_failed_work_array_leaves_the_chain_as_it_is) {
    body_machine h;
    const segment_chain c = straight(h, bits::gusts);
    h.fail_alloc = (s32)h.allocs;
    step(h, c);
    EXPECT_EQ(game_random_seed(h.ctx), seed);
    EXPECT_EQ(c.gust_timer(), 0);
    for (u32 i = 0; i <= 3; ++i) EXPECT_EQ(c.point(i).v(1), 0) << i;
    EXPECT_TRUE(h.freed.empty());
}
