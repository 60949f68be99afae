/*
 * Runs the functions of a weapon launcher in a simulated machine and checks what they leave in
 * guest memory and which neighbours they call. A shared fixture lays out player, launcher, weapon
 * state and light, and replaces the neighbours with recorders whose answers a test steers through
 * plain members such as blocked_rays or visible. A test sets these first, runs one function or
 * whole frames, and then reads the recorded spawns, the call log and the launcher's state block.
 * Some tests call a single function; the frame tests run firing, hum, light and the end of a shot
 * together.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/seeker.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/point_light.h"
#include "game/records/skeleton_record.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {

// Fixed places in guest memory. Only these numbers keep one record from overwriting another, so a
// record that grows may need the next one moved. Bursts start at meshes_at and follow every
// mesh_stride bytes, which puts burst 2 at 0x80170200.
constexpr u32 player_at = 0x80140000, character_at = 0x80140400, launcher_at = 0x80144000, block_at = 0x80144400,
              instance_at = 0x80144600, skeleton_at = 0x80144800, header_at = 0x80145000, light_at = 0x80148200,
              hero_at = 0x80150000, hero_block_at = 0x80150400, candidates_at = 0x80152000, objects_at = 0x80160000,
              meshes_at = 0x80170000;
// The weapon state is part of the hero's private block, 264 bytes in, and so lies at 0x80150508.
constexpr u32 weapon_state_at = hero_block_at + 264;
constexpr u32 mesh_stride = 0x100;

// The launcher as the player's first child and the current object, at
// (1000, 2000, 3000) with the identity rotation; ammunition of weapon 2, its
// light made, the hero's weapon state without candidates. Each burst the
// fixture spawns is a mesh with a world matrix and a parameter record, kept
// running until the test ends it.
struct seeker_fixture {
    // Members are initialised from top to bottom, and ctx, the two objects, s and w are built from
    // the ones above them, so their order must be kept.
    game_machine m;
    guest_context& ctx = m.ctx;
    game_object player{ctx, player_at}, launcher{ctx, launcher_at};
    seeker_launcher_state s{ctx, block_at};
    aim_targets w{ctx, weapon_state_at};
    call_recorder log;
    // Number of bursts spawned so far, which also picks the address of the next mesh.
    u32 bursts = 0;
    std::set<u32> ended;       // meshes mesh_instance_poll reports finished
    std::set<u32> visible;     // objects target_visible_test answers 1 for
    u32 aimed = 0;             // aim_target_pick's answer
    u32 blocked_rays = 0;      // ray_cast_objects answers 1 this many times
    // Handle the next hum gets. Starting at 100 keeps handles well apart from -1, the value of an
    // entry without a hum.
    s32 next_hum = 100;

    // What one effect_burst_spawn call was handed. The values are copied while the call runs, so a
    // later change to the caller's matrix or vector can't alter what a test compares. aim has a
    // meaning only with with_aim set and is zero otherwise.
    struct spawn {
        u32 spec, target, owner, mesh;
        bool with_aim;
        s16 aim[3];
        s16 rotation[9];
        s32 translation[3];
    };
    std::vector<spawn> spawns;

    seeker_fixture() {
        seed_maths_tables(ctx);
        player_object.set(ctx, player_at);
        current_object.set(ctx, launcher_at);
        hero_object.set(ctx, hero_at);
        game_object(ctx, hero_at).set_private_block(hero_block_at);
        player.set_child_link(launcher_at);
        player.set_character(character_at);
        launcher.set_parent(player_at);
        launcher.set_private_block(block_at);
        launcher.set_model_instance(instance_at);
        launcher.placement().set_identity();
        launcher.set_position(0, 1000), launcher.set_position(1, 2000), launcher.set_position(2, 3000);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_model_header(header_at);
        // The launcher puts an entry's hum back to -1 once the sound is stopped, so unused entries
        // start with the same value.
        for (u32 k = 0; k < seeker_launcher_state::shot_count; ++k) s.shot(k).set_hum(-1);
        for (u32 k = 0; k < seeker_launcher_state::volley_count; ++k) s.volley(k).set_hum(-1);
        s.set_light(light_at);
        // The light starts disabled, so a test that finds it enabled knows that firing did it.
        point_light(ctx, light_at).node().set_flags(point_light_disabled);
        // Different numbers keep the parts of a sum apart: a single shot starts at z 3000 + 10 +
        // 20 = 3030, a volley shot at 3000 + 10 + 40 = 3050.
        s.set_muzzle(0, 0), s.set_muzzle(1, 0), s.set_muzzle(2, 10);
        seeker_shot_spec(ctx, seeker_shot_spec_primary).set_start_distance(20);
        seeker_shot_spec(ctx, seeker_shot_spec_volley).set_start_distance(40);
        seeker_shot_spec(ctx, seeker_shot_spec_volley).set_start_level(50);
        // Distance to the point ahead, used when a shot has no target. A single shot counts it
        // from its own start, 3030 + 1000 = 4030, a volley from the launcher's position, 3000 +
        // 1000 = 4000.
        seeker_aim_offset(ctx).set_z(1000);
        seeker_light_colour(ctx).set_red_green(0x00800100);
        seeker_light_colour(ctx).set_blue(64);
        weapon_inventory(ctx).set_ammo_28(20);

        log.watch_all({player_action_timer_set::address, sound_stop::address, sound_pitch_set::address,
                       held_weapon_pose_update::address, world_query::address});
        // Only a hum gets a handle; other sounds answer -1. The handlers capture this, so a
        // fixture must stay where it was built and must not be copied or moved.
        log.watch(sound_play::address, 0, [this](guest_context& c) {
            c.v0() = c.a0() == seeker_hum_sound ? (u32)next_hum++ : (u32)-1;
        });
        log.watch(aim_target_pick::address, 0, [this](guest_context& c) { c.v0() = aimed; });
        // A blocked ray uses up one count, so blocked_rays = 1 blocks just the next ray and later
        // ones are clear again.
        log.watch(ray_cast_objects::address, 0, [this](guest_context& c) {
            c.v0() = blocked_rays > 0 ? 1u : 0u;
            if (blocked_rays > 0) --blocked_rays;
        });
        // 1 means the burst still runs. A mesh put into ended answers 0 at the next poll, which is
        // how a test ends a shot at a frame of its choice.
        log.watch(mesh_instance_poll::address, 0, [this](guest_context& c) { c.v0() = ended.count(c.a0()) ? 0u : 1u; });
        log.watch(target_visible_test::address, 0, [this](guest_context& c) {
            c.v0() = visible.count(aim_candidate(c, c.a1()).object()) ? 1u : 0u;
        });
        log.watch(effect_burst_spawn::address, 0, [this](guest_context& c) {
            // The world matrix lies 0x60 bytes into a mesh and the parameter record 0xa0 bytes in.
            // The tests work out both addresses with the same offsets, so these have to change
            // together.
            const u32 mesh = meshes_at + mesh_stride * bursts++;
            const mesh_instance mi(c, mesh);
            mi.set_placement(mesh + 0x60);
            mi.set_extra_area(mesh + 0xa0);
            // The launcher ends a blocked shot by setting this countdown to 0; starting at 100
            // shows whether it was touched.
            mi.set_countdown(100);
            spawn sp{c.a0(), c.a2(), c.a3(), mesh, false, {}, {}, {}};
            // The fifth argument is on the stack, behind the 16 bytes the MIPS calling convention
            // reserves for the four register arguments. It is the address of the aim point, or 0
            // when the shot has a target.
            const u32 aim = guest_read32(c, c.sp() + 16);
            sp.with_aim = aim != 0;
            for (u32 i = 0; i < 3 && aim != 0; ++i) sp.aim[i] = short_vector(c, aim).v(i);
            const gte_matrix l(c, c.a1());
            for (u32 i = 0; i < 9; ++i) sp.rotation[i] = l.m(i);
            for (u32 i = 0; i < 3; ++i) sp.translation[i] = l.t(i);
            spawns.push_back(sp);
            c.v0() = mesh;
        });
    }

    // A character at (x, y, z) offered as candidate i of the weapon state.
    u32 candidate(u32 i, s16 x, s16 y, s16 z) {
        // Candidates have to be added in rising order from 0, because the count becomes i + 1:
        // adding 2 and then 0 would leave a count of 1.
        const u32 object = objects_at + 0x200 * i, record = candidates_at + 0x20 * i;
        const game_object o(ctx, object);
        o.set_aim_point(0, x), o.set_aim_point(1, y), o.set_aim_point(2, z);
        aim_candidate(ctx, record).set_object(object);
        w.set_sorted(i, record);
        w.set_candidate_count(i + 1);
        return object;
    }
    void frame(u32 requests) {
        // The word carries the fire requests, bit 0 for a single shot and bit 1 for a volley. The
        // update clears it, so it is written anew before each frame.
        status_flag_word.set(ctx, requests);
        call<seeker_launcher_update>(ctx);
    }
    std::vector<u32> spawn_targets() const {
        std::vector<u32> out;
        for (const spawn& sp : spawns) out.push_back(sp.target);
        return out;
    }
    std::vector<s32> pitches() const {
        std::vector<s32> out;
        // The pitch is the third argument. The list keeps the order of the calls, so a frame with
        // several hums adds several values.
        for (const auto& c : log.to(sound_pitch_set::address)) out.push_back((s32)c.a2);
        return out;
    }
};

TEST(seeker_launcher_update, requests_fire_only_within_the_limits_and_are_cleared_every_frame) {
    struct row {
        const char* name;
        u32 requests;
        u16 shots_flying;
        bool volley_flying;
        s16 ammunition;
        bool fires, volleys;
    };
    // A single shot needs fewer than four in flight and at least one round. A volley needs five
    // rounds and no earlier volley in flight, however many single shots there are. In the last row
    // 5 rounds serve both requests, since the stubs below only count and spend nothing.
    const row rows[] = {
        {"primary", 1, 3, false, 1, true, false},
        {"four shots in flight", 1, 4, false, 9, false, false},
        {"no ammunition", 1, 0, false, 0, false, false},
        {"volley", 2, 4, false, 5, false, true},
        {"volley short of ammunition", 2, 0, false, 4, false, false},
        {"volley still in flight", 2, 0, true, 9, false, false},
        {"both", 3, 0, false, 5, true, true},
    };
    for (const row& r : rows) {
        seeker_fixture f;
        int fired = 0, volleyed = 0;
        stub_at<seeker_fire>([&](guest_context&) { ++fired; });
        stub_at<seeker_volley_fire>([&](guest_context&) { ++volleyed; });
        f.s.set_shots_in_flight(r.shots_flying);
        if (r.volley_flying) {
            // The update works out the count again from the entries, so setting the count alone
            // would not last: one entry has to hold a running mesh as well.
            f.s.volley(2).set_mesh(meshes_at);
            f.s.set_volley_in_flight(1);
        }
        weapon_inventory(f.ctx).set_ammo_28(r.ammunition);
        f.frame(r.requests);
        EXPECT_EQ(fired, r.fires ? 1 : 0) << r.name;
        EXPECT_EQ(volleyed, r.volleys ? 1 : 0) << r.name;
        EXPECT_EQ(status_flag_word(f.ctx), 0u) << r.name;
        EXPECT_EQ(f.s.volley_in_flight(), r.volley_flying ? 1 : 0) << r.name;  // recounted by the volley step
    }
}

// A shot pays one round while any is left: the last one too, and none below 0.
TEST(seeker_fire, the_last_round_is_paid_and_none_below_it) {
    for (s16 rounds : {(s16)1, (s16)0}) {
        seeker_fixture f;
        weapon_inventory(f.ctx).set_ammo_28(rounds);
        // The direct call goes past the update's check for ammunition, so with 0 rounds
        // seeker_fire itself has to keep the count from becoming -1.
        call<seeker_fire>(f.ctx);
        EXPECT_EQ(weapon_inventory(f.ctx).ammo_28(), 0) << rounds;
    }
}

TEST(seeker_fire, aims_at_the_picked_target_or_the_point_ahead) {
    for (bool with_target : {false, true}) {
        seeker_fixture f;
        const u32 target = f.candidate(0, -5000, 0, -5000);
        f.visible.insert(target);  // candidates play no part in a single shot
        // The answer 0 means no target. The shot is then given an aim point in place of the
        // target.
        f.aimed = with_target ? objects_at + 0x1000 : 0;
        call<seeker_fire>(f.ctx);
        ASSERT_EQ(f.spawns.size(), 1u);
        const auto& sp = f.spawns[0];
        EXPECT_EQ(sp.spec, seeker_shot_spec_primary);
        EXPECT_EQ(sp.owner, player_at);
        // Muzzle (0, 0, 10) and 20 ahead of it.
        EXPECT_EQ(sp.translation[0], 1000);
        EXPECT_EQ(sp.translation[1], 2000);
        EXPECT_EQ(sp.translation[2], 3030);
        if (with_target) {
            EXPECT_EQ(sp.target, objects_at + 0x1000);
            EXPECT_FALSE(sp.with_aim);
        } else {
            EXPECT_EQ(sp.target, 0u);
            ASSERT_TRUE(sp.with_aim);
            EXPECT_EQ(sp.aim[0], 1000);
            EXPECT_EQ(sp.aim[1], 2000);
            EXPECT_EQ(sp.aim[2], 4030);
        }
        // Entry 0 takes the mesh, the first hum handle and the start pitch. The light is tied to
        // the shot by the address of the entry, not of the mesh.
        EXPECT_EQ(f.s.shot(0).mesh(), sp.mesh);
        EXPECT_EQ(f.s.shot(0).hum(), 100);
        EXPECT_EQ(f.s.shot(0).pitch(), 8960);
        EXPECT_EQ(f.s.shots_in_flight(), 1);
        EXPECT_EQ(seeker_shot_parameters(f.ctx, sp.mesh + 0xa0).ready(), -1);
        EXPECT_EQ(f.s.light_shot(), f.s.shot(0).at);
        EXPECT_FALSE(point_light(f.ctx, light_at).disabled());
        EXPECT_EQ(point_light(f.ctx, light_at).colour(2), 64);
        EXPECT_EQ(weapon_inventory(f.ctx).ammo_28(), 19);
        EXPECT_EQ(mesh_instance(f.ctx, sp.mesh).countdown(), 100);
        // The hum follows the shot's world translation.
        const auto hum = f.log.to(sound_play::address);
        ASSERT_EQ(hum.size(), 2u);
        EXPECT_EQ(hum[0].a0, seeker_fire_sound);
        EXPECT_EQ(hum[1].a0, seeker_hum_sound);
        // The translation sits behind nine 2-byte rotation elements and 2 bytes of padding, 18 + 2
        // = 20 bytes into the matrix. The sound is given its address rather than a copy of the
        // numbers.
        EXPECT_EQ(hum[1].a2, sp.mesh + 0x60 + 20);
        EXPECT_EQ(hum[1].a3, f.s.shot(0).at + 4);
    }
}

TEST(seeker_fire, a_blocked_muzzle_ends_only_that_shot_and_option_bit_2_costs_nothing) {
    seeker_fixture f;
    // With the value 2 set both shots are free, so the count stays at 20.
    play_modifier_flags.set(f.ctx, 2);
    call<seeker_fire>(f.ctx);
    // Set after the first shot, whose ray is therefore clear. The second shot is still spawned and
    // entered, and only its countdown goes to 0; the entry is freed later, when the update polls
    // the mesh and finds it finished.
    f.blocked_rays = 1;
    call<seeker_fire>(f.ctx);
    ASSERT_EQ(f.spawns.size(), 2u);
    EXPECT_EQ(mesh_instance(f.ctx, f.spawns[0].mesh).countdown(), 100);
    EXPECT_EQ(mesh_instance(f.ctx, f.spawns[1].mesh).countdown(), 0);
    EXPECT_EQ(f.s.shot(1).mesh(), f.spawns[1].mesh);
    EXPECT_EQ(weapon_inventory(f.ctx).ammo_28(), 20);
}

TEST(seeker_fire, without_a_free_entry_or_a_burst_nothing_is_counted) {
    {
        // Count and entries out of step: every entry holds a mesh.
        seeker_fixture f;
        // Going by the count of 2 a shot would fit, but no entry is free. The empty log shows that
        // the search for an entry comes before the sounds, the ray and the spawn.
        for (u32 k = 0; k < 4; ++k) f.s.shot(k).set_mesh(meshes_at + 0x1000 * (k + 1));
        f.s.set_shots_in_flight(2);
        call<seeker_fire>(f.ctx);
        EXPECT_TRUE(f.log.calls.empty());
        EXPECT_EQ(f.s.shots_in_flight(), 2);
        EXPECT_EQ(weapon_inventory(f.ctx).ammo_28(), 20);
    }
    {
        seeker_fixture f;
        // A spawn that answers 0 leaves no mesh to enter, so the entry must look unused afterwards
        // and the light must stay off.
        stub_at<effect_burst_spawn>(0);
        call<seeker_fire>(f.ctx);
        EXPECT_EQ(f.s.shot(0).mesh(), 0u);
        EXPECT_EQ(f.s.shot(0).hum(), -1);
        EXPECT_EQ(f.s.shots_in_flight(), 0);
        EXPECT_EQ(f.s.light_shot(), 0u);
        EXPECT_TRUE(point_light(f.ctx, light_at).disabled());
    }
}

TEST(seeker_volley_fire, spreads_the_shots_over_the_visible_targets) {
    struct row {
        const char* name;
        int visible;  // the first n of three candidates
        bool held, scope;
        std::vector<int> targets;  // candidate index per shot, -1 the point ahead
        int visibility_tests;
    };
    // Shot k takes visible target k modulo their number: with two visible, shots 0 to 4 get 0, 1,
    // 0, 1, 0. A held target takes all five shots without a visibility test. The scope view goes
    // before both and sends the shots to the point ahead, even with a held target and three
    // visible candidates.
    const row rows[] = {
        {"one visible", 1, false, false, {0, 0, 0, 0, 0}, 3},
        {"two visible", 2, false, false, {0, 1, 0, 1, 0}, 3},
        {"none visible", 0, false, false, {-1, -1, -1, -1, -1}, 3},
        {"held target", 0, true, false, {2, 2, 2, 2, 2}, 0},
        {"scope view", 3, true, true, {-1, -1, -1, -1, -1}, 0},
    };
    for (const row& r : rows) {
        seeker_fixture f;
        u32 objects[3];
        // The three share one point ahead of the launcher, so only order and visibility tell them
        // apart.
        for (u32 i = 0; i < 3; ++i) objects[i] = f.candidate(i, 0, 0, 5000);
        for (int i = 0; i < r.visible; ++i) f.visible.insert(objects[i]);
        if (r.held) f.w.set_locked_target(objects[2]);
        if (r.scope) character_record(f.ctx, character_at).set_state(0x8000000);
        call<seeker_volley_fire>(f.ctx);
        ASSERT_EQ(f.spawns.size(), 5u) << r.name;
        // Three tests for five shots: visibility is asked once per candidate, not once per shot.
        EXPECT_EQ((int)f.log.to(target_visible_test::address).size(), r.visibility_tests) << r.name;
        for (u32 k = 0; k < 5; ++k) {
            const auto& sp = f.spawns[k];
            EXPECT_EQ(sp.spec, seeker_shot_spec_volley);
            if (r.targets[k] < 0) {
                EXPECT_EQ(sp.target, 0u) << r.name << k;
                ASSERT_TRUE(sp.with_aim) << r.name << k;
                EXPECT_EQ(sp.aim[0], 1000) << r.name << k;
                EXPECT_EQ(sp.aim[2], 4000) << r.name << k;
            } else {
                EXPECT_EQ(sp.target, objects[r.targets[k]]) << r.name << k;
                EXPECT_FALSE(sp.with_aim) << r.name << k;
            }
            EXPECT_EQ(f.s.volley(k).mesh(), sp.mesh);
            EXPECT_EQ(f.s.volley(k).timer(), 15);
            EXPECT_EQ(f.s.volley(k).level(), 50);
        }
        EXPECT_EQ(f.s.volley_in_flight(), 5);
        EXPECT_EQ(f.s.light_shot(), f.s.volley(0).at);
        // One round for each of the five shots: 20 - 5 = 15.
        EXPECT_EQ(weapon_inventory(f.ctx).ammo_28(), 15);
    }
}

TEST(seeker_volley_fire, fans_the_shots_by_yaw_and_tilts_toward_targets_behind) {
    {
    seeker_fixture f;
    // The launcher stands at z 3000 and faces positive z, so -5000 is behind it; the 5000 used
    // further down is ahead.
    const u32 behind = f.candidate(0, 0, 0, -5000);
    f.visible.insert(behind);
    call<seeker_volley_fire>(f.ctx);
    ASSERT_EQ(f.spawns.size(), 5u);
    // Shot 0 straight, 1 and 2 mirrored, 3 and 4 mirrored and wider; every
    // shot tilted about x since its target lies behind it.
    const auto& s0 = f.spawns[0];
    // 4096 stands for 1 in these matrices. Element 0 keeps it because shot 0 has no yaw, while the
    // tilt about x changes element 4.
    EXPECT_EQ(s0.rotation[0], 4096);
    EXPECT_NE(s0.rotation[4], 4096);
    // Element 2 carries the yaw, with opposite signs within a pair. A difference of one is
    // allowed: 1000.5 rounds to 1000, but -1000.5 to -1001.
    EXPECT_NEAR(f.spawns[1].rotation[2], -f.spawns[2].rotation[2], 1);  // the products round toward minus infinity
    EXPECT_NEAR(f.spawns[3].rotation[2], -f.spawns[4].rotation[2], 1);
    EXPECT_GT(std::abs(f.spawns[3].rotation[2]), std::abs(f.spawns[1].rotation[2]));
    EXPECT_NE(f.spawns[1].rotation[2], 0);

    }
    seeker_fixture g;  // ahead: no tilt
    g.visible.insert(g.candidate(0, 0, 0, 5000));
    call<seeker_volley_fire>(g.ctx);
    EXPECT_EQ(g.spawns[0].rotation[4], 4096);
    EXPECT_EQ(g.spawns[0].translation[2], 3050);
}

TEST(seeker_volley_fire, a_blocked_first_shot_ends_all_five) {
    seeker_fixture f;
    // Only one ray is blocked and only one is cast, so the other four shots end through the result
    // of the first and not through rays of their own.
    f.blocked_rays = 1;
    call<seeker_volley_fire>(f.ctx);
    ASSERT_EQ(f.spawns.size(), 5u);
    for (const auto& sp : f.spawns) EXPECT_EQ(mesh_instance(f.ctx, sp.mesh).countdown(), 0);
    EXPECT_EQ(f.log.to(ray_cast_objects::address).size(), 1u);
}

TEST(seeker_launcher, shots_and_volleys_run_their_hums_and_light_until_they_end) {
    seeker_fixture f;
    f.frame(1);  // one primary shot
    const u32 shot = f.spawns.at(0).mesh;
    f.frame(0);
    f.frame(0);
    // From 8960 the pitch falls by 1, then 2, then 3. Three values from three frames show that the
    // firing frame already steps the new shot.
    EXPECT_EQ(f.pitches(), (std::vector<s32>{8959, 8957, 8954}));
    // The light follows the shot and fades its red and green.
    const point_light light(f.ctx, light_at);
    gte_matrix(f.ctx, shot + 0x60).set_t(0, 777);
    f.frame(0);
    EXPECT_EQ(f.s.light_matrix().t(0), 777);
    EXPECT_LT(light.colour(0), 0x100);
    EXPECT_EQ(light.colour(2), 64);

    // The next poll answers 0 for this mesh. The entry then gives up its mesh, its place in the
    // count, the light and the hum, whose handle 100 goes to sound_stop.
    f.ended.insert(shot);
    f.log.calls.clear();
    f.frame(0);
    EXPECT_EQ(f.s.shot(0).mesh(), 0u);
    EXPECT_EQ(f.s.shots_in_flight(), 0);
    EXPECT_EQ(f.s.light_shot(), 0u);
    EXPECT_TRUE(light.disabled());
    const auto stops = f.log.to(sound_stop::address);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].a0, 100u);
    EXPECT_EQ(stops[0].a1, 1u);
    EXPECT_EQ(f.s.shot(0).hum(), -1);

    // A volley: 15 frames at its start level, then 13 more a frame up to 213.
    f.frame(2);
    ASSERT_EQ(f.spawns.size(), 6u);
    std::vector<u16> levels;
    for (int n = 0; n < 30; ++n) {
        f.log.calls.clear();
        f.frame(0);
        levels.push_back(f.s.volley(0).level());
        // The pitch rises with the level: 8400 + 2 * 50 = 8500 at first and 8400 + 2 * 213 = 8826
        // at the end.
        EXPECT_EQ(f.pitches().back(), 8400 + 2 * f.s.volley(4).level()) << n;
        // The phase in the burst's parameters stays 0 while the level waits and is 85 in the frame
        // of the first rise.
        if (n == 12) { EXPECT_EQ(seeker_shot_parameters(f.ctx, f.spawns[1].mesh + 0xa0).phase(), 0); }
        if (n == 13) { EXPECT_EQ(seeker_shot_parameters(f.ctx, f.spawns[1].mesh + 0xa0).phase(), 85); }
    }
    // The firing frame counted the first of the 15.
    EXPECT_EQ(levels[12], 50);
    EXPECT_EQ(levels[13], 63);
    EXPECT_EQ(levels[14], 76);
    EXPECT_EQ(levels[24], 206);
    EXPECT_EQ(levels[25], 213);
    EXPECT_EQ(levels[29], 213);
    EXPECT_EQ(seeker_shot_parameters(f.ctx, f.spawns[1].mesh + 0xa0).level(), 213);
    EXPECT_EQ(f.s.volley_in_flight(), 5);
    for (u32 k = 1; k < 6; ++k) f.ended.insert(f.spawns[k].mesh);
    f.log.calls.clear();
    f.frame(0);
    EXPECT_EQ(f.s.volley_in_flight(), 0);
    EXPECT_EQ(f.log.to(sound_stop::address).size(), 5u);
    EXPECT_TRUE(light.disabled());
}

TEST(seeker_launcher_release, stops_every_hum_and_leaves_the_shots_flying) {
    seeker_fixture f;
    f.frame(1);
    f.frame(2);
    f.log.calls.clear();
    call<seeker_launcher_release>(f.ctx);
    // One hum of the single shot and five of the volley.
    EXPECT_EQ(f.log.to(sound_stop::address).size(), 6u);
    for (u32 k = 0; k < 5; ++k) {
        EXPECT_EQ(f.s.volley(k).hum(), -1);
        // The volley has only just been fired and was at its start level of 50, so 106 is written
        // by the release, to the entry and to the burst's parameters. The untouched countdown of
        // 100 shows that the bursts go on.
        EXPECT_EQ(f.s.volley(k).level(), 106);
        EXPECT_EQ(seeker_shot_parameters(f.ctx, f.s.volley(k).mesh() + 0xa0).level(), 106);
        EXPECT_EQ(mesh_instance(f.ctx, f.s.volley(k).mesh()).countdown(), 100);
    }
    EXPECT_EQ(f.s.shot(0).hum(), -1);
    EXPECT_NE(f.s.shot(0).mesh(), 0u);
}

TEST(seeker_launcher_init, muzzle_midway_between_the_model_points_and_the_light_off) {
    seeker_fixture f;
    const seeker_model_data model(f.ctx, header_at);
    // The muzzle is half the sum of both points, rounded down: (100 + 50) / 2 = 75, and (-7 - 2) /
    // 2 = -4.5 becomes -5. On z, 32767 + 1 wraps to -32768, and half of that is -16384.
    model.set_point_a(0, 100), model.set_point_a(1, -7), model.set_point_a(2, 32767);
    model.set_point_b(0, 50), model.set_point_b(1, -2), model.set_point_b(2, 1);
    // Leftovers that the init has to overwrite: a hum handle and a count without shots.
    f.s.shot(2).set_hum(5);
    f.s.set_shots_in_flight(3);
    stub_at<colour_apply_global_tint>(0);
    stub_at<colour_ramp_build>(0);
    stub_at<quaternion_to_matrix>(0);
    // Not the address of the fixture's light, so the checks below can't pass on the old one.
    f.log.watch(light_point_create::address, light_at + 0x100);
    call<seeker_launcher_init>(f.ctx);
    EXPECT_EQ(f.s.muzzle(0), 75);
    EXPECT_EQ(f.s.muzzle(1), -5);
    EXPECT_EQ(f.s.muzzle(2), -16384);  // the sum wraps to 16 bits before the halving
    EXPECT_EQ(f.s.shot(2).hum(), -1);
    EXPECT_EQ(f.s.shots_in_flight(), 0);
    EXPECT_EQ(f.s.light(), light_at + 0x100);
    EXPECT_TRUE(point_light(f.ctx, light_at + 0x100).disabled());
    EXPECT_EQ(f.s.light_matrix().m(8), 4096);
    EXPECT_EQ(f.log.to(held_weapon_pose_update::address).size(), 1u);
    EXPECT_EQ(f.log.to(held_weapon_pose_update::address)[0].a0, f.s.hand().at);
}

TEST(target_visible_test, either_view_makes_the_target_visible_and_both_are_tested) {
    struct row {
        u32 wall, line_blocked, expect;
    };
    // In both answers 1 means blocked. Only the last row, with both views blocked, leaves the
    // target unseen.
    const row rows[] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 0}};
    for (const row& r : rows) {
        seeker_fixture f;
        // The fixture has replaced target_visible_test itself, so its real body is put back here;
        // otherwise the call would only look into visible.
        stub_at<target_visible_test>([](guest_context& c) { target_visible_test::body(c); });  // the fixture's stand-in out
        const u32 camera = 0x80158000, target = f.candidate(0, 1, 2, 3);
        f.log.watch(camera_find::address, camera);
        f.log.watch(world_query::address, r.wall);
        f.log.watch(line_of_sight_test::address, r.line_blocked);
        EXPECT_EQ(call<target_visible_test>(f.ctx, f.w, aim_candidate(f.ctx, candidates_at)), r.expect);
        const auto q = f.log.to(world_query::address);
        ASSERT_EQ(q.size(), 1u);
        // Both ends are passed as addresses inside the records, 164 bytes into the camera and 68
        // bytes into the target.
        EXPECT_EQ(q[0].a0, camera + 164);
        EXPECT_EQ(q[0].a1, target + 68);
        // One call in every row, even where the first view is already clear: the function doesn't
        // stop early.
        EXPECT_EQ(f.log.to(line_of_sight_test::address).size(), 1u);
        EXPECT_EQ(f.log.to(line_of_sight_test::address)[0].a1, target);
    }
}

}  // namespace
