// The jointed machine's class handlers through the rows of tovak4d, tovak4e
// and ti: set-up, the first update's links and item, freezing, the rest
// pose, tracking with the variant effects, dying, messages, events and the
// release.
#include "tests/game/overlays/jointed_machine/jointed_machine_fixture.h"

#include <algorithm>

#include "runtime/core/function_table.h"

using namespace jointed_machine_test;

namespace {

// These rows run in every image here; tests that loop over a shorter list name their images
// themselves.
const machine_image* const all[] = {&in_4d, &in_4e, &in_ti};

// Halfword angles reached in one step: the fixture's limits let every joint
// jump to its target.
void track(machine_fixture& h) {
    // The target's position is served from the past_at buffer, not from the object itself. With
    // the fixture's machine at x 1000, z 2000, the point (1000, -500, 2400) lies 400 straight
    // ahead.
    h.actor().set_target(tracked_at);
    short_vector(h.ctx, past_at).set_x(1000), short_vector(h.ctx, past_at).set_y(-500);
    short_vector(h.ctx, past_at).set_z(2400);
}

}  // namespace

TEST(jointed_machine_rows, are_native_in_every_image_that_carries_them) {
    machine_fixture h;
    const std::pair<u32, std::vector<u32>> images[] = {
        {image_4d, {QEL_JOINTED_MACHINE_ROWS(tovak4d), QEL_JOINTED_MACHINE_EXPLODE_ROW(tovak4d)}},
        {image_4e, {QEL_JOINTED_MACHINE_ROWS(tovak4e), QEL_JOINTED_MACHINE_EXPLODE_ROW(tovak4e)}},
        {image_ti, {QEL_JOINTED_MACHINE_ROWS(ti)}}};
    // Each row must resolve to a host function at its image's load base, so a row left out of one
    // image's registration fails here even if the other images have it.
    for (const auto& [base, rows] : images)
        for (const u32 row : rows) EXPECT_NE(host_function_for(base + row), nullptr) << std::hex << base + row;
    // ti carries no explosion routine of its own.
    EXPECT_EQ(host_function_for(image_ti + 0x16848 + jointed_machine::explode_at), nullptr);
}

TEST(jointed_machine_setup, marks_the_model_and_clears_its_counters) {
    for (const machine_image* image : all) {
        machine_fixture h(*image);
        const jointed_machine_state s = h.state();
        // Every field starts from a value that set-up must overwrite, so the checks below cannot
        // pass on memory that merely happened to be clear.
        s.set_held_sound(5), s.set_sound_cooldown(9), s.set_death_timer(3), s.set_freeze_timer(4);
        image->init(h.ctx);
        EXPECT_EQ(view_item(h.ctx, view_item_at).flags(), 0x81u) << image->name;
        // -1 marks "no sound held" and "timer not running", since 0 is a real step of the freeze
        // countdown. The cooldown differs: 0 there means a start sound may play at once.
        EXPECT_EQ(s.held_sound(), -1);
        EXPECT_EQ(s.sound_cooldown(), 0);
        EXPECT_EQ(s.death_timer(), -1);
        EXPECT_EQ(s.freeze_timer(), -1);
    }
}

