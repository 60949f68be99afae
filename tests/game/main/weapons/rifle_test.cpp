/*
 * Checks the held rifle from init to release: the pacing of its two kinds of shot, the frame
 * effects, the bullet's path, the grenade launch and the handling of parts that were not made.
 * rifle_fixture lays out the player, rifle, block, model and effect records in guest memory. On
 * top of it, run_frames drives rifle_update over several frames, while fire_run and launch_run
 * make a single call to weapon_fire or weapon_fire_launcher from their constructors. Ammunition,
 * modifiers and target records must therefore be set before those two are built, and the results
 * are read from guest memory and the call log afterwards.
 */
#include <gtest/gtest.h>

#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/case_particle.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/point_light.h"
#include "game/records/rifle_block.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "game/records/weapon_definition.h"
#include "tests/game/main/call_recorder.h"

namespace {

// The records must not overlap: the second flash mesh sits 0x80 bytes after flash_at, and the case
// mesh data is looked for 2360 bytes into the model header, well below glow_at.
constexpr u32 player_at = 0x80140000, rifle_at = 0x80144000, block_at = 0x80144400, instance_at = 0x80144600,
              skeleton_at = 0x80144800, bones_at = 0x80144900, header_at = 0x80145000, glow_at = 0x80148000,
              cases_at = 0x80148100, light_at = 0x80148200, tracer_at = 0x80148300, flash_at = 0x80148400,
              target_at = 0x8014a000, target_motion_at = 0x8014a400, grenade_at = 0x8014c000,
              grenade_block_at = 0x8014c400, grenade_motion_at = 0x8014c600, past_at = 0x8014d000;

// The rifle as the player's first child and the current object, at
// (1000, 2000, 3000) facing +z, its model's first bone at (100, 200, 300);
// its effect parts made, ammunition in both counters.
struct rifle_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    game_object player{ctx, player_at}, rifle{ctx, rifle_at};
    rifle_block b{ctx, block_at};

    rifle_fixture() {
        // The routines reach the rifle through current_object and the player through
        // player_object, so both globals are set before any call.
        player_object.set(ctx, player_at);
        current_object.set(ctx, rifle_at);
        player.set_child_link(rifle_at);
        rifle.set_parent(player_at);
        rifle.set_private_block(block_at);
        rifle.set_model_instance(instance_at);
        // With no rotation, the muzzle offset (10, 20, 30) is simply added to the rifle's
        // position, giving (1010, 2020, 3030).
        rifle.placement().set_identity();
        rifle.set_position(0, 1000), rifle.set_position(1, 2000), rifle.set_position(2, 3000);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        skeleton_record(ctx, skeleton_at).set_model_header(header_at);
        const gte_matrix bone = bone_record(ctx, bones_at).world();
        bone.set_identity();
        // Deliberately far from the rifle's own position. A muzzle taken through this bone comes
        // out at (110, 220, 330), one taken through the placement at (1010, 2020, 3030), so the
        // tests can tell which path was used.
        bone.set_t(0, 100), bone.set_t(1, 200), bone.set_t(2, 300);
        b.muzzle().set_x(10), b.muzzle().set_y(20), b.muzzle().set_z(30);
        b.set_glow(glow_at);
        b.set_cases(cases_at);
        b.set_light(light_at);
        b.set_tracer(tracer_at);
        b.set_flash_first(flash_at);
        b.set_flash_second(flash_at + 0x80);
        // Both counters are filled, since a shot can be held back for want of ammunition; tests of
        // an empty rifle set them to 0 again.
        weapon_inventory(ctx).set_ammo_24(5);
        weapon_inventory(ctx).set_loaded_rounds(5);
        // The vector by which a shot's start is pulled back from the muzzle: z 3030 becomes 2930.
        rifle_eye_vector(ctx).set_z(100);
    }
};

