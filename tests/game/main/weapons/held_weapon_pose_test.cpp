/*
 * Checks where a held weapon is placed each frame and how weapons are looked up, cancelled and
 * timed. The fixture builds a player with the weapon as first child, and the pose update picks one
 * of three paths: attached to a hand bone, aimed along the player's angles after firing, or
 * pointed at the aim target in the scope view. A recorder watches the matrix and object calls, so
 * tests see which path ran, in what order and with which arguments. Lookup goes from an object's
 * entity type to a weapon table entry, which mode cancelling then uses.
 */
#include <gtest/gtest.h>

#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/entity_record.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 player_at = 0x80140000, char_at = 0x80140400, private_at = 0x80141000, player_skeleton_at = 0x80142000,
              player_bones_at = 0x80142100, weapon_at = 0x80144000, weapon_entity_at = 0x80144400,
              weapon_skeleton_at = 0x80144800, weapon_bones_at = 0x80144900, attachment_at = 0x80145000,
              view_at = 0x80146000, camera_at = 0x80146400, cancel_at = 0x80147000;
// The weapon offset table sits at a fixed game address with 8 bytes per weapon, so weapon 2 starts
// at +16.
constexpr u32 weapon_offsets_at = 0x800d8a08;

// The player (also the player class's object) holding weapon `k` as its first
// child, which is the current object; both with a model.
struct pose_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder log;
    game_object player{ctx, player_at}, weapon{ctx, weapon_at};
    character_record character{ctx, char_at};
    // Kept apart from the final position, because the sway is taken off again after the look-at.
    std::vector<std::array<s32, 3>> look_from;  // the weapon's position at each look-at

    explicit pose_fixture(u32 k) {
        player_object.set(ctx, player_at);
        hero_object.set(ctx, player_at);
        // The weapon is reachable both as the current object and as the player's child; the update
        // gives up when the child is missing.
        current_object.set(ctx, weapon_at);
        player.set_child_link(weapon_at);
        player.set_character(char_at);
        player.set_private_block(private_at);
        player.set_model_instance(player_at + 0x300);
        model_instance(ctx, player_at + 0x300).set_skeleton(player_skeleton_at);
        skeleton_record(ctx, player_skeleton_at).set_bones(player_bones_at);
        weapon.set_entity(weapon_entity_at);
        weapon.set_private_block(weapon_at + 0x200);
        weapon.set_model_instance(weapon_at + 0x300);
        model_instance(ctx, weapon_at + 0x300).set_skeleton(weapon_skeleton_at);
        skeleton_record(ctx, weapon_skeleton_at).set_bones(weapon_bones_at);
        // Types run on from 0x40 and include the entry for no weapon, so 0x40 + k leads back to
        // entry k.
        for (u32 i = 0; i <= weapon_index_none; ++i) weapon_table(ctx, i).set_held_type((u16)(0x40 + i));
        entity_record(ctx, weapon_entity_at).set_type((u16)(0x40 + k));
        weapon_inventory(ctx).set_current_weapon((s32)k);
        // -1 marks a position the update has not written.
        for (u32 i = 0; i < 3; ++i) weapon.set_position(i, -1);
        log.watch_all({object_attach_and_sync_model::address, object_copy_link_offsets::address,
                       matrix_multiply_to::address, rotation_from_angles::address, matrix_multiply::address});
        // The callback holds this fixture's address, so a fixture must not be copied or moved once
        // built.
        log.watch(matrix_look_at::address, 0, [this](guest_context&) {
            look_from.push_back({weapon.position(0), weapon.position(1), weapon.position(2)});
        });
    }
    void update() { call<held_weapon_pose_update>(ctx, attachment_at); }
};

TEST(held_weapon_pose_update, no_weapon_or_no_child_changes_nothing) {
    for (int which = 0; which < 2; ++which) {
        pose_fixture f(2);
        if (which == 0) weapon_inventory(f.ctx).set_current_weapon((s32)weapon_index_none);
        else f.player.set_child_link(0);
        // Scope state and a running countdown would each ask for a special pose, so the empty log
        // shows that a missing weapon or child is handled ahead of both.
        f.character.set_state(character_state::scope);
        f.character.set_action_countdown(5);
        f.update();
        EXPECT_TRUE(f.log.calls.empty()) << which;
        EXPECT_EQ(f.weapon.position(0), -1) << which;
    }
}

