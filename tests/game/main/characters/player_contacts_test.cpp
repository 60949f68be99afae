#include <gtest/gtest.h>

#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/part_set.h"
#include "game/records/player_private_fields.h"
#include "game/records/probe_params.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// The player with a collision body whose last contact the test sets, and
// the object, world and climbing services replaced.
struct move_fixture : motion_fixture {
    // Guest addresses of the hand-built records, spaced so that they do not overlap.
    static constexpr u32 body_at = 0x80182800, private_at = 0x80182000, other_at = 0x80183000,
                         other_class = 0x80183400, other_motion = 0x80183800, other_entity = 0x80183c00,
                         probe_at = 0x80184000, parts_at = 0x80184400;
    collision_body body{m.ctx, body_at};
    // Refers to the contact inside the body's record, so what a test sets here is what the move
    // finds as its last contact.
    collision_result contact = body.last_contact();
    game_object other{m.ctx, other_at};
    // The replacements below read these fields when they are called, not when they are installed,
    // so a test can change them after constructing the fixture. They hold a pointer to the
    // fixture, which therefore must stay where it was built.
    s16 push_out[3] = {0, 0, 0}, correction[3] = {0, 0, 0};
    u32 collide = 0, probe = 0, probe_word = 0, climb_ok = 1;

    // Builds a player at (1000, 0, 1000) touching another object that has a class, a motion record
    // and an entity id. Pass false to run the real grab routines instead of only logging them.
    explicit move_fixture(bool stub_grabs = true) {
        o.set_collision_body(body_at);
        o.set_private_block(private_at);
        current_object.set(m.ctx, o.at);
        place(1000, 0, 1000);
        other.set_class_desc(other_class);
        other.set_motion(other_motion);
        other.set_entity(other_entity);
        entity_record(m.ctx, other_entity).set_id(0x456);
        class_descriptor(m.ctx, other_class).set_motion_type(2);
        contact.set_object(other_at);
        // Without a polygon the contact counts as one with an object. Tests turn it into a map
        // contact by setting a polygon address.
        contact.set_polygon(no_polygon);
        // Weapon 6 is the unarmed case in the climbing table, so climbing starts without
        // holstering unless a test changes it.
        weapon_inventory(m.ctx).set_current_weapon(6);
        log.watch(object_collide_with_objects::address, 0, [this](guest_context& c) {
            for (u32 i = 0; i < 3; ++i) guest_write16(c, c.a1() + 2 * i, (u16)push_out[i]);
            c.v0() = collide;
        });
        // Hands back three results: the correction vector through the second argument, the word
        // that can mark a climbable contact through the third, and the hit flag as return value.
        log.watch(object_world_probe::address, 0, [this](guest_context& c) {
            for (u32 i = 0; i < 3; ++i) guest_write16(c, c.a1() + 2 * i, (u16)correction[i]);
            guest_write32(c, c.a2(), probe_word);
            c.v0() = probe;
        });
        log.watch(wall_climb_test::address, 0, [this](guest_context& c) { c.v0() = climb_ok; });
        if (stub_grabs) log.watch_all({player_grab_keepalive::address, player_grab_on_contact::address});
        log.watch_all({camera_target_notify::address, contact_pairs_process::address, wall_climb_set::address, wall_climb_update::address,
                       ledge_climb_update::address, character_request_action::address,
                       player_holster_weapon::address});
    }
};

// Both vectors have to reach the object and the body's correction: x goes from 1000 to 1005 by the
// push, z from 1000 to 993 by the probe. With no grab state and a probe word of 0, neither
// grabbing nor climbing may be tried.
TEST(player_move, object_push_out_and_world_correction_move_object_and_body_alike) {
    move_fixture f;
    f.collide = 1;
    f.push_out[0] = 5;
    f.probe = 1;
    f.correction[2] = -7;
    call<player_move>(f.m.ctx);
    EXPECT_EQ(f.o.position_x(), 1005);
    EXPECT_EQ(f.o.position_z(), 993);
    EXPECT_EQ(f.body.correction(0), 5);
    EXPECT_EQ(f.body.correction(2), -7);
    EXPECT_TRUE(f.log.to(player_grab_keepalive::address).empty());
    EXPECT_TRUE(f.log.to(wall_climb_test::address).empty());
}