// Frames of rifle_update with the given requests; the frames in which each
// shot routine ran.
struct frames_run {
    std::vector<int> primary, launcher;
};
frames_run run_frames(rifle_fixture& f, int frames, const std::function<u32(int)>& request) {
    frames_run out;
    int frame = 0;
    stub_at<weapon_fire>([&](guest_context&) { out.primary.push_back(frame); });
    // The launcher's own body sets its cooldown; its grenade is not made.
    stub_at<object_spawn_from_template>(0);
    // Records the frame, then runs the real routine. weapon_fire above is replaced outright, and
    // the primary still keeps its pace, so that cooldown does not depend on the body of
    // weapon_fire.
    stub_at<weapon_fire_launcher>([&](guest_context& c) {
        out.launcher.push_back(frame);
        weapon_fire_launcher::body(c);
    });
    stub_at<player_action_timer_set>(0);
    stub_at<sound_play>(0);
    for (frame = 0; frame < frames; ++frame) {
        // The request is written anew each frame because rifle_update clears the whole word,
        // whether or not a shot was fired; a held button is a request repeated.
        status_flag_word.set(f.ctx, request(frame));
        call<rifle_update>(f.ctx);
        EXPECT_EQ(status_flag_word(f.ctx), 0u) << frame;
    }
    return out;
}

TEST(rifle_update, cooldowns_pace_the_shots) {
    using v = std::vector<int>;
    struct row {
        const char* name;
        std::function<u32(int)> request;
        v primary, launcher;
    };
    const row rows[] = {
        {"held primary", [](int) { return status_bits::primary; }, v{0, 2, 4}, v{}},
        // Requests on the odd frames meet a cooldown run out each time.
        {"odd frames", [](int f) { return f % 2 ? status_bits::primary : 0u; }, v{1, 3, 5}, v{}},
        {"one request", [](int f) { return f == 3 ? status_bits::primary : 0u; }, v{3}, v{}},
        {"held launcher", [](int) { return status_bits::secondary; }, v{}, v{0}},
        {"both", [](int) { return status_bits::primary | status_bits::secondary; }, v{0, 2, 4}, v{0}},
    };
    for (const row& r : rows) {
        rifle_fixture f;
        // Six frames are enough for three primary shots, two frames apart, but for just one
        // launcher shot. In the last row both fire in frame 0, so neither cooldown holds up the
        // other.
        const frames_run got = run_frames(f, 6, r.request);
        EXPECT_EQ(got.primary, r.primary) << r.name;
        EXPECT_EQ(got.launcher, r.launcher) << r.name;
    }
}

TEST(rifle_update, launcher_every_30_frames_and_no_ammunition_still_restarts_the_cooldown) {
    {
        rifle_fixture f;
        // Frames 0 to 60: the 61st is needed to see the third shot, since the launcher's cooldown
        // is 30.
        const frames_run got = run_frames(f, 61, [](int) { return status_bits::secondary; });
        EXPECT_EQ(got.launcher, (std::vector<int>{0, 30, 60}));
    }
    {
        rifle_fixture f;
        // With nothing to fire, frame 0 must still use up the request and start both cooldowns,
        // although neither shot routine is reached.
        weapon_inventory(f.ctx).set_ammo_24(0);
        weapon_inventory(f.ctx).set_loaded_rounds(0);
        // Ammunition arrives in frame 1: the cooldown begun in frame 0 holds it to frame 2.
        const frames_run got = run_frames(f, 4, [&](int frame) {
            // Only ammo_24 is refilled, and that is enough for the primary in frame 2.
            if (frame == 1) weapon_inventory(f.ctx).set_ammo_24(5);
            return status_bits::primary | status_bits::secondary;
        });
        EXPECT_EQ(got.primary, (std::vector<int>{2}));
        // The launcher's cooldown from frame 0 is 30 frames long, so it outlasts the four frames
        // run here.
        EXPECT_TRUE(got.launcher.empty());
    }
}

