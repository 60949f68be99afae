// The rotating machine's set-up, release and per-frame part motion (colour
// mode, turning part, extension of parts 2 and 3, spin of part 4), through
// the rows of tovak1 and tovak2d.
#include "tests/game/overlays/rotating_gte_object/rotator_fixture.h"

using namespace rotator_test;

namespace {
// One step of the game's random generator; the u32 arithmetic wraps at 32 bits, which is part of
// the sequence.
u32 first_seed_step(u32 seed) { return seed * 0x41c64e6du + 12345u; }
}  // namespace

// The actor and the private block are filled with nonzero values first, so each zero found
// afterwards was written by set-up and not left over from fresh memory.
TEST(rotator_setup, binds_the_model_and_places_a_coloured_mesh_on_part_1) {
    for (const machine_image* image : {&rotator_test::tovak1_machine, &rotator_test::tovak2d_machine}) {
        SCOPED_TRACE(image->name);
        rotator_machine h(*image);
        const rotator_actor a = h.actor();
        a.set_word_96(1), a.set_word_100(2), a.set_extension_request(3), a.set_turn_rate(4), a.set_target(target_at);
        const rotator_block b = h.block();
        b.set_turn_angle(9), b.set_extension(9), b.set_spin_angle(9), b.set_colour_mode(2), b.set_motor_voice(3);
        b.set_motor_pitch(1), b.set_hum_voice(3), b.set_last_hit_sound(9), b.set_kept_value(9);
        game_random_seed.set(h.ctx, 0x1234);
        image->setup(h.ctx);

        const u32 part_world = h.bone(1).world().at;
        // The order follows the data: the archive entry supplies the part data for the model, and
        // the mesh instance has to exist before it can be attached. The three colour ramps come
        // last.
        const std::vector<u32> order{archive_entry_address::address, model_resource_apply::address,
                                     mesh_instance_from_asset::address, mesh_instance_attach::address,
                                     colour_ramp_build::address, colour_ramp_build::address,
                                     colour_ramp_build::address};
        EXPECT_EQ(h.rec.order(), order);
        EXPECT_EQ(h.rec.calls[0].a0, 114u);
        EXPECT_EQ(h.rec.calls[1], (recorded_call{model_resource_apply::address, skeleton_at, part_data, 0, 0}));
        EXPECT_EQ(h.rec.calls[2].a0, h.image_address(image->layout->mesh_asset));
        // The mesh is created with the address of bone 1's world matrix, which is what makes it
        // follow part 1.
        EXPECT_EQ(h.rec.calls[2].a1, part_world);
        EXPECT_EQ(h.rec.calls[3].a0, instance_at);
        EXPECT_EQ(h.rec.calls[3].a1, view_at);
        EXPECT_EQ(h.rec.calls[3].a2, 0u);
        // The three ramps are built from records 0x34 bytes apart, one for each colour mode.
        EXPECT_EQ(h.rec.calls[4].a0, 0x800dbb50u);
        EXPECT_EQ(h.rec.calls[5].a0, 0x800dbb84u);
        EXPECT_EQ(h.rec.calls[6].a0, 0x800dbbb8u);

        // The aim matrix is the same matrix that carries the mesh, so aiming follows part 1 as
        // well.
        EXPECT_EQ(entry_table(h.ctx, entry_table_at).aim_matrix(), part_world);
        EXPECT_EQ(a.word_96(), 0u);
        EXPECT_EQ(a.word_100(), 0u);
        EXPECT_EQ(a.extension_request(), 0);
        EXPECT_EQ(a.turn_rate(), 0);
        EXPECT_EQ(a.target(), target_at);  // not the machine's to clear
        EXPECT_EQ(b.mesh(), instance_at);
        EXPECT_EQ(b.turn_angle(), 0);
        EXPECT_EQ(b.extension(), 0);
        EXPECT_EQ(b.spin_angle(), 0);
        EXPECT_EQ(b.colour_mode(), 0);
        // -1 means that no voice is held. The motor and hum routines start a sound on seeing it
        // and release skips the stop, so a 0 here would pass for a real handle.
        EXPECT_EQ(b.motor_voice(), -1);
        // The lowest pitch the motor routine allows, so the motor begins at the bottom of its
        // range.
        EXPECT_EQ(b.motor_pitch(), 7168u);
        EXPECT_EQ(b.hum_voice(), -1);
        EXPECT_EQ(b.last_hit_sound(), 0u);
        EXPECT_EQ(b.kept_value(), 0u);

        const mesh_instance m = h.instance();
        EXPECT_EQ(m.fade(), 3328);
        const gte_matrix own(h.ctx, own_matrix_at);
        EXPECT_EQ(own.t(0), -5);
        EXPECT_EQ(own.t(1), 300);
        EXPECT_EQ(own.t(2), 7);
        // The colour offset is bits 16 to 22 of the new seed, a number from 0 to 127. From 0x1234
        // the generator steps to 0x4dcbc85d, whose upper half 0x4dcb masked with 0x7f gives 75.
        const u32 seed = first_seed_step(0x1234);
        EXPECT_EQ(game_random_seed(h.ctx), seed);
        EXPECT_EQ(m.colour_offset(), (s16)((seed >> 16) & 0x7f));
    }
}