TEST(held_weapon_pose_update, hand_bone_by_the_attachment_unless_a_firearm_just_fired) {
    struct row {
        u32 k;
        u16 countdown;
        bool aimed;
    };
    // The aimed pose needs both a firearm and a countdown above 0: weapon 0 stays on the
    // attachment even at 90, and weapon 2 does so at 0.
    for (const row& r : {row{0, 90, false}, row{2, 0, false}, row{2, 5, true}, row{5, 1, true}}) {
        pose_fixture f(r.k);
        f.character.set_action_countdown(r.countdown);
        // bone 10 of the player: turned a quarter about y, at (1000, 2000, 3000)
        const gte_matrix b = bone_record(f.ctx, player_bones_at + bone_record::record_size * 10).world();
        b.set_m(2, 4096), b.set_m(4, 4096), b.set_m(6, -4096);
        b.set_t(0, 1000), b.set_t(1, 2000), b.set_t(2, 3000);
        // The offset is (10, 20, 30) in the low halves. The upper halves are filled with ones to
        // show that they are not read.
        for (u32 i = 0; i < 3; ++i) guest_write32(f.ctx, attachment_at + 20 + 4 * i, 0xffff0000u | (10 * (i + 1)));
        // The pitch has a bit above the low 16, which must be dropped to leave 0x100; the yaw
        // shows that the sign survives.
        player_private(f.ctx, private_at).set_aim_pitch(0x10100), player_private(f.ctx, private_at).set_aim_yaw(-3);
        f.weapon.set_rotation(0, 1234), f.weapon.set_position(2, 777);
        f.update();
        const auto attach = f.log.to(object_attach_and_sync_model::address);
        // The link offsets are copied from the player to the weapon on either path.
        EXPECT_EQ(f.log.to(object_copy_link_offsets::address)[0].a0, weapon_at);
        EXPECT_EQ(f.log.to(object_copy_link_offsets::address)[0].a1, player_at);
        if (!r.aimed) {
            ASSERT_EQ(attach.size(), 1u) << r.k;
            EXPECT_EQ(attach[0].a0, player_at);
            EXPECT_EQ(attach[0].a1, 10u);
            EXPECT_EQ(attach[0].a2, attachment_at);
            EXPECT_TRUE(f.log.to(matrix_multiply_to::address).empty()) << r.k;
        } else {
            EXPECT_TRUE(attach.empty()) << r.k;
            // The turned bone maps (10, 20, 30) to (30, 20, -10), which is added to (1000, 2000,
            // 3000).
            EXPECT_EQ(f.weapon.position(0), 1030) << r.k;
            EXPECT_EQ(f.weapon.position(1), 2020) << r.k;
            EXPECT_EQ(f.weapon.position(2), 2990) << r.k;
            // The order matters: the weapon's matrix is first made from the player's, and the aim
            // rotation is then multiplied onto it.
            EXPECT_EQ(f.log.order(),
                      (std::vector<u32>{matrix_multiply_to::address, rotation_from_angles::address,
                                        matrix_multiply::address, object_copy_link_offsets::address}));
            EXPECT_EQ(f.log.calls[0].a0, player_at + 20);
            EXPECT_EQ(f.log.calls[0].a1, identity_matrix_b.address);
            EXPECT_EQ(f.log.calls[0].a2, weapon_at + 20);
            const short_vector angles(f.ctx, f.log.calls[1].a0);
            EXPECT_EQ(angles.x(), 0x100);
            EXPECT_EQ(angles.y(), -3);
            EXPECT_EQ(f.log.calls[2].a0, weapon_at + 20);
            // The matrix filled from the angles must be the same one that is multiplied in.
            EXPECT_EQ(f.log.calls[2].a1, f.log.calls[1].a1);
            // The root bone of the weapon's skeleton takes the new place too, so the model moves
            // together with the object.
            EXPECT_EQ(bone_record(f.ctx, weapon_bones_at).world().t(0), 1030);
        }
        const gte_matrix copy = aim_matrix(f.ctx);
        // Either path leaves the weapon's pose in the aim matrix, so the copy is compared with the
        // weapon itself and not with fixed numbers.
        EXPECT_EQ(copy.m(0), f.weapon.rotation(0)) << r.k;
        EXPECT_EQ(copy.t(2), f.weapon.position(2)) << r.k;
    }
}