TEST(rifle_update, the_frame_effects_go_off_and_the_flash_shows_only_at_cooldown_1) {
    rifle_fixture f;
    call_recorder log;
    log.watch_all({mesh_instance_hide::address, mesh_instance_pair_hide::address, held_weapon_pose_update::address,
                   muzzle_flash_show::address});
    // The extra bits 0x100, 0x80 and 0x10 stand for other state in these words. The update may
    // change its own bit only: emit and active go off, while the light gains 0x2 and so reads
    // 0x12.
    particle_group(f.ctx, cases_at).set_flags(case_particle_bits::emit | 0x100);
    value_animator(f.ctx, glow_at).set_flags(value_animator_bits::active | 0x80);
    point_light(f.ctx, light_at).node().set_flags(0x10);
    call<rifle_update>(f.ctx);
    EXPECT_EQ(particle_group(f.ctx, cases_at).flags(), 0x100u);
    EXPECT_EQ(value_animator(f.ctx, glow_at).flags(), 0x80u);
    EXPECT_EQ(point_light(f.ctx, light_at).node().flags(), 0x12u);
    // An exact list: pose and flash are watched too, and their absence shows that they are left to
    // rifle_late_update.
    EXPECT_EQ(log.calls, (std::vector<recorded_call>{{mesh_instance_hide::address, tracer_at, 0, 0, 0},
                                                     {mesh_instance_pair_hide::address, flash_at, flash_at + 0x80, 0, 0}}));

    // The pose is updated at every cooldown value and comes first in the log; the flash is added
    // only at 1, neither on the frame before nor once the count has run out.
    for (u8 cooldown : {0, 1, 2}) {
        log.calls.clear();
        f.b.set_cooldown(cooldown);
        call<rifle_late_update>(f.ctx);
        ASSERT_EQ(log.to(held_weapon_pose_update::address).size(), 1u);
        EXPECT_EQ(log.calls[0].a0, f.b.hand().at);
        const auto flash = log.to(muzzle_flash_show::address);
        if (cooldown != 1) {
            EXPECT_TRUE(flash.empty()) << (int)cooldown;
            continue;
        }
        ASSERT_EQ(flash.size(), 1u);
        EXPECT_EQ(flash[0].a0, flash_at);
        EXPECT_EQ(flash[0].a1, flash_at + 0x80);
        EXPECT_EQ(flash[0].a2, rifle_at + 20);
        const long_vector p(f.ctx, flash[0].a3);
        EXPECT_EQ(p.x(), 110);  // the muzzle through the first bone
        EXPECT_EQ(p.y(), 220);
        EXPECT_EQ(p.z(), 330);
    }
}

// weapon_fire with its neighbours recorded; the shot record as shot_trace saw it.
struct fire_run {
    call_recorder log;
    // Copies taken while shot_trace is being called. weapon_fire later reuses the record's start
    // for the tracer, so reading it after the call would give (110, 220, 330) and not the start of
    // the shot.
    s16 start_at_trace[3] = {}, end_at_trace[3] = {}, hit_at_trace[3] = {};
    u32 struck_at_trace = 0;
    fire_run(rifle_fixture& f, u32 target) {
        log.watch_all({player_action_timer_set::address, sound_play::address, tracer_place::address});
        // Answers 1000 whatever is asked, so the tests check the argument separately.
        log.watch(fixed_sqrt::address, 1000);
        log.watch(aim_target_pick::address, target);
        // The trace answers 0 and changes nothing in the record, so end, hit and struck are seen
        // exactly as weapon_fire prepared them.
        log.watch(shot_trace::address, 0, [&, this](guest_context& c) {
            const shot_record s(c, c.a1());
            for (u32 i = 0; i < 3; ++i)
                start_at_trace[i] = s.start().v(i), end_at_trace[i] = s.end().v(i), hit_at_trace[i] = s.hit().v(i);
            struck_at_trace = s.struck();
        });
        call<weapon_fire>(f.ctx);
    }
};