// A failed mesh creation must not stop the set-up: the ramps are still built, and the kept address
// 0 tells the later routines to skip the instance.
TEST(rotator_setup, without_a_mesh_instance_nothing_rides_on_part_1) {
    rotator_machine h;
    h.made = 0;
    game_random_seed.set(h.ctx, 5);
    h.image.setup(h.ctx);
    EXPECT_EQ(h.block().mesh(), 0u);
    EXPECT_TRUE(h.rec.to(mesh_instance_attach::address).empty());
    EXPECT_EQ(h.rec.to(colour_ramp_build::address).size(), 3u);
    EXPECT_EQ(game_random_seed(h.ctx), first_seed_step(5));  // the draw is made all the same
    // The other routines leave the missing instance alone.
    guest_write32(h.ctx, 0x80000034, 0x77);
    // Mode 1 gives the update a ramp table that it would store if an instance existed.
    h.block().set_colour_mode(1);
    h.update();
    h.image.cell_and_motor(h.ctx);
    h.image.release(h.ctx);
    EXPECT_EQ(guest_read32(h.ctx, 0x80000034), 0x77u);
    EXPECT_TRUE(h.rec.to(mesh_instance_release_chain::address).empty());
}

// The fields are written directly without set_up, so each case decides alone which resources are
// held. Afterwards all three read as empty, the state of the last case, in which release does
// nothing.
TEST(rotator_release, stops_its_voices_and_releases_its_mesh) {
    struct release_case {
        s32 motor, hum;
        u32 mesh;
        std::vector<u32> stopped;
        bool released;
    };
    // The motor stops before the hum, and each one is skipped on its own when its handle is -1.
    const release_case cases[] = {
        {4, 5, instance_at, {4, 5}, true}, {-1, 5, instance_at, {5}, true}, {4, -1, 0, {4}, false},
        {-1, -1, 0, {}, false},
    };
    for (const release_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.motor << " " << c.hum << " " << c.mesh);
        rotator_machine h;
        h.block().set_motor_voice(c.motor), h.block().set_hum_voice(c.hum), h.block().set_mesh(c.mesh);
        h.image.release(h.ctx);
        std::vector<u32> stopped;
        for (const recorded_call& s : h.rec.to(sound_stop::address)) {
            stopped.push_back(s.a0);
            EXPECT_EQ(s.a1, 1u);
        }
        EXPECT_EQ(stopped, c.stopped);
        EXPECT_EQ(h.rec.to(mesh_instance_release_chain::address).size(), c.released ? 1u : 0u);
        if (c.released) { EXPECT_EQ(h.rec.to(mesh_instance_release_chain::address)[0].a0, instance_at); }
        EXPECT_EQ(h.block().motor_voice(), -1);
        EXPECT_EQ(h.block().hum_voice(), -1);
        EXPECT_EQ(h.block().mesh(), 0u);
    }
}

TEST(rotator_update, the_colour_mode_chooses_the_ramp_table) {
    struct mode_case {
        s16 mode;
        u32 table;
    };
    // Modes 0 to 2 select a ramp. With 3 and -1 the instance keeps the table it had, here the
    // marker 0x1234.
    const mode_case cases[] = {{0, 0x80170000}, {1, 0x80171000}, {2, 0x80172000}, {3, 0x1234}, {-1, 0x1234}};
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.mode);
        rotator_machine h;
        h.set_up();
        h.instance().set_colour_table(0x1234);
        // The cast passes -1 as 0xffff; it must come back as -1 from the signed 16-bit field.
        h.image.colour_mode_set(h.ctx, (u32)(u16)c.mode);
        EXPECT_EQ(h.block().colour_mode(), c.mode);
        h.update();
        EXPECT_EQ(h.instance().colour_table(), c.table);
    }
}

