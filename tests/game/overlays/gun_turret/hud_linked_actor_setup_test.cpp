// The gun turret's set-up, release, messages, queries and pose, and where its
// rows lie in the images that carry it.
#include "tests/game/overlays/gun_turret/gun_turret_fixture.h"

using namespace gun_turret_test;

// The block is filled with stale values first (flags all ones, controller id 55), so the zeros
// checked below prove that create clears them rather than finding them clear. The starting yaw and
// pitch are the middle of each range, wrapped to 12 bits: (-341 + 113) >> 1 is -114, and -114 AND
// 0xfff is 3982.
TEST(hud_linked_actor_setup, limits_middle_effects_and_block) {
    turret_machine h;
    h.block().set_flags(0xffffffff);
    h.block().set_controller_id(55);
    call<hud_linked_actor_create_tovak1>(h.ctx);
    const hud_linked_actor_block p = h.block();
    EXPECT_EQ(p.yaw_low(), -341);
    EXPECT_EQ(p.yaw_high(), 113);
    EXPECT_EQ(p.pitch_high(), 227);
    EXPECT_EQ(p.pitch_low(), -455);
    EXPECT_EQ(p.yaw(), 3982);           // ((-341 + 113) >> 1) AND 0xfff
    EXPECT_EQ(p.pitch(), 4096 - 114);   // ((227 - 455) >> 1) AND 0xfff
    EXPECT_EQ(p.flags(), 0u);
    EXPECT_EQ(p.controller_id(), 0u);
    EXPECT_EQ(p.heat(), 0);
    // -1 marks a sound slot with no voice. Zero is not the empty value here, unlike the smoke and
    // mesh handles, which are 0 when absent.
    EXPECT_EQ(p.loop_sound(), -1);
    EXPECT_EQ(p.shot_sound_a(), -1);
    EXPECT_EQ(p.shot_sound_b(), -1);
    EXPECT_EQ(p.loop_pitch(), 6656);
    EXPECT_EQ(p.scope_value(), 4096);
    EXPECT_EQ(p.next_shot_slot(), 1u);
    EXPECT_EQ(p.yaw_bone(), bone(h.ctx, 1).at);
    EXPECT_EQ(p.pitch_bone(), bone(h.ctx, 2).at);
    EXPECT_EQ(p.barrel_bone(), bone(h.ctx, 4).at);
    for (u32 i : {1u, 2u, 4u}) EXPECT_EQ(bone(h.ctx, i).flags(), 8u) << i;
    // Two smoke groups on bone 2 at the two emitter points, created hidden.
    const auto smoke = h.rec.to(particle_group_create::address);
    ASSERT_EQ(smoke.size(), 2u);
    EXPECT_EQ(smoke[0].a1, bone(h.ctx, 2).world().at);
    EXPECT_EQ(smoke[0].a2, points_at + 4292);
    EXPECT_EQ(smoke[1].a2, points_at + 4268);
    EXPECT_EQ(p.smoke_a(), smoke_a);
    EXPECT_EQ(particle_group(h.ctx, smoke_a).flags(), 0x200003u);
    EXPECT_EQ(particle_group(h.ctx, smoke_b).flags(), 0x200003u);
    // The barrel mesh follows bone 4, unfaded, in the world view.
    const auto made = h.rec.to(mesh_instance_from_asset::address);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].a1, bone(h.ctx, 4).world().at);
    EXPECT_EQ(p.barrel_mesh(), barrel_mesh);
    EXPECT_EQ(mesh_instance(h.ctx, barrel_mesh).fade(), 4096);
    const auto attached = h.rec.to(mesh_instance_attach::address);
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].a1, view_at);
}

// The angle is scaled by 4096 / 360 in 32-bit arithmetic. 0x100001 * 4096 is 2^32 + 4096, which
// wraps to 4096, and 4096 / 360 truncates to 11. The low limit is stored negated, hence -11. The
// high one gives 359 * 4096 / 360 = 4084.6, cut to 4084, so widening the product or rounding it
// would break this test.
TEST(hud_linked_actor_setup, degrees_wrap_in_32_bits_and_truncate) {
    turret_machine h;
    // 2^20 + 1 degrees counts as 1 degree (11.37 -> 11); 359 -> 4084.
    h.limits(0x100001, 359, 0, 0);
    h.created();
    EXPECT_EQ(h.block().yaw_low(), -11);
    EXPECT_EQ(h.block().yaw_high(), 4084);
}