TEST(jointed_machine_update, the_first_frame_measures_the_links_once_per_variant) {
    for (const machine_image* image : {&in_4d, &in_ti}) {
        machine_fixture h(*image);
        h.entity().set_variant(2);
        // A length of 0 stands for "not measured yet"; the update fills the row from the distances
        // between the bound matrices.
        for (u32 j = 0; j < 5; ++j) h.limit(2, j).set_link_length(0);
        h.update();
        const u16 want[5] = {300, 400, 500, 600, 50};
        for (u32 j = 0; j < 5; ++j) EXPECT_EQ(h.limit(2, j).link_length(), want[j]) << image->name << " " << j;
        const jointed_machine_state s = h.state();
        // The base joint has no bone of its own: its matrix is the one inside the object, at
        // offset 20. Joints 1 to 4 use the matrices of the bones with the same number.
        EXPECT_EQ(s.world_matrix(0), object_at + 20);
        for (u32 n = 1; n <= 4; ++n) {
            EXPECT_EQ(s.world_matrix(n), h.bone(n).world().at) << n;
            EXPECT_EQ(h.bone(n).flags(), 0xc1u) << n;
        }
        const auto items = h.rec.to(registered_item_create::address);
        ASSERT_EQ(items.size(), 1u);
        // The item is created once, on the frame that binds the chain. It lives in the machine's
        // private data at offset 80 and hangs on the tool joint's matrix.
        EXPECT_EQ(items[0].a0, h.data(0x137a0)) << image->name;
        EXPECT_EQ(items[0].a1, private_at + 80);
        EXPECT_EQ(items[0].a2, h.bone(4).world().at);
        EXPECT_EQ(items[0].a3, model_data_at + 0x1c58);

        // A second machine of the variant keeps the measured lengths.
        for (u32 n = 1; n <= 4; ++n) h.bone(n).world().set_t(0, 9000 * n);
        // Clearing the matrix pointers puts the machine back before its first update, so it binds
        // again. The bones were just moved, so a second measurement would give other lengths than
        // 300 and 50.
        for (u32 k = 0; k < 5; ++k) h.state().set_world_matrix(k, 0);
        h.roots.clear();
        h.update();
        EXPECT_EQ(h.limit(2, 0).link_length(), 300);
        EXPECT_EQ(h.limit(2, 4).link_length(), 50);
    }
}

TEST(jointed_machine_update, a_variant_without_tables_holds_still_and_writes_no_table) {
    machine_fixture h(in_4e);
    // Only variants 0 to 3 have rows in the tables, so 4 is the first index that would read or
    // write past them.
    h.entity().set_variant(4);
    // Where variant 4's row would lie: just past the four rows.
    const u32 beyond = h.data(0x135c4) + 4 * 50;
    // A row is 50 bytes, so variant 4's would start 200 bytes in. Zeros there look like an
    // unmeasured row, which is the case that would tempt the first update into writing lengths.
    guest_write32(h.ctx, beyond, 0);
    guest_write32(h.ctx, beyond + 8, 0);
    track(h);
    h.state().set_angle(1, 123);
    for (int f = 0; f < 3; ++f) h.update();
    EXPECT_EQ(guest_read32(h.ctx, beyond), 0u);
    EXPECT_EQ(guest_read32(h.ctx, beyond + 8), 0u);
    EXPECT_EQ(h.state().angle(1), 123);
    EXPECT_TRUE(h.rec.to(registered_item_create::address).empty());
    EXPECT_TRUE(h.rec.to(object_past_position::address).empty());
    // Binding still happens for such a variant; what it goes without is the measuring, the item
    // and the tracking.
    EXPECT_EQ(h.state().world_matrix(0), object_at + 20);  // bound once
}

TEST(jointed_machine_update, message_200_freezes_for_its_frames_and_201_reports_the_token) {
    for (const machine_image* image : all) {
        machine_fixture h(*image);
        h.bound();
        track(h);
        // The low half of the argument is the frame count (3), the high half the token (5) that
        // message 201 gives back.
        EXPECT_EQ(image->message(h.ctx, object_at, 200, 0x00050003), 1);
        const jointed_machine_state s = h.state();
        for (u32 k = 0; k < 5; ++k) s.set_velocity(k, 40);
        // The countdown runs 3, 2, 1, 0, -1 and the update that takes it from 0 to -1 is still
        // frozen, so a count of 3 holds the machine for four updates. Tracking resumes on the
        // fifth.
        const s32 want_timer[5] = {2, 1, 0, -1, -1};
        // The token is reported only while the timer is above 0, so it is gone after the third
        // update, one update before the machine moves again.
        const s32 want_answer[5] = {5, 5, -1, -1, -1};
        EXPECT_EQ(image->message(h.ctx, object_at, 201, 0), 5);
        for (int f = 0; f < 5; ++f) {
            // Calls are cleared each frame so that the lookup of the target's past position, which
            // only a tracking frame makes, tells whether this frame was frozen.
            h.rec.calls.clear();
            h.update();
            EXPECT_EQ(s.freeze_timer(), want_timer[f]) << image->name << " frame " << f;
            EXPECT_EQ(image->message(h.ctx, object_at, 201, 0), want_answer[f]) << image->name << " frame " << f;
            const bool frozen = f < 4;
            EXPECT_EQ(h.rec.to(object_past_position::address).empty(), frozen) << image->name << " frame " << f;
            if (frozen) {
                for (u32 k = 0; k < 4; ++k) EXPECT_EQ(s.velocity(k), 0) << k;
                EXPECT_EQ(s.velocity(4), 0);  // stepped to its own angle
            }
        }
        // Object 0 gets the neutral answers: -1 for "no token", and 1 for a freeze that has
        // nothing to act on. An unknown message answers 0.
        EXPECT_EQ(image->message(h.ctx, 0, 201, 0), -1);
        EXPECT_EQ(image->message(h.ctx, 0, 200, 0x10), 1);
        EXPECT_EQ(image->message(h.ctx, object_at, 7, 0), 0);
    }
}