// Either 0x400 in the first flag word or 0x20 in the other skips the object test, while 0x10 skips
// only the world probe.
TEST(player_move, flags_turn_off_the_push_out_and_the_world_probe) {
    struct row { u32 flags_a, flags_c; bool push, probe; };
    for (const row r : {row{0x400, 0, false, true}, row{0, 0x20, false, true}, row{0, 0x10, true, false}}) {
        move_fixture f;
        f.o.set_flags_a(r.flags_a);
        f.o.set_flags_c(r.flags_c);
        call<player_move>(f.m.ctx);
        EXPECT_EQ(f.log.to(object_collide_with_objects::address).size(), r.push ? 1u : 0u);
        EXPECT_EQ(f.log.to(object_world_probe::address).size(), r.probe ? 1u : 0u);
    }
}

TEST(player_move, grabbing_keeps_the_grab_and_tells_the_camera) {
    move_fixture f;
    player_state_now.set(f.m.ctx, 0x10000000);
    call<player_move>(f.m.ctx);
    // Index 1 means exactly one logged call comes before the keepalive, so a change in the order
    // of calls fails here.
    EXPECT_EQ(f.log.order()[1], player_grab_keepalive::address);
    const auto n = f.log.to(camera_target_notify::address);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].a0, 0x800f0924u);
    EXPECT_EQ(n[0].a1, f.o.rotation_address(0));
}

// While an object is pushed, the correction is reduced to its part along the player's own move.
// For a move of 10 along z, a correction of (6, -4) becomes (0, -4), so the player is not shifted
// sideways off the object.
TEST(player_move, pushing_keeps_only_the_correction_along_the_own_move) {
    struct row { s16 moved_x, moved_z; s16 corr_x, corr_z; s16 want_x, want_z; };
    const row rows[] = {
        {0, 10, 6, -4, 0, -4},  // moving along z: the sideways part goes
        {0, 10, 6, 0, 0, 0},    // a purely sideways correction is removed entirely
        {0, 0, 6, -4, 0, 0},    // no move: no correction
    };
    for (const row& r : rows) {
        move_fixture f;
        player_state_now.set(f.m.ctx, 0x10000000);
        f.ch.set_held_object(f.other.at);
        f.ch.set_events(character_event::push);
        // The difference from the starting z of 1000 is the move that the routine sees.
        f.o.set_position_z(1000 + r.moved_z);
        // Stands in for the normalising routine with 4096 as length one. It handles moves along z
        // only, and a zero vector stays zero, which is what removes the correction when there was
        // no move.
        f.log.watch(vector_normalize_short::address, 0, [](guest_context& c) {
            const short_vector in(c, c.a0()), out(c, c.a1());
            out.set_x(0);
            out.set_y(0);
            out.set_z(in.z() == 0 ? 0 : (in.z() > 0 ? 4096 : -4096));
        });
        f.probe = 1;
        f.correction[0] = r.corr_x;
        f.correction[2] = r.corr_z;
        call<player_move>(f.m.ctx);
        EXPECT_EQ(f.body.correction(0), r.want_x) << r.corr_x << " " << r.corr_z;
        EXPECT_EQ(f.body.correction(2), r.want_z) << r.corr_x << " " << r.corr_z;
    }
}

// The angle between move direction and contact normal must be above 1536, so 1537 grabs and 1536
// does not. The previous commands must also hold 0x8 or 0x10; with 0x4 even an angle of 2048 is
// refused.
TEST(player_move, an_object_walked_into_is_grabbed_only_head_on_after_a_walk) {
    struct row { u32 angle; u32 previous; bool grabs; };
    for (const row r : {row{1537, 0x8, true}, row{1536, 0x8, false}, row{2048, 0x10, true}, row{2048, 0x4, false}}) {
        move_fixture f;
        player_state_now.set(f.m.ctx, 0x10000000);
        f.log.watch(vector_angle_between::address, r.angle);
        f.mr.set_previous_commands(r.previous);
        f.probe = 1;
        call<player_move>(f.m.ctx);
        const auto between = f.log.to(vector_angle_between::address);
        // The angle is asked for once even in the refused rows, so a refusal there comes from the
        // values and not from an earlier exit.
        ASSERT_EQ(between.size(), 1u);
        EXPECT_EQ(between[0].a0, f.mr.move_direction_address(0));
        EXPECT_EQ(between[0].a1, f.contact.normal_address(0));
        EXPECT_EQ(f.log.to(player_grab_on_contact::address).size(), r.grabs ? 1u : 0u) << r.angle;
    }
    move_fixture f;  // a map contact is never grabbed
    player_state_now.set(f.m.ctx, 0x10000000);
    f.contact.set_polygon(0x80170000);
    f.probe = 1;
    f.log.watch(vector_angle_between::address, 2048);
    f.mr.set_previous_commands(8);
    call<player_move>(f.m.ctx);
    // With a polygon in the contact the angle is not even computed, although angle and commands
    // would allow a grab.
    EXPECT_TRUE(f.log.to(vector_angle_between::address).empty());
}