TEST(weapon_fire, the_shot_runs_from_the_pulled_back_muzzle_to_the_range_or_the_target) {
    for (bool with_target : {false, true}) {
        rifle_fixture f;
        f.b.shot().set_range_squared(1000000);
        // A negative component makes sure that the aim point is read as signed.
        game_object(f.ctx, target_at).set_aim_point(0, -5);
        game_object(f.ctx, target_at).set_aim_point(1, 6);
        game_object(f.ctx, target_at).set_aim_point(2, 7);
        fire_run run(f, with_target ? target_at : 0);
        // The root of 1000000. Without a target the shot ends at z 2930 + 1000 = 3930; with one it
        // ends at the aim point, whatever the range. The glow's z is the same in both cases, 2930
        // + 125 = 3055.
        const s32 range = 1000;
        EXPECT_EQ(run.log.to(fixed_sqrt::address)[0].a0, 1000000u);
        // Muzzle (1010, 2020, 3030) less the eye vector's 100 along z.
        EXPECT_EQ(run.start_at_trace[0], 1010);
        EXPECT_EQ(run.start_at_trace[1], 2020);
        EXPECT_EQ(run.start_at_trace[2], 2930);
        const s16 end[3] = {with_target ? (s16)-5 : (s16)1010, with_target ? (s16)6 : (s16)2020,
                            (s16)(with_target ? 7 : 2930 + range)};
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(run.end_at_trace[i], end[i]) << with_target << i;
            // Hit is filled with the end point before the trace, so a shot that strikes nothing
            // still has a hit point for the tracer to run to.
            EXPECT_EQ(run.hit_at_trace[i], end[i]) << with_target << i;
        }
        // The picked target is entered as struck beforehand too, and 0 is entered when there is
        // none.
        EXPECT_EQ(run.struck_at_trace, with_target ? target_at : 0u);
        const auto trace = run.log.to(shot_trace::address);
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].a0, rifle_at);
        EXPECT_EQ(trace[0].a1, f.b.shot().at);
        EXPECT_EQ(trace[0].a2, 1u);
        EXPECT_EQ(trace[0].a3, 12u);
        // The glow point lies an eighth of the way along the shot.
        EXPECT_EQ(f.b.glow_point(2), 2930 + (range >> 3));
        EXPECT_TRUE(value_animator(f.ctx, glow_at).flags() & value_animator_bits::active);
        // The tracer runs from the muzzle through the first bone (the model) to the hit point.
        const auto tracer = run.log.to(tracer_place::address);
        ASSERT_EQ(tracer.size(), 1u);
        EXPECT_EQ(tracer[0].a0, tracer_at);
        EXPECT_EQ(tracer[0].a1, f.b.shot().start().at);
        EXPECT_EQ(tracer[0].a2, f.b.shot().hit().at);
        // The same field that held (1010, 2020, 2930) during the trace. It may be overwritten only
        // after shot_trace has used it.
        EXPECT_EQ(f.b.shot().start().x(), 110);
        EXPECT_EQ(f.b.shot().start().y(), 220);
        EXPECT_EQ(f.b.shot().start().z(), 330);
        // The light is placed at the same muzzle point as the tracer's start, again through the
        // first bone.
        EXPECT_EQ(f.b.light_matrix().t(2), 330);
        EXPECT_FALSE(point_light(f.ctx, light_at).disabled());
        // The shot turns the cases, glow and light on; rifle_update turns them off again.
        EXPECT_TRUE(particle_group(f.ctx, cases_at).flags() & case_particle_bits::emit);
        EXPECT_EQ(run.log.to(player_action_timer_set::address)[0].a0, 90u);
        EXPECT_EQ(run.log.to(sound_play::address)[0].a0, rifle_shot_sound);
    }
}

TEST(weapon_fire, ammunition_is_paid_unless_shots_are_free_and_never_goes_below_0) {
    struct row {
        u32 modifier;
        s16 before, after;
    };
    // The first row goes 5 to 4, the second stays at 0 and does not turn negative. The last two
    // tell the modifier bits apart: no_ammunition_use keeps 5 at 5, while 0x1 is another bit and
    // the round is paid, 1 to 0.
    for (const row& r : {row{0, 5, 4}, row{0, 0, 0}, row{no_ammunition_use, 5, 5}, row{0x1, 1, 0}}) {
        rifle_fixture f;
        weapon_inventory(f.ctx).set_ammo_24(r.before);
        weapon_inventory(f.ctx).set_loaded_rounds(r.before);
        play_modifier_flags.set(f.ctx, r.modifier);
        fire_run run(f, 0);
        // No grenade is made here, so the launcher also has to get through a spawn that answers 0.
        stub_at<object_spawn_from_template>(0);
        call<weapon_fire_launcher>(f.ctx);
        // One bullet and one launch have been fired by now, yet each counter has fallen by one and
        // not by two: the two routines do not both pay from the same counter.
        EXPECT_EQ(weapon_inventory(f.ctx).ammo_24(), r.after) << r.modifier << " " << r.before;
        EXPECT_EQ(weapon_inventory(f.ctx).loaded_rounds(), r.after) << r.modifier << " " << r.before;
    }
}