TEST(jointed_machine_update, a_frozen_joint_outside_the_half_turn_moves_to_its_wrapped_angle) {
    machine_fixture h(in_ti);
    h.bound();
    // Limits wider than a half turn keep the clamp from hiding the wrapped target.
    h.limits(0, 2, -4000, 4000, machine_fixture::jump, machine_fixture::jump);
    h.state().set_angle(2, 2500);  // low 12 bits: 2500 - 4096 = -1596
    in_ti.message(h.ctx, object_at, 200, 2);
    h.update();
    // The target -1596 lies below 2500, so the velocity becomes -jump. The angle moves by velocity
    // >> 4, which is why the expected step is a sixteenth of it.
    EXPECT_EQ(h.state().angle(2), 2500 + (-machine_fixture::jump >> 4));  // one step toward it
}

TEST(jointed_machine_update, without_a_target_it_folds_to_the_rest_pose) {
    for (const machine_image* image : {&in_4d, &in_4e}) {
        machine_fixture h(*image);
        h.bound();
        // A small acceleration of 4 keeps the rest pose's preset velocities visible in the
        // results; the fixture's usual jump would bury them.
        for (u32 j = 0; j < 5; ++j) h.limits(0, j, -2048, 2047, 4, 400);
        const jointed_machine_state s = h.state();
        s.set_angle(1, 0x300);  // above the rest target: 22 is the wrong sign
        s.set_angle(2, -0x38e);
        s.set_angle(3, 0);
        // The extra bit 1 in both flag words must survive: folding clears its own bits and leaves
        // the rest alone.
        s.set_flags(jointed_machine_bits::within_reach | 1);
        s.set_item_flags(jointed_machine_bits::effect_on | 1);
        s.set_held_sound(9);
        h.update();
        EXPECT_EQ(s.velocity(0), 0);       // 11 then at its target 0
        EXPECT_EQ(s.velocity(1), -4);      // 22 dropped, accelerating down
        // -4 >> 4 is -1, as the shift rounds down, so even this slow a velocity moves the joint
        // one unit per frame.
        EXPECT_EQ(s.angle(1), 0x300 - 1);
        EXPECT_EQ(s.started(1), 1u);
        EXPECT_EQ(s.velocity(2), 0);       // at its rest angle
        // Joint 3 aims at -(768 - 910) = 142 from 0. That is upward, so the preset 45 has the
        // right sign and gains the acceleration of 4.
        EXPECT_EQ(s.velocity(3), 45 + 4);  // toward -(a1 + a2)
        EXPECT_EQ(s.flags(), 1u);
        EXPECT_EQ(s.item_flags(), 1u);
        EXPECT_EQ(s.held_sound(), -1);
        EXPECT_EQ(h.rec.to(sound_stop::address).size(), 1u);
        // Every frame the preset restarts joint 1 from rest.
        h.update();
        EXPECT_EQ(s.velocity(1), -4) << image->name;
        EXPECT_EQ(s.angle(1), 0x300 - 2);
        // The started flag is set again because the preset 22 replaces last frame's -4 and is
        // dropped once more for its sign. Without the preset the velocity would have reached -8.
        EXPECT_EQ(s.started(1), 1u);
    }
}