// With this flag the contact pairs are processed and the vertical part is dropped: a correction of
// (2, 9, 0) moves x to 1002 and leaves y at 0.
TEST(player_move, contact_pairs_take_the_correction_and_drop_its_height) {
    move_fixture f;
    f.o.set_flags_a(0x200000);
    f.probe = 1;
    f.correction[1] = 9;
    f.correction[0] = 2;
    call<player_move>(f.m.ctx);
    ASSERT_EQ(f.log.to(contact_pairs_process::address).size(), 1u);
    EXPECT_EQ(f.o.position_y(), 0);
    EXPECT_EQ(f.o.position_x(), 1002);
}

// Without a weapon a climb starts directly; with one, an object contact holsters it first, while a
// wall depends on being airborne. In the air the climb starts with action 43, on the ground action
// 41 is requested and no climb begins.
TEST(player_move, a_climbable_contact_starts_climbing_by_weapon_and_contact) {
    struct row { const char* name; u32 weapon; bool object_contact; bool airborne; bool climb; u32 action; bool holster; };
    const row rows[] = {
        {"no weapon", 6, false, false, true, 0, false},
        {"weapon against an object", 2, true, false, true, 0, true},
        {"weapon, wall, airborne", 2, false, true, true, 43, false},
        {"weapon, wall, on the ground", 2, false, false, false, 41, false},
    };
    for (const row& r : rows) {
        move_fixture f;
        f.probe = 1;
        // This bit in the word from the world probe marks the contact as climbable; the climb test
        // is not reached without it.
        f.probe_word = 0x8000000;
        weapon_inventory(f.m.ctx).set_current_weapon((s32)r.weapon);
        if (!r.object_contact) f.contact.set_polygon(0x80170000);
        if (r.airborne) f.o.set_flags_c(0x800);
        f.o.set_part_set(move_fixture::parts_at);
        part_set(f.m.ctx, move_fixture::parts_at).set_first_part(move_fixture::parts_at + 20);
        const anim_part first(f.m.ctx, move_fixture::parts_at + 20);
        f.mr.set_whole_position(0, 900);  // snapped to its own position as a reset
        call<player_move>(f.m.ctx);
        EXPECT_EQ(f.log.to(wall_climb_test::address)[0].a0, f.o.rotation_address(0)) << r.name;
        // The stored position was set to 900 and must be back at the object's 1000 in each row,
        // even where no climb follows.
        EXPECT_EQ(f.mr.whole_position(0), 1000) << r.name;
        const auto set = f.log.to(wall_climb_set::address);
        ASSERT_EQ(set.size(), r.climb ? 1u : 0u) << r.name;
        if (r.climb) {
            EXPECT_EQ(set[0].a0, 1u);
        }
        const auto req = f.log.to(character_request_action::address);
        ASSERT_EQ(req.size(), r.action ? 1u : 0u) << r.name;
        if (r.action) {
            EXPECT_EQ(req[0].a1, r.action) << r.name;
        }
        EXPECT_EQ(f.log.to(player_holster_weapon::address).size(), r.holster ? 1u : 0u) << r.name;
        // The first part's previous id is reset only in the unarmed row and keeps its initial 0 in
        // the others.
        EXPECT_EQ(first.previous_id(), r.weapon == 6 ? 0xffff : 0) << r.name;
    }
    // Either state bit stops the routine before the climb test, so the log must hold no call to
    // it.
    for (u32 state : {0x4000000u, 0x20000000u}) {  // already climbing, or refused
        move_fixture f;
        f.probe = 1;
        f.probe_word = 0x8000000;
        f.ch.set_state(state);
        call<player_move>(f.m.ctx);
        EXPECT_TRUE(f.log.to(wall_climb_test::address).empty());
    }
    move_fixture f;  // the test refuses
    f.probe = 1;
    f.probe_word = 0x8000000;
    f.climb_ok = 0;
    call<player_move>(f.m.ctx);
    EXPECT_TRUE(f.log.to(wall_climb_set::address).empty());
}

