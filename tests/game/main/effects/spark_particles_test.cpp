// Spark showers: bursts and their random draws, moving, the floor with and
// without bounces, fading, removal by swapping, ending, and the drawn lines.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/declarations/main/sound/sound.h"
#include "game/records/long_vector.h"
#include "runtime/core/gte.h"
#include "tests/game/main/effects/particle_fixture.h"

namespace {

namespace bits = spark_bits;

// The bench writes one parameter record and one type record into guest memory and creates groups
// from them. Tests then either let a burst make the sparks or write elements by hand and set the
// live count themselves. The accessors return views onto guest memory, so a view taken before an
// update reads the new values after it.
struct spark_bench : particle_bench {
    guest_stub* sound;
    std::vector<std::array<s32, 3>> sound_at;
    spark_bench() {
        // The position is passed by address in the third argument, so it is read out while the
        // call runs. The lambda holds this bench's own address: a copied or moved bench would
        // leave the stub writing to the old one.
        sound = &stub_at<sound_play>([this](guest_context& c) {
            const long_vector p(c, c.a2());
            sound_at.push_back({p.x(), p.y(), p.z()});
        });
    }
    spark_params params() const { return spark_params(ctx, params_at); }
    // The parameters are written before create, because init takes values such as the floor from
    // them. Bursts read the same record later, so a test can still change the countdown, the sound
    // or the fade frames through params() after the group exists.
    particle_group group(u8 capacity, u32 flags = 0, u8 burst = 2) const {
        const spark_params p = params();
        p.set_countdown_min(3);
        p.set_countdown_max(5);
        p.set_burst(burst);
        p.set_fade_frames(4);
        p.set_head_colour(0x00ffeedd);
        p.set_tail_colour(0x00332211);
        for (u32 k = 0; k < 3; ++k) {
            // Speeds of 16, 32 and 48 are 1, 2 and 3 world units a frame in sixteenths. They
            // differ by axis so that swapped axes show up in the results.
            p.set_velocity(k, (s16)(16 * (k + 1)));
            p.set_spread(k, 0);
        }
        p.set_floor(500);
        p.set_gravity(4);
        p.set_flags(flags);
        p.set_sound(0);
        p.set_sound_variants(0);
        make_template(capacity, 0, 0xffff, 0, spark_particle::record_size, spark_state::record_size);
        const particle_type t(ctx, type_at);
        t.set_params_size(spark_params::record_size);
        t.set_init(spark_particles_init::address);
        t.set_per_frame(spark_particles_update::address);
        t.set_draw(spark_particles_draw::address);
        const gte_matrix place(ctx, placement_at);
        mesh_bench::identity(place);
        // The three translations differ for the same reason, and y 200 starts the sparks well
        // above the floor at 500, y growing downward.
        place.set_t(0, 100);
        place.set_t(1, 200);
        place.set_t(2, 300);
        return create(placement_at);
    }
    spark_state state(const particle_group& g) const { return spark_state(ctx, g.state()); }
    spark_particle element(const particle_group& g, u32 i) const { return table_entry<spark_particle>(ctx, g.elements(), i); }
    void update(const particle_group& g) const { call<spark_particles_update>(ctx, g); }
    // Spark i at `y` (world units) falling at `vy` (1/16 per frame), with `lives`.
    void spark(const particle_group& g, u32 i, s32 y, s32 vy, u16 lives = 1, u16 fade = 0, u16 step = 256) const {
        const spark_particle e = element(g, i);
        for (u32 k = 0; k < 3; ++k) {
            // x and z lie 10 units apart per index, so a test can tell from the position which
            // spark ended up in a slot.
            e.set_position(k, k == 1 ? 16 * y : 16 * (s32)(10 * i));
            e.set_velocity(k, k == 1 ? vy : 32);
        }
        e.set_lives(lives);
        e.set_fade(fade);
        e.set_fade_step(step);
    }
};

// The countdown starts at 0, which makes the first update burst without a wait. Everything a new
// spark holds is then checked after that single update.
TEST(spark_particles, init_sets_the_floor_and_the_first_burst_comes_at_once) {
    spark_bench b;
    const particle_group g = b.group(4, bits::single_burst);
    EXPECT_EQ(b.state(g).live(), 0);
    EXPECT_EQ(b.state(g).countdown(), 0);
    EXPECT_EQ(b.state(g).floor(), 500 * 16);
    EXPECT_TRUE(g.flags() & bits::single_burst);
    // The group's own offset from its placement: (1, -2, 3).
    const gte_matrix local(b.ctx, g.local_matrix());
    local.set_t(0, 1);
    local.set_t(1, -2);
    local.set_t(2, 3);
    // The local seed mirrors the guest's: random_after advances it with each call, so the calls
    // below must follow the order of the guest's own draws.
    u32 seed = 99;
    game_random_seed.set(b.ctx, seed);
    b.update(g);
    ASSERT_EQ(b.state(g).live(), 2);
    // The countdown is drawn before any spark, as minimum plus draw modulo the size of the range:
    // 3 + draw % 3 gives 3 to 5.
    EXPECT_EQ(b.state(g).countdown(), 3 + (s32)(random_after(seed) % 3));
    for (u32 i = 0; i < 2; ++i) {
        for (u32 k = 0; k < 3; ++k) random_after(seed);  // spread 0: a draw each, adding 0
        const spark_particle e = b.element(g, i);
        // Placement plus local offset: 100 + 1, 200 - 2 and 300 + 3.
        const s32 origin[3] = {101, 198, 303};
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(e.velocity(k), 16 * (s32)(k + 1));
            EXPECT_EQ(e.previous(k), origin[k]);
            // A new spark has already moved once in the frame it is born, with its starting speed
            // and no gravity added yet. On x that is 16 x 101 + 16 = 1632 in sixteenths, while the
            // previous point stays in whole units at 101.
            EXPECT_EQ(e.position(k), 16 * origin[k] + 16 * (s32)(k + 1));
        }
        EXPECT_EQ(e.lives(), 1);
        EXPECT_EQ(e.fade(), 0);
        EXPECT_EQ(e.fade_step(), 256);
    }
    // Equal seeds mean that the update made exactly the draws counted here: one for the countdown
    // and three for each of two sparks, seven in all.
    EXPECT_EQ(game_random_seed(b.ctx), seed);
    EXPECT_TRUE(g.flags() & bits::no_bursts);  // one burst only
    EXPECT_TRUE(b.sound->calls.empty());
}