TEST(jointed_machine_update, tracking_variants_0_and_1_keep_the_effect_and_its_sound) {
    for (const u8 variant : {0, 1}) {
        machine_fixture h(in_4e);
        h.entity().set_variant(variant);
        h.bound();
        track(h);
        h.reach(variant).set_reach(50);
        // The delay is handed to the past position lookup, so the machine aims at where the target
        // was 12 frames ago.
        h.reach(variant).set_delay(12);
        h.update();
        const auto past = h.rec.to(object_past_position::address);
        ASSERT_EQ(past.size(), 3u);
        EXPECT_EQ(past[0].a0, tracked_at);
        EXPECT_EQ(past[0].a1, 12u);
        const jointed_machine_state s = h.state();
        EXPECT_EQ(s.item_object(), tracked_at);
        EXPECT_EQ(s.item_flags() & jointed_machine_bits::effect_on, jointed_machine_bits::effect_on);
        // The item is updated while the effect is on, after it has been given the tracked object.
        EXPECT_EQ(h.rec.to(registered_item_update::address).size(), 1u);
        // Every joint reached its target in the step: no start sound.
        EXPECT_EQ(h.sounds_played(), std::vector<u32>{270u});
        const auto held = h.rec.to(sound_play::address)[0];
        EXPECT_EQ(held.a2, object_at + 40);
        // The held sound is started with the address of a slot in the private data, unlike the
        // start sounds, which pass 0 there.
        EXPECT_EQ(held.a3, private_at + 76);
        EXPECT_EQ(s.held_sound(), 40);
        h.update();
        // A held sound is not started again, so the count stays at one across updates.
        EXPECT_EQ(h.sounds_played().size(), 1u);  // held already
    }
}

TEST(jointed_machine_update, variant_2_holds_its_effect_while_the_tool_is_aligned) {
    machine_fixture h(in_ti);
    h.entity().set_variant(2);
    h.bound();
    track(h);
    const jointed_machine_state s = h.state();
    // The tool joint cannot move: its error stays what its angle makes it.
    h.limits(2, 4, -2048, 2047, 0, 0);
    // This first update is only there to learn the tool's target. The error is angle minus target,
    // so angle minus error gives the target back.
    h.update();
    const s16 aligned = s.angle(4) - s.joint4_error();  // the tool's target
    s.set_angle(4, aligned);
    h.update();
    EXPECT_EQ(s.joint4_error(), 0);
    // Alignment with the effect off starts the hold at 60. Once the effect is on, alignment only
    // tops the hold up to 3, so a larger remainder is left to run down.
    EXPECT_EQ(s.effect_hold(), 60);
    EXPECT_EQ(s.item_flags() & 2, 2u);
    EXPECT_EQ(h.sounds_played().back(), 271u);
    s.set_effect_hold(2);
    h.update();
    EXPECT_EQ(s.effect_hold(), 3);  // raised to 3 while on
    s.set_angle(4, (s16)(aligned + 1));
    // An error of 1 already counts as out of line for this variant. The hold goes 3, 2, 1, 0, and
    // the effect and its sound end with it.
    for (int f = 0; f < 3; ++f) h.update();
    EXPECT_EQ(s.effect_hold(), 0);
    EXPECT_EQ(s.item_flags() & 2, 0u);
    EXPECT_EQ(s.held_sound(), -1);
    EXPECT_EQ(h.rec.to(sound_stop::address).size(), 1u);
    h.update();  // a run-out hold stays at 0
    EXPECT_EQ(s.effect_hold(), 0);
}

