// The ambient particle field: point counts cut to a multiple of 3, random
// points and value pairs in their ranges and draw order, and creation when
// the count is out of range or the heap has no block.
#include <gtest/gtest.h>

#include "game/declarations/main/effects/view_modes_decl.h"
#include "tests/game/main/effects/effect_fixture.h"

namespace {

constexpr u32 settings_at = 0x80174000;

struct ambient_bench : mesh_bench {
    ambient_particles_desc settings(s32 count) const {
        const ambient_particles_desc d(ctx, settings_at);
        d.set_count(count);
        d.set_setting(0xcafe1234);
        d.set_setting_b(0xbeef);
        return d;
    }
    ambient_particle_field create(s32 count) const {
        call<ambient_particles_create>(ctx, settings(count));
        return ambient_particle_field(ctx, ambient_field(ctx));
    }
};

TEST(ambient_particles, counts_are_cut_to_whole_threes) {
    struct row {
        s32 requested;
        u32 points;
    };
    const row rows[] = {{10, 9}, {9, 9}, {2, 0}, {0, 0}, {-1, 0}, {-7, 0}, {300, 300}};
    for (const row& r : rows) {
        ambient_bench b;
        game_random_seed.set(b.ctx, 77);
        const ambient_particle_field f = b.create(r.requested);
        ASSERT_NE(f.at, 0u) << r.requested;
        EXPECT_EQ(f.count(), r.points) << r.requested;
        EXPECT_EQ(f.count_b(), r.points) << r.requested;
        EXPECT_NE(f.points(), 0u) << r.requested;  // an empty array is still a block
        EXPECT_NE(f.values(), 0u) << r.requested;
        EXPECT_EQ(f.state(), 0u);
        EXPECT_EQ(f.setting(), 0xcafe1234u);
        EXPECT_EQ(f.setting_b(), 0xbeefu);
        EXPECT_EQ(f.last(), -1);
        // Five draws a point.
        u32 seed = 77;
        for (u32 k = 0; k < 5 * r.points; ++k) random_after(seed);
        EXPECT_EQ(game_random_seed(b.ctx), seed) << r.requested;
    }
}

TEST(ambient_particles, points_come_first_then_the_value_pairs) {
    ambient_bench b;
    game_random_seed.set(b.ctx, 0x1234567);
    const ambient_particle_field f = b.create(300);
    u32 seed = 0x1234567;
    for (u32 i = 0; i < 300; ++i) {
        const ambient_point p(b.ctx, f.points() + 8 * i);
        for (u32 c = 0; c < 3; ++c) {
            const s16 v = (s16)(random_after(seed) & 0x7ff);
            ASSERT_EQ(p.v(c), v) << i << " " << c;
            ASSERT_GE(p.v(c), 0);
            ASSERT_LE(p.v(c), 2047);
        }
    }
    for (u32 i = 0; i < 300; ++i) {
        const ambient_value v(b.ctx, f.values() + 8 * i);
        ASSERT_EQ(v.first(), 0x10 | (random_after(seed) & 0xf)) << i;
        ASSERT_EQ(v.second(), 0x40 | (random_after(seed) & 0x3f)) << i;
        ASSERT_GE(v.first(), 16u);
        ASSERT_LE(v.first(), 31u);
        ASSERT_GE(v.second(), 64u);
        ASSERT_LE(v.second(), 127u);
    }
}

// A count whose arrays no heap holds, or no block at all: the field is left
// empty (or not made) and nothing is written through 0.
TEST(ambient_particles, no_heap_block_leaves_the_field_empty_or_unmade) {
    {
        ambient_bench b;
        game_random_seed.set(b.ctx, 5);
        const ambient_particle_field f = b.create(0x7fffffff);  // 8n would not fit in 32 bits
        ASSERT_NE(f.at, 0u);
        EXPECT_EQ(f.count(), 0u);
        EXPECT_EQ(f.count_b(), 0u);
        EXPECT_EQ(f.points(), 0u);
        EXPECT_EQ(f.last(), -1);
        EXPECT_EQ(game_random_seed(b.ctx), 5u);
    }
    {
        // The value array alone fails.
        ambient_bench b;
        u32 next = 0x80178000;
        stub_at<heap_alloc>([&next](guest_context& c) {
            if (c.a1() == ambient_values_heap_tag) {
                c.v0() = 0;
                return;
            }
            c.v0() = next;
            next += (c.a0() + 7) & ~7u;
        });
        const ambient_particle_field f = b.create(30);
        EXPECT_EQ(f.at, 0x80178000u);
        EXPECT_EQ(f.count(), 0u);
        EXPECT_EQ(f.count_b(), 0u);
        EXPECT_EQ(f.values(), 0u);
        EXPECT_EQ(peek32(0), 0u);
    }
    {
        ambient_bench b;
        ambient_field.set(b.ctx, 0x12345678);
        auto& alloc = stub_at<heap_alloc>(0);
        b.create(30);
        EXPECT_EQ(ambient_field(b.ctx), 0u);
        EXPECT_EQ(alloc.calls.size(), 1u);
        EXPECT_EQ(alloc.calls[0].a[0], 32u);
        EXPECT_EQ(alloc.calls[0].a[1], ambient_field_heap_tag);
    }
}

}  // namespace
