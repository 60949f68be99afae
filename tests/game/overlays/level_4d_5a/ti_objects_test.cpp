// The extra overlay's fixed spawn, range test, falling debris, floor emitter
// and activation handler on a synthetic ti image.
#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/aiming_gun/aiming_gun_decl.h"
#include "game/declarations/overlays/multi_buffer_machine/multi_buffer_machine_records.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/effect_request.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton_record.h"
#include "game/records/ti_debris_block.h"
#include "tests/game/overlays/level_4d_5a/objects_fixture.h"

using namespace objects_test;

namespace {

// The records live in the fixture's spare area, each base in a slot of its own so that one set-up
// cannot overwrite another. The primitive is the exception: it shares the body's slot, 76 bytes
// in.
constexpr u32 actor_at = spare_at, target_at = spare_at + 0x100;
constexpr u32 body_at = spare_at + 0x200, prim_at = body_at + 76;
constexpr u32 model_at = spare_at + 0x300, skeleton_at = spare_at + 0x340;
constexpr u32 floor_at = spare_at + 0x400;
constexpr u32 group_at = 0x801a4000, effect_handle = 0x44;

// A seed whose next draws, (x >> 16) & 0xff, are the values given.
u32 seed_drawing(std::initializer_list<u32> draws) {
    // Tries seeds from 1 upward. Bits 16 to 23 of a draw depend on just the low 24 bits of the
    // seed, so there are 2^24 distinct candidates, and three draws already fix 24 bits. The search
    // has no other exit than a match: ask for a sequence the generator can produce, or the test
    // hangs.
    for (u32 s = 1;; ++s) {
        u32 x = s;
        bool all = true;
        for (u32 d : draws) {
            x = x * 0x41c64e6du + 12345u;
            if (((x >> 16) & 0xff) != d) {
                all = false;
                break;
            }
        }
        if (all) return s;
    }
}

TEST(ti_fixed_spawn, spawns_type_41_at_its_point) {
    objects_machine m;
    auto& set = stub_at<spawn_template_set>(0);
    auto& spawn = stub_at<object_spawn_from_template>(0x801a5000);
    call<ti_fixed_spawn>(m.ctx);
    ASSERT_EQ(set.calls.size(), 1u);
    const stub_call& c = set.calls[0];
    EXPECT_EQ(c.a[0], 41u);
    EXPECT_EQ(c.a[1], 0u);
    // The coordinates are compared as 16-bit values, so the upper halves of the registers do not
    // matter. The fifth and sixth arguments are read from the guest stack.
    EXPECT_EQ((s16)c.a[2], 3000);
    EXPECT_EQ((s16)c.a[3], -3000);
    EXPECT_EQ((s16)c.stack[0], 3000);
    EXPECT_EQ((u16)c.stack[1], 0);
    ASSERT_EQ(spawn.calls.size(), 1u);
    EXPECT_EQ(spawn.calls[0].a[0], 0u);
}

// A distance of exactly 1600 is still near. One unit more on the second axis makes it far, since
// 1600 * 1600 + 1 exceeds 1600 * 1600. A missing target answers far as well, although both centres
// coincide in that case.
TEST(ti_gun_range, far_beyond_1600_and_without_a_target) {
    struct range_case {
        s16 own_x, target_x, dy;
        bool target;
        u32 far;
    };
    const range_case cases[] = {
        {1600, 0, 0, true, 0},    {1600, 0, 1, true, 1},   {-1600, 0, 0, true, 0}, {0, 1600, -1, true, 1},
        {0, 0, 0, true, 0},       {0, 0, 0, false, 1},
        // The differences are 16-bit: 32000 - -32000 is -1536.
        {32000, -32000, 0, true, 0},
    };
    for (const range_case& c : cases) {
        objects_machine m;
        const game_object o = m.object();
        o.set_actor(actor_at);
        actor_record(m.ctx, actor_at).set_target(c.target ? target_at : 0);
        // The second and third coordinates are offset by the same 50 and -70 on both objects, so
        // just own_x, target_x and dy decide the distance.
        o.set_centre(0, c.own_x), o.set_centre(1, 50), o.set_centre(2, -70);
        const game_object t(m.ctx, target_at);
        t.set_centre(0, c.target_x), t.set_centre(1, (s16)(50 + c.dy)), t.set_centre(2, -70);
        EXPECT_EQ(call<aiming_gun_b_target_far_ti>(m.ctx), c.far) << c.own_x << " " << c.target_x << " " << c.dy;
    }
}

// ---- the falling debris -------------------------------------------------------

struct debris : objects_machine {
    // The floor stub reads this field at call time, so a test can change it after construction. 0
    // stands for no floor found.
    u32 floor = floor_at;
    debris() {
        const game_object o = object();
        o.set_collision_body(body_at);
        collision_body(ctx, body_at).set_prims(prim_at);
        // The starting flag words hold bits besides those the routines change, so a routine that
        // overwrites a word where it should set or clear one bit shows up: 0x40 must become
        // 0x8040, and 0x100 in the skeleton must become 0x101.
        collision_body(ctx, body_at).set_summary(0x40);
        prim().set_flags(0x110);
        o.set_model_instance(model_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_flags(0x100);
        o.set_flags_c(0x1);
        collision_result(ctx, floor_at).set_point(1, 1000);
        answer<floor_under_point_find>([this](guest_context&) { return floor; });
        answer<rotation_from_angles_xyz>([](guest_context&) { return 0u; });
        answer<particle_group_create>([](guest_context&) { return group_at; });
        answer<effect_request_start>([](guest_context&) { return effect_handle; });
        watch<camera_shake_start, effect_request_end>();
    }
    ti_debris_block block() { return ti_debris_block(ctx, private_at); }
    // A debris view of the same entity record that entity() returns, so writes through either are
    // seen by both.
    ti_debris_entity entity_view() { return ti_debris_entity(ctx, entity_at); }
    collision_prim prim() { return collision_prim(ctx, prim_at); }
    u32 summary() { return collision_body(ctx, body_at).summary(); }
    u32 skeleton_flags() { return skeleton_record(ctx, skeleton_at).flags(); }
    u32 fall() { return call<ti_debris_fall>(ctx); }
};

// Init multiplies the entity's angles and velocities by 16 (255 gives 4080, -3 gives -48) and
// turns positions into fixed point with 12 fraction bits. The spin on each axis is a random draw
// minus 127.
TEST(ti_debris, init_hides_it_and_takes_its_motion_from_the_entity) {
    debris d;
    const ti_debris_entity e = d.entity_view();
    e.set_angle(0, 1), e.set_angle(1, 2), e.set_angle(2, 255);
    e.set_velocity(0, -3), e.set_velocity(1, 100), e.set_velocity(2, 7);
    e.set_spread(7);
    // Stale values in the effect handle and the floorless counter, so that the zeros expected
    // below prove init clears them.
    d.block().set_effect(9);
    d.block().set_floorless_frames(5);
    // The seed must be in place before the call. Draws 0, 255 and 16 give spins -127, 128 and
    // -111, which covers both ends of the range.
    game_random_seed.set(d.ctx, seed_drawing({0, 255, 16}));
    call<ti_debris_init>(d.ctx);
    const ti_debris_block b = d.block();
    EXPECT_EQ(b.rest_height(), 350);
    EXPECT_EQ(e.spread(), 49);
    EXPECT_EQ(d.object().flags_c(), 0x21u);
    EXPECT_EQ(d.summary(), 0x8040u);
    EXPECT_EQ(d.prim().flags(), 0x114);
    EXPECT_EQ(d.skeleton_flags(), 0x101u);
    EXPECT_EQ(b.effect(), 0u);
    EXPECT_EQ(b.floorless_frames(), 0u);
    const u16 angles[3] = {16, 32, 4080};
    const s32 velocity[3] = {-48, 1600, 112};
    const s16 spin[3] = {-127, 128, -111};
    const s32 position[3] = {1000 << 12, -200 * 4096, 3000 << 12};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(b.angle(i), angles[i]) << i;
        EXPECT_EQ(b.velocity(i), velocity[i]) << i;
        EXPECT_EQ(b.spin(i), spin[i]) << i;
        EXPECT_EQ(b.position(i), position[i]) << i;
    }
    // The rotation is built once, from the angles in the private block into the object's transform
    // at offset 20. This check has to come before the second init, which would add another
    // recorded call.
    EXPECT_EQ(d.to(rotation_from_angles_xyz::address),
              (std::vector<recorded_call>{{rotation_from_angles_xyz::address, private_at + 40, object_at + 20, 0, 0}}));
    // A second object from the same record squares the word again.
    call<ti_debris_init>(d.ctx);
    EXPECT_EQ(e.spread(), 2401);
}

// Activation undoes the hiding bits: 0x21 goes back to 0x1 in the object and 0x101 to 0x100 in the
// skeleton. The primitive starts at the fixture's 0x110 and ends at 24, which is 0x18.
TEST(ti_debris, activate_shows_it_and_makes_it_collide) {
    debris d;
    d.object().set_flags_c(0x21);
    skeleton_record(d.ctx, skeleton_at).set_flags(0x101);
    EXPECT_EQ(call<ti_debris_activate>(d.ctx), 0u);
    EXPECT_EQ(d.object().flags_c(), 0x1u);
    EXPECT_EQ(d.prim().flags(), 24);
    EXPECT_EQ(d.summary(), 0x8040u);
    EXPECT_EQ(d.skeleton_flags(), 0x100u);
}

// The move uses the velocity from before the frame's acceleration of 0x5000. The first call
// therefore leaves the height at 0 and the velocity at 0x5000; the second gives 0x5000 and 0xa000,
// and the object's y is 0x5000 >> 12 = 5.
TEST(ti_debris, zero_velocity_still_falls_and_spins_on_16_bits) {
    debris d;
    // A floor this far down keeps the landing branch out of the test: with a rest height of 350,
    // the debris would land at 29650.
    collision_result(d.ctx, floor_at).set_point(1, 30000);
    const ti_debris_block b = d.block();
    b.set_rest_height(350);
    b.set_angle(0, 10), b.set_angle(1, 0xfff0), b.set_angle(2, 5);
    b.set_spin(0, -1), b.set_spin(1, 0x20), b.set_spin(2, 0);
    for (u32 i = 0; i < 3; ++i) b.set_position(i, 0), b.set_velocity(i, 0);
    EXPECT_EQ(d.fall(), 0u);
    EXPECT_EQ(b.velocity(1), 0x5000);
    EXPECT_EQ(b.position(1), 0);
    EXPECT_EQ(b.floor_height(), 30000);
    EXPECT_EQ(d.fall(), 0u);
    EXPECT_EQ(b.position(1), 0x5000);
    EXPECT_EQ(b.velocity(1), 0xa000);
    EXPECT_EQ(d.object().position_y(), 5);
    EXPECT_EQ(b.velocity(0) | b.velocity(2) | b.position(0) | b.position(2), 0);
    // A spin of -1 adds 0xfff per frame, so 10 becomes 8200 after two frames. Modulo 4096 that is
    // 8, the same as two steps back. The stored angle itself is not reduced to 12 bits.
    EXPECT_EQ(b.angle(0), (u16)(10 + 2 * 0xfff));
    EXPECT_EQ(b.angle(1), 0x0030);  // 0xfff0 + 0x40 wraps on 16 bits
    EXPECT_EQ(b.angle(2), 5);
    EXPECT_EQ(d.count(rotation_from_angles_xyz::address), 2u);
    EXPECT_EQ(d.count(particle_group_create::address), 0u);
}

// Height grows downward, so landing means reaching the floor height minus the rest height, here
// 1000 - 350 = 650. The second pass ends one unit higher and must keep falling.
TEST(ti_debris, lands_at_exactly_350_above_the_floor) {
    for (s32 below : {0, 1}) {
        SCOPED_TRACE(below);
        debris d;
        const ti_debris_block b = d.block();
        b.set_rest_height(350);
        // A stale height that the call must replace with the 1000 of the floor found, whether or
        // not it lands.
        b.set_floor_height(77);
        d.object().set_flags_d(0x100);
        // After the move, y >> 12 is 650 (= 1000 - 350) or one above it.
        b.set_velocity(1, 0x1000);
        // The velocity of 0x1000 adds exactly one unit, which the subtraction here cancels. The
        // fraction ends at 0xfff, so the near miss stands just short of 650: the comparison has to
        // drop the fraction, since rounding up would land it.
        b.set_position(1, ((650 - below) << 12) + 0xfff - 0x1000);
        b.set_position(0, 5 << 12);
        d.object().set_position_y(-9);
        const u32 landed = d.fall();
        EXPECT_EQ(landed, below == 0 ? 1u : 0u);
        EXPECT_EQ(b.floor_height(), 1000);
        if (below) {
            EXPECT_EQ(d.object().position_y(), 649);
            EXPECT_EQ(d.count(particle_group_create::address), 0u);
            EXPECT_EQ(d.count(effect_request_start::address), 0u);
            continue;
        }
        // Landing snaps the height to 650 and discards the 0xfff fraction.
        EXPECT_EQ(b.position(1), 650 << 12);
        EXPECT_EQ(d.object().position_y(), -9);  // the object is not moved on the landing frame
        EXPECT_EQ(d.to(particle_group_create::address),
                  (std::vector<recorded_call>{{particle_group_create::address, 0x800df220, 0, floor_at, 0}}));
        // Landing hides the object with the same bits as init, but treats the primitive
        // differently: it clears 0x10, taking 0x110 to 0x100, where init adds 4. It also adds bit
        // 0x1 to the second flag word and keeps its 0x100.
        EXPECT_EQ(d.summary(), 0x8040u);
        EXPECT_EQ(d.prim().flags(), 0x100);
        EXPECT_EQ(d.object().flags_c(), 0x21u);
        EXPECT_EQ(d.skeleton_flags(), 0x101u);
        EXPECT_EQ(d.object().flags_d(), 0x101u);
        EXPECT_EQ(d.to(camera_shake_start::address),
                  (std::vector<recorded_call>{{camera_shake_start::address, 1, 32, 15, 0}}));
        // The request is filled in place inside the ti image and its address is passed to the
        // start call. Its height is that of the floor, 1000, not the rest position of 650.
        const effect_request r(d.ctx, in_ti(0x42268));
        EXPECT_EQ(r.kind(), 9);
        EXPECT_EQ(r.byte_2(), 70);
        EXPECT_EQ(r.byte_4(), 6);
        EXPECT_EQ(r.byte_5(), 60);
        EXPECT_EQ(r.height(), 1000);
        EXPECT_EQ(r.word_8(), 0u);
        EXPECT_EQ(r.owner(), object_at);
        EXPECT_EQ(d.to(effect_request_start::address)[0].a0, in_ti(0x42268));
        // The handle returned by the start call is kept in the block, where the waiting and
        // cleanup routines look for it.
        EXPECT_EQ(b.effect(), effect_handle);
    }
}

// Without a floor, the debris goes on moving and its stored floor height stays as it was. The
// 300th call posts the deletion, and the 301st shows that it is not posted again.
TEST(ti_debris, with_no_floor_below_it_falls_300_frames_then_goes) {
    debris d;
    d.floor = 0;
    const ti_debris_block b = d.block();
    b.set_rest_height(350);
    b.set_floor_height(123);
    for (u32 f = 1; f <= 301; ++f) {
        EXPECT_EQ(d.fall(), 0u);
        ASSERT_EQ(d.count(object_post_delete::address), f >= 300 ? 1u : 0u) << f;
    }
    EXPECT_EQ(d.to(object_post_delete::address)[0], (recorded_call{object_post_delete::address, object_at, 1, 0, 0}));
    EXPECT_EQ(b.floor_height(), 123);
    EXPECT_EQ(d.count(particle_group_create::address), 0u);
    EXPECT_EQ(d.object().position_y(), b.position(1) >> 12);
    EXPECT_GT(d.object().position_y(), 0);
}

// The wait routine polls the handle in the block and posts the deletion once the poll answers 0.
// It leaves the handle in place, so cleanup still ends the effect; with a handle of 0, cleanup
// makes no call.
TEST(ti_debris, waits_for_the_effect_then_is_deleted_and_ends_a_held_effect) {
    debris d;
    d.block().set_effect(effect_handle);
    u32 running = 1;
    // The flag is captured by reference, so changing it later alters what the same stub answers.
    d.answer<effect_request_poll>([&running](guest_context&) { return running; });
    EXPECT_EQ(call<ti_debris_wait_effect>(d.ctx), 0u);
    EXPECT_EQ(d.count(object_post_delete::address), 0u);
    running = 0;
    EXPECT_EQ(call<ti_debris_wait_effect>(d.ctx), 0u);
    EXPECT_EQ(d.to(object_post_delete::address), (std::vector<recorded_call>{{object_post_delete::address, object_at, 1, 0, 0}}));
    EXPECT_EQ(d.to(effect_request_poll::address)[0].a0, effect_handle);
    call<ti_debris_cleanup>(d.ctx);
    EXPECT_EQ(d.to(effect_request_end::address),
              (std::vector<recorded_call>{{effect_request_end::address, effect_handle, 0, 0, 0}}));
    d.block().set_effect(0);
    call<ti_debris_cleanup>(d.ctx);
    EXPECT_EQ(d.count(effect_request_end::address), 1u);
}

// ---- the floor emitter ----------------------------------------------------------

TEST(ti_floor_emitter, variants_and_the_floor_height) {
    struct emitter_case {
        u32 variant;
        bool floor;
        u8 settings[4];
        u32 spread;
        u16 height;
    };
    // 0xee marks a field that must stay untouched. Variant 0 writes the four settings and the
    // spread, variant 1 just the spread, variant 2 neither. 0x10000 shows that the whole word is
    // compared: its low half is 0, yet it must not act as variant 0. That case also has no floor,
    // so the height falls back to the object's own y of -200.
    const emitter_case cases[] = {{0, true, {1, 8, 4, 20}, 0x50000, 1000},
                                  {1, true, {0xee, 0xee, 0xee, 0xee}, 0x30000, 1000},
                                  {2, true, {0xee, 0xee, 0xee, 0xee}, 0xeeeeeeee, 1000},
                                  {0x10000, false, {0xee, 0xee, 0xee, 0xee}, 0xeeeeeeee, (u16)-200}};
    for (const emitter_case& c : cases) {
        SCOPED_TRACE(c.variant);
        debris d;
        if (!c.floor) d.floor = 0;
        const multi_buffer_machine_arc_params p(d.ctx, in_ti(0x3e43c));
        // The parameters are part of the loaded image, so they are filled with the marker before
        // the call to tell written fields from skipped ones.
        for (u32 i = 0; i < 4; ++i) p.set_setting(i, 0xee);
        p.set_word_32(0xeeeeeeee);
        p.set_floor_height(0xeeee);
        d.entity().set_state_a(c.variant);
        call<ti_floor_emitter_init>(d.ctx);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(p.setting(i), c.settings[i]) << i;
        EXPECT_EQ(p.word_32(), c.spread);
        EXPECT_EQ(p.floor_height(), c.height);
        EXPECT_EQ(d.to(particle_group_create::address),
                  (std::vector<recorded_call>{{particle_group_create::address, in_ti(0x3e468), object_at + 20, 0, 0}}));
        // The group handle goes into the first word of the private block.
        EXPECT_EQ(guest_read32(d.ctx, private_at), group_at);
    }
}

// ---- the activation handler -------------------------------------------------------

TEST(ti_activation_message, two_activates_three_deactivates) {
    // With a live object the active bit 0x10 is kept in the object's flags; without one it is kept
    // in the entity record, which both cases pass in.
    for (bool live : {true, false}) {
        SCOPED_TRACE(live);
        objects_machine m;
        m.entity().set_flags(0x1);
        m.object().set_flags_a(0x4);
        const u32 object = live ? object_at : 0u;
        auto send = [&m, object](u32 message) {
            return call<ti_activation_message>(m.ctx, m.entity(), object, message);
        };
        auto word = [&m, live] { return live ? m.object().flags_a() : m.entity().flags(); };
        const u32 base = live ? 0x4 : 0x1;
        // Message 0 asks for the active bit and returns it unshifted, 0 or 0x10. Messages 2 and 3
        // return 1 when they change the state and 0 when it already holds, and message 1 has no
        // effect. The base bits must survive throughout.
        EXPECT_EQ(send(0), 0u);
        EXPECT_EQ(send(2), 1u);
        EXPECT_EQ(word(), base | 0x10);
        EXPECT_EQ(send(2), 0u);
        EXPECT_EQ(send(0), 0x10u);
        EXPECT_EQ(send(3), 1u);
        EXPECT_EQ(word(), base);
        EXPECT_EQ(send(3), 0u);
        EXPECT_EQ(send(1), 0u);
        EXPECT_EQ(word(), base);
        // A live object also gets bit 0x4000000 in another flag word, and it is still set after
        // the deactivation.
        EXPECT_EQ(m.object().flags_e(), live ? 0x4000000u : 0u);
        // The other word is never touched.
        EXPECT_EQ(live ? m.entity().flags() : m.object().flags_a(), live ? 0x1u : 0x4u);
    }
}

}  // namespace