// With a target, part 1 turns toward where the target was, relative to the machine's own heading.
// Without one it adds the turn rate on each frame.
TEST(rotator_update, part_1_lags_behind_its_target_or_turns_at_the_rate) {
    rotator_machine h;
    h.set_up();
    const game_object o = h.object();
    o.set_rotation(6, 1200), o.set_rotation(8, -3900);
    o.set_aim_point(0, 100), o.set_aim_point(2, -40);
    const short_vector past(h.ctx, past_at);
    // Measured from the aim point (100, -40), the past position gives -150 in x and 300 in z. The
    // y of 9 takes no part.
    past.set_x(-50), past.set_y(9), past.set_z(260);
    h.actor().set_target(target_at);
    h.update();
    ASSERT_EQ(h.atan_args.size(), 2u);
    EXPECT_EQ(h.atan_args[0], (std::array<s32, 2>{1200, -3900}));  // the machine's heading
    EXPECT_EQ(h.atan_args[1], (std::array<s32, 2>{-150, 300}));    // toward the past position
    ASSERT_EQ(h.rec.to(object_past_position::address).size(), 1u);
    EXPECT_EQ(h.rec.to(object_past_position::address)[0].a0, target_at);
    EXPECT_EQ(h.rec.to(object_past_position::address)[0].a1, 128u);
    EXPECT_EQ(h.block().turn_angle(), -300 + 700);
    const recorded_call turn = h.rec.to(rotation_about_y::address)[0];
    EXPECT_EQ(turn.a0, 400u);
    EXPECT_EQ(turn.a1, h.bone(1).local().at);

    struct rate_case {
        s16 angle;
        s32 rate;
        s16 after;
    };
    // Angles wrap at 4096 to the turn: 4050 + 100 gives 54, and 10 - 30 gives 4076. A rate of 0
    // does not hold the angle but sends it back to 0.
    const rate_case cases[] = {{4050, 100, 54}, {10, -30, 4076}, {1234, 0, 0}};
    for (const rate_case& c : cases) {
        SCOPED_TRACE(c.rate);
        // A target would take precedence over the rate, so it is cleared first.
        h.actor().set_target(0);
        h.actor().set_turn_rate(c.rate);
        h.block().set_turn_angle(c.angle);
        h.rec.calls.clear();
        h.update();
        EXPECT_EQ(h.block().turn_angle(), c.after);
        EXPECT_EQ(h.rec.to(rotation_about_y::address)[0].a0, (u32)c.after);
    }
}

TEST(rotator_update, the_extension_moves_in_steps_of_22_and_flags_its_end) {
    struct extension_case {
        s16 from;
        s32 request;
        std::vector<s16> frames;  // the extension after each frame
        u32 flagged_after;        // the frame that sets the flag, 0 none
    };
    // From 100 toward 0 the fifth step would reach -10; it is set to 0 and flagged. From 0 toward
    // 40 the second step would be 44 and is cut to 40. A nonzero request below the current
    // extension, 10 from 100, is taken at once instead of in steps.
    const extension_case cases[] = {
        {100, 0, {78, 56, 34, 12, 0, 0}, 5},
        {0, 40, {22, 40, 40}, 2},
        {100, 10, {10, 10}, 1},
        {40, 40, {40, 40}, 0},
        {0, 44, {22, 44, 44}, 2},  // reaching the request exactly ends the move
        {44, 0, {22, 0, 0}, 0},    // falling onto 0 exactly: never negative, never set to 0, no flag
    };
    for (const extension_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.request);
        rotator_machine h;
        h.set_up();
        h.block().set_extension(c.from);
        h.actor().set_extension_request(c.request);
        for (u32 f = 0; f < c.frames.size(); ++f) {
            h.update();
            EXPECT_EQ(h.block().extension(), c.frames[f]) << f;
            // The update does not clear the flag, so it is expected on the frame that ends the
            // move and on those after it.
            const bool flagged = c.flagged_after != 0 && f + 1 >= c.flagged_after;
            EXPECT_EQ(h.object().flags_e() & 0x80000, flagged ? 0x80000u : 0u) << f;
        }
    }
}