TEST(hud_linked_actor_setup, missing_smoke_and_barrel_mesh_are_skipped) {
    turret_machine h;
    // Both makers are made to return 0, the failure answer. Create must store that 0 and carry on,
    // without attaching a mesh that does not exist.
    h.rec.watch(particle_group_create::address, 0);
    h.rec.watch(mesh_instance_from_asset::address, 0);
    call<hud_linked_actor_create_tovak1>(h.ctx);
    EXPECT_EQ(h.block().smoke_a(), 0u);
    EXPECT_EQ(h.block().barrel_mesh(), 0u);
    EXPECT_TRUE(h.rec.to(mesh_instance_attach::address).empty());
    // Heat above zero with no fire request drives the update through its smoke and mesh shading
    // steps, the places that would use the missing handles.
    h.block().set_heat(10);
    h.update();  // no smoke or mesh write at address 0
    // Earlier calls are dropped so that the checks below see only what release does.
    h.rec.calls.clear();
    call<hud_linked_actor_release_tovak1>(h.ctx);
    EXPECT_TRUE(h.rec.to(particle_group_destroy::address).empty());
    EXPECT_TRUE(h.rec.to(mesh_instance_release_chain::address).empty());
}

TEST(hud_linked_actor_setup, release_takes_sound_smoke_and_mesh) {
    turret_machine h;
    h.created();
    // Create leaves the loop slot at -1, so a handle is put in by hand. The shot slot is filled as
    // well, to show that release stops the loop voice alone: one stop is expected, not two.
    h.block().set_loop_sound(loop_handle);
    h.block().set_shot_sound_a(3);
    call<hud_linked_actor_release_tovak1>(h.ctx);
    const auto stops = h.rec.to(sound_stop::address);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].a0, (u32)loop_handle);
    EXPECT_EQ(stops[0].a1, 1u);
    EXPECT_EQ(h.block().loop_sound(), -1);
    EXPECT_EQ(h.rec.to(particle_group_destroy::address).size(), 2u);
    EXPECT_EQ(h.rec.to(mesh_instance_release_chain::address).size(), 1u);
    EXPECT_EQ(h.block().barrel_mesh(), 0u);
    // The turret was never player-manned here, so release must leave the HUD element alone. The
    // next test covers the other side.
    EXPECT_TRUE(h.rec.to(hud_element_close::address).empty());
}

TEST(hud_linked_actor_setup, release_while_player_manned_stops_element_8_reading_the_block) {
    turret_machine h;
    h.created();
    // Request 0x9 makes the turret player-manned on the next update, which opens element 8 and
    // points its value at offset 8 of the block.
    h.controller().set_request(0x9);
    h.update();
    ASSERT_EQ(hud_element8_value(h.ctx), block_at + 8);
    h.rec.calls.clear();
    call<hud_linked_actor_release_tovak1>(h.ctx);
    const auto closed = h.rec.to(hud_element_close::address);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].a0, 8u);
    // The element holds an address inside the turret's block. Leaving it set after release would
    // keep the HUD reading memory that the turret no longer owns.
    EXPECT_EQ(hud_element8_value(h.ctx), 0u);
}

// Message 0 sets bit 0x10, message 1 clears it and message 2 returns it as 16 or 0. The other
// numbers, -1 included, answer 0 and change nothing. Neighbouring bits must survive: 0x13 becomes
// 0x3, not 0.
TEST(hud_linked_actor_setup, messages_on_the_object_or_the_entity_record) {
    struct message_case {
        s32 message;
        u32 flags_before, flags_after, answer;
    };
    const message_case cases[] = {
        {0, 0x1, 0x11, 1}, {1, 0x13, 0x3, 1}, {2, 0x10, 0x10, 16}, {2, 0x1, 0x1, 0},
        {3, 0x10, 0x10, 0}, {-1, 0x10, 0x10, 0},
    };
    for (const message_case& c : cases) {
        for (bool live : {true, false}) {
            turret_machine h;
            // With a live object the flags are its word at +96. With a null object the same
            // messages work on the entity record's word at +40, so both places are run through the
            // same table.
            const u32 word = live ? turret_at + 96 : entity_at + 40;
            guest_write32(h.ctx, word, c.flags_before);
            const u32 answer = call<hud_linked_actor_message_tovak1>(h.ctx, entity_record(h.ctx, entity_at),
                                                                     live ? turret_at : 0u, c.message, 0u);
            EXPECT_EQ(answer, c.answer) << c.message << " live " << live;
            EXPECT_EQ(guest_read32(h.ctx, word), c.flags_after) << c.message << " live " << live;
        }
    }
}