// The launcher with the grenade made by the spawn stand-in; the muzzle
// segment's two tests answer `object_hit` and `wall_hit`.
struct launch_run {
    call_recorder log;
    motion_record gm;
    rifle_grenade_block gb;
    launch_run(rifle_fixture& f, u32 object_hit, u32 wall_hit, u32 target)
        : gm(f.ctx, grenade_motion_at), gb(f.ctx, grenade_block_at) {
        game_object g(f.ctx, grenade_at);
        g.set_motion(grenade_motion_at);
        g.set_private_block(grenade_block_at);
        // The value rifle_grenade_init would have left; after the call, 15 means untouched and 0
        // means that the launcher cut it.
        gb.set_fuse(15);
        log.watch_all({spawn_template_set::address, player_action_timer_set::address, sound_play::address});
        log.watch(object_spawn_from_template::address, grenade_at);
        log.watch(ray_cast_objects::address, object_hit);
        log.watch(world_query::address, wall_hit);
        log.watch(aim_target_pick::address, target);
        log.watch(object_past_position::address, past_at);
        call<weapon_fire_launcher>(f.ctx);
    }
};

TEST(weapon_fire_launcher, a_blocked_muzzle_sets_the_fuse_to_0) {
    struct row {
        u32 object_hit, wall_hit;
        u16 fuse;
        size_t wall_tests;
    };
    // An object in the way makes the world test needless, hence no query in the first row. Either
    // hit cuts the fuse to 0, so the grenade goes off at its next update; only a clear muzzle
    // keeps 15.
    for (const row& r : {row{1, 0, 0, 0}, row{0, 1, 0, 1}, row{0, 0, 15, 1}}) {
        rifle_fixture f;
        launch_run run(f, r.object_hit, r.wall_hit, 0);
        EXPECT_EQ(run.gb.fuse(), r.fuse) << r.object_hit << r.wall_hit;
        // The cooldown is set even when the muzzle is blocked.
        EXPECT_EQ(f.b.launcher_cooldown(), 30u);
        EXPECT_EQ(run.log.to(world_query::address).size(), r.wall_tests);
        // Aiming is skipped for a blocked shot, since that grenade is not going anywhere.
        EXPECT_EQ(run.log.to(aim_target_pick::address).size(), r.fuse ? 1u : 0u);
        const auto spawn = run.log.to(spawn_template_set::address);
        ASSERT_EQ(spawn.size(), 1u);
        EXPECT_EQ(spawn[0].a0, 5u);
        EXPECT_EQ((s16)spawn[0].a2, 1010);
        EXPECT_EQ((s16)spawn[0].a3, 2020);
        const auto rc = run.log.to(ray_cast_objects::address);
        ASSERT_EQ(rc.size(), 1u);
        EXPECT_EQ(rc[0].a2, 0x548u);
        EXPECT_EQ(short_vector(f.ctx, rc[0].a1).z(), 3030);  // the spawn point
        // The tested segment runs from z 2930 to z 3030, so it also catches something standing
        // between the pulled-back point and the muzzle, which a test starting at the muzzle would
        // miss.
        EXPECT_EQ(short_vector(f.ctx, rc[0].a0).z(), 2930);  // pulled back by the eye vector
        EXPECT_EQ(run.log.to(sound_play::address)[0].a0, rifle_launch_sound);
    }
}