TEST(held_weapon_pose_update, scope_view_points_the_weapon_at_the_aim_target) {
    for (s16 sway : {s16(0), s16(8)}) {
        pose_fixture f(2);
        f.character.set_state(character_state::scope);
        // Weapon 2 with this countdown would get the aimed pose in another state, so the look-at
        // below shows that the scope view has priority.
        f.character.set_action_countdown(5);
        main_view.set(f.ctx, view_at);
        render_view(f.ctx, view_at).set_camera_matrix(camera_at);
        // A camera turned so that its rows and columns differ: M v = (-v.y, -v.z, v.x);
        // column 1 (the up vector) is (-4096, 0, 0), row 1 is (0, 0, -4096).
        const gte_matrix cam(f.ctx, camera_at);
        cam.set_m(1, -4096), cam.set_m(5, -4096), cam.set_m(6, 4096);
        cam.set_t(0, 1000), cam.set_t(1, -200), cam.set_t(2, 3000);
        short_vector offset(f.ctx, weapon_offsets_at + 8 * 2);
        offset.set_x(10), offset.set_y(20), offset.set_z(30);
        const short_vector aim(f.ctx, scope_state(f.ctx).aim_direction_address());
        // Straight ahead in camera space, where 4096 stands for 1.
        aim.set_x(0), aim.set_y(0), aim.set_z(4096);
        target_lock(f.ctx).set_aim_distance(500);
        // The sway is the first halfword of the weapon's private block.
        guest_write16(f.ctx, f.weapon.private_block(), (u16)sway);
        f.update();

        const auto looks = f.log.to(matrix_look_at::address);
        // Stops here if there was no look-at, since the lines below read its arguments.
        ASSERT_EQ(looks.size(), 1u);
        EXPECT_EQ(looks[0].a0, weapon_at + 20);
        const long_vector target(f.ctx, looks[0].a1), up(f.ctx, looks[0].a2);
        // T = t + (M (0, 0, 4096) x 500) >> 12 = t + (0, -500, 0).
        EXPECT_EQ(target.x(), 1000);
        // The camera turns (0, 0, 4096) into (0, -4096, 0); times 500 and shifted by 12 that is
        // -500, and -200 - 500 = -700.
        EXPECT_EQ(target.y(), -700);
        EXPECT_EQ(target.z(), 3000);
        // Column 1 of the camera serves as the up vector; row 1 would have given (0, 0, -4096).
        EXPECT_EQ(up.x(), -4096);
        EXPECT_EQ(up.y(), 0);
        EXPECT_EQ(up.z(), 0);
        // Position t + M (10, 20, 30) = t + (-20, -30, 10); the sway (s, 0, 0) turns to (0, 0, s).
        EXPECT_EQ(f.look_from[0], (std::array<s32, 3>{980, -230, 3010 + sway})) << sway;
        // The sway moves just the point the weapon looks from, so it tilts the aim without
        // shifting the weapon itself.
        EXPECT_EQ(f.weapon.position(2), 3010) << sway;  // unswayed afterwards
        // The bone gets the position without sway: 1000 - 20 = 980.
        EXPECT_EQ(bone_record(f.ctx, weapon_bones_at).world().t(0), 980);
        EXPECT_TRUE(f.log.to(object_attach_and_sync_model::address).empty());
        EXPECT_EQ(f.log.to(object_copy_link_offsets::address).size(), 1u);
    }
}