TEST(jointed_machine_update, the_reach_test_measures_the_tool_tip_against_the_target) {
    // Target 400 ahead with the computed standoff: close in, the standoff
    // does not depend on the reach, so the pose is the same for every reach.
    machine_fixture h(in_4e);
    h.entity().set_variant(1);
    h.bound();
    track(h);
    h.reach(1).set_standoff_mode(1);
    h.reach(1).set_reach(1);
    // This update settles the pose. The later ones repeat it, so the tip measured below stays
    // valid while the reach changes.
    h.update();
    const jointed_machine_state s = h.state();
    const gte_matrix w4(h.ctx, s.world_matrix(4));
    s64 sum = 0;
    const s32 target[3] = {1000, -500, 2400};
    for (u32 i = 0; i < 3; ++i) {
        // The tip lies 100 units along the tool matrix's first column from its translation, summed
        // in 1/4096 units and shifted down, then saturated to 16 bits as the coprocessor does. The
        // difference is cut to 16 bits as well.
        const s64 tip = ((s64)w4.t(i) * 4096 + (s64)w4.m(3 * i) * 100) >> 12;
        const s32 d = (s16)(std::clamp<s64>(tip, -32768, 32767) - target[i]);
        sum += (s64)d * d;
    }
    // The smallest reach whose square exceeds the sum. The 0.5 matters for perfect squares: for a
    // sum of 100 it gives 11 instead of 10, and the test is strict, so a reach of 10 must fail.
    const s16 edge = (s16)std::ceil(std::sqrt((double)sum + 0.5));
    for (const s16 reach : {(s16)(edge - 1), edge}) {
        h.reach(1).set_reach(reach);
        h.update();
        EXPECT_EQ(s.flags() & 4, (s32)reach * reach > sum ? 4u : 0u) << reach << " " << sum;
    }
}

TEST(jointed_machine_update, a_machine_without_model_or_actor_writes_nothing_through_0) {
    machine_fixture h(in_ti);
    // The first 256 bytes of guest memory are zeroed, and must still be zero at the end. A field
    // written through a null pointer would land there.
    for (u32 k = 0; k < 64; ++k) guest_write32(h.ctx, 4 * k, 0);
    h.object().set_model_instance(0);
    h.object().set_actor(0);
    in_ti.init(h.ctx);
    h.update();
    // The matrix pointer staying 0 is what lets a later update, once the model exists, bind the
    // chain.
    EXPECT_EQ(h.state().world_matrix(0), 0u);  // nothing to bind: it holds still
    EXPECT_EQ(in_ti.message(h.ctx, object_at, 0, 0x1234), 1);
    h.object().set_model_instance(instance_at);
    h.update();  // bound now; no actor: the rest pose
    EXPECT_EQ(h.state().world_matrix(0), object_at + 20);
    h.object().set_flags_e(flags_e_bits::dying);
    // The death path marks the view item on its first frame, so it is also run without one.
    model_instance(h.ctx, instance_at).set_view_item(0);
    h.update();
    for (u32 k = 0; k < 64; ++k) EXPECT_EQ(guest_read32(h.ctx, 4 * k), 0u) << k;
}

TEST(jointed_machine_update, variant_3_out_of_reach_forces_the_error_and_counts_down) {
    machine_fixture h(in_4d);
    h.entity().set_variant(3);
    h.bound();
    track(h);
    const jointed_machine_state s = h.state();
    h.reach(3).set_reach(1);  // the tip never gets that close
    s.set_item_flags(2);
    s.set_effect_hold(5);
    h.update();
    // Out of reach, the error is overwritten with a value far from alignment, so the hold cannot
    // be renewed and drops from 5 to 4 whatever the tool's angle.
    EXPECT_EQ(s.joint4_error(), 0x7f4);
    EXPECT_EQ(s.effect_hold(), 4);
    EXPECT_EQ(s.flags() & 4, 0u);
    // Within reach and aligned: the hold is raised to 6.
    h.reach(3).set_reach(30000);
    h.limits(3, 4, -2048, 2047, 0, 0);
    h.update();
    s.set_angle(4, (s16)(s.angle(4) - s.joint4_error() + 1));  // error -1 next frame
    h.update();
    EXPECT_EQ(s.flags() & 4, 4u);
    // An error of 1 still counts as aligned here, where variant 2 would let its hold run down. The
    // top-up is also larger, 6 instead of 3.
    EXPECT_EQ(s.joint4_error(), 1);
    EXPECT_EQ(s.effect_hold(), 6);
}

