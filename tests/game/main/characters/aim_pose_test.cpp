/*
 * Tests for the pose that turns a bone of the player's skeleton toward a look point or aim point,
 * and for the movable look target. Each update puts one pitch and yaw into a ring of four samples
 * and uses their mean, so a new angle needs four updates to take full effect. Turns of the body
 * add a roll, and an eased turn can take over the yaw for a number of steps. The look target lives
 * in the same player records but has its own interpolation step. The fixture answers the angle and
 * easing calls itself, so expected values follow from plain arithmetic, with 4096 units to a full
 * turn.
 */
#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/characters/climbing.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/model_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/skeleton.h"
#include "tests/game/main/motion_fixture.h"

namespace {

// The player with a private block and a skeleton of twelve bones; the angle
// service answers the pitch and yaw the test sets.
struct aim_fixture : motion_fixture {
    static constexpr u32 private_at = 0x80182000, instance_at = 0x80184000, skeleton_at = 0x80184100,
                         bones_at = 0x80185000;
    player_private p{m.ctx, private_at};
    // This is built from p, so it has to be declared after it: members are initialised in the
    // order of their declaration.
    aim_targets w = p.weapon_state();
    s16 answer_pitch = 0, answer_yaw = 0;
    u32 frame = 0;

    aim_fixture() {
        o.set_private_block(private_at);
        o.set_model_instance(instance_at);
        model_instance(m.ctx, instance_at).set_skeleton(skeleton_at);
        skeleton_record(m.ctx, skeleton_at).set_bones(bones_at);
        class_descriptor(m.ctx, class_at).set_height(700);
        current_object.set(m.ctx, o.at);
        log.watch(angles_toward_point::address, 0, [this](guest_context& c) {
            // The answer goes to the vector at a2. A zero in a3 asks for the yaw alone, so the
            // pitch is then given as 0.
            const short_vector a(c, c.a2());
            a.set_x(c.a3() != 0 ? answer_pitch : 0);
            a.set_y(answer_yaw);
            a.set_z(0);
        });
        log.watch(anim_part_matrix::address);
        log.watch(ease_curve_step::address, 0, [](guest_context& c) {
            // The share of the way is a 16.16 fixed-point number: step 1 of 4 gives 0x4000 and the
            // last step gives 0x10000.
            c.v0() = (u32)(s32)(((s64)(s32)c.a1() << 16) / (s32)c.a2());  // linear, exact for these tests
        });
        // The reset looks up a bone through the model and skeleton and reads the body yaw, so it
        // has to come after the records are linked.
        call<aim_pose_reset>(m.ctx);
    }
    void step(u32 n = 1) {
        for (u32 i = 0; i < n; ++i) {
            // The frame number chooses the sample slot, so it runs on from one call of step to the
            // next. Starting again at 0 could overwrite the newest samples instead of the oldest.
            game_progress(m.ctx).set_session_frames(frame++);
            call<player_aim_pose_update>(m.ctx);
        }
    }
    void look_at(s16 pitch, s16 yaw, s16 frames = 100) {
        answer_pitch = pitch;
        answer_yaw = yaw;
        p.set_look_point_frames(frames);
    }
    // The cosine is the upper half of the table word, and the lower half is left at 0.
    void set_cosine(u32 angle, s16 c) { sine_cosine_table.set(m.ctx, angle, (u32)(u16)c << 16); }
};

TEST(aim_pose, reset_marks_bone_one_and_fills_the_samples_with_the_body_yaw) {
    aim_fixture f;
    f.mr.set_yaw(0x345);
    // The reset clears the aim pose span and nothing past it.
    const u32 past_span = aim_fixture::private_at + player_private::aim_pose_first + player_private::aim_pose_bytes;
    // The -1 values make the clearing visible, since a field that was 0 already would pass without
    // any reset.
    f.p.aim_sample(2).set_reference_yaw(-1);
    f.p.aim_sample(2).set_unlimited(-1);
    f.p.set_turn_point(2, -1);
    f.p.set_turn_point_frames(-1);
    guest_write32(f.m.ctx, past_span, 0x5a5a5a5a);
    call<aim_pose_reset>(f.m.ctx);
    EXPECT_EQ(f.p.aim_bone(), aim_fixture::bones_at + 112);
    EXPECT_EQ(bone_record(f.m.ctx, aim_fixture::bones_at + 112).flags(), 0x40u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(f.p.aim_sample(i).pitch(), 2048);
        // Samples filled with the present yaw keep the first updates after a reset from averaging
        // in a turn that did not happen.
        EXPECT_EQ(f.p.aim_sample(i).target_yaw(), 0x345);
        EXPECT_EQ(f.p.aim_sample(i).reference_yaw(), 0x345);
        EXPECT_EQ(f.p.aim_sample(i).unlimited(), 0);
    }
    EXPECT_EQ(f.p.turn_point(2), 0);
    EXPECT_EQ(f.p.turn_point_frames(), 0);
    EXPECT_EQ(guest_read32(f.m.ctx, past_span), 0x5a5a5a5au);
    EXPECT_EQ(f.p.last_body_yaw(), 0x345);
}

TEST(aim_pose, a_look_point_turns_by_one_and_a_half_times_its_angle_smoothed_over_four_frames) {
    aim_fixture f;
    f.look_at(0, 200);
    f.step();
    // The angle becomes 200 * 3 / 2 = 300, but only one of the four samples holds it yet, so the
    // mean is 75.
    EXPECT_EQ(f.p.aim_yaw(), 300 / 4);
    f.step(3);
    EXPECT_EQ(f.p.aim_yaw(), 300);
    EXPECT_EQ(f.p.look_point_frames(), 96);
    const auto eye = f.log.to(angles_toward_point::address);
    EXPECT_EQ(long_vector(f.m.ctx, eye[0].a0).y(), -700);  // eye height above the position
    EXPECT_EQ(eye[0].a3, 1u);
    f.p.set_look_point_frames(0);  // no target: back to rest over four frames
    f.step(3);
    EXPECT_NE(f.p.aim_yaw(), 0);
    f.step();
    EXPECT_EQ(f.p.aim_yaw(), 0);
    EXPECT_EQ(f.p.aim_pitch(), 0);
    const auto pose = f.log.to(anim_part_matrix::address);
    // There is one matrix call for each step: 1 + 3 + 3 + 1 = 8.
    ASSERT_EQ(pose.size(), 8u);
    EXPECT_EQ(pose[0].a0, aim_fixture::skeleton_at);
    EXPECT_EQ(pose[0].a1, 1u);
    // Bone records are 112 bytes apart, so this address lies 48 bytes into bone 1.
    EXPECT_EQ(pose[0].a3, aim_fixture::bones_at + 112 + 48);
}

TEST(aim_pose, yaw_is_held_within_the_limits_of_the_pose) {
    struct row { u16 flags; u32 state; s16 yaw; s32 want; };
    // The limit is 400 for a look point, 800 when state 0x2000 is set, and 896 with weapon flag 1.
    // A negative yaw is stored modulo 4096, so -400 reads as 3696.
    const row rows[] = {{0, 0, 1000, 400}, {0, 0x2000, 1000, 800}, {1, 0, 1000, 896}, {0, 0, -1000, 4096 - 400},
                        {1, 0, -1000, 4096 - 896}};
    for (const row& r : rows) {
        aim_fixture f;
        f.w.set_flags(r.flags);
        f.ch.set_state(r.state);
        f.answer_yaw = r.yaw;
        // A yaw of 1000 goes in as 666 and comes out as 999, which is still past both 400 and 800,
        // so the rounding does not matter.
        if (r.flags == 0) f.look_at(0, (s16)(r.yaw * 2 / 3));  // a look point: 1.5 times its angle
        f.step(4);
        EXPECT_EQ(f.p.aim_yaw(), r.want) << r.flags << " " << r.state << " " << r.yaw;
    }
}

TEST(aim_pose, the_upward_pitch_limit_shrinks_with_the_cosine_of_the_yaw) {
    struct row { s16 pitch; s16 cosine; s32 want; };
    // The upward limit is 250 times the cosine over 4096: a cosine of 2048 lowers it to 125, and a
    // negative cosine gives 0. At full cosine a pitch of 200 is below 250 and passes. The downward
    // limit ignores the cosine, so -700 stops at -250, stored as 3846.
    for (const row r : {row{200, 4096, 200}, row{200, 2048, 125}, row{200, -100, 0}, row{-700, 0, 4096 - 250}}) {
        aim_fixture f;
        // The entry for angle 300 is the one that matters, because the look point's 200 turns into
        // a yaw of 300.
        f.set_cosine(300, r.cosine);
        f.look_at(r.pitch, 200);
        f.step(4);
        EXPECT_EQ(f.p.aim_yaw(), 300);
        EXPECT_EQ(f.p.aim_pitch(), r.want) << r.pitch << " " << r.cosine;
    }
}

TEST(aim_pose, unlimited_aim_takes_the_full_angle_to_the_aim_point) {
    aim_fixture f;
    f.w.set_flags(aim_bits::holds_aim | aim_bits::free_aim);
    bone_record(f.m.ctx, aim_fixture::bones_at + 112 * 10).world().set_t(1, -650);
    f.answer_yaw = 1500;
    f.answer_pitch = 3000;
    // Free aim neither scales the 1500 nor holds it to 896, and one sample out of four gives 1500
    // / 4 = 375.
    f.step();
    EXPECT_EQ(long_vector(f.m.ctx, f.log.to(angles_toward_point::address)[0].a0).y(), -650);  // bone 10 is the eye
    EXPECT_EQ(f.p.aim_yaw(), 1500 - 1125);  // three rest samples still pull back
    f.step(3);
    EXPECT_EQ(f.p.aim_yaw(), 1500);
    EXPECT_EQ(f.p.aim_pitch(), 3000);       // no limit either
    // The four steps used frames 0 to 3, so slot 3 holds the newest sample.
    EXPECT_EQ(f.p.aim_sample(3).unlimited(), 1);
    EXPECT_EQ(f.p.aim_sample(3).reference_yaw(), 1500);
}

TEST(aim_pose, turns_sharper_than_512_a_frame_stay_out_of_the_lean) {
    aim_fixture f;
    f.mr.set_yaw(160);
    f.step();
    // The roll is the sum of the last four turns divided by 16, and the only turn so far gives 160
    // / 16 = 10.
    EXPECT_EQ(f.p.aim_roll(), 10);
    f.mr.set_yaw(160 + 700);  // a snap
    f.step();
    // The turn of 700 is stored as 0, so the roll does not change. The next turn of -320 makes the
    // sum -160, and -10 & 0xfff gives 4086.
    EXPECT_EQ(f.p.turn_rate_sample(1), 0);
    EXPECT_EQ(f.p.aim_roll(), 10);
    f.mr.set_yaw(160 + 700 - 320);
    f.step();
    EXPECT_EQ(f.p.aim_roll(), (s32)((160 - 320) >> 4) & 0xfff);
}

TEST(aim_pose, an_eased_turn_runs_from_the_current_yaw_to_the_request) {
    aim_fixture f;
    f.look_at(0, 200);
    f.step(4);
    f.p.set_look_point_frames(0);
    ASSERT_EQ(f.p.aim_yaw(), 300);
    const s32 roll = f.p.aim_roll();
    // This field first holds the requested yaw. The first step replaces it with the way still to
    // go, 700 - 300 = 400, and a quarter of that brings the yaw to 400.
    f.p.set_ease_distance(700);
    f.p.set_ease_steps(4);
    f.step();
    EXPECT_EQ(f.p.aim_yaw(), 300 + 100);
    EXPECT_EQ(f.p.aim_pitch(), 0);
    EXPECT_EQ(f.p.ease_distance(), 400);
    f.step(3);
    EXPECT_EQ(f.p.aim_yaw(), 700);
    EXPECT_EQ(f.p.ease_distance(), 0);
    EXPECT_EQ(f.p.ease_done(), 0);
    EXPECT_EQ(f.p.aim_roll(), roll);
    const auto curve = f.log.to(ease_curve_step::address);
    ASSERT_EQ(curve.size(), 4u);
    EXPECT_EQ(curve[3].a0, 1u);
    EXPECT_EQ(curve[3].a3, 3u);
}

TEST(aim_pose, a_body_turn_point_turns_the_body_for_its_frames) {
    aim_fixture f;
    f.p.set_turn_point_frames(2);
    f.answer_yaw = 0x456;
    f.step();
    EXPECT_EQ(f.mr.alternate_yaw(), 0x456);
    EXPECT_EQ(f.mr.commands(), 0x40004u);
    EXPECT_EQ(f.log.to(angles_toward_point::address)[0].a3, 0u);
    // The first of these steps uses up the second turning frame. The other finds the counter at 0
    // and asks for no angle, which leaves two angle calls in all.
    f.step(2);
    EXPECT_EQ(f.p.turn_point_frames(), 0);
    EXPECT_EQ(f.log.to(angles_toward_point::address).size(), 2u);
}

TEST(look_target, set_at_once_or_moved_over_frames) {
    aim_fixture f;
    const short_vector pt(f.m.ctx, 0x80186000);
    pt.set_x(100);
    pt.set_y(-400);
    pt.set_z(40);
    f.ch.set_look_target(0, 10);
    {
        // The fifth argument does not fit into a0 to a3 and goes on the guest stack, so the call
        // needs a frame with room for it.
        guest_frame a(f.m.ctx, 24);
        call<character_look_at>(f.m.ctx, f.o.at, pt.at, 4096u, 0u, 1u);  // no frames: relative is ignored
    }
    EXPECT_EQ(f.ch.look_target(0), 100);
    EXPECT_EQ(f.ch.look_target(1), -400);
    // A scale of 0 means that no move is under way. If the relative flag counted here, x would
    // have become 10 + 100 = 110.
    EXPECT_EQ(f.p.look_scale(), 0);

    pt.set_x(300);
    {
        guest_frame a(f.m.ctx, 24);
        call<character_look_at>(f.m.ctx, f.o.at, pt.at, 4096u, 4u, 0u);
    }
    // The move goes from 100 to 300, so the distance is 200. The current point is kept multiplied
    // by 4096, which leaves room for fractions between whole units.
    EXPECT_EQ(f.p.look_scale(), 4096);
    EXPECT_EQ(f.p.look_distance(0), 200);
    EXPECT_EQ(f.p.look_current(0), 100 * 4096);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(f.p.look_scale(), 0) << i;
        look_target_interpolation_step(f.m.ctx, f.o.at);
    }
    EXPECT_EQ(f.p.look_scale(), 0);
    EXPECT_EQ(f.ch.look_target(0), 300);
    EXPECT_EQ(f.ch.look_target(1), -400);
    // The fourth step reached the goal and set the scale to 0, so this call must return without
    // asking the curve again.
    look_target_interpolation_step(f.m.ctx, f.o.at);  // idle: nothing more
    EXPECT_EQ(f.log.to(ease_curve_step::address).size(), 4u);
    EXPECT_EQ(f.log.to(ease_curve_step::address)[0].a0, 2u);
}