TEST(player_move, climbing_and_ledge_states_are_stepped_with_the_push) {
    move_fixture f;
    // Combines 0x4000000 and 0x400000, so the wall step and the ledge step both run in one move.
    f.ch.set_state(0x4400000);
    f.o.set_flags_c(0x10);  // no world probe, which would overwrite the vector with its correction
    f.collide = 1;
    f.push_out[1] = 3;
    call<player_move>(f.m.ctx);
    const auto up = f.log.to(wall_climb_update::address);
    ASSERT_EQ(up.size(), 1u);
    // Read from guest memory after the move has returned, so it shows the last value left at that
    // address, not a copy taken at the call.
    EXPECT_EQ(short_vector(f.m.ctx, up[0].a0).y(), 3);
    EXPECT_EQ(f.log.to(ledge_climb_update::address).size(), 1u);
}

// Runs the real grab routine against the contact object. Bit 1 or bit 4 of its motion record
// allows the grab, so 2 and 0 are refused; a grab stores a keep-alive of 10, the entity id, the
// object and a copy of the contact.
TEST(grab_contacts, walking_into_an_object_grabs_it_by_its_flags) {
    for (s16 flags : {1, 4, 2, 0}) {
        move_fixture f(false);
        motion_record(f.m.ctx, move_fixture::other_motion).set_walker_extra(flags);
        f.contact.set_point(0, 77);
        call<player_grab_on_contact>(f.m.ctx);
        const bool grabbed = (flags & 5) != 0;
        EXPECT_EQ(f.ch.hold_keep_alive(), grabbed ? 10 : 0) << flags;
        EXPECT_EQ(f.ch.held_id(), grabbed ? 0x456u : 0u) << flags;
        EXPECT_EQ(f.ch.grab_ahead(), grabbed ? 1u : 0u) << flags;
        EXPECT_EQ(f.ch.held_object(), grabbed ? f.other.at : 0u) << flags;
        EXPECT_EQ(f.ch.grab_result().point(0), grabbed ? 77 : 0) << flags;
    }
    move_fixture f(false);  // a contact object without a motion record is not grabbed
    f.other.set_motion(0);
    call<player_grab_on_contact>(f.m.ctx);
    EXPECT_EQ(f.ch.hold_keep_alive(), 0);
}

// Here bit 2 decides, unlike in the contact test: an object with 2 renews the grab and one with 5
// does not. The ray still has to be cast in both cases.
TEST(grab_contacts, keepalive_probes_ahead_for_an_object_grabbed_from_ahead) {
    for (s16 flags : {2, 5}) {
        move_fixture f(false);
        class_descriptor(f.m.ctx, f.class_at).set_probe(move_fixture::probe_at);
        probe_params(f.m.ctx, move_fixture::probe_at).set_height(-30);
        probe_params(f.m.ctx, move_fixture::probe_at).set_reach(10);
        motion_record(f.m.ctx, move_fixture::other_motion).set_walker_extra(flags);
        f.log.watch(ray_cast_objects::address, 1, [&f](guest_context& c) {
            // The result record is passed on the stack: after four register arguments with 16
            // bytes reserved for them, offset 24 holds the seventh argument.
            collision_result(c, guest_read32(c, c.sp() + 24)).set_object(f.other.at);
        });
        call<player_grab_keepalive>(f.m.ctx);
        const auto ray = f.log.to(ray_cast_objects::address);
        ASSERT_EQ(ray.size(), 1u);
        EXPECT_EQ(short_vector(f.m.ctx, ray[0].a0).y(), -30);
        // With a reach of 10 the ray must end at z 1155, that is 155 ahead of the player's 1000,
        // and the probe height of -30 gives the y of its start.
        EXPECT_EQ(short_vector(f.m.ctx, ray[0].a1).z(), 1000 + 155);
        EXPECT_EQ(f.ch.hold_keep_alive(), flags == 2 ? 10 : 0);
        EXPECT_EQ(f.ch.held_id(), flags == 2 ? 0x456u : 0u);
    }
}

}  // namespace