TEST(jointed_machine_update, dying_fades_explodes_by_the_death_table_and_deletes_itself) {
    for (const machine_image* image : all) {
        machine_fixture h(*image);
        h.bound();
        const jointed_machine_layout& l = *image->layout;
        // Frames d = 2..10: joints 0..4, nothing, joint 2, an unknown word, joint 4.
        const u32 actions[9] = {0, 1, 2, 3, 4, 5, 2, 99, 4};
        // The table holds code addresses, and the update tells the joints apart by comparing them,
        // so each word is the image base plus the action's place in that image. 0x12345678 matches
        // none and must spawn nothing.
        for (u32 k = 0; k < 9; ++k)
            guest_write32(h.ctx, image->base + l.death_table + 4 * k,
                          actions[k] == 99 ? 0x12345678u : image->base + l.code(jointed_machine::death_actions[actions[k]]));
        h.object().set_flags_e(flags_e_bits::dying);
        h.state().set_item_flags(2);
        h.state().set_held_sound(8);
        h.state().set_started(1, 1);
        std::vector<u32> spawned;
        // Frame 1 starts the fade and shuts the effect and sound off, frame 61 posts the deletion,
        // and frame 62 is run to show that it is not posted twice.
        for (int frame = 1; frame <= 62; ++frame) {
            h.rec.calls.clear();
            h.update();
            for (const auto& c : h.rec.to(explosion_spawn::address)) {
                EXPECT_EQ(c.a0, h.data(0x137f0));
                spawned.push_back(c.a1);
            }
            const auto colour = h.rec.to(object_colour_update::address);
            const auto deleted = h.rec.to(object_post_delete::address);
            EXPECT_EQ(colour.size(), frame == 1 ? 1u : 0u) << image->name << " frame " << frame;
            EXPECT_EQ(deleted.size(), frame == 61 ? 1u : 0u) << image->name << " frame " << frame;
            if (frame == 1) {
                EXPECT_EQ(colour[0].a1, 2u);
                EXPECT_EQ(colour[0].a2, 0x800efcf8u);
                EXPECT_EQ(colour[0].a3, 60u);
                EXPECT_EQ(view_item(h.ctx, view_item_at).flags() & 0x10, 0x10u);
                EXPECT_EQ(h.state().item_flags(), 0u);
                EXPECT_EQ(h.state().held_sound(), -1);
            }
            if (frame == 61) {
                EXPECT_EQ(deleted[0].a1, 0u);
            }
        }
        const jointed_machine_state s = h.state();
        // Explosions are placed at a matrix's translation, 20 bytes into it. The base's matrix is
        // at object offset 20, hence 40. Nine table entries give seven spawns, as the empty and
        // the unknown one give none.
        const std::vector<u32> want = {object_at + 40, s.world_matrix(1) + 20, s.world_matrix(2) + 20,
                                       s.world_matrix(3) + 20, s.world_matrix(4) + 20, s.world_matrix(2) + 20,
                                       s.world_matrix(4) + 20};
        EXPECT_EQ(spawned, want) << image->name;
        // No joint stepped while dying; the kept started flag plays start sounds.
        EXPECT_TRUE(h.rec.to(object_past_position::address).empty());
    }
}

TEST(jointed_machine_update, a_started_joint_plays_one_of_three_start_sounds_every_30_frames) {
    machine_fixture h(in_4e);
    h.bound();
    // Dying keeps the joints from stepping, so nothing rewrites the started flag set below and the
    // cooldown alone decides when a sound plays.
    h.object().set_flags_e(flags_e_bits::dying);
    h.state().set_death_timer(20);
    h.state().set_started(3, 1);
    h.state().set_sound_cooldown(0);
    u32 seed = game_random_seed(h.ctx);
    std::vector<u32> want;
    for (int f = 0; f < 61; ++f) {
        if (f % 30 == 0) {
            // The same generator as the game's, advanced only on frames that play a sound: a draw
            // on any other frame would shift the later picks. The remainder by 3 chooses 267, 268
            // or 269.
            seed = seed * 0x41c64e6du + 12345u;
            want.push_back(267 + ((seed >> 16) & 0x7fff) % 3);
        }
        h.update();
    }
    EXPECT_EQ(h.sounds_played(), want);
    // Sounds fall on frames 0, 30 and 60. The frame that plays one already counts itself, so the
    // cooldown reads 29 right after the third.
    EXPECT_EQ(h.state().sound_cooldown(), 29);
    const auto played = h.rec.to(sound_play::address);
    EXPECT_EQ(played[0].a2, object_at + 40);
    EXPECT_EQ(played[0].a3, 0u);
}

