/*
 * Follows the scope view through opening, aiming, zooming and closing, for the scope held by the
 * hero and for a fixed station. The fixture builds the view, hero, camera and input records in
 * guest memory and logs the sound, HUD, camera and weapon calls. A test sets input through hold or
 * the stick fields, and each call of scope_view_update then stands for one frame. Many checks run
 * a small model of the expected motion beside the guest code and compare after each frame, so a
 * wrong step shows at the frame where it happens.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/binding_table.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/render_view.h"
#include "game/records/scope_station_record.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 view_at = 0x80150000, matrix_at = 0x80150400, bindings_at = 0x80150500, window_at = 0x80150600,
              hero_at = 0x80151000, class_at = 0x80151400, model_at = 0x80151500, skel_at = 0x80151600,
              item_at = 0x80151700, char_at = 0x80151800, motion_at = 0x80151c00, parts_at = 0x80151e00,
              station_at = 0x80152000, station_model_at = 0x80152500, bone_at = 0x80152600,
              camera_at = 0x80153000;

struct scope_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    call_recorder log;
    // These members are views onto guest memory, built from ctx and therefore declared after it.
    // They read the current values, so one view serves before and after a call.
    scope_state_record s = scope_state(ctx);
    gte_matrix M{ctx, matrix_at};
    render_view v{ctx, view_at};
    game_object hero{ctx, hero_at};

    scope_fixture() {
        seed_maths_tables(ctx);
        main_view.set(ctx, view_at);
        v.set_camera_matrix(matrix_at);
        v.set_projection(256);
        v.set_depth_range(512);
        for (u32 i = 0; i < 3; ++i) M.set_rc(i, i, 4096);
        // Three different values, so that the restore on closing can be told from a reset to zero.
        M.set_t(0, 11), M.set_t(1, 22), M.set_t(2, 33);
        input_bindings.set(ctx, bindings_at);
        const binding_table bindings(ctx, bindings_at);
        // Bindings lead from a control to an action, and hold takes the action number: 5 for the
        // scope, 6 and 7 for the zoom.
        bindings.set_action(7, action_table.address_of(5));   // scope
        bindings.set_action(12, action_table.address_of(6));  // zoom out
        bindings.set_action(13, action_table.address_of(7));  // zoom in
        text_window.set(ctx, window_at);
        // All bits set, so that showing the window is seen as bit 0 going away.
        render_view(ctx, window_at).set_flags(0xff);
        hero_object.set(ctx, hero_at);
        player_object.set(ctx, hero_at);
        hero.set_class_desc(class_at);
        class_descriptor(ctx, class_at).set_height(90);
        hero.set_position_x(1000), hero.set_position_y(-300), hero.set_position_z(2000);
        hero.set_model_instance(model_at);
        model_instance(ctx, model_at).set_skeleton(skel_at);
        model_instance(ctx, model_at).set_view_item(item_at);
        hero.set_character(char_at);
        hero.set_motion(motion_at);
        hero.set_part_set(parts_at);
        hero.set_private_block(hero_at + 0x200);
        motion_record(ctx, motion_at).set_yaw(0x1234);
        weapon_inventory(ctx).set_current_weapon(6);
        view_camera_state(ctx).set_last_camera(camera_at);
        camera_state(ctx, camera_at).set_mode_flags(0x11);
        // Runs before the watches below are set, so calls made by the init do not appear in the
        // log.
        scope_view_init::entry(ctx);
        u32 handle = 0x70;
        // Each sound gets a handle of its own, 0x70 and then 0x71, which shows that the scope
        // stores both and in which order.
        log.watch(sound_play::address, 0, [handle](guest_context& c) mutable { c.v0() = handle++; });
        log.watch_all({sound_stop::address, view_mode_set::address, view_mode_frame::address,
                       hud_element_open::address, hud_element_close::address, camera_aim_mode_leave::address,
                       camera_snap::address, player_holster_weapon::address, player_apply_weapon_choice::address,
                       weapon_mode_cancel::address, sound_envelope_set::address, view_mode_request::address});
    }
    // Releasing also clears the latch, so nothing of the earlier press is left for the next
    // update.
    void hold(u32 action, bool held) {
        input_action a = action_table(ctx, action);
        a.set_state(held ? input_action_held : 0);
        if (!held) a.set_latch(0);
    }
};

}  // namespace

TEST(scope_view, the_hero_scope_moves_its_reticle_and_restores_the_view_on_release) {
    scope_fixture f;
    f.hold(5, true);
    call<scope_view_request>(f.ctx);
    EXPECT_EQ(f.s.mode(), scope_mode::hero);
    EXPECT_EQ(f.s.object(), hero_at);
    // The hero's yaw of 0x1234 is kept to one turn of 4096 steps: 0x1234 & 0xfff is 0x234.
    EXPECT_EQ(f.s.yaw(), 0x234);
    EXPECT_EQ(f.s.zoom(), 4096u);
    EXPECT_EQ(f.s.saved_projection(), 256u);
    EXPECT_EQ(f.s.saved_matrix().t(1), 22);
    EXPECT_EQ(f.s.sounds(0), 0x70);
    EXPECT_EQ(f.s.sounds(1), 0x71);
    EXPECT_EQ(f.log.to(sound_play::address)[1].a0, scope_sound + 28);
    EXPECT_EQ(f.log.to(view_mode_set::address)[0].a0, 2u);
    EXPECT_EQ(f.log.to(hud_element_open::address)[0].a0, 15u);
    EXPECT_EQ(character_record(f.ctx, char_at).state(), 0x8000000u);
    EXPECT_EQ(camera_state(f.ctx, camera_at).mode_flags(), 0x10u);
    EXPECT_EQ(skeleton_record(f.ctx, skel_at).flags(), 1u);
    EXPECT_EQ(view_item(f.ctx, item_at).flags(), 0x80u);
    EXPECT_EQ(render_view(f.ctx, window_at).flags(), 0xfeu);  // shown
    EXPECT_EQ(hud_flags(f.ctx), 0x400u);
    EXPECT_EQ(hud_scope_value(f.ctx), -4);
    EXPECT_EQ(f.M.t(0), 1000);
    // Height 90 above y = -300 gives -390, as y grows downwards.
    EXPECT_EQ(f.M.t(1), -390) << "the eye height of the hero";
    EXPECT_EQ(f.s.reticle_x(), 256);

    // right held: 2, 4, 5, 5, ... up to the edge
    f.hold(3, true);
    // The host-side model of the reticle. The 106 steps from 256 to 362 are 2 + 4 + 20 * 5, so the
    // edge is reached in frame 22 and the last eight frames hold it there. The view must keep
    // turning during those as well.
    s16 x = 256, speed = 0;
    for (int i = 0; i < 30; ++i) {
        call<scope_view_update>(f.ctx);
        speed = (s16)std::min(speed + 2, 5);
        x = (s16)std::min(x + speed, 362);
        ASSERT_EQ(f.s.reticle_x(), x) << i;
        ASSERT_NE(f.s.yaw_rate(), 0) << i;
    }
    EXPECT_EQ(x, 362);
    // released: each frame with a turn halves the rate and the offset
    f.hold(3, false);
    // The loop relies on a turn to the right giving a positive rate: a negative one shifted right
    // would stop at -1 and never reach 0.
    s32 rate = f.s.yaw_rate();
    while (rate != 0) {
        const s16 before = f.s.reticle_x();
        call<scope_view_update>(f.ctx);
        rate >>= 1;
        ASSERT_EQ(f.s.yaw_rate(), rate);
        // Only the offset from the centre is halved, rounding towards it: 362, 309, 282, 269.
        ASSERT_EQ(f.s.reticle_x(), (s16)(256 + (before - 256) / 2));
        ASSERT_EQ(f.s.speed_x(), 0);
    }
    // pitch stays inside its limits however long the reticle is held up
    f.hold(0, true);
    for (int i = 0; i < 200; ++i) {
        call<scope_view_update>(f.ctx);
        ASSERT_LE(f.s.pitch(), 796);
        ASSERT_GE(f.s.pitch(), -796);
    }
    // The limit must really be reached, or the bounds in the loop above would prove little.
    EXPECT_EQ(std::abs(f.s.pitch()), 796);
    EXPECT_EQ(motion_record(f.ctx, motion_at).yaw(), f.s.yaw());

    // the scope button released: everything saved comes back
    f.hold(5, false);
    // A value the scope never set, so 256 can only come back from the saved projection.
    f.v.set_projection(99);
    call<scope_view_update>(f.ctx);
    EXPECT_EQ(f.s.mode(), scope_mode::normal);
    EXPECT_EQ(f.M.t(1), 22);
    EXPECT_EQ(f.M.at_rc(1, 1), 4096);
    EXPECT_EQ(f.v.projection(), 256u);
    EXPECT_EQ(f.log.to(sound_stop::address).size(), 2u);
    // -1 marks a sound place as empty once its sound has been stopped.
    EXPECT_EQ(f.s.sounds(0), -1);
    EXPECT_EQ(f.log.to(camera_snap::address)[0].a0, camera_at);
    EXPECT_EQ(f.log.to(camera_snap::address)[0].a1, 1u);
    EXPECT_EQ(character_record(f.ctx, char_at).state(), 0u);
    EXPECT_EQ(skeleton_record(f.ctx, skel_at).flags(), 0u);
    EXPECT_EQ(hud_flags(f.ctx), 0u);
    EXPECT_EQ(f.log.to(view_mode_request::address).size(), 1u);
}

TEST(scope_view, a_station_zooms_within_its_limits) {
    scope_fixture f;
    game_object st(f.ctx, station_at);
    st.set_private_block(station_at + 0x100);
    st.set_model_instance(station_model_at);
    model_instance(f.ctx, station_model_at).set_view_item(item_at);
    for (u32 i = 0; i < 3; ++i) st.set_rotation(4 * i, 4096);
    scope_station p(f.ctx, station_at + 0x100);
    p.set_yaw_min(-300), p.set_yaw_max(300), p.set_pitch_max(100), p.set_pitch_min(-100);
    p.set_yaw(50), p.set_pitch(-20), p.set_zoom(4096), p.set_motion_level(7000);
    p.set_eye_bone(bone_at);
    // The station takes its eye height from this bone and not from a class height as the hero
    // does.
    bone_record(f.ctx, bone_at).world().set_t(1, -500);

    call<scope_view_set>(f.ctx, 2, station_at);
    EXPECT_EQ(f.s.mode(), scope_mode::station);
    EXPECT_EQ(f.s.yaw(), 50);
    EXPECT_EQ(f.s.pitch(), -20);
    EXPECT_EQ(f.log.to(view_mode_set::address)[0].a0, 1u);
    EXPECT_EQ(f.log.to(player_holster_weapon::address).size(), 1u);
    EXPECT_EQ(guest_read16(f.ctx, parts_at), 1u);
    EXPECT_EQ(hud_flags(f.ctx), 0x200u);
    EXPECT_EQ(f.log.to(sound_play::address).size(), 0u);
    // the same mode again does nothing
    const size_t calls = f.log.calls.size();
    // Passes a different object on purpose: the station must stay in place, so the mode alone
    // decides that the call is ignored.
    call<scope_view_set>(f.ctx, 2, hero_at);
    EXPECT_EQ(f.log.calls.size(), calls);
    EXPECT_EQ(f.s.object(), station_at);

    f.hold(7, true);
    s32 speed = 0;
    for (int i = 0; i < 40; ++i) {
        call<scope_view_update>(f.ctx);
        // The speed grows by 8 a frame to 112, which it reaches in frame 14.
        speed = std::max(speed - 8, -112);
        ASSERT_EQ(f.s.zoom_speed(), speed) << i;
        if (i == 19) {
            EXPECT_EQ(p.motion_level(), 7424) << "the motion level rises while the view changes";
        }
    }
    // Going from 4096 to 1360 takes 2736 steps: 840 in the first 14 frames, then 17 more at up to
    // 112. The limit is thus met in frame 31, which leaves nine of the 40 standing still.
    EXPECT_EQ(f.s.zoom(), 1360u);
    EXPECT_EQ(p.zoom(), 1360u);
    // The projection is the saved 256 divided by the 4096-based zoom: 1048576 / 1360 is 771.
    EXPECT_EQ(f.v.projection(), (256u << 12) / 1360);
    EXPECT_EQ(p.yaw(), 50);
    EXPECT_EQ(f.M.t(1), -500);
    EXPECT_EQ(p.motion_level(), 7424 - 9 * 64) << "nine frames held at the limit: the view stands still";
    f.hold(7, false);
    // Without a button the zoom stops in one frame instead of slowing down, and this counts as a
    // tenth still frame for the motion level.
    call<scope_view_update>(f.ctx);
    EXPECT_EQ(f.s.zoom_speed(), 0);
    EXPECT_EQ(p.motion_level(), 7424 - 10 * 64);
    EXPECT_EQ(p.motion_rate(), 0);
    // out again: the speed turns at once
    f.hold(6, true);
    call<scope_view_update>(f.ctx);
    EXPECT_EQ(f.s.zoom_speed(), 8);
    // One cancel for each update: 40 zooming in, one idle and one zooming out.
    EXPECT_EQ(f.log.to(weapon_mode_cancel::address).size(), 42u);
}

TEST(scope_view, a_stick_swung_across_recentres_the_reticle) {
    scope_fixture f;
    // The button stays held for the whole test, since an update that finds it released closes the
    // hero scope.
    f.hold(5, true);
    call<scope_view_set>(f.ctx, 1, hero_at);
    game_flow(f.ctx).set_pad_mode(0x40);
    game_flow(f.ctx).set_stick_magnitude(128);
    // Angles have 4096 steps to the turn, so 1024 and the 3072 used below point in opposite
    // directions.
    game_flow(f.ctx).set_stick_angle(1024);  // right
    for (int i = 0; i < 3; ++i) call<scope_view_update>(f.ctx);
    EXPECT_EQ(f.s.reticle_x(), 256 + 2 + 4 + 5);
    EXPECT_GT(f.s.stick_x(), 0);
    game_flow(f.ctx).set_stick_angle(3072);  // left
    call<scope_view_update>(f.ctx);
    // The speed of 5 to the right is dropped, not worked off, and the reticle jumps from 267 to
    // the centre before its first step: 256 - 2 = 254.
    EXPECT_EQ(f.s.speed_x(), -2);
    EXPECT_EQ(f.s.reticle_x(), 254);
    EXPECT_LT(f.s.stick_x(), 0);
}