TEST(weapon_fire_launcher, far_targets_get_the_led_arc_and_near_or_none_the_straight_launch) {
    struct row {
        const char* name;
        bool target, moving;
        s16 past_x, past_y, past_z;
        bool arc;
        s32 aim_x;
    };
    // Distances are from the muzzle at (1010, 2020, 3030). 600 along z counts as far and 500 as
    // near. The last target is also 2020 units higher and still counts as near, so height is left
    // out of the distance.
    const row rows[] = {
        {"no target", false, false, 0, 0, 0, false, 0},
        {"far, no motion record", true, false, 1010, 1000, 3030 + 600, true, 1010},
        {"far, moving", true, true, 1010, 1000, 3030 + 600, true, 1010 + 8 * 3},
        {"near above", true, false, 1010, 0, 3030 + 500, false, 1010},
    };
    constexpr s32 sine_384 = 1567, cosine_384 = 3784;
    for (const row& r : rows) {
        rifle_fixture f;
        // One table word holds both values, cosine in the high half and sine in the low half. The
        // launcher must read entry 384 for the straight launch to match.
        sine_cosine_table.set(f.ctx, 384, (u32)cosine_384 << 16 | (u32)sine_384);
        const game_object t(f.ctx, target_at);
        // The target's speed is the fixed position, which has 12 fraction bits, less the whole
        // one: 1013 - 1010 = 3 along x. Eight frames of lead move the aim from 1010 to 1034.
        // Without a motion record there is no lead.
        if (r.moving) {
            t.set_motion(target_motion_at);
            const motion_record tm(f.ctx, target_motion_at);
            tm.set_fixed_position(0, (1010 + 3) << 12);  // 3 units moved along x since the last frame
            tm.set_whole_position(0, 1010);
            tm.set_fixed_position(1, 1000 << 12), tm.set_whole_position(1, 1000);
            tm.set_fixed_position(2, (3030 + 600) << 12), tm.set_whole_position(2, 3030 + 600);
        }
        short_vector(f.ctx, past_at).set_x(r.past_x);
        short_vector(f.ctx, past_at).set_y(r.past_y);
        short_vector(f.ctx, past_at).set_z(r.past_z);
        launch_run run(f, 0, 0, r.target ? target_at : 0);
        EXPECT_EQ(run.gm.projectile_gravity(), 0xd000) << r.name;
        if (r.target) {
            const auto past = run.log.to(object_past_position::address);
            ASSERT_EQ(past.size(), 1u) << r.name;
            EXPECT_EQ(past[0].a0, target_at);
            EXPECT_EQ(past[0].a1, 128u);
            // Holds for the near target as well: its aim point is stored although the straight
            // launch is then used.
            EXPECT_EQ(run.gm.launch_target(0), r.aim_x) << r.name;
        }
        EXPECT_EQ((run.gm.commands() & projectile_cmd::launch) != 0, r.arc) << r.name;
        if (r.arc) {
            // ((2020 - 1000) / 10 + 50) x 4096
            EXPECT_EQ(run.gm.launch_speed(), 152 * 4096) << r.name;
            // For the arc the launcher hands over a target, a speed and the launch command, and
            // leaves the velocity itself at 0.
            EXPECT_EQ(run.gm.projectile_velocity(2), 0) << r.name;
        } else {
            // Along the rifle's +z (identity), tilted up by 384.
            EXPECT_EQ(run.gm.projectile_velocity(0), 0) << r.name;
            // Up is negative y, so the tilt gives a negative value here.
            EXPECT_EQ(run.gm.projectile_velocity(1), -128 * sine_384) << r.name;
            EXPECT_EQ(run.gm.projectile_velocity(2), 256 * cosine_384) << r.name;
        }
    }
}