// The turret counts as cool up to heat 36 and no longer at 37. It counts as manned when either
// 0x20 (gunner) or 0x80 (player) is set; 0x5f holds neither, so its other bits must not count.
TEST(hud_linked_actor_setup, queries) {
    turret_machine h;
    h.created();
    struct cool_case { s16 heat; u32 cool; };
    for (const cool_case c : {cool_case{0, 1}, {36, 1}, {37, 0}, {50, 0}}) {
        h.block().set_heat(c.heat);
        EXPECT_EQ(call<hud_linked_actor_is_cool_tovak1>(h.ctx), c.cool) << c.heat;
    }
    for (u32 f : {0x0u, 0x20u, 0x80u, 0x5fu}) {
        h.block().set_flags(f);
        EXPECT_EQ(call<hud_linked_actor_is_manned_tovak1>(h.ctx), (f & 0xa0) ? 1u : 0u) << f;
    }
}

TEST(hud_linked_actor_setup, pose_turns_the_three_bones_and_takes_the_facing_once) {
    turret_machine h;
    h.created();
    // Elements 2, 5 and 8 form the third column of the rotation, so 4096 in element 2 points the
    // object along x. The point to face then lies at x = 4096 * 25 >> 9 = 200.
    h.object().set_rotation(2, 4096), h.object().set_rotation(5, 0), h.object().set_rotation(8, 0);
    h.yaw = 1024, h.pitch = 5;
    h.block().set_pitch(100), h.block().set_yaw(200), h.block().set_roll(300);
    call<hud_linked_actor_pose_tovak1>(h.ctx);
    const auto facing = h.rec.to(angles_toward_point::address);
    ASSERT_EQ(facing.size(), 1u);
    EXPECT_EQ(long_vector(h.ctx, facing[0].a1).x(), 4096 * 25 >> 9);
    EXPECT_EQ(facing[0].a2, block_at + 32);
    EXPECT_EQ(facing[0].a3, 1u);
    EXPECT_EQ(h.block().base_yaw(), 1024);
    EXPECT_TRUE(h.flags() & turret_bits::facing_known);
    const auto y = h.rec.to(rotation_about_y::address), x = h.rec.to(rotation_about_x::address),
               z = h.rec.to(rotation_about_z::address);
    ASSERT_EQ(y.size(), 1u);
    // Each angle goes to its own bone, with the matrix at +16: pitch about y on bone 2, yaw about
    // x on bone 1 with its sign flipped, and roll about z on bone 4. The three distinct values
    // would expose a swap.
    EXPECT_EQ(y[0].a0, 100u);
    EXPECT_EQ(y[0].a1, bone(h.ctx, 2).at + 16);
    EXPECT_EQ(x[0].a0, (u32)-200);
    EXPECT_EQ(x[0].a1, bone(h.ctx, 1).at + 16);
    EXPECT_EQ(z[0].a0, 300u);
    EXPECT_EQ(z[0].a1, bone(h.ctx, 4).at + 16);
    // The animation request has to come before the facing and the bone rotations.
    EXPECT_EQ(h.rec.order().front(), object_anim_apply_request::address);
    // Turning the object later does not change the facing.
    h.rec.calls.clear();
    call<hud_linked_actor_pose_tovak1>(h.ctx);
    EXPECT_TRUE(h.rec.to(angles_toward_point::address).empty());
}

TEST(hud_linked_actor_setup, event_handler_hands_the_event_on) {
    turret_machine h;
    call<hud_linked_actor_event_tovak1>(h.ctx, object_event(h.ctx, 0x80168000));
    const auto passed = h.rec.to(object_event_default::address);
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].a0, 0x80168000u);
}

// One routine sits at a different offset in each image, so every row carries its own. These are
// compile-time values and need no machine.
TEST(hud_linked_actor_setup, rows_lie_where_each_image_has_the_routines) {
    EXPECT_EQ(hud_linked_actor_event_tovak1::offset, 0x1631cu);
    EXPECT_EQ(hud_linked_actor_message_tovak1::offset, 0x187b4u);
    EXPECT_EQ(hud_linked_actor_event_tovak5a::offset, 0x15424u);
    EXPECT_EQ(hud_linked_actor_fire_tovak3a::offset, 0x78dcu);
    EXPECT_EQ(hud_linked_actor_tracer_update_tovak2c::offset, 0xf5c8u);
    EXPECT_EQ(hud_linked_actor_barrel_mesh_convert_ti::offset, 0x241dcu);
    EXPECT_EQ(hud_linked_actor_sweep_tovak2b::offset, 0xb820u);
    EXPECT_EQ(hud_linked_actor_acquire_tovak2a::offset, 0xcf28u);
}
