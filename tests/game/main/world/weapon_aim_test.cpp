/*
 * Drives the weapon aiming code one update at a time in a simulated guest machine and checks the
 * aim state it leaves in guest memory. aim_fixture lays out an owner, a child object, a camera and
 * an empty object list, replaces the readiness, camera and collision calls with stubs, then runs
 * weapon_init. A test adds objects, flips the fixture's switches and calls update(); the stubs
 * read the switches when called, so a change shows in the next update. Aim state carries over
 * between updates, so the order of steps inside a test matters.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/binding_table.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/motion_record.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/general_turn.h"

namespace {

constexpr u32 owner_at = 0x80140000, child_at = 0x80140400, bindings_at = 0x80141000, class_at = 0x80141100,
              char_at = 0x80141200, motion_at = 0x80141400, camera_at = 0x80141600, objects_at = 0x80150000;
// Leaves 0x200 bytes for the owner's record and 0x200 for the aim state before the child at offset
// 0x400.
constexpr u32 state_at = owner_at + 0x200;

struct aim_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder log;
    aim_targets w{ctx, state_at};
    game_object owner{ctx, owner_at};
    u32 ready = 0;
    // Handed out by the camera_find stub; 0 stands for a lookup that finds no camera.
    u32 camera = camera_at;
    u32 objects = 0;
    // Query ends that count as blocked: from the camera, from the owner.
    bool camera_blocked = false, owner_blocked = false;

    // Records, stubs and the log must all be in place before weapon_init at the end, because it
    // already reads the current weapon and makes calls that the first test counts.
    aim_fixture() {
        seed_maths_tables(ctx);
        input_bindings.set(ctx, bindings_at);
        binding_table(ctx, bindings_at).set_action(5, action_table.address_of(4));  // slot 5: the aim lock
        current_object.set(ctx, owner_at);
        owner.set_class_desc(class_at);
        // The height places the owner's eyes: with the owner at y 0 they are at -100, since
        // smaller y is higher.
        class_descriptor(ctx, class_at).set_height(100);
        owner.set_character(char_at);
        owner.set_motion(motion_at);
        owner.set_child_link(child_at);
        motion_record(ctx, motion_at).set_yaw(0x345);
        // Elements 0, 4 and 8 are the diagonal of the 3 x 3 rotation and 4096 is 1.0, so the owner
        // is unturned and looks along +z.
        for (u32 i = 0; i < 3; ++i) owner.set_rotation(4 * i, 4096);
        // The smoothed aim point starts from the child's position, so this height enters the first
        // average in the lock test.
        game_object(ctx, child_at).set_position_y(-50);
        camera_state(ctx, camera_at).set_eye_point(1, -1000);
        weapon_table(ctx, 2).set_range_squared(5000 * 5000);
        weapon_table(ctx, 2).set_held_type(0x77);
        weapon_inventory(ctx).set_current_weapon(2);
        // An empty list is a head linked to itself; add() relies on this to find the end.
        object_list(ctx).set_next(object_list.address);
        stub_at<player_weapon_ready>([this](guest_context& c) { c.v0() = ready; });
        stub_at<camera_find>([this](guest_context& c) { c.v0() = c.a0() == view_camera_state.address ? camera : 0; });
        stub_at<world_query>([this](guest_context& c) {
            // The start height tells the queries apart: -1000 is the camera's eye point and 0 the
            // owner's own position, used when there is no camera. The owner's eyes, at -100, fall
            // to the other switch.
            const s16 y = (s16)guest_read16(c, c.a0() + 2);
            c.v0() = (y == -1000 || y == 0) ? camera_blocked : owner_blocked;
        });
        log.watch_all({camera_aim_mode_enter::address, camera_aim_mode_leave::address, sound_play::address,
                       colour_ramp_build::address});
        call<weapon_init>(ctx, state_at, owner_at);
    }
    // An object in the list (appended), targetable and alive, at (x, 0, z).
    game_object add(s32 x, s32 z, s32 id, s16 health = 50) {
        // Each object takes a 0x200-byte slot with its entity record in the upper half, so the
        // first one added is at objects_at itself.
        const u32 at = objects_at + 0x200 * objects++;
        game_object o(ctx, at);
        o.set_position_x(x), o.set_position_z(z);
        o.set_centre(0, (s16)x), o.set_centre(2, (s16)z);
        o.set_aim_point(0, (s16)x), o.set_aim_point(1, -60), o.set_aim_point(2, (s16)z);
        o.set_object_flags(2);
        o.set_health(health);
        o.set_entity(at + 0x100);
        entity_record(ctx, at + 0x100).set_id(id);
        o.set_class_desc(class_at);
        for (u32 i = 0; i < 3; ++i) o.set_rotation(4 * i, 4096);
        // relink: the list ends back at its head
        u32 last = object_list.address;
        while (game_object(ctx, last).next() != object_list.address) last = game_object(ctx, last).next();
        // Appending at the tail keeps list order equal to the order of the add() calls, which the
        // tests use to predict slot numbers and the order of equal scores.
        game_object(ctx, last).set_next(at);
        o.set_next(object_list.address);
        return o;
    }
    void hold_aim(bool held) {
        input_action a = action_table(ctx, 4);
        a.set_state(held ? input_action_held : 0);
        // An update with a locked target leaves the latch set, so a release has to clear it as
        // well as the state.
        if (!held) a.set_latch(0);
    }
    void update() { call<weapon_update>(ctx, state_at); }
};

}  // namespace

TEST(weapon_aim, init_binds_the_owner_and_reset_takes_the_held_weapon) {
    aim_fixture f;
    EXPECT_EQ(f.w.owner(), owner_at);
    EXPECT_EQ(f.w.definition(), 0x800d8a40u + 2 * 52);
    EXPECT_EQ(f.w.definition_word(), 0x77u);
    EXPECT_EQ(f.w.sound_armed(), 1u);
    EXPECT_EQ(f.log.to(colour_ramp_build::address).size(), 2u);
    // The log holds calls in order, so index 1 is the second ramp built.
    EXPECT_EQ(f.log.to(colour_ramp_build::address)[1].a0, weapon_colour_ramp_b);
    EXPECT_EQ(f.log.order().back(), camera_aim_mode_leave::address);
}

TEST(weapon_aim, candidates_are_scored_classed_and_sorted) {
    aim_fixture f;
    f.add(0, 3000, 1);                       // ahead, within 4000
    f.owner.set_position_y(5);
    f.add(-300, 300, 2).set_position_y(10);  // 45 degrees to the left, close, on the owner's level
    f.add(0, -2000, 3);                      // behind
    f.add(0, 9000, 4);                       // out of range
    f.add(0, 2000, 5).set_life_state(-1);    // not alive
    f.add(3000, 0, 6).set_object_flags(6);   // to the right, marked
    f.add(0, 3000, 7);                       // the same score as the first
    call<aim_candidates_collect>(f.ctx, state_at);
    // Seven were added; the one 9000 away exceeds the range of 5000 and one is not alive. The
    // slots therefore hold ids 1, 2, 3, 6 and 7 in that order.
    ASSERT_EQ(f.w.candidate_count(), 5u);
    const u32 first = f.w.slot(0).at;
    EXPECT_EQ(f.w.slot(0).flags(), 0x45u);
    EXPECT_EQ(f.w.slot(0).score(), 4096u);
    const u32 root = call<fixed_sqrt>(f.ctx, 3000 * 3000), range = call<fixed_sqrt>(f.ctx, 5000 * 5000);
    EXPECT_EQ(f.w.slot(0).distance(), root);
    // The ratio is distance over range with 4096 as 1.0: 3000 of 5000 gives about 2457. Both roots
    // come from the game's own routine so that its rounding is part of the expected value.
    EXPECT_EQ(f.w.slot(0).ratio(), (root << 12) / range);
    // A full turn is 4096, so 45 degrees is 512 and the 90 degrees of slot 3 is 1024. The absolute
    // value leaves the sign for left and right unchecked.
    EXPECT_EQ(std::abs(f.w.slot(1).angle()), 512);
    EXPECT_EQ(f.w.slot(1).flags() & 0x47u, 0x47u);
    EXPECT_EQ(f.w.close_count(), 1u);
    EXPECT_EQ(f.w.slot(2).score(), 0u);
    EXPECT_EQ(f.w.slot(3).flags(), 0x25u);
    EXPECT_EQ(std::abs(f.w.slot(3).angle()), 1024);
    EXPECT_EQ(f.w.sorted(0), first);
    EXPECT_EQ(f.w.sorted(1), f.w.slot(4).at) << "equal scores keep the list order";
    EXPECT_EQ(f.w.sorted(2), f.w.slot(1).at);
}

// A candidate faces the owner when the x and z of its forward direction, the
// third column of its rotation, point back along the line to it. The
// candidates are turned about two axes, so that the third row would point
// elsewhere.
TEST(weapon_aim, a_turned_candidate_faces_the_owner_along_its_third_column) {
    aim_fixture f;
    const general_turn turn = turned(0x555, 0x100);
    // One place per quadrant. Opposite corners give dot products of opposite sign, so unless a
    // product is zero both outcomes occur.
    const s32 places[][2] = {{1000, 1000}, {-1000, 1000}, {1000, -1000}, {-1000, -1000}};
    for (const auto& p : places) turn.store(f.add(p[0], p[1], 1), &game_object::set_rotation);
    call<aim_candidates_collect>(f.ctx, state_at);
    ASSERT_EQ(f.w.candidate_count(), 4u);
    for (u32 k = 0; k < 4; ++k) {
        // The owner is at the origin, so a place is also the offset from owner to candidate; a
        // negative dot product with the forward direction means it looks back at the owner.
        const bool facing = turn.rc(0, 2) * places[k][0] + turn.rc(2, 2) * places[k][1] < 0;
        EXPECT_EQ((f.w.slot(k).flags() & candidate_bits::facing_owner) != 0, facing) << k;
    }
}

TEST(weapon_aim, aiming_enters_and_leaves_the_aim_mode) {
    aim_fixture f;
    f.ready = 1;
    f.update();
    EXPECT_EQ(f.w.flags(), aim_bits::holds_aim);
    EXPECT_EQ(f.w.candidate(), 0u);
    EXPECT_EQ(f.w.sound_armed(), 1u);
    EXPECT_EQ(f.log.to(camera_aim_mode_enter::address).size(), 1u);
    EXPECT_EQ(f.w.aim_point(2), 4096) << "straight ahead along the aim angles";
    f.update();
    EXPECT_EQ(f.log.to(camera_aim_mode_enter::address).size(), 1u);
    // Differs from the owner's yaw of 0x345, so the checks can tell the heading saved on leaving
    // from the aim angle, which returns to the yaw.
    f.w.set_aim_angle(1, 0x123);
    f.ready = 0;
    f.update();
    EXPECT_EQ(f.w.flags(), aim_bits::hold_heading);
    EXPECT_EQ(f.w.held_heading(), 0x123u);
    EXPECT_EQ(f.w.aim_angle(1), 0x345);
    f.update();
    EXPECT_EQ(f.w.flags(), 0u) << "raised for one frame";
    // frozen world: nothing changes
    game_flow(f.ctx).set_world_mode(1);
    // With ready at 0 a running update would replace these flags, as the frames above did, so
    // finding them intact shows the update was skipped.
    f.w.set_flags(0x47);
    f.update();
    EXPECT_EQ(f.w.flags(), 0x47u);
}

TEST(weapon_aim, a_target_is_acquired_locked_and_lost) {
    aim_fixture f;
    game_object t = f.add(0, 3000, 9, 80);
    f.ready = 1;
    f.hold_aim(true);
    f.update();
    EXPECT_EQ(f.w.candidate(), t.at);
    EXPECT_EQ(f.w.locked_target(), t.at);
    EXPECT_EQ(f.w.flags(), aim_bits::holds_aim | aim_bits::target_ahead | aim_bits::owner_sees | aim_bits::camera_sees);
    EXPECT_EQ(f.log.to(sound_play::address).size(), 1u);
    EXPECT_EQ(f.log.to(sound_play::address)[0].a0, acquisition_sound);
    EXPECT_EQ(f.w.acquisition(), 14u);
    // Each update moves the smoothed point halfway to the target's aim point: y goes from -50
    // toward -60 and gives -55, z from 0 toward 3000 gives 1500.
    EXPECT_EQ(f.w.smoothed_point(1), (-50 - 60) >> 1);
    EXPECT_EQ(f.w.smoothed_point(2), 1500);
    EXPECT_EQ(f.w.health_seen(), 80);
    EXPECT_EQ(f.w.previous_id(), 9);
    EXPECT_EQ(action_table(f.ctx, 4).latch(), 3u);
    EXPECT_EQ(f.w.aim_point(2), 3000);
    // locked: kept behind walls
    f.camera_blocked = f.owner_blocked = true;
    f.update();
    EXPECT_EQ(f.w.locked_target(), t.at);
    // Half of the remaining 1500 is added, so smoothing goes on while the lock holds behind walls.
    EXPECT_EQ(f.w.smoothed_point(2), 1500 + 750);
    EXPECT_EQ(f.log.to(sound_play::address).size(), 1u);
    // button released: the lock goes, the target stays while a line is clear
    f.hold_aim(false);
    f.camera_blocked = f.owner_blocked = false;
    f.update();
    EXPECT_EQ(f.w.locked_target(), 0u);
    EXPECT_EQ(f.w.candidate(), t.at);
    // every line blocked: 30 frames of grace
    f.camera_blocked = f.owner_blocked = true;
    // The update before this one had clear lines, so the grace period starts here: 30 blocked
    // updates keep the target and the 31st drops it.
    for (int i = 0; i < 30; ++i) {
        f.update();
        ASSERT_EQ(f.w.candidate(), t.at) << i;
    }
    f.update();
    EXPECT_EQ(f.w.candidate(), 0u);
    EXPECT_EQ(f.w.sound_armed(), 1u);
}

TEST(weapon_aim, a_new_target_needs_the_cameras_line_and_the_owner_stands_in_for_a_missing_camera) {
    aim_fixture f;
    game_object t = f.add(0, 3000, 9);
    f.ready = 1;
    f.camera_blocked = true;
    f.update();
    EXPECT_EQ(f.w.candidate(), 0u) << "the owner sees it, the camera does not";
    f.camera_blocked = false;
    // Without a camera the query starts at the owner's position, y 0, which the stub still answers
    // with camera_blocked.
    f.camera = 0;
    f.update();
    EXPECT_EQ(f.w.candidate(), t.at);
    scope_state(f.ctx).set_mode(1);  // the scope's view counts as clear
    f.camera_blocked = true;
    f.owner_blocked = true;
    f.w.set_target_locked(0);
    f.update();
    EXPECT_EQ(f.w.flags() & aim_bits::camera_sees, aim_bits::camera_sees);
}

TEST(weapon_aim, the_line_of_sight_runs_from_the_owners_eyes_to_the_aim_point) {
    aim_fixture f;
    game_object t = f.add(100, 200, 9);
    f.owner.set_position_x(10), f.owner.set_position_y(-20), f.owner.set_position_z(30);
    u32 start = 0, end = 0;
    // Replaces the fixture's stub so that the arguments can be inspected while the call is
    // running.
    stub_at<world_query>([&](guest_context& c) {
        start = c.a0(), end = c.a1();
        EXPECT_EQ(c.a2(), 0u);
        EXPECT_EQ(c.a3(), 0x4000000u);
        // The first four arguments are in a0 to a3; the fifth and later ones are on the stack from
        // sp + 16.
        EXPECT_EQ(guest_read32(c, c.sp() + 16), 1u);
        // The address of t, the first object added.
        EXPECT_EQ(guest_read32(c, c.sp() + 20), 0x80150000u);
        EXPECT_EQ(guest_read32(c, c.sp() + 24), common_collision_result.address);
        // The owner's y of -20 less the class height of 100.
        EXPECT_EQ((s16)guest_read16(c, start + 2), -120);
        c.v0() = 1;
    });
    EXPECT_EQ(call<line_of_sight_test>(f.ctx, state_at, t.at), 1u);
    // The end is passed as a pointer into the target's record, not as a copy.
    EXPECT_EQ(end, t.aim_point_address(0));
}
