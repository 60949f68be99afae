// Value animators: gathering and claiming world-mesh vertices, lighting them
// each frame, lifetimes, and giving the unlit colours back.
#include <gtest/gtest.h>

#include <vector>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "tests/game/main/effects/effect_fixture.h"

namespace {

constexpr u32 template_at = 0x80174000, vertices_at = 0x80174100, zone_at = 0x80174400, centre_at = 0x80174500;
// Bit 15 is clear here and set by rgb() below. It marks a vertex claimed by a light, so comparing
// with either value checks the claim as well as the colour.
constexpr u16 unlit = 2 | 3 << 5 | 4 << 10;  // red 2, green 3, blue 4

u16 rgb(u32 r, u32 g, u32 b) { return (u16)(0x8000 | b << 10 | g << 5 | r); }

struct animator_bench : mesh_bench {
    struct item {
        u32 vertex;
        s32 distance_sq;
    };
    std::vector<item> gathered;  // what the next gathering finds
    guest_stub* coarse = nullptr;
    guest_stub* by_zone = nullptr;

    animator_bench() {
        value_animator_list.set(ctx, 0);
        for (u32 i = 0; i < 8; ++i) colour(i, unlit);
        // Reads gathered at the moment of the call, so a test can change the list between two
        // updates. It holds the bench's address, so the bench must stay where it was built. The
        // result is the number of 8-byte records written, at most the caller's capacity.
        const auto give = [this](guest_context& c, u32 list, u32 capacity) {
            u32 n = 0;
            for (const item& it : gathered) {
                if (n == capacity) break;
                const gathered_vertex g(c, list + 8 * n++);
                g.set_vertex(it.vertex);
                g.set_distance_sq(it.distance_sq);
            }
            return n;
        };
        coarse = &stub_at<world_geometry_collect_coarse>([give](guest_context& c) {
            c.r[reg_v0] = give(c, c.r[reg_a3], c.r[reg_a2]);
        });
        // The list and capacity are the eighth and ninth arguments, past the four held in
        // registers, so they are read from the stack. The vertex count goes back in the high half:
        // one vertex returns 0x1004d, and taking the low half by mistake would give 77.
        by_zone = &stub_at<world_geometry_collect>([give](guest_context& c) {
            const u32 list = guest_read32(c, c.r[reg_sp] + 28), capacity = guest_read32(c, c.r[reg_sp] + 32);
            c.r[reg_v0] = give(c, list, capacity) << 16 | 77;  // the polygon count below
        });
        const zone z(ctx, zone_at);
        z.set_half_extent(0, 30);
        z.set_half_extent(2, 40);  // squared radius 2500
    }
    static u32 vertex(u32 i) { return vertices_at + 8 * i; }
    void colour(u32 i, u16 v) const { guest_write16(ctx, vertex(i) + 6, v); }
    u16 colour(u32 i) const { return (u16)guest_read16(ctx, vertex(i) + 6); }
    // Every call rewrites the same template in guest memory, so a light has to be created before
    // the settings of the next are made. The wobble and flicker fields start at 0; tests that need
    // them set them through the returned view before creating.
    value_animator_template settings(u16 flags, s16 radius, std::array<u8, 3> light, u16 lifetime = 0,
                                     u16 limit = 4) const {
        const value_animator_template t(ctx, template_at);
        t.set_flags(flags);
        t.set_radius(radius);
        t.set_flicker_range(0);
        t.set_seeded(0);
        t.set_amplitude(0);
        t.set_phase_step(0);
        for (u32 c = 0; c < 3; ++c) t.set_colour(c, light[c]);
        t.set_lifetime(lifetime);
        t.set_vertex_limit(limit);
        return t;
    }
    value_animator create(const value_animator_template& t, u32 centre = 0) const {
        return value_animator(ctx, call<value_animator_create>(ctx, t, centre));
    }
    void update() const { call<value_animators_update>(ctx); }
};

TEST(value_animators, creation_sets_up_an_empty_block_at_the_list_head) {
    animator_bench b;
    // The block is a 64-byte header followed by its entries. A light without follow keeps its
    // centre inside its own block and is flagged to gather, while a following one holds the
    // address it was given. The first light's 9 frames and limit of 5 are read after the template
    // was rewritten for the second, so the block must hold its own copies.
    const value_animator first = b.create(b.settings(0, 100, {8, 8, 8}, 9, 5));
    const value_animator second = b.create(b.settings(value_animator_bits::follow, 100, {8, 8, 8}), centre_at);
    EXPECT_EQ(value_animator_list(b.ctx), second.at);
    EXPECT_EQ(second.next(), first.at);
    EXPECT_EQ(first.centre(), first.at + 8);
    EXPECT_EQ(second.centre(), centre_at);
    EXPECT_EQ(first.entries(), first.at + 64);
    EXPECT_EQ(first.capacity(), 5u);
    EXPECT_EQ(first.used(), 0u);
    EXPECT_EQ(first.frames_left(), 9);
    EXPECT_EQ(first.flags(), value_animator_bits::active | value_animator_bits::gather);
    EXPECT_EQ(second.flags(), value_animator_bits::active | value_animator_bits::follow);
    EXPECT_EQ(b.colour(0), unlit);  // nothing gathered before an update
}

TEST(value_animators, the_count_table_gives_a_following_light_its_vertex_count) {
    struct row {
        s16 key;
        u32 count;
    };
    // Rows: below 100 -> 3, below 500 -> 6, below 2000 -> 9; four rows of the
    // seven the table has are left at threshold 0.
    const row rows[] = {{50, 3}, {99, 3}, {100, 6}, {1999, 9}, {2000, 0}, {32767, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.key);
        animator_bench b;
        const s16 table[7][2] = {{100, 3}, {500, 6}, {2000, 9}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
        for (u32 i = 0; i < 7; ++i) {
            value_animator_count_table(b.ctx, i).set_threshold(table[i][0]);
            value_animator_count_table(b.ctx, i).set_count(table[i][1]);
        }
        // The word after the table: a row that would match every key.
        poke32(value_animator_count_table.address_of(7), 0x00057fffu);
        // The radius is the key, and the first row with a threshold above it gives the count: 99
        // gets 3, but 100 moves on to 6. The template's limit of 99 must not show up. When no row
        // fits, as for 2000, the capacity is 0 and the block is still made.
        const value_animator a = b.create(b.settings(value_animator_bits::follow, r.key, {0, 0, 0}, 0, 99));
        ASSERT_NE(a.at, 0u);
        EXPECT_EQ(a.capacity(), r.count);
    }
}

TEST(value_animators, gathering_claims_vertices_and_weighs_them_by_distance) {
    struct row {
        const char* what;
        s16 radius;
        s32 distance_sq;
        u8 weight;
    };
    // The weight is 255 minus 255 x squared distance / squared radius, and a result below 0
    // becomes 0: 99999 gives 255 - 2549. In the last row the product 2295000000 reads as
    // -1999967296 when signed; dividing by 9000000 gives -222, and 255 + 222 = 477 is kept in a
    // byte as 221.
    const row rows[] = {
        {"at the centre", 100, 0, 255},
        {"half way in squares", 100, 5000, 128},  // 255 - 1275000 / 10000
        {"beyond the radius", 100, 99999, 0},
        {"below 0", 100, -5, 255},
        // 255 x 9000000 keeps the low 32 bits of the product, as the game's does.
        {"a large radius at its edge", 3000, 9000000, (u8)(255 - (s32)(u32)(255u * 9000000u) / 9000000)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        animator_bench b;
        b.colour(1, 0x8000 | 5 | 6 << 5 | 7 << 10);  // already claimed by another light
        b.gathered = {{animator_bench::vertex(0), r.distance_sq}, {animator_bench::vertex(1), 0}};
        const value_animator a = b.create(b.settings(0, r.radius, {0, 0, 0}));
        b.update();
        EXPECT_EQ(b.coarse->calls.size(), 1u);
        EXPECT_EQ(b.coarse->calls[0].a[0], a.at + 8);
        EXPECT_EQ(b.coarse->calls[0].a[1], (u32)(s32)r.radius);
        EXPECT_EQ(b.coarse->calls[0].a[2], 4u);
        // The list is gathered into the tail of the entries' own space, from 4 x 4 + 12 = 28 to 60
        // for four 8-byte records. Entry i takes 12 bytes and ends at 12 x i + 12, no later than
        // the start of record i at 28 + 8 x i; for i = 3 that is 48 against 52. Filling entries
        // from front to back therefore overwrites no record before it is read.
        EXPECT_EQ(b.coarse->calls[0].a[3], a.entries() + 4 * 4 + 12);
        ASSERT_EQ(a.used(), 2u);
        const value_animator_entry e0(b.ctx, a.entries()), e1(b.ctx, a.entries() + 12);
        EXPECT_EQ(e0.colour_at(), animator_bench::vertex(0) + 6);
        EXPECT_EQ(e0.saved(), unlit);
        EXPECT_EQ(e0.base(0), 2);
        EXPECT_EQ(e0.base(1), 3);
        EXPECT_EQ(e0.base(2), 4);
        for (u32 c = 0; c < 3; ++c) EXPECT_EQ(e0.weight(c), r.weight);
        EXPECT_EQ(e1.saved(), 0);  // claimed by another: never written back
        EXPECT_EQ(e1.base(2), 7);
        EXPECT_EQ(b.colour(0), rgb(2, 3, 4));
        // A gathering that runs once does not run again.
        b.update();
        EXPECT_EQ(b.coarse->calls.size(), 1u);
        call<value_animator_destroy>(b.ctx, a);
        EXPECT_EQ(b.colour(0), unlit);
        EXPECT_EQ(b.colour(1), 0x8000 | 5 | 6 << 5 | 7 << 10);
        EXPECT_EQ(value_animator_list(b.ctx), 0u);
    }
}

TEST(value_animators, channels_add_the_weighted_light_and_stop_at_31) {
    struct row {
        std::array<u8, 3> light;
        u16 brightness;
        u16 shown;
    };
    // Light is cut to 5 bits, weighted and added to the base. 255 becomes 31 x 255 >> 8 = 30,
    // which would take red to 32, so the cap applies. Brightness 16 goes through the same steps:
    // 16 >> 3 = 2, and 2 x 255 >> 8 = 1.
    const row rows[] = {
        {{80, 0, 8}, 0, rgb(2 + 9, 3, 4)},       // (80 >> 3) x 255 >> 8 = 9
        {{255, 255, 255}, 0, rgb(31, 31, 31)},   // 2 + 30, 3 + 30, 4 + 30
        {{0, 0, 0}, 16, rgb(3, 4, 5)},           // the owner's offset lights all three
    };
    for (const row& r : rows) {
        animator_bench b;
        b.gathered = {{animator_bench::vertex(0), 0}};
        const value_animator a = b.create(b.settings(0, 100, r.light));
        a.set_brightness(r.brightness);
        b.update();
        EXPECT_EQ(b.colour(0), r.shown);
    }
}

TEST(value_animators, two_lights_on_one_vertex_show_the_older_one_last) {
    animator_bench b;
    b.gathered = {{animator_bench::vertex(0), 0}};
    // Creation puts a light at the list head, so the order of these two lines decides which one
    // claims the vertex. 160 gives 20 x 255 >> 8 = 19.
    const value_animator older = b.create(b.settings(0, 100, {160, 0, 0}));
    const value_animator newer = b.create(b.settings(0, 100, {80, 0, 0}));
    b.update();
    // The newer light (list head) claims and lights first: red 2 + 9; the older
    // gathers that lit colour as its base: 11 + 19.
    EXPECT_EQ(b.colour(0), rgb(30, 3, 4));
    EXPECT_EQ(value_animator_entry(b.ctx, newer.entries()).saved(), unlit);
    EXPECT_EQ(value_animator_entry(b.ctx, older.entries()).saved(), 0);
    // The older light saved 0 because the vertex was already claimed, so removing it writes
    // nothing and its share of the colour stays. The newer light holds the unlit colour and
    // restores it when it goes.
    call<value_animator_destroy>(b.ctx, older);
    EXPECT_EQ(b.colour(0), rgb(30, 3, 4));
    call<value_animator_destroy>(b.ctx, newer);
    EXPECT_EQ(b.colour(0), unlit);
}

TEST(value_animators, lifetimes_show_n_updates_then_restore_and_free) {
    struct row {
        const char* what;
        u16 flags;
        std::vector<u16> shown;  // after each update
    };
    // A lifetime of 3 shows on three updates; the fourth gives the colour back and frees the
    // block. In the second fading step 80 x 2 / 3 = 53, 53 >> 3 = 6 and 6 x 255 >> 8 = 5, so red
    // is 7.
    const row rows[] = {
        {"counted", value_animator_bits::lifetime, {rgb(11, 3, 4), rgb(11, 3, 4), rgb(11, 3, 4), unlit}},
        // 80 x left / 3: 80, 53, 26 -> +9, +5, +2
        {"fading", value_animator_bits::fading, {rgb(11, 3, 4), rgb(7, 3, 4), rgb(4, 3, 4), unlit}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        animator_bench b;
        b.gathered = {{animator_bench::vertex(0), 0}};
        const value_animator a = b.create(b.settings(r.flags, 100, {80, 0, 0}, 3));
        for (u32 k = 0; k < r.shown.size(); ++k) {
            b.update();
            EXPECT_EQ(b.colour(0), r.shown[k]) << k;
        }
        EXPECT_EQ(value_animator_list(b.ctx), 0u);
        (void)a;
    }
}

TEST(value_animators, a_held_world_holds_lifetimes_wobble_and_flicker) {
    animator_bench b;
    b.gathered = {{animator_bench::vertex(0), 0}};
    for (u32 i = 0; i < 64; ++i) value_animator_wobble_table.set(b.ctx, i, (s32)(i * 0x10000));
    value_animator_template t = b.settings(value_animator_bits::lifetime | value_animator_bits::wobble |
                                               value_animator_bits::flicker,
                                           100, {0, 0, 0}, 2);
    t.set_amplitude(8);
    t.set_phase_step(5);
    t.set_flicker_range(8);
    const value_animator a = b.create(t);
    game_flow(b.ctx).set_world_mode(1);
    game_random_seed.set(b.ctx, 1234);
    b.update();
    b.update();
    // A held world still lets the light gather and claim, as bit 15 in the colour shows, while the
    // countdown, phase and seed stand still.
    EXPECT_EQ(a.frames_left(), 2);
    EXPECT_EQ(a.phase(), 0);
    EXPECT_EQ(game_random_seed(b.ctx), 1234u);
    EXPECT_EQ(b.colour(0), rgb(2, 3, 4));
    game_flow(b.ctx).set_world_mode(0);
    b.update();
    // Wobble: 8 x table[0] >> 16 = 0, phase 5; flicker: the seed's top half & 7.
    u32 seed = 1234;
    seed = seed * 0x41c64e6du + 12345u;
    // The draw is 0 to 7, which the shift by 3 turns into 0, so the colour equals the base.
    const s32 t1 = (s32)(s16)(seed >> 16) & 7;
    const u32 lift1 = ((t1 >> 3) * 255) >> 8;
    EXPECT_EQ(a.phase(), 5);
    EXPECT_EQ(a.frames_left(), 1);
    EXPECT_EQ(b.colour(0), rgb(2 + lift1, 3 + lift1, 4 + lift1));
    // Wobble 8 x table[5] >> 16 = 40, and the next flicker term.
    seed = seed * 0x41c64e6du + 12345u;
    const s32 t2 = 40 + ((s32)(s16)(seed >> 16) & 7);
    b.update();
    EXPECT_EQ(a.phase(), 10);
    // t2 lies between 40 and 47, which all shift down to 5, and 5 x 255 >> 8 = 4, so the vertex
    // shows 6, 7, 8. The phase is used before it advances, hence table[5] here and table[0] one
    // update earlier.
    const u32 lift = ((t2 >> 3) * 255) >> 8;  // the same for every channel
    EXPECT_EQ(b.colour(0), rgb(2 + lift, 3 + lift, 4 + lift));
    b.update();  // the lifetime ran out in the last update
    EXPECT_EQ(b.colour(0), unlit);
}

TEST(value_animators, flicker_draws_one_term_per_vertex_from_the_seed) {
    animator_bench b;
    b.gathered = {{animator_bench::vertex(0), 0}, {animator_bench::vertex(1), 0}};
    value_animator_template t = b.settings(value_animator_bits::flicker, 100, {0, 0, 0});
    t.set_flicker_range(64);
    b.create(t);
    game_random_seed.set(b.ctx, 0x13579bdf);
    b.update();
    u32 seed = 0x13579bdf;
    // Repeats the game's generator step once per vertex, in the order gathered. A range of 64
    // masks with 63, so the largest lift is 7 x 255 >> 8 = 6. The seed compared at the end shows
    // that two draws were made and not one per channel.
    for (u32 v = 0; v < 2; ++v) {
        seed = seed * 0x41c64e6du + 12345u;
        const s32 term = (s32)(s16)(seed >> 16) & 63;
        const u32 lift = ((term >> 3) * 255) >> 8;
        EXPECT_EQ(b.colour(v), rgb(2 + lift, 3 + lift, 4 + lift)) << v;
    }
    EXPECT_EQ(game_random_seed(b.ctx), seed);
}

TEST(value_animators, a_following_light_gives_back_the_vertices_it_leaves) {
    animator_bench b;
    const s16 table[1][2] = {{1000, 2}};
    value_animator_count_table(b.ctx, 0).set_threshold(table[0][0]);
    value_animator_count_table(b.ctx, 0).set_count(table[0][1]);
    const value_animator a = b.create(b.settings(value_animator_bits::follow, 100, {80, 0, 0}), centre_at);
    b.gathered = {{animator_bench::vertex(0), 0}, {animator_bench::vertex(1), 0}};
    b.update();
    EXPECT_EQ(b.colour(0), rgb(11, 3, 4));
    EXPECT_EQ(b.colour(1), rgb(11, 3, 4));
    // The next update writes the saved colours back and drops the claims before it gathers afresh.
    // Vertex 1 is in both lists and shows 11, not 20, because its base is read again from the
    // unlit red 2.
    b.gathered = {{animator_bench::vertex(1), 0}, {animator_bench::vertex(2), 0}};
    b.update();
    EXPECT_EQ(b.coarse->calls.size(), 2u);
    EXPECT_EQ(b.coarse->calls[1].a[0], centre_at);
    EXPECT_EQ(b.colour(0), unlit);  // released with bit 15 clear
    EXPECT_EQ(b.colour(1), rgb(11, 3, 4));
    EXPECT_EQ(b.colour(2), rgb(11, 3, 4));
    (void)a;
}

// An owner stops a light by clearing its active bit (the arc gun does): the
// first pass still gives the unlit colour back each update, keeping the claim
// (bit 15) of a light that gathers once and dropping that of a following one.
TEST(value_animators, a_stopped_light_shows_the_unlit_colour_and_keeps_its_claim_unless_it_follows) {
    const s16 counts[1][2] = {{1000, 1}};
    for (bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        animator_bench b;
        value_animator_count_table(b.ctx, 0).set_threshold(counts[0][0]);
        value_animator_count_table(b.ctx, 0).set_count(counts[0][1]);
        b.gathered = {{animator_bench::vertex(0), 0}};
        const value_animator a =
            b.create(b.settings(follow ? value_animator_bits::follow : 0, 100, {80, 0, 0}), centre_at);
        b.update();
        EXPECT_EQ(b.colour(0), rgb(11, 3, 4));
        a.set_flags(a.flags() & ~value_animator_bits::active);
        b.update();
        b.update();
        EXPECT_EQ(b.colour(0), follow ? unlit : (u16)(unlit | 0x8000));
        // A light gathered now finds the vertex claimed, or claims it itself.
        const value_animator later = b.create(b.settings(0, 100, {0, 0, 0}));
        b.update();
        EXPECT_EQ(value_animator_entry(b.ctx, later.entries()).saved(), follow ? unlit : 0);
    }
}

TEST(value_animators, zone_lights_gather_the_zone_and_take_its_radius) {
    animator_bench b;
    stub_at<zone_find_by_id>(zone_at);
    b.gathered = {{animator_bench::vertex(0), 1250}};  // half the zone's 2500
    // The 17 in the radius field reaches the gathering as its third argument, while the falloff
    // divides by the zone's 2500. Dividing by 17 x 17 = 289 would bring the weight to 0 instead of
    // 255 - 127 = 128.
    const value_animator a = b.create(b.settings(value_animator_bits::zone_light, 17, {0, 0, 0}));
    b.update();
    ASSERT_EQ(b.by_zone->calls.size(), 1u);
    const stub_call& c = b.by_zone->calls[0];
    EXPECT_EQ(c.a[0], 0x142u);
    EXPECT_EQ(c.a[1], 0u);
    EXPECT_EQ(c.a[2], 17u);
    EXPECT_EQ(c.a[3], 0u);
    EXPECT_TRUE(b.coarse->calls.empty());
    ASSERT_EQ(a.used(), 1u);
    EXPECT_EQ(value_animator_entry(b.ctx, a.entries()).weight(0), 128);  // 255 - 318750 / 2500
}

TEST(value_animators, faults_of_callers_and_the_heap_are_contained) {
    {
        SCOPED_TRACE("no such zone: nothing gathered or claimed");
        animator_bench b;
        stub_at<zone_find_by_id>(0u);
        b.gathered = {{animator_bench::vertex(0), 0}};
        const value_animator a = b.create(b.settings(value_animator_bits::zone_light, 17, {80, 0, 0}));
        b.update();
        EXPECT_EQ(a.used(), 0u);
        EXPECT_EQ(b.colour(0), unlit);
    }
    {
        SCOPED_TRACE("no heap block");
        animator_bench b;
        stub_at<heap_alloc>(0u);
        EXPECT_EQ(call<value_animator_create>(b.ctx, b.settings(0, 100, {0, 0, 0}), 0u), 0u);
        EXPECT_EQ(value_animator_list(b.ctx), 0u);
    }
    {
        SCOPED_TRACE("destroying a block that is not in the list");
        animator_bench b;
        const value_animator a = b.create(b.settings(0, 100, {0, 0, 0}));
        guest_stub& freed = stub_at<heap_free>();
        // The template's address is in no list, so the search has to end without freeing or
        // unlinking anything.
        call<value_animator_destroy>(b.ctx, value_animator(b.ctx, template_at));
        EXPECT_TRUE(freed.calls.empty());
        EXPECT_EQ(value_animator_list(b.ctx), a.at);
    }
}

TEST(value_animators, without_the_level_update_a_light_changes_nothing) {
    animator_bench b;
    b.gathered = {{animator_bench::vertex(0), 0}};
    const value_animator a = b.create(b.settings(0, 100, {80, 0, 0}));
    // No update has run, so there are no gathered entries and no saved colour to write back.
    call<value_animator_destroy>(b.ctx, a);
    EXPECT_EQ(b.colour(0), unlit);
    EXPECT_TRUE(b.coarse->calls.empty());
}

TEST(value_animators, the_level_end_frees_every_block_and_empties_the_list) {
    animator_bench b;
    b.gathered = {{animator_bench::vertex(0), 0}};
    const value_animator older = b.create(b.settings(0, 100, {80, 0, 0}));
    const value_animator newer = b.create(b.settings(0, 100, {80, 0, 0}));
    b.update();
    guest_stub& freed = stub_at<heap_free>();
    // The frees run from the list head, so the newer block goes first. Unlike destroying a light,
    // this leaves the colour lit, with red at 2 + 9 + 9 = 20.
    call<value_animators_level_end>(b.ctx);
    EXPECT_EQ(value_animator_list(b.ctx), 0u);
    ASSERT_EQ(freed.calls.size(), 2u);
    EXPECT_EQ(freed.calls[0].a[0], newer.at);
    EXPECT_EQ(freed.calls[1].a[0], older.at);
    // The level's world mesh goes with the level: nothing is written to it.
    EXPECT_EQ(b.colour(0), rgb(20, 3, 4));
}

}  // namespace