TEST(weapon_index_for_object, first_weapon_entry_of_the_entity_type_or_none) {
    game_machine m;
    guest_context& ctx = m.ctx;
    for (u32 i = 0; i <= weapon_index_none; ++i) weapon_table(ctx, i).set_held_type((u16)(0x40 + i));
    // Entries 1 and 4 now share type 0x41, and the lower index has to win.
    weapon_table(ctx, 4).set_held_type(0x41);
    game_object o(ctx, weapon_at);
    o.set_entity(weapon_entity_at);
    struct row {
        u16 type;
        u32 expected;
    };
    // 0x99 matches no entry and gives 6, the index for no weapon, which is also what 0x46 finds in
    // the table.
    for (const row& r : {row{0x40, 0}, row{0x41, 1}, row{0x45, 5}, row{0x46, 6}, row{0x99, 6}}) {
        entity_record(ctx, weapon_entity_at).set_type(r.type);
        EXPECT_EQ(call<weapon_index_for_object>(ctx, weapon_at), r.expected) << r.type;
    }
    // A null object gives the same answer, so callers can use the result as a table index without
    // testing for null first.
    EXPECT_EQ(call<weapon_index_for_object>(ctx, 0u), weapon_index_none);
}

TEST(weapon_mode_cancel, clears_the_mode_runs_the_cancel_routine_and_shows_the_model) {
    struct row {
        u16 type;       // 0x43: weapon 3; 0x99: none, so entry 6
        u32 routine_of;  // the entry given the routine
        bool routine;
    };
    // The entry comes from the object's entity type and not from the current weapon, which is 3
    // throughout: type 0x99 runs the routine of entry 6. In the last row the routine belongs to
    // entry 5, so weapon 3 has none to run.
    for (const row& r : {row{0x43, 3, true}, row{0x99, 6, true}, row{0x43, 5, false}}) {
        pose_fixture f(3);
        entity_record(f.ctx, weapon_entity_at).set_type(r.type);
        weapon_table(f.ctx, r.routine_of).set_mode_cancel(cancel_at);
        f.log.watch(cancel_at);
        // One bit besides the lowest is set here and in the skeleton flags, to show that
        // cancelling clears bit 0 and keeps the rest.
        f.weapon.set_flags_d(0x81);
        skeleton_record(f.ctx, weapon_skeleton_at).set_flags(0x21);
        call<weapon_mode_cancel>(f.ctx);
        EXPECT_EQ(f.weapon.flags_d(), 0x80u) << r.type;
        EXPECT_EQ(skeleton_record(f.ctx, weapon_skeleton_at).flags(), 0x20u) << r.type;
        const auto runs = f.log.to(cancel_at);
        // Checked with ASSERT, because the first run is read below and must exist.
        ASSERT_EQ(runs.size(), r.routine ? 1u : 0u) << r.type;
        if (r.routine) {
            EXPECT_EQ(runs[0].a0, weapon_at);
        }
    }
    pose_fixture f(3);  // no held weapon: nothing
    f.player.set_child_link(0);
    // Weapon 3 does have a routine here, so the empty log is due to the missing child.
    weapon_table(f.ctx, 3).set_mode_cancel(cancel_at);
    f.log.watch(cancel_at);
    call<weapon_mode_cancel>(f.ctx);
    EXPECT_TRUE(f.log.calls.empty());
}

TEST(player_action_timer, set_restarts_the_countdown_and_clear_ends_it) {
    pose_fixture f(2);
    f.character.set_action_countdown(40);
    // The 40 frames left are replaced, not kept or added to.
    call<player_action_timer_set>(f.ctx, 90u);
    EXPECT_EQ(f.character.action_countdown(), 90);
    call<player_action_timer_set>(f.ctx, 90u);  // never added to
    EXPECT_EQ(f.character.action_countdown(), 90);
    // The countdown is a 16-bit field, so 0x10005 leaves 5.
    call<player_action_timer_set>(f.ctx, 0x10005u);  // low 16 bits
    EXPECT_EQ(f.character.action_countdown(), 5);
    call<player_action_timer_clear>(f.ctx);
    EXPECT_EQ(f.character.action_countdown(), 0);
}

}  // namespace