TEST(rifle_init, builds_the_block_from_the_model_and_clamps_the_weapon_word) {
    struct row {
        s32 weapon;
        u32 entry;
    };
    // The table has entries 0 to 6. A weapon word of 9 is held to 6 and one of -1 to 0, so the
    // lookup cannot leave the table at either end.
    for (const row& r : {row{2, 2}, row{9, 6}, row{-1, 0}}) {
        rifle_fixture f;
        // Left over from earlier use, so that init's resetting to 0 shows.
        f.b.set_cooldown(7), f.b.set_launcher_cooldown(7);
        game_object(f.ctx, player_at).set_character(0x80150000);
        // A different range per entry, so the value found in the shot tells which entry was read:
        // 1006 means entry 6.
        for (u32 i = 0; i <= 6; ++i) weapon_table(f.ctx, i).set_range_squared(1000 + i);
        weapon_inventory(f.ctx).set_current_weapon(r.weapon);
        const rifle_model_data model(f.ctx, header_at);
        // Two coordinates packed in one word: the low half, 4, is x and the high half, 5, is y.
        model.set_muzzle_xy(0x00050004);
        model.set_muzzle_z(6);
        rifle_hand_translation(f.ctx).set_x(-3);
        call_recorder log;
        log.watch_all({quaternion_to_matrix::address, colour_apply_global_tint::address, tracer_create::address,
                       muzzle_flash_create::address, held_weapon_pose_update::address});
        log.watch(value_animator_create::address, glow_at);
        log.watch(particle_group_create::address, cases_at);
        log.watch(light_point_create::address, light_at);
        call<rifle_init>(f.ctx);
        EXPECT_EQ(f.b.shot().range_squared(), 1000 + r.entry) << r.weapon;
        EXPECT_EQ(f.b.shot().owner(), rifle_at);
        EXPECT_EQ(f.b.cooldown(), 0u);
        EXPECT_EQ(f.b.launcher_cooldown(), 0u);
        EXPECT_EQ(f.b.muzzle().x(), 4);
        EXPECT_EQ(f.b.muzzle().y(), 5);
        EXPECT_EQ(f.b.muzzle().z(), 6);
        EXPECT_EQ(f.b.hand().t(0), -3);
        // Taken from the player, the one object here whose character was set.
        EXPECT_EQ(f.rifle.character(), 0x80150000u);
        EXPECT_EQ(particle_group(f.ctx, cases_at).owner(), rifle_at);
        // The light is made switched off, so it does not shine before the first shot.
        EXPECT_TRUE(point_light(f.ctx, light_at).disabled());
        // Indices 0, 4 and 8 are the diagonal and 4096 stands for 1.0, so this is the identity.
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(f.b.light_matrix().m(i), i % 4 == 0 ? 4096 : 0) << i;
        const auto cases = log.to(particle_group_create::address);
        ASSERT_EQ(cases.size(), 1u);
        EXPECT_EQ(cases[0].a0, rifle_case_template);
        EXPECT_EQ(cases[0].a1, rifle_at + 20);
        EXPECT_EQ(cases[0].a2, header_at + 2360);
        const auto light = log.to(light_point_create::address);
        EXPECT_EQ(light[0].a0, f.b.light_matrix().at);
        EXPECT_EQ(light[0].a1, 0x800f030cu);
        EXPECT_EQ(light[0].a2, 0x300u);
        // The animator gets the address of the glow point inside the block and not a copy, so the
        // block must stay in place as long as the glow exists.
        EXPECT_EQ(log.to(value_animator_create::address)[0].a1, f.b.glow_point_address(0));
        EXPECT_EQ(log.to(tracer_create::address)[0].a0, f.b.tracer_address());
        EXPECT_EQ(log.order().back(), held_weapon_pose_update::address);  // placed in the hand at once
    }
}