TEST(jointed_machine_messages, message_0_names_the_target) {
    machine_fixture h(in_ti);
    EXPECT_EQ(in_ti.message(h.ctx, object_at, 0, 0x7fffffff), 1);
    // The argument is stored unchanged in the actor's target reference. Without an object the
    // message is still answered with 1.
    EXPECT_EQ(h.actor().target_ref(), 0x7fffffffu);
    EXPECT_EQ(in_ti.message(h.ctx, 0, 0, 5), 1);
}

TEST(jointed_machine_events, hits_share_the_hit_points_with_the_linked_part) {
    for (const machine_image* image : {&in_4d, &in_ti}) {
        machine_fixture h(*image);
        const object_event e(h.ctx, event_at);
        e.set_type(event_type::hit);
        e.set_value(0x00030500);
        // The part: its parent is the machine; the hit amount is quadrupled.
        const game_object part(h.ctx, part_at);
        part.set_parent(object_at);
        part.set_health(70);
        current_object.set(h.ctx, part_at);
        image->part_event(h.ctx, event_at);
        // The recorded event is what the default handling received, so the scaling happens before
        // it is passed on.
        ASSERT_EQ(h.events.size(), 1u);
        EXPECT_EQ(h.events[0][1], 0x00031400u) << image->name;  // 0x500 x 4 runs into the class bits
        // The hit points flow from the struck part up to its parent; the machine's own handler
        // below sends them the other way, down to the child.
        EXPECT_EQ(h.object().health(), 70);
        // The machine copies its hit points to its first child.
        current_object.set(h.ctx, object_at);
        h.object().set_child_link(part_at);
        h.object().set_health(33);
        image->event(h.ctx, event_at);
        EXPECT_EQ(part.health(), 33);
        // Other events only take the default handling.
        e.set_type(event_type::remove);
        e.set_value(0x500);
        h.object().set_health(12);
        current_object.set(h.ctx, part_at);
        image->part_event(h.ctx, event_at);
        current_object.set(h.ctx, object_at);
        image->event(h.ctx, event_at);
        // All four events reach the default handling. The two of type remove arrive with their
        // value unscaled, and neither handler copies hit points for them.
        EXPECT_EQ(h.events.size(), 4u);
        EXPECT_EQ(h.events[2][1], 0x500u);
        EXPECT_EQ(part.health(), 33);
        EXPECT_EQ(h.object().health(), 12);
    }
}

TEST(jointed_machine_release, removes_the_item_and_stops_the_held_sound) {
    // Variant 1 has an item to remove. Variant 5 lies past the tables and never had one, but its
    // held sound must still be stopped.
    for (const u8 variant : {1, 5}) {
        machine_fixture h(in_4d);
        h.entity().set_variant(variant);
        h.state().set_held_sound(21);
        in_4d.cleanup(h.ctx);
        const auto removed = h.rec.to(registered_item_release::address);
        EXPECT_EQ(removed.size(), variant < 4 ? 1u : 0u);
        if (!removed.empty()) {
            EXPECT_EQ(removed[0].a0, private_at + 80);
        }
        const auto stopped = h.rec.to(sound_stop::address);
        ASSERT_EQ(stopped.size(), 1u);
        EXPECT_EQ(stopped[0].a0, 21u);
        EXPECT_EQ(stopped[0].a1, 1u);
        EXPECT_EQ(h.state().held_sound(), -1);
    }
}

TEST(jointed_machine_explode, sets_off_the_machine_explosion_at_the_object) {
    machine_fixture h(in_4e);
    // Both routines run in one fixture to show that each takes the explosion data of its own
    // image, not of the image the fixture was built for.
    call<jointed_machine_explode_tovak4e>(h.ctx);
    call<jointed_machine_explode_tovak4d>(h.ctx);
    const auto spawned = h.rec.to(explosion_spawn::address);
    ASSERT_EQ(spawned.size(), 2u);
    EXPECT_EQ(spawned[0].a0, image_4e + 0x1610cu);
    EXPECT_EQ(spawned[1].a0, image_4d + 0x13898u);
    EXPECT_EQ(spawned[0].a1, 0u);
}