TEST(look_target, shifts_by_the_climb_offset_and_rests) {
    aim_fixture f;
    climb_offset(f.m.ctx).set_y(-600);
    climb_offset(f.m.ctx).set_z(150);
    f.ch.set_look_target(1, -100);
    call<look_target_shift>(f.m.ctx, 4096u, 8u);
    EXPECT_EQ(f.p.look_distance(1), -600);  // relative
    EXPECT_EQ(f.p.look_distance(2), 150);
    EXPECT_EQ(f.p.look_frames(), 8);
    EXPECT_EQ(f.ch.look_target(1), -100);

    // The jump adds the offset to the target at once (-100 - 600 = -700) and then prepares a
    // further relative move of the same size. The current point is still multiplied by 4096
    // although the scale is 2048, so the two are independent.
    call<look_target_jump_and_shift>(f.m.ctx, 2048u, 5u);
    EXPECT_EQ(f.ch.look_target(1), -700);
    EXPECT_EQ(f.ch.look_target(2), 150);
    EXPECT_EQ(f.p.look_current(1), -700 * 4096);
    EXPECT_EQ(f.p.look_distance(1), -600);
    EXPECT_EQ(f.p.look_scale(), 2048);

    f.p.set_rest_look_point(1, -77);
    // Going to rest copies the rest look point into the target and drops the move that the call
    // above had prepared.
    call<look_target_rest>(f.m.ctx);
    EXPECT_EQ(f.ch.look_target(1), -77);
    EXPECT_EQ(f.ch.look_target(2), 0);
    EXPECT_EQ(f.p.look_scale(), 0);
}

}  // namespace