TEST(rifle_init, parts_that_could_not_be_made_stay_0_and_are_passed_by) {
    rifle_fixture f;
    call_recorder log;
    log.watch_all({quaternion_to_matrix::address, colour_apply_global_tint::address, tracer_create::address,
                   muzzle_flash_create::address, held_weapon_pose_update::address, value_animator_create::address,
                   particle_group_create::address, light_point_create::address, value_animator_destroy::address,
                   particle_group_destroy::address, draw_node_free::address, mesh_slot_release::address,
                   mesh_slot_pair_release::address, shot_trace::address, tracer_place::address,
                   aim_target_pick::address, sound_play::address, player_action_timer_set::address,
                   mesh_instance_hide::address, mesh_instance_pair_hide::address, muzzle_flash_show::address});
    // Guest words at address 0 that a write through an empty slot would change.
    for (u32 a = 0; a < 64; a += 4) guest_write32(f.ctx, 0x80000000 + a, 0xa5a5a5a5);
    // The makers all answer 0 here. Init must store those zeros over the addresses that the
    // fixture had put in the block.
    call<rifle_init>(f.ctx);
    EXPECT_EQ(f.b.glow(), 0u);
    EXPECT_EQ(f.b.cases(), 0u);
    EXPECT_EQ(f.b.light(), 0u);
    status_flag_word.set(f.ctx, status_bits::primary);
    call<rifle_update>(f.ctx);
    // Missing effects do not stop the shot itself: it is still traced.
    EXPECT_EQ(log.to(shot_trace::address).size(), 1u);
    // The value at which the flash is due, so that late update takes its longer path with the
    // parts missing.
    f.b.set_cooldown(1);
    call<rifle_late_update>(f.ctx);
    call<rifle_cases_show>(f.ctx, rifle_at);
    call<rifle_release>(f.ctx);
    // Checked once after init, update with a shot, late update, show and release, so a stray write
    // by any of them to these 64 bytes would show.
    for (u32 a = 0; a < 64; a += 4) EXPECT_EQ(guest_read32(f.ctx, 0x80000000 + a), 0xa5a5a5a5u) << a;
    EXPECT_TRUE(log.to(value_animator_destroy::address).empty());
    EXPECT_TRUE(log.to(particle_group_destroy::address).empty());
    EXPECT_TRUE(log.to(draw_node_free::address).empty());
    EXPECT_EQ(log.to(mesh_slot_release::address).size(), 1u);  // the slot routines pass 0 by themselves
}

TEST(rifle_release, releases_every_part_it_holds) {
    rifle_fixture f;
    call_recorder log;
    log.watch_all({particle_group_destroy::address, mesh_slot_release::address, mesh_slot_pair_release::address,
                   value_animator_destroy::address, draw_node_free::address});
    call<rifle_release>(f.ctx);
    // The whole log is compared, so each part must be released once and in this order.
    EXPECT_EQ(log.order(), (std::vector<u32>{particle_group_destroy::address, mesh_slot_release::address,
                                             mesh_slot_pair_release::address, value_animator_destroy::address,
                                             draw_node_free::address}));
    EXPECT_EQ(log.calls[0].a0, cases_at);
    // Tracer, flash and light are released by the address of their slot in the block, while the
    // cases and the glow are passed by the address held in the slot.
    EXPECT_EQ(log.calls[1].a0, f.b.tracer_address());
    EXPECT_EQ(log.calls[2].a0, f.b.flash_first_address());
    EXPECT_EQ(log.calls[2].a1, f.b.flash_second_address());
    EXPECT_EQ(log.calls[3].a0, glow_at);
    EXPECT_EQ(log.calls[4].a0, f.b.light_address());
    EXPECT_EQ(log.calls[4].a1, 0u);
}

TEST(rifle_cases, show_and_hide_toggle_the_group_and_pass_an_empty_slot_by) {
    for (bool with_group : {true, false}) {
        rifle_fixture f;
        // The group still exists at cases_at, but the block no longer points to it, so its flags
        // must stay at 0x100 throughout.
        if (!with_group) f.b.set_cases(0);
        guest_write32(f.ctx, 0x8000000c, 0x100);
        particle_group(f.ctx, cases_at).set_flags(0x100);
        // Unlike init, update and release, show and hide take the rifle as an argument.
        call<rifle_cases_hide>(f.ctx, rifle_at);
        // Hiding sets bit 0x1 and showing clears it; 0x100 stands for the other flags, which both
        // must keep.
        EXPECT_EQ(particle_group(f.ctx, cases_at).flags(), with_group ? 0x101u : 0x100u);
        call<rifle_cases_show>(f.ctx, rifle_at);
        EXPECT_EQ(particle_group(f.ctx, cases_at).flags(), 0x100u);
        EXPECT_EQ(guest_read32(f.ctx, 0x8000000c), 0x100u);
    }
}

}  // namespace