TEST(rotator_update, part_3_opens_by_the_extension_and_part_2_turns_back_by_twice_it) {
    rotator_machine h;
    h.set_up();
    h.block().set_extension(-100);  // a third of it truncates toward zero
    // The request equals the extension, so nothing moves and the angles come from exactly -100.
    h.actor().set_extension_request(-100);
    h.update();
    ASSERT_EQ(h.from_angles.size(), 1u);
    // -100 / 3 gives -33, where rounding down would give -34.
    EXPECT_EQ(h.from_angles[0], (std::array<s16, 3>{-33, 0, -100}));
    EXPECT_EQ(h.rec.to(rotation_from_angles::address)[0].a1, h.bone(3).local().at);
    ASSERT_EQ(h.rec.to(rotation_about_z::address).size(), 1u);
    // Minus twice the extension of -100 is 200.
    EXPECT_EQ(h.rec.to(rotation_about_z::address)[0].a0, 200u);
    // Part 2 = the turn x part 3: rows (-r2, r1, r3) of part 3's rotation.
    const s16 want[9] = {0, -2048, 3547, 4096, 0, 0, 0, 3547, 2048};
    // The first row, for example, is -4096 times part 3's second row divided by 4096, which gives
    // 0, -2048, 3547.
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(h.bone(2).local().m(k), want[k]) << k;
    // Part 3 has to keep its own rotation: it is an input of the product, which must go to part 2
    // alone.
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(h.bone(3).local().m(k), opening_rotation[k]) << k;
}

TEST(rotator_update, a_spin_slows_and_ends_after_three_turns) {
    rotator_machine h;
    h.set_up();
    h.update();
    EXPECT_TRUE(h.rec.to(rotation_about_y::address).size() == 1);  // part 1 only while no spin is asked
    // Bit 0x800000 asks for the spin; bit 0 is added to show that other flags survive its end.
    h.object().set_flags_e(0x800000 | 0x1);
    h.update();
    EXPECT_EQ(h.block().spin_angle(), 682);
    h.update();
    // Each step is 0x2aa000 divided by the angle plus 4096, so it shrinks as the angle grows. From
    // 0 it is 682; from 682 it is 2793472 / 4778 = 584, which makes 1266.
    EXPECT_EQ(h.block().spin_angle(), 682 + 0x2aa000 / (682 + 4096));
    s32 last = h.block().spin_angle();
    u32 frames = 2;
    // The limit of 200 frames turns a spin that never ends into a failed check instead of a hang.
    while ((h.object().flags_e() & 0x800000) != 0 && frames < 200) {
        last = h.block().spin_angle();
        h.rec.calls.clear();
        h.update();
        ++frames;
        if (h.object().flags_e() & 0x800000) { EXPECT_GT(h.block().spin_angle(), last); }
    }
    ASSERT_LT(frames, 200u);
    EXPECT_LE(last, 12288);
    // last is the angle before the final frame: it was still within three turns, 3 * 4096 = 12288,
    // and one more step would pass them. That step ends the spin and sets the angle to 0.
    EXPECT_GT(last + 0x2aa000 / (last + 4096), 12288);
    EXPECT_EQ(h.block().spin_angle(), 0);
    EXPECT_EQ(h.object().flags_e(), 0x1u);
    const auto turns = h.rec.to(rotation_about_y::address);
    // On the frame that ends the spin, part 4 is still written once, with angle 0, so it comes to
    // rest in its starting position. The first call is part 1's.
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[1].a0, 0u);
    EXPECT_EQ(turns[1].a1, h.bone(4).local().at);
}

TEST(rotator_setup, without_a_component_record_part_1_matrix_is_not_written_anywhere) {
    rotator_machine h;
    h.object().set_entry_table(0);
    // As in the test without a mesh, a marker in low memory shows that nothing is stored through
    // the zero entry table.
    guest_write32(h.ctx, 0x80000004, 0x55);
    h.image.setup(h.ctx);
    EXPECT_EQ(guest_read32(h.ctx, 0x80000004), 0x55u);
    EXPECT_EQ(h.block().mesh(), instance_at);  // the rest of the set-up goes on
}