TEST(spark_particles, bursts_follow_the_countdown_and_the_room_left) {
    struct row {
        const char* what;
        u8 min, max, capacity, burst;
        std::vector<u16> live;  // after each of five frames
    };
    // A frame that finds the countdown at 0 bursts and draws a new one; other frames count down.
    // With a countdown of 2, frame 1 bursts, frames 2 and 3 count to 1 and 0, and frame 4 bursts
    // again.
    const row rows[] = {
        {"countdown 0..0 bursts every frame", 0, 0, 20, 2, {2, 4, 6, 8, 10}},
        {"countdown 2", 2, 2, 20, 2, {2, 2, 2, 4, 4}},
        {"the burst is cut to the room", 0, 0, 5, 2, {2, 4, 5, 5, 5}},
        {"capacity 0 never emits", 0, 0, 0, 2, {0, 0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        spark_bench b;
        const particle_group g = b.group(r.capacity, 0, r.burst);
        // Setting the range after creation is early enough, since init leaves the countdown at 0
        // and the range is first used by the burst in frame 1.
        b.params().set_countdown_min(r.min);
        b.params().set_countdown_max(r.max);
        b.params().set_floor(30000);
        std::vector<u16> live;
        for (u32 f = 0; f < r.live.size(); ++f) {
            b.update(g);
            live.push_back(b.state(g).live());
        }
        EXPECT_EQ(live, r.live);
    }
}

// A burst of one spark keeps the draws easy to follow: countdown, three spreads, then the sound
// variant last.
TEST(spark_particles, each_burst_plays_a_sound_variant_at_the_first_spark) {
    spark_bench b;
    const particle_group g = b.group(4, 0, 1);
    b.params().set_sound(40);
    b.params().set_sound_variants(3);
    u32 seed = 5;
    game_random_seed.set(b.ctx, seed);
    b.update(g);
    random_after(seed);  // the countdown
    for (u32 k = 0; k < 3; ++k) random_after(seed);
    ASSERT_EQ(b.sound->calls.size(), 1u);
    // Three variants from base 40 give the sounds 40 to 42.
    EXPECT_EQ(b.sound->calls[0].a[0], 40 + random_after(seed) % 3);
    EXPECT_EQ(b.sound->calls[0].a[1], 0u);
    EXPECT_EQ(b.sound->calls[0].a[3], 0u);
    EXPECT_EQ(b.sound->calls[0].stack[0], 0u);
    const spark_particle e = b.element(g, 0);
    // The sound is placed where the spark stands after its first move. That move is 1, 2 and 3
    // whole units, so a sound placed at the birth point would fail here even after the shift to
    // world units.
    EXPECT_EQ(b.sound_at[0], (std::array<s32, 3>{e.position(0) >> 4, e.position(1) >> 4, e.position(2) >> 4}));
    // No variants: the guest's remainder of a division by 0 is the dividend.
    b.params().set_sound_variants(0);
    // Forcing the countdown to 0 brings the second burst now instead of 3 to 5 frames later. The
    // capacity of 4 leaves room for it beside the first spark.
    b.state(g).set_countdown(0);
    seed = game_random_seed(b.ctx);
    b.update(g);
    random_after(seed);
    for (u32 k = 0; k < 3; ++k) random_after(seed);
    ASSERT_EQ(b.sound->calls.size(), 2u);
    EXPECT_EQ(b.sound->calls[1].a[0], 40 + random_after(seed));
}

// Two dead sparks, one of them last, catch a pass that fills the hole with the last element
// without asking whether that one is alive. Such a pass would leave a dead spark in slot 1.
TEST(spark_particles, a_dead_spark_is_replaced_by_the_last_which_moves_in_the_same_pass) {
    spark_bench b;
    const particle_group g = b.group(8);
    g.set_flags(g.flags() | particle_group_bits::ending);  // no bursts
    b.spark(g, 0, 0, 16);
    b.spark(g, 1, 0, 16, 0);  // dead
    b.spark(g, 2, 0, 32);
    b.spark(g, 3, 0, 48, 0);  // dead and last
    b.state(g).set_live(4);
    b.update(g);
    ASSERT_EQ(b.state(g).live(), 2);
    // Slot 1 took spark 2 (the last live after spark 3 left) and moved it.
    EXPECT_EQ(b.element(g, 0).position(1), 16);
    // Spark 2 moved by its old speed of 32 and took gravity only afterwards, hence the speed of 36
    // below. An unmoved copy would still be at 0.
    EXPECT_EQ(b.element(g, 1).position(1), 32);
    EXPECT_EQ(b.element(g, 1).position(0), 16 * 20 + 32);
    EXPECT_EQ(b.element(g, 1).velocity(1), 36);
    EXPECT_EQ(b.element(g, 1).previous(0), 20);
}

// Each row gives one spark a single update that carries it through the floor. The live count stays
// 1 even where the lives reach 0, because a spark is removed at the start of its turn, not at the
// end.
TEST(spark_particles, the_floor_ends_bounces_and_fades_sparks) {
    struct row {
        const char* what;
        u32 flags;
        u16 lives;
        u16 lives_after, fade_after;
        s32 y_after, vx_after, vy_after;
    };
    // From y 499.5 (7992) falling 32: at 8024, past the floor 8000.
    const row rows[] = {
        {"no bounce: stays below the floor", 0, 1, 0, 0, 8024, 32, 36},
        {"bounce", bits::bounce, 2, 1, 0, 8000, 16, -9},
        {"bounce and fade", bits::bounce | bits::fade_from_bounce, 2, 1, 257, 8000, 16, -9},
        {"last bounce does not start the fade", bits::bounce | bits::fade_from_bounce, 1, 0, 0, 8000, 16, -9},
        {"fading over the life wins", bits::bounce | bits::fade_from_bounce | bits::fade_over_life, 2, 1, 256, 8000,
         16, -9},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        spark_bench b;
        const particle_group g = b.group(4, r.flags);
        g.set_flags(g.flags() | particle_group_bits::ending);
        const spark_particle e = b.element(g, 0);
        b.spark(g, 0, 0, 32, r.lives);
        // The helper takes whole units and has just set y to 0, so the half unit has to be written
        // after it.
        e.set_position(1, 7992);
        b.state(g).set_live(1);
        b.update(g);
        EXPECT_EQ(e.lives(), r.lives_after);
        EXPECT_EQ(e.fade(), r.fade_after);
        EXPECT_EQ(e.position(1), r.y_after);
        EXPECT_EQ(e.velocity(0), r.vx_after);
        EXPECT_EQ(e.velocity(1), r.vy_after);
        EXPECT_EQ(e.velocity(2), r.vx_after);  // z halves like x
        EXPECT_EQ(b.state(g).live(), 1);  // removed on the next pass
    }
}

// Without the life flag a fade of 0 means not fading, and a running fade grows by 256 up to 4865
// without killing the spark. With the flag the spark's own step is added, and passing 4864 ends
// its life: 4000 + 864 survives, 4000 + 865 does not.
TEST(spark_particles, fades_grow_and_end) {
    struct row {
        const char* what;
        u32 flags;
        u16 fade, step;
        u16 fade_after, lives_after;
    };
    const row rows[] = {
        {"not fading", 0, 0, 256, 0, 1},
        {"growing by 256", 0, 1, 256, 257, 1},
        {"stops at 4865", 0, 4609, 256, 4865, 1},
        {"held at 4865", 0, 4865, 256, 4865, 1},
        {"over the life, by its step", bits::fade_over_life, 100, 1216, 1316, 1},
        {"over the life, to the end", bits::fade_over_life, 4000, 864, 4864, 1},
        {"over the life, past the end", bits::fade_over_life, 4000, 865, 4864, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        spark_bench b;
        const particle_group g = b.group(4, r.flags);
        // The countdown is still 0 after init, so without the ending flag this update would burst
        // and add sparks of its own.
        g.set_flags(g.flags() | particle_group_bits::ending);
        // A spark at y 0 with no fall stays far from the floor, so any life lost here is lost to
        // the fade.
        b.spark(g, 0, 0, 0, 1, r.fade, r.step);
        b.state(g).set_live(1);
        b.update(g);
        EXPECT_EQ(b.element(g, 0).fade(), r.fade_after);
        EXPECT_EQ(b.element(g, 0).lives(), r.lives_after);
    }
}

TEST(spark_particles, the_fade_step_divides_4864_by_the_fade_frames) {
    struct row {
        u8 frames;
        u16 step;
    };
    // The quotient is rounded down, 4864 / 3 giving 1621, and 0 frames gives the largest 16-bit
    // step instead of failing.
    for (const row& r : {row{4, 1216}, row{3, 1621}, row{0, 0xffff}}) {
        SCOPED_TRACE((u32)r.frames);
        spark_bench b;
        const particle_group g = b.group(4, bits::fade_over_life, 1);
        b.params().set_fade_frames(r.frames);
        b.update(g);
        ASSERT_EQ(b.state(g).live(), 1);
        EXPECT_EQ(b.element(g, 0).fade_step(), r.step);
    }
}

// Ending stops the bursts but lets living sparks finish. The group is destroyed in the same update
// that removes its last spark.
TEST(spark_particles, an_ending_group_goes_once_no_spark_is_left) {
    {
        spark_bench b;
        const particle_group g = b.group(4);
        b.update(g);
        ASSERT_EQ(b.state(g).live(), 2);
        g.set_flags(g.flags() | particle_group_bits::ending);
        b.element(g, 0).set_lives(0);
        b.update(g);
        EXPECT_EQ(b.state(g).live(), 1);
        EXPECT_EQ(b.groups(), 1u);
        // The first removal moved the remaining spark into slot 0, so slot 0 is killed again.
        b.element(g, 0).set_lives(0);
        b.update(g);
        EXPECT_EQ(b.groups(), 0u);
    }
    // Capacity 0: nothing to wait for.
    spark_bench empty;
    const particle_group h = empty.group(0);
    h.set_flags(h.flags() | particle_group_bits::ending);
    empty.update(h);
    EXPECT_EQ(empty.groups(), 0u);
}

// Each coordinate is cut to 16 bits before joining, so the sign of a negative x cannot spill into
// the y half.
u32 xy(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

// Sparks at depth 1000 drawn from the camera at the origin: slot (1000 + 1000) >> 5.
struct drawn_sparks : spark_bench {
    particle_group g;
    // The group is drawn without ever being ticked, so its started flag is set by hand. Only
    // factor entry 1 is non-zero, which makes a cued colour either wholly the far colour or
    // unchanged.
    drawn_sparks() : g(group(8)) {
        g.set_flags(g.flags() | particle_group_bits::started);
        for (u32 i = 0; i < 20; ++i) spark_fade_factors.set(ctx, i, (u16)(i == 1 ? 4096 : 0));
    }
    // Positions are in sixteenths and previous points in whole units, so only the former are
    // scaled.
    void at(u32 i, s16 x, s16 y, s16 px, s16 py, u16 fade = 0) const {
        const spark_particle e = element(g, i);
        e.set_position(0, 16 * x);
        e.set_position(1, 16 * y);
        e.set_position(2, 16 * 1000);
        e.set_previous(0, px);
        e.set_previous(1, py);
        e.set_previous(2, 1000);
        e.set_fade(fade);
    }
    void draw() const { call<particle_group_draw>(ctx, particle_view_item(ctx, g.view_item()), view()); }
};

TEST(spark_drawing, a_spark_is_a_line_back_over_two_steps) {
    drawn_sparks b;
    b.at(0, 10, 20, 7, 16);
    b.at(1, 0, 0, 0, 0);  // no motion: a line of length 0
    b.state(b.g).set_live(2);
    b.draw();
    const auto p = b.packets(62);
    ASSERT_EQ(p.size(), 2u);
    // The later spark comes first in the slot, so p[1] is spark 0. Its tail is at 2 x 7 - 10 = 4
    // and 2 x 16 - 20 = 12.
    EXPECT_EQ(p[1].words_after_tag, 5u);
    EXPECT_EQ(p[1].words[0], 0xe1000220u);
    EXPECT_EQ(p[1].words[1], 0x52ffeeddu);
    EXPECT_EQ(p[1].words[2], xy(10, 20));
    EXPECT_EQ(p[1].words[3], 0x00332211u);
    EXPECT_EQ(p[1].words[4], xy(4, 12));  // 2 x previous - head
    EXPECT_EQ(p[0].words[2], xy(0, 0));
    EXPECT_EQ(p[0].words[4], xy(0, 0));
    // A tag and five words make 24 bytes a line.
    EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 48);
}

TEST(spark_drawing, a_fading_spark_is_cued_toward_the_effect_far_colour) {
    drawn_sparks b;
    for (u32 k = 0; k < 3; ++k) effect_far_colour.set(b.ctx, k, 0);
    // This value is unlike the effect's far colour, so the last check can tell which of the two is
    // left in the GTE.
    b.view().set_far_colour(2, 9);
    b.at(0, 10, 20, 7, 16, 256);  // factor entry 1: 4096, all the far colour
    b.at(1, 10, 20, 7, 16, 1);    // entry 0: factor 0, the colours as they are
    b.state(b.g).set_live(2);
    b.draw();
    const auto p = b.packets(62);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].words[1], 0x52000000u);
    EXPECT_EQ(p[1].words[3] & 0xffffff, 0u);
    EXPECT_EQ(p[0].words[1], 0x52ffeeddu);
    EXPECT_EQ(p[0].words[3] & 0xffffff, 0x332211u);
    // Control register 23 is the blue part of the far colour: the view's own value is in place
    // again after the draw.
    EXPECT_EQ(gte_read_control(b.ctx, 23), 9u);
}

TEST(spark_drawing, slots_and_room_decide_what_is_drawn) {
    struct row {
        const char* what;
        s16 depth;
        u32 room;
        size_t drawn;
    };
    // Slot = 2 x depth >> 5.
    const row rows[] = {
        {"drawn", 1000, 0x1000, 2},
        {"slot 24", 399, 0x1000, 0},
        {"slot 25", 400, 0x1000, 2},
        {"slot 255", 4095, 0x1000, 2},
        {"slot 256", 4096, 0x1000, 0},
        {"room for one", 1000, 48, 1},
        {"room for two", 1000, 49, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        drawn_sparks b;
        for (u32 i = 0; i < 2; ++i) {
            b.at(i, (s16)i, 0, (s16)i, 0);
            // Both depths are replaced because at() fixes them at 1000 and the slot comes from
            // their sum.
            b.element(b.g, i).set_position(2, 16 * r.depth);
            b.element(b.g, i).set_previous(2, r.depth);
        }
        b.state(b.g).set_live(2);
        packet_limit.set(b.ctx, mesh_bench::packets_at + r.room);
        b.draw();
        size_t n = 0;
        // Counting over every used slot also catches a line linked into the wrong one.
        for (const u32 s : b.used_slots()) n += b.packets(s).size();
        EXPECT_EQ(n, r.drawn);
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + 24 * (u32)r.drawn);
    }
}

}  // namespace
