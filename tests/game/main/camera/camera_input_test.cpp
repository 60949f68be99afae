/*
 * Drives the camera's input and mode handlers on records in guest RAM and reads back what they
 * wrote. The input fixture binds the camera button and parks a camera at a known angle and
 * distance; hold and stick then set the pad state before run calls camera_update. Handlers hand
 * over the angles they want as forced targets, where -1 means no request, together with flags and
 * the latches of the buttons they used. The close-view, velocity and group-release tests build
 * their objects by hand, the last with stubs that record calls. Table cases build a fresh fixture
 * each, so no flag or latch carries over.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/main/hooks/game_hooks.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/records/aim_targets.h"
#include "game/records/binding_table.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_group.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "tests/game/main/camera/camera_fixture.h"
#include "tests/support/general_turn.h"

namespace {
constexpr u32 camera_binding = 5;  // the action record the binding table names for the camera

// Yaw starts at 100 so that a turn either way stays positive and cannot be mistaken for the unset
// value -1. The distance equals the mode distance, which leaves stick input at full scale, and
// target_moving is set beforehand so that a test can see input clear it.
struct input : camera_fixture {
    camera_state c = camera();
    input() {
        const u32 bindings = alloc(64);
        input_bindings.set(ctx, bindings);
        binding_table(ctx, bindings).set_action(6, action_table(ctx, camera_binding).at);  // slot 6: the camera
        c.set_angle(0, 0), c.set_angle(1, 100);
        c.set_distance(1000);
        c.set_mode_distance(1000);
        c.set_flags(camera_flags::target_moving);
    }
    // The latch records who has claimed a held button: in these tests 0 is free, 2 is the camera's
    // own claim and 3 is a claim from elsewhere. State and latch are separate, so a button can be
    // held and still not be available to the camera.
    void hold(u32 action, u32 latch = 0) {
        action_table(ctx, action).set_state(input_action_held);
        action_table(ctx, action).set_latch(latch);
    }
    // The magnitude is given apart from x and y, so a test can cross the dead zone without
    // changing the deflection that the angles are computed from.
    void stick(s16 x, s16 y, u16 magnitude) {
        game_flow(ctx).set_pad_mode(pad_mode_bits::analog);
        game_flow(ctx).right_stick().set_magnitude(magnitude);
        game_flow(ctx).right_stick().set_raw_x(x);
        game_flow(ctx).right_stick().set_raw_y(y);
    }
    void run() { call<camera_update>(ctx, c.at); }
};
}  // namespace

// A button step is 40 units of pitch or 60 of yaw, with 4096 units to a full turn. Up from level
// gives 0 - 40, which wraps to 4056; left from yaw 100 gives 160 and right gives 40. Of two
// opposite buttons the first available one wins, and only its latch becomes 2.
TEST(camera_update, direction_buttons_while_the_camera_button_is_held) {
    struct case_ {
        const char* what;
        std::vector<u32> held;
        u32 up_latch;
        s16 want_pitch, want_yaw;
        std::vector<u32> want_latches;  // of up, down, left, right
    };
    // Up 0, down 1, left 2, right 3; pitch 0 is level, yaw 100.
    const case_ cases[] = {
        {"up and down: only up", {0, 1}, 0, 4096 - 40, -1, {2, 0, 0, 0}},
        {"left and right: only left", {2, 3}, 0, -1, 160, {0, 0, 2, 0}},
        {"right alone", {3}, 0, -1, 40, {0, 0, 0, 2}},
        {"up claimed elsewhere: down", {0, 1}, 3, 40, -1, {3, 2, 0, 0}},
        {"up claimed by the camera already", {0}, 2, 4096 - 40, -1, {2, 0, 0, 0}},
    };
    for (const auto& k : cases) {
        input f;
        f.hold(camera_binding);
        // Only up takes the latch of the case. With latch 3 it is passed over and down is used
        // instead; with latch 2 it still counts, because the camera holds that claim itself.
        for (u32 a : k.held) f.hold(a, a == 0 ? k.up_latch : 0);
        f.run();
        EXPECT_EQ(f.c.forced_target(0), k.want_pitch) << k.what;
        EXPECT_EQ(f.c.forced_target(1), k.want_yaw) << k.what;
        // Manual input ends the target_moving state, and the pitch and yaw flags are raised
        // separately, each just for the axis that got a target.
        EXPECT_FALSE(f.c.has_flags(camera_flags::target_moving)) << k.what;
        EXPECT_EQ(f.c.has_flags(camera_flags::pitch_input), k.want_pitch != -1) << k.what;
        EXPECT_EQ(f.c.has_flags(camera_flags::yaw_input), k.want_yaw != -1) << k.what;
        for (u32 a = 0; a < 4; ++a) EXPECT_EQ(action_table(f.ctx, a).latch(), k.want_latches[a]) << k.what << " " << a;
    }
    // Without the camera button the directions are not looked at.
    input f;
    // Up is held but the bound camera button is not, so both targets stay at -1 and the flags keep
    // their starting value.
    f.hold(0);
    f.run();
    EXPECT_EQ(f.c.forced_target(0), -1);
    EXPECT_EQ(f.c.flags(), camera_flags::target_moving) << "no input: nothing written";
}

// The stick is ignored at magnitude 30 and read from 31 on. At full scale yaw goes from 100 to 100
// - 30 = 70 and pitch from 0 to 10. At distance 250, a quarter of the mode distance, both turns
// are halved to 15 and 5; at 4000 they are not enlarged, so the scale stops at one.
TEST(camera_update, the_second_stick_scaled_by_the_distance) {
    struct case_ {
        u16 magnitude;
        s16 distance;
        s16 want_pitch, want_yaw;
    };
    // Stick (64, 32): dv = 10, dh = 30 at full scale.
    const case_ cases[] = {{30, 1000, -1, -1}, {31, 1000, 10, 70}, {31, 250, 5, 85}, {31, 4000, 10, 70}};
    for (auto k : cases) {
        input f;
        f.stick(64, 32, k.magnitude);
        f.c.set_distance(k.distance);
        f.run();
        EXPECT_EQ(f.c.forced_target(0), k.want_pitch) << k.magnitude << " " << k.distance;
        EXPECT_EQ(f.c.forced_target(1), k.want_yaw) << k.magnitude << " " << k.distance;
    }
}

// Adding 1024 moves the allowed pitches into one unbroken range, so a single clamp works across
// the wrap at 4096. From 980 a push of 64 * 5 >> 4 = 20 gives 1000, shifted 2024, which is cut to
// 2016 and so to 992. From 3100 a push of -20 gives 3080, shifted and wrapped to 8, which is
// raised to 32 and so to 3104. The other two cases end inside the range and move by the full 20.
TEST(camera_update, pitch_targets_stop_at_their_limits) {
    struct case_ {
        s16 pitch;
        s16 stick_y;
        s16 want;
    };
    // dv = (y * 5) >> 4; the shifted pitch (pitch + 1024) stays in 32..2016.
    const case_ cases[] = {{980, 64, 992}, {960, 64, 980}, {3100, -64, 3104}, {3130, -64, 3110}};
    for (auto k : cases) {
        input f;
        f.stick(0, k.stick_y, 100);
        f.c.set_angle(0, k.pitch);
        f.run();
        EXPECT_EQ(f.c.forced_target(0), k.want) << k.pitch;
    }
}

// The runtime's mouse look runs the game's body, then adds its own turn.
TEST(camera_update, the_mouse_look_hook_works_on_the_camera_record) {
    // The hook table and hook_options are global, so the options are copied first and both are put
    // back at the end; otherwise later tests would run with mouse look on. The assertion on
    // hook_set comes before the options are changed, so a failure there leaves them untouched.
    input f;
    const game_hook_options saved = hook_options;
    ASSERT_TRUE(hook_set(camera_update::address, camera_update_hook));
    hook_options.mouse_direct_cam = 1;
    hook_options.cam_autocenter = 1;
    hook_options.mouse_sens = 1 / 0.55f;
    f.stick(0, 32, 100);  // the pad pitches by 10
    mouse_look_input.dx = 5;
    // The stick has no x deflection, so the yaw change comes from the mouse alone: dx 5 takes yaw
    // from 100 to 105. The pitch of 10 is the pad's 32 * 5 >> 4.
    f.run();
    EXPECT_EQ(f.c.forced_target(0), 10) << "the pad's pitch, no mouse pitch";
    EXPECT_EQ(f.c.forced_target(1), 105) << "the mouse's yaw";
    EXPECT_EQ(f.c.flags(), camera_flags::pitch_input | camera_flags::yaw_input);
    hook_set(camera_update::address, nullptr);
    hook_options = saved;
}

// One camera passes through the handlers in turn, so each step sees the targets left by the one
// before. That is why the pitch can be checked as still -1 after both yaw handlers: neither of
// them writes it.
TEST(camera_mode_handlers, forced_targets_from_the_source_the_aim_point_and_the_weapon) {
    camera_fixture f;
    camera_state c = f.camera();
    // The y component of the source record is taken as the yaw; 1 and 3 are there to show up if
    // another component were read.
    c.set_angle_source(f.point(1, 2345, 3));
    call<camera_yaw_follow_source>(f.ctx, c.at);
    EXPECT_EQ(c.forced_target(1), 2345);
    EXPECT_EQ(c.forced_target(0), -1);
    put3(c, &camera_state::set_look_at_point, 0, 0, 0);
    put3(c, &camera_state::set_aim_point, 1000, 0, 0);
    call<camera_yaw_at_point>(f.ctx, c.at);
    const s16 yaw = c.forced_target(1);
    // The aim point lies along x, a quarter turn (1024) from the z axis. Either direction of turn
    // is accepted here.
    EXPECT_TRUE(yaw == 1024 || yaw == 3072) << yaw;
    EXPECT_EQ(c.forced_target(0), -1);
    // Negative y is up in this world, so this point is straight ahead along z and above the
    // look-at point: yaw 0 with some pitch.
    put3(c, &camera_state::set_aim_point, 0, -1000, 1000);
    call<camera_aim_at_point>(f.ctx, c.at);
    EXPECT_EQ(c.forced_target(1) & 0xfff, 0);
    EXPECT_NE(c.forced_target(0), 0) << "pitched toward a point above";

    // The aim mode: the weapon's aim angles, toward the target when one is known.
    game_object p(f.ctx, f.alloc(game_object::record_size));
    p.set_private_block(f.alloc(1688));
    player_object.set(f.ctx, p.at);
    aim_targets w(f.ctx, p.private_block() + private_aim_targets);
    w.set_aim_angle(0, 11), w.set_aim_angle(1, 22);
    // The handler replaces target_moving with aim_follow, which the exact flag comparison below
    // relies on.
    c.set_flags(camera_flags::target_moving);
    call<camera_aim_follow_weapon>(f.ctx, c.at);
    EXPECT_EQ(c.forced_target(0), 11);
    EXPECT_EQ(c.forced_target(1), 22);
    EXPECT_EQ(c.flags(), camera_flags::aim_follow);
    // With a target locked, the weapon's own angles are first recomputed toward the aim point and
    // then copied to the camera, so the stale yaw of 22 must be gone from both.
    w.set_target_locked(1);
    put3(w, &aim_targets::set_aim_point, 0, 0, 500);
    call<camera_aim_follow_weapon>(f.ctx, c.at);
    EXPECT_EQ(w.aim_angle(1) & 0xfff, 0);
    EXPECT_EQ(c.forced_target(1), w.aim_angle(1));
}

// The switch is strict: a gap of 174 enters the close view and 175 does not. Entering also sets
// skeleton flag 1 on the player and on the object linked as its child, so both need a model
// instance with a skeleton.
TEST(camera_close_view, switches_within_175_units_then_turns_with_the_pad) {
    for (s16 gap : {175, 174}) {
        camera_fixture f;
        guest_write16(f.ctx, 0x800c820c, 300);  // the close-view look distance
        camera_state c = f.camera();
        c.set_target(f.target(0, 0, 0).at);
        put3(c, &camera_state::set_prev_eye_point, gap, 0, 0);
        game_object p(f.ctx, f.alloc(game_object::record_size)), child(f.ctx, f.alloc(game_object::record_size));
        for (game_object o : {p, child}) {
            model_instance mi(f.ctx, f.alloc(8));
            mi.set_skeleton(f.alloc(skeleton_record::record_size));
            o.set_model_instance(mi.at);
        }
        p.set_child_link(child.at);
        player_object.set(f.ctx, p.at);
        call<camera_close_view>(f.ctx, c.at);
        const bool close = gap < 175;
        EXPECT_EQ(c.close_view_state(), close ? 1 : 0) << gap;
        for (game_object o : {p, child})
            EXPECT_EQ(skeleton_record(f.ctx, model_instance(f.ctx, o.model_instance()).skeleton()).flags(), close ? 1u : 0u);
        // Outside the close view the handler only places the fixed points: the eye on the target
        // and the look-at 300 units along its facing, which is +z for the identity matrix.
        if (!close) {
            EXPECT_EQ(get3(c, &camera_state::fixed_eye), (p3{0, 0, 0})) << "the eye brought to the target";
            EXPECT_EQ(get3(c, &camera_state::fixed_look_at), (p3{0, 0, 300}));
            continue;
        }
        // Pitch stays within -512..768 around level.
        action_table(f.ctx, 1).set_state(input_action_held);  // down
        // Thirty calls are enough to reach the limit of 768 and be held there. The 60 calls with
        // up then cover the 1280 units down to -512, stored as 4096 - 512 = 3584.
        for (int k = 0; k < 30; ++k) call<camera_close_view>(f.ctx, c.at);
        EXPECT_EQ(c.angle(0), 768);
        EXPECT_EQ(action_table(f.ctx, 1).latch(), 2u);
        action_table(f.ctx, 1).set_state(0);
        action_table(f.ctx, 0).set_state(input_action_held);  // up
        for (int k = 0; k < 60; ++k) call<camera_close_view>(f.ctx, c.at);
        EXPECT_EQ(c.angle(0), 4096 - 512);
        EXPECT_EQ(c.look_at_point(1), c.fixed_look_at(1));
        EXPECT_NE(c.fixed_look_at(1), c.fixed_eye(1)) << "the look-at follows the pitch";
    }
}

// Out of the close view the eye is the target point and the look-at lies 300
// along the target's facing, the third column of its matrix (turned about two
// axes here, so that its third row points elsewhere); the eye offset turned by
// the same matrix moves both.
TEST(camera_close_view_points, the_look_at_lies_along_the_third_column_of_the_target_matrix) {
    camera_fixture f;
    guest_write16(f.ctx, 0x800c820c, 300);  // the close-view look distance
    camera_state c = f.camera();
    const gte_matrix m = f.target(0, 0, 0);
    const general_turn turn = turned(0x155, 0xe3);
    turn.store(m, &gte_matrix::set_m);
    c.set_target(m.at);
    put3(c, &camera_state::set_target_point, 100, -50, 200);
    put3(c, &camera_state::set_close_view_offset, 20, -40, 10);
    call<camera_close_view_points>(f.ctx, c.at);
    const s32 point[3] = {100, -50, 200};
    const double offset[3] = {20, -40, 10};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The offset is turned by whole matrix rows, and the facing is column 2 scaled by 300 and
        // shifted down by 12 because 4096 stands for one. A difference of one unit is allowed for
        // fixed-point rounding.
        const double o = turn.row_times(i, offset);
        EXPECT_NEAR(c.fixed_eye(i), point[i] + o, 1);
        EXPECT_NEAR(c.fixed_look_at(i), point[i] + ((300 * turn.rc(i, 2)) >> 12) + o, 1);
    }
}

// The flags and the motion command are written for type 1 as well; only the velocity itself
// depends on the type. The motion record starts zeroed, so 0 shows that nothing was stored.
TEST(object_velocity_set, motion_types_2_and_3_take_the_velocity) {
    for (u8 type : {1, 2, 3}) {
        camera_fixture f;
        game_object o(f.ctx, f.alloc(game_object::record_size));
        class_descriptor cls(f.ctx, f.alloc(class_descriptor::record_size));
        cls.set_motion_type(type);
        o.set_class_desc(cls.at);
        o.set_motion(f.alloc(motion_record::record_size));
        o.set_flags_e(0x400000);
        current_object.set(f.ctx, o.at);
        call<object_velocity_set>(f.ctx, f.point(-5, 6, 7));
        EXPECT_EQ(o.flags_e(), 0x20000u);
        motion_record m(f.ctx, o.motion());
        EXPECT_EQ(m.commands(), 0x200u);
        EXPECT_EQ(m.aim(0), type == 1 ? 0 : -5) << (int)type;
        EXPECT_EQ(m.aim(2), type == 1 ? 0 : 7) << (int)type;
    }
}

// Member types 38 and 7 take different branches: 38 issues one state_flags_command_ext and leaves
// flags_e alone, while 7 issues none and gets flags_e 0x4000000.
TEST(object_group_link_release, releases_the_group_member) {
    for (u16 member_type : {38, 7}) {
        camera_fixture f;
        game_object o(f.ctx, f.alloc(game_object::record_size));
        entity_record e(f.ctx, f.alloc(68));
        e.set_group(4);
        o.set_entity(e.at);
        // Starting from all ones makes the cleared bits visible: 0x21 in flags_c and 0x4000 in
        // flags_a.
        o.set_flags_a(0xffffffff), o.set_flags_b(0xffffffff), o.set_flags_c(0xffffffff), o.set_flags_d(0xffffffff);
        current_object.set(f.ctx, o.at);
        const u32 status = f.alloc(16);
        entity_record me(f.ctx, f.alloc(68));
        me.set_id(77);
        me.set_type(member_type);
        group_status(f.ctx, status).set_selected(me.at);
        game_object m(f.ctx, f.alloc(game_object::record_size));
        class_descriptor cls(f.ctx, f.alloc(class_descriptor::record_size));
        m.set_class_desc(cls.at);
        m.set_entity(me.at);
        m.set_flags_b(0x2);
        // The stubs lead the release along its chain: the status lookup is asked about group 4 and
        // returns the block whose selected entity has id 77, and the object lookup for 77 returns
        // the member.
        auto& group = stub_at<entity_group_status>(status);
        auto& lookup = stub_at<object_lookup>(m.at);
        auto& command = stub_at<state_flags_command_ext>();
        call<object_group_link_release>(f.ctx);
        EXPECT_EQ(o.flags_c(), ~0x21u);
        EXPECT_EQ(o.flags_a(), ~0x4000u);
        EXPECT_EQ(group.calls[0].a[0], 5u);
        EXPECT_EQ(group.calls[0].a[1], 4u);
        EXPECT_EQ(lookup.calls[0].a[0], 77u);
        EXPECT_EQ(lookup.calls[0].a[1], 2u);
        EXPECT_EQ(m.flags_b(), 0u) << "the class's own bit 0x2";
        EXPECT_EQ(command.calls.size(), member_type == 38 ? 1u : 0u);
        EXPECT_EQ(m.flags_e(), member_type == 38 ? 0u : 0x4000000u);
    }
}
