// The area-4 beam emitter through the rows of tovak4d and ti: set-up by
// variant, the reach measured once against the walls, the timed steps, the
// sound, the hits, the messages and the release.
#include <gtest/gtest.h>

#include <cmath>

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4_projectile/area4_projectile.h"
#include "game/records/area4_projectile_block.h"
#include "game/records/beam_particle_params.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/particle_group.h"
#include "runtime/core/function_table.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/general_turn.h"

namespace {

constexpr u32 image_4d = 0x80100000, image_6b = 0x80120000, image_ti = 0x80150000;
constexpr u32 object_at = 0x80190000, private_at = object_at + 196, entity_at = 0x80190200, class_at = 0x80190300,
              group_at = 0x80190400, params_at = 0x80190500, target_a = 0x80191000, target_b = 0x80192000;
constexpr u32 hidden = 0x200000;

// Puts the entry points of one overlay behind plain function pointers, so that the same test body
// can run against tovak4d and ti.
struct emitter_image {
    const char* name;
    const area4_projectile_layout* layout;
    void (*init)(guest_context&);
    void (*update)(guest_context&);
    void (*cleanup)(guest_context&);
    u32 (*message)(guest_context&, u32 object, s32 message);
};
// The overlay's name is pasted into each function name and also turned into the text shown in
// failure messages. The lambdas capture nothing, which is what lets them convert to function
// pointers; the message one always passes the record at entity_at.
#define QEL_EMITTER_IMAGE(ov)                                                                              \
    emitter_image {                                                                                        \
        #ov, &area4_projectile_in_##ov, [](guest_context& c) { call<area4_projectile_init_##ov>(c); },     \
            [](guest_context& c) { call<area4_projectile_update_##ov>(c); },                               \
            [](guest_context& c) { call<area4_projectile_cleanup_##ov>(c); },                              \
            [](guest_context& c, u32 o, s32 m) {                                                           \
                return call<area4_projectile_message_##ov>(c, entity_record(c, entity_at), o, m);          \
            }                                                                                              \
    }
const emitter_image in_4d = QEL_EMITTER_IMAGE(tovak4d);
const emitter_image in_ti = QEL_EMITTER_IMAGE(ti);
#undef QEL_EMITTER_IMAGE
const emitter_image* const both[] = {&in_4d, &in_ti};

// A copy of the damage message taken during the call. The message sits at one fixed address, so by
// the end of a frame with two hits only the last would still be readable there. The defaulted
// comparison covers all the fields.
struct hit_seen {
    u32 source, target, flags, impact_xy, impact_z, info, damage, damage_class, knock_back, strength;
    bool operator==(const hit_seen&) const = default;
};

// Holds a switched-on emitter object with its services stubbed, but does not initialise it. A test
// first sets variant, steps, group or rotation and then calls created() or image.init, because
// setting up reads them.
struct emitter_machine : game_machine {
    call_recorder rec;
    const emitter_image& image;
    // The group stub reads this when it is called, so setting it to 0 before init gives an emitter
    // without a group.
    u32 group = group_at;
    bool wall = false;             // the world query finds a wall at wall_point
    s16 wall_point[3] = {0, 0, 0};
    std::vector<u32> targets;      // what objects_segment_hit reports, first record first
    std::vector<hit_seen> hits;
    std::vector<std::array<s16, 6>> segments;  // start and end of each hit test
    s32 next_handle = 60;

    explicit emitter_machine(const emitter_image& i = in_4d) : image(i) {
        // Each overlay is loaded whatever image is under test, at bases far enough apart not to
        // overlap; the lookup of host functions needs tovak6b as well.
        synthetic_overlay_load("tovak4d", &overlay_base_tovak4d, image_4d, 0x16700);
        synthetic_overlay_load("tovak6b", &overlay_base_tovak6b, image_6b, 0x23d00);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, 0x44800);
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        current_object.set(ctx, object_at);
        // A fixed seed makes the choice of the beam's sound repeatable.
        game_random_seed.set(ctx, 0x1234567);
        const game_object o = object();
        o.set_entity(entity_at);
        o.set_private_block(private_at);
        o.set_class_desc(class_at);
        o.set_flags_a(area4_projectile::switched_on);
        o.placement().set_identity();
        // Forward axis (third column) (0, 0, 4096); position and short position.
        o.set_position_x(100), o.set_position_y(-50), o.set_position_z(300);
        o.set_centre(0, 100), o.set_centre(1, -50), o.set_centre(2, 300);
        entity().set_state_a(0);
        entity().set_flags(0);
        // This value must come back as the damage of every hit.
        class_descriptor(ctx, class_at).set_contact_damage(0x3028);
        // Two bits that have nothing to do with hiding: showing and hiding must leave them as they
        // are.
        particle_group(ctx, group_at).set_flags(0x5);
        particle_group(ctx, group_at).set_params(params_at);
        // Every programme: its steps from the image's tables.
        const u32 steps = (1 + 5 + 6 + 2);
        // The four programmes lie one after another with 1, 5, 6 and 2 steps, so k runs over 14
        // steps in a row. Each gets its own length, 500 + 100 * k, which makes a step taken from
        // the wrong programme visible; the programme of variant 3 starts at step 12 with 1700.
        for (u32 k = 0; k < steps; ++k) step(k).set_frames(1), step(k).set_length(500 + 100 * (s32)k);

        rec.watch(particle_group_create::address, 0, [this](guest_context& c) { c.v0() = group; });
        rec.watch(sound_play::address, 0, [this](guest_context& c) { c.v0() = (u32)next_handle++; });
        rec.watch_all({particle_group_destroy::address, sound_stop::address, sound_pitch_set::address});
        stub_at<world_query>([this](guest_context& c) {
            rec.calls.push_back({world_query::address, c.a0(), c.a1(), c.a2(), c.a3()});
            // Arguments beyond a3 lie on the stack from sp + 16 on, so the result record is the
            // seventh. It is filled only when there is a wall; on a miss the caller must not use
            // its point.
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            EXPECT_EQ(r.at, 0x800f91b4u);
            EXPECT_EQ(guest_read32(c, c.sp() + 16), 0u);
            if (wall)
                for (u32 k = 0; k < 3; ++k) r.set_point(k, wall_point[k]);
            c.v0() = wall ? 1 : 0;
        });
        // Keeps both ends of the tested segment and fills one record per target: record k gets the
        // point (10 + k, -(20 + k), 30 + k), so a hit shows which record it came from.
        stub_at<objects_segment_hit>([this](guest_context& c) {
            const short_vector s(c, c.a0()), e(c, c.a1());
            segments.push_back({s.x(), s.y(), s.z(), e.x(), e.y(), e.z()});
            EXPECT_EQ(c.a2(), 0x48u);
            EXPECT_EQ(guest_read32(c, c.sp() + 20), object_at);
            // Writing stops at the capacity, yet the return value is the full number of targets.
            // The emitter therefore has to limit the count itself.
            for (u32 k = 0; k < targets.size() && k < object_hit_capacity; ++k) {
                const collision_result r = object_hit_results(c, k);
                r.set_point(0, (s16)(10 + k)), r.set_point(1, (s16)-(20 + (s32)k)), r.set_point(2, (s16)(30 + k));
                r.set_object(targets[k]);
            }
            c.v0() = (u32)targets.size();
        });
        stub_at<object_post_hit>([this](guest_context& c) {
            const damage_message m(c, c.a2());
            EXPECT_EQ(m.at, 0x800f1284u);
            hits.push_back({c.a0(), c.a1(), m.flags(), m.impact_xy(), m.impact_z(), m.info(), m.damage(),
                            m.damage_class(), m.knock_back(), m.knock_back_strength()});
        });
    }
    game_object object() { return game_object(ctx, object_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    area4_projectile_block block() { return area4_projectile_block(ctx, private_at); }
    // Indexes from the start of the first programme and not from the one in use, so k is the
    // position among all 14 steps.
    beam_step step(u32 k) { return table_entry<beam_step>(ctx, image.layout->image.address(image.layout->programmes), k); }
    u32 group_flags() { return particle_group(ctx, group_at).flags(); }
    s16 drawn_length() { return beam_particle_params(ctx, params_at).length(); }
    void created() {
        // The calls made by init are dropped here; tests that check them call image.init directly.
        image.init(ctx);
        rec.calls.clear();
    }
};

}  // namespace

TEST(area4_projectile_rows, are_native_in_tovak4d_and_ti_only) {
    // Needed for the overlays its constructor loads: the rows are offsets that become addresses
    // only with a loaded image.
    emitter_machine h;
    for (const u32 row : {QEL_AREA4_PROJECTILE_ROWS(tovak4d)}) EXPECT_NE(host_function_for(image_4d + row), nullptr);
    for (const u32 row : {QEL_AREA4_PROJECTILE_ROWS(ti)}) EXPECT_NE(host_function_for(image_ti + row), nullptr);
    // tovak6b's copy has no tables of its own here and shares an offset with another module.
    for (const u32 row : {0xe3ecu, 0xe594u, 0xea44u}) EXPECT_EQ(host_function_for(image_6b + row), nullptr);
}

TEST(area4_projectile_setup, the_variant_picks_programme_template_and_knock_back) {
    struct row {
        u32 variant;
        // Variants 0 to 3 each have their own programme. Anything else falls back to the first,
        // tried with 4 and with 0xffffffff, which is also -1 when read as signed.
        u32 table, steps;
        bool knock;
    } rows[] = {{0, 0, 1, false}, {1, 1, 5, false}, {2, 2, 6, false}, {3, 3, 2, true}, {4, 0, 1, false},
                {0xffffffff, 0, 1, false}};
    for (const emitter_image* image : both) {
        for (const row& r : rows) {
            emitter_machine h(*image);
            h.entity().set_state_a(r.variant);
            image->init(h.ctx);
            const area4_projectile_layout& l = *image->layout;
            const area4_projectile_block b = h.block();
            // A step takes 8 bytes, so the programmes before it take 8, 40 and 48 bytes. For
            // variant 3 the offset is 8 + 40 + 48 = 96, which is 12 steps.
            const u32 first = l.programmes + (r.table > 0 ? 8 : 0) + (r.table > 1 ? 40 : 0) + (r.table > 2 ? 48 : 0);
            EXPECT_EQ(b.programme(), l.image.address(first)) << image->name << " " << r.variant;
            EXPECT_EQ(b.step_count(), (s16)r.steps);
            EXPECT_EQ(b.knock_back(), r.knock ? 1 : 0);
            const auto made = h.rec.to(particle_group_create::address);
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(made[0].a0, l.image.address(r.knock ? l.knock_template : l.beam_template)) << r.variant;
            EXPECT_EQ(made[0].a1, object_at + 20);
            EXPECT_EQ(made[0].a2, 0u);
            EXPECT_EQ(b.group(), group_at);
            // The step starts at -1 with no frames left, so the first update moves on to step 0.
            // The -1 in reach means not yet measured, and in sound it means none playing.
            EXPECT_EQ(b.step(), -1);
            EXPECT_EQ(b.frames_left(), 0);
            EXPECT_EQ(b.spare_7680(), 7680);
            EXPECT_EQ(b.reach(), -1);
            EXPECT_EQ(b.sound(), -1);
            EXPECT_EQ(b.length(), 0);
            EXPECT_EQ(h.group_flags(), 0x5u);  // switched on: shown
        }
    }
    emitter_machine off;
    // An emitter that is created switched off still makes its group but hides it, keeping the
    // other flag bits.
    off.object().set_flags_a(0);
    off.image.init(off.ctx);
    EXPECT_EQ(off.group_flags(), 0x5u | hidden);
}

TEST(area4_projectile_update, waits_for_its_first_draw_then_measures_its_reach_once) {
    for (const bool wall : {false, true}) {
        emitter_machine h(in_ti);
        h.created();
        // While bit 0x400 is set the update does nothing at all, so the reach is not measured.
        h.object().set_flags_a(area4_projectile::switched_on | 0x400);
        h.image.update(h.ctx);
        EXPECT_TRUE(h.rec.calls.empty());
        EXPECT_EQ(h.block().reach(), -1);
        h.object().set_flags_a(area4_projectile::switched_on);
        h.wall = wall;
        // The wall is straight ahead on the z axis, so the reach is 1500 - 300 = 1200.
        h.wall_point[0] = 100, h.wall_point[1] = -50, h.wall_point[2] = 1500;
        h.image.update(h.ctx);
        const auto queries = h.rec.to(world_query::address);
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(queries[0].a0, object_at + 60);
        EXPECT_EQ(queries[0].a1, private_at + 16);
        EXPECT_EQ(queries[0].a2, 0u);
        EXPECT_EQ(queries[0].a3, 0x3000u);
        // 125/128 of a unit axis: 4000 units; or the wall.
        EXPECT_EQ(h.block().far_point(2), wall ? 1500 : 300 + 4000);
        EXPECT_EQ(h.block().reach(), wall ? 1200 : 4000);
        if (wall) {
            // A wall close by: the square root of 2² + 2² is 2.
            h.block().set_reach(-1);
            h.wall_point[0] = 102, h.wall_point[2] = 302;
            h.image.update(h.ctx);
            EXPECT_EQ(h.block().reach(), 2);
            h.block().set_reach(1200);
        }
        // The measured reach is kept for good, even when the emitter moves. The count of queries
        // stays at two with a wall, one of them forced above, and at one without.
        h.object().set_centre(2, 900);  // moved: not measured again
        h.image.update(h.ctx);
        EXPECT_EQ(h.rec.to(world_query::address).size(), wall ? 2u : 1u);
    }
}

TEST(area4_projectile_update, the_beam_runs_along_a_turned_forward_axis) {
    // The emitter turned about all three axes: its forward axis is the
    // rotation's third column.
    emitter_machine h;
    const auto turn = turned_degrees(30, 20, 25);
    // The rotation has to be in place before the first update, since the reach is measured along
    // it only once.
    for (u32 k = 0; k < 9; ++k) h.object().set_rotation(k, turn[k]);
    h.created();
    h.image.update(h.ctx);
    const area4_projectile_block b = h.block();
    ASSERT_EQ(b.length(), 500);  // the first step
    const s16 centre[3] = {100, -50, 300};
    u32 squares = 0;
    for (u32 i = 0; i < 3; ++i) {
        const s32 axis = turn[3 * i + 2];
        // The shift rounds each axis down by itself, so the far point has to be worked out per
        // axis in the same way and not from the ideal length of 4000.
        const s32 far = (axis * 125) >> 7;  // 125/128 of the axis: 4000 units
        EXPECT_EQ(b.far_point(i), (s16)(centre[i] + far)) << i;
        EXPECT_EQ(b.end_point(i), (s16)(centre[i] + ((axis * 500) >> 12))) << i;
        squares += (u32)(far * far);
    }
    EXPECT_EQ(b.reach(), (s32)std::sqrt((double)squares));
    // Rounding each axis and cutting the root leaves the reach slightly off 4000, hence the margin
    // of 2.
    EXPECT_NEAR(b.reach(), 4000, 2);
}

TEST(area4_projectile_update, each_step_lasts_its_frames_plus_one_and_stops_at_the_wall) {
    for (const emitter_image* image : both) {
        emitter_machine h(*image);
        h.entity().set_state_a(3);  // two steps
        // Variant 3 runs steps 12 and 13. Frames 2 keeps the first for three updates, frames 0
        // keeps the second for one, and then the programme starts over, so eight updates cover the
        // cycle of four twice.
        h.step(12).set_frames(2), h.step(12).set_length(800);
        h.step(13).set_frames(0), h.step(13).set_length(5000);
        h.created();
        // index, length and drawn length in each frame: step 0 three frames, step 1 one.
        const s32 want_step[8] = {0, 0, 0, 1, 0, 0, 0, 1};
        for (int f = 0; f < 8; ++f) {
            h.image.update(h.ctx);
            const area4_projectile_block b = h.block();
            EXPECT_EQ(b.step(), want_step[f]) << image->name << " frame " << f;
            // No wall is set up here; the name marks the step whose length of 5000 exceeds the
            // reach and is cut to 4000.
            const bool wall = want_step[f] == 1;
            EXPECT_EQ(b.length(), wall ? 4000 : 800) << f;
            // The particles are drawn at 16/20 of the beam's length: 800 gives 640 and 4000 gives
            // 3200. The hit test uses the full length.
            EXPECT_EQ(h.drawn_length(), wall ? 4000 * 16 / 20 : 800 * 16 / 20) << f;
            EXPECT_EQ(b.end_point(2), wall ? 300 + 4000 : 300 + 800) << f;
            EXPECT_EQ(b.end_point(0), 100);
        }
        // The hit test runs every frame from the short position to the step's end.
        ASSERT_EQ(h.segments.size(), 8u);
        EXPECT_EQ(h.segments[0], (std::array<s16, 6>{100, -50, 300, 100, -50, 1100}));
    }
}

// A length of 0 or less hides the group and stops the running sound, and no new one is started.
// The hit test still runs, towards the step's end point.
TEST(area4_projectile_update, a_step_without_length_hides_the_beam_and_stops_its_sound) {
    for (const s32 length : {0, -5}) {
        emitter_machine h;
        h.step(0).set_frames(0), h.step(0).set_length(length);
        h.created();
        // Pretends that a sound is already playing, so that there is one to stop.
        h.block().set_sound(33);
        h.image.update(h.ctx);
        EXPECT_EQ(h.group_flags() & hidden, hidden) << length;
        const auto stopped = h.rec.to(sound_stop::address);
        ASSERT_EQ(stopped.size(), 1u);
        EXPECT_EQ(stopped[0].a0, 33u);
        EXPECT_EQ(h.block().sound(), -1);
        EXPECT_TRUE(h.rec.to(sound_play::address).empty());
        EXPECT_EQ(h.drawn_length(), length * 16 / 20);  // -80 / 20 = -4
        ASSERT_EQ(h.segments.size(), 1u);
        const s16 end = (s16)(300 + length);  // to that step's end point
        EXPECT_EQ(h.segments[0], (std::array<s16, 6>{100, -50, 300, 100, -50, end}));
        // The one step repeats: a length again shows it.
        h.step(0).set_length(10);
        h.image.update(h.ctx);
        EXPECT_EQ(h.group_flags() & hidden, 0u);
    }
}

TEST(area4_projectile_update, the_beam_sound_follows_the_seed_and_restarts_when_it_ends) {
    emitter_machine h(in_ti);
    h.created();
    u32 seed = game_random_seed(h.ctx);
    std::vector<u32> want;
    for (int f = 0; f < 4; ++f) {
        // The same generator step as in the game code. It runs once per update, also in frames
        // that start no sound, which the comparison of the seeds after four frames proves. Bit 16
        // of the new seed picks sound 241 or 242.
        seed = seed * 0x41c64e6du + 12345u;
        // Before frame 2 the sound ended by itself: its owner word says so.
        if (f == 2) h.block().set_sound(-1);
        if (f == 0 || f == 2) want.push_back(241 + ((seed >> 16) & 1));
        h.image.update(h.ctx);
    }
    EXPECT_EQ(game_random_seed(h.ctx), seed);
    const auto played = h.rec.to(sound_play::address);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ((std::vector<u32>{played[0].a0, played[1].a0}), want);
    EXPECT_EQ(played[0].a2, object_at + 40);
    // The last argument is an address inside the private block, the owner word that is set to -1
    // when the sound ends.
    EXPECT_EQ(played[0].a3, private_at + 36);
    const auto pitched = h.rec.to(sound_pitch_set::address);
    ASSERT_EQ(pitched.size(), 4u);
    // The pitch is set in all four frames. The first sound got handle 60 and the restarted one 61,
    // so the last call must use 61.
    EXPECT_EQ(pitched[3].a0, 61u);
    EXPECT_EQ(pitched[3].a1, 1u);
    EXPECT_EQ(pitched[3].a2, 0x2100u);
    // Switched off: the sound stops and the programme stands still.
    h.object().set_flags_a(0);
    const s32 left = h.block().frames_left();
    h.image.update(h.ctx);
    EXPECT_EQ(h.rec.to(sound_stop::address).size(), 1u);
    EXPECT_EQ(h.block().sound(), -1);
    EXPECT_EQ(h.block().frames_left(), left);
    EXPECT_EQ(h.segments.size(), 4u);
}

TEST(area4_projectile_update, hits_every_touched_object_last_record_first) {
    // The knock pass uses variant 3 of tovak4d, the other variant 1 of ti. Only variant 3 adds the
    // flag, the knock-back and the strength of 384 to the message.
    for (const bool knock : {false, true}) {
        emitter_machine h(knock ? in_4d : in_ti);
        h.entity().set_state_a(knock ? 3 : 1);
        h.created();
        h.targets = {target_a, target_b};
        h.image.update(h.ctx);
        ASSERT_EQ(h.hits.size(), 2u);
        const u32 flags = knock ? 1 : 0, kb = knock ? 1 : 0, strength = knock ? 384 : 0;
        // Target b was in record 1, so its point is (11, -21, 31). The x goes in the low half of
        // the word and y in the high half as 16 bits: 0xffeb000b. The cast to u16 keeps the sign
        // of y from spilling.
        const hit_seen b{object_at, target_b, flags, (u32)(u16)11 | (u32)(u16)-21 << 16, 31, 6, 0x3028, 0, kb, strength};
        const hit_seen a{object_at, target_a, flags, (u32)(u16)10 | (u32)(u16)-20 << 16, 30, 6, 0x3028, 0, kb, strength};
        EXPECT_EQ(h.hits[0], b) << knock;
        EXPECT_EQ(h.hits[1], a) << knock;
    }
}

TEST(area4_projectile_update, without_a_particle_group_nothing_is_shown_or_sized) {
    emitter_machine h;
    h.group = 0;
    h.object().set_flags_a(0);
    h.created();
    // With group 0 a write through the missing group would land in low guest memory. These two
    // words are zeroed here and must still be 0 after switching on, an update, switching off and
    // cleaning up.
    guest_write32(h.ctx, 12, 0), guest_write32(h.ctx, 48, 0);
    h.image.message(h.ctx, object_at, 0);
    h.image.update(h.ctx);
    h.image.message(h.ctx, object_at, 1);
    h.image.cleanup(h.ctx);
    EXPECT_EQ(guest_read32(h.ctx, 12), 0u);
    EXPECT_EQ(guest_read32(h.ctx, 48), 0u);
    EXPECT_TRUE(h.rec.to(particle_group_destroy::address).empty());
    // The step was still taken: only the showing and sizing are left out, not the beam itself.
    EXPECT_EQ(h.block().length(), 500);
}

TEST(area4_projectile_update, a_group_without_data_and_an_overlong_hit_list_stay_bounded) {
    emitter_machine h;
    particle_group(h.ctx, group_at).set_params(0);
    h.created();
    // With parameters at 0 the drawn length would be written to this word, so it must stay 0.
    guest_write32(h.ctx, 20, 0);
    // The stub reports 14 hits but fills 11 records; following the returned count would read past
    // the records that were written.
    h.targets.assign(14, target_a);  // more than the hit area's eleven records
    h.image.update(h.ctx);
    EXPECT_EQ(guest_read32(h.ctx, 20), 0u);
    EXPECT_EQ(h.group_flags() & hidden, 0u);  // still shown by the step
    EXPECT_EQ(h.hits.size(), 11u);
}

// Message 1 switches off and hides, 0 switches on and shows, and both return 1. Message 2 is not
// handled: it returns 0 and leaves the switch as it was.
TEST(area4_projectile_messages, switch_the_emitter_and_its_beam) {
    for (const emitter_image* image : both) {
        emitter_machine h(*image);
        h.created();
        EXPECT_EQ(image->message(h.ctx, object_at, 1), 1u);
        EXPECT_EQ(h.object().flags_a() & 0x10, 0u);
        EXPECT_EQ(h.group_flags() & hidden, hidden);
        EXPECT_EQ(image->message(h.ctx, object_at, 0), 1u);
        EXPECT_EQ(h.object().flags_a() & 0x10, 0x10u);
        EXPECT_EQ(h.group_flags() & hidden, 0u);
        EXPECT_EQ(image->message(h.ctx, object_at, 2), 0u);
        EXPECT_EQ(h.object().flags_a() & 0x10, 0x10u);
        // Without a live object the entity's flags take the switch.
        h.entity().set_flags(0x1);
        EXPECT_EQ(image->message(h.ctx, 0, 0), 1u);
        EXPECT_EQ(h.entity().flags(), 0x11u);
        EXPECT_EQ(image->message(h.ctx, 0, 1), 1u);
        EXPECT_EQ(h.entity().flags(), 0x1u);
    }
}

TEST(area4_projectile_release, destroys_the_group_and_stops_the_sound) {
    emitter_machine h(in_ti);
    h.created();
    // Cleanup stops a sound only through the stored handle, so one is put there, and it must read
    // -1 afterwards so that it cannot be stopped twice.
    h.block().set_sound(44);
    h.image.cleanup(h.ctx);
    const auto destroyed = h.rec.to(particle_group_destroy::address);
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].a0, group_at);
    ASSERT_EQ(h.rec.to(sound_stop::address).size(), 1u);
    EXPECT_EQ(h.rec.to(sound_stop::address)[0].a1, 1u);
    EXPECT_EQ(h.block().sound(), -1);
}
