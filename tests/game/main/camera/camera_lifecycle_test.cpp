/*
 * Follows a camera from creation through mode changes to destruction. The lifecycle fixture sets
 * up the heap, a default and an aim mode block, a target matrix and an angle source, which
 * camera_create ties into a record in the process list. Applying a mode copies its block into the
 * camera and either glides or places it; pushing a mode saves the current one on a heap-backed
 * stack, and popping restores it. Each owner has one active camera, which camera_find returns, and
 * the aim mode works on that camera through the same push and pop.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/player_private_fields.h"
#include "game/records/render_view.h"
#include "tests/game/main/camera/camera_fixture.h"

namespace {
// The heap must exist before create runs, because the camera record is allocated from it. The two
// mode blocks differ in number and distance (1 and 1200 against the aim mode's 300), so a test can
// tell which one is in force.
struct lifecycle : camera_fixture {
    gte_matrix tm = target(100, -200, 300);
    u32 source = point(0, 0, 0);
    lifecycle() {
        heap();
        mode(default_camera_mode, mode_bits::active, 1200, 0, 1);
        mode(aim_camera_mode, mode_bits::active | mode_bits::fixed_eye | mode_bits::fixed_look_at, 300, 0,
             (u8)aim_mode_number);
    }
    camera_state create(u32 block = 0, u32 extra = 0, u32 owner = view_camera_state.address) {
        // Calls with more than four guest arguments need a frame for the rest. Seven words take 28
        // bytes, rounded up to 32; the five-argument calls elsewhere use 24.
        guest_frame f(ctx, 32);
        return camera_state(ctx, call<camera_create>(ctx, block, owner, tm.at, 0u, source, extra, 0x1234u));
    }
};
}  // namespace

TEST(camera_init, clears_the_main_view_and_attaches_it) {
    camera_fixture f;
    const u32 view = f.alloc(render_view::record_size);
    main_view.set(f.ctx, view);
    view_camera_record v = view_camera_state(f.ctx);
    // The view record is filled with odd values first, so the identity rotation and the zeros
    // checked below must have been written by camera_init.
    for (u32 i = 0; i < 3; ++i) v.set_position(i, 55), v.set_angle(i, 9);
    v.set_rotation(1, 77);
    call<camera_init>(f.ctx);
    EXPECT_EQ(v.world_view(), view);
    EXPECT_EQ(render_view(f.ctx, view).camera_matrix(), 0x800f0930u);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(v.rotation(i), i % 4 == 0 ? 4096 : 0) << i;
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(v.position(i), 0);
        EXPECT_EQ(v.angle(i), 0);
    }
}

TEST(camera_create, applies_the_default_mode_and_becomes_the_only_active_camera) {
    lifecycle f;
    camera_state a = f.create();
    EXPECT_EQ(a.mode_distance(), 1200) << "mode block 0: the default mode";
    EXPECT_EQ(a.distance(), 1200);
    EXPECT_EQ(a.orientation_distance(), 1200);
    EXPECT_EQ(a.mode_number(), 1);
    // The mode block leaves both dead zones at 0, and the camera ends up with 20 and 50 instead.
    EXPECT_EQ(a.dead_zone(0), 20);
    EXPECT_EQ(a.dead_zone(1), 50);
    EXPECT_EQ(a.owner(), view_camera_state.address);
    EXPECT_EQ(a.target(), f.tm.at);
    EXPECT_EQ(a.angle_source(), f.source);
    EXPECT_EQ(a.create_argument(), 0x1234);
    EXPECT_EQ(a.flags(), camera_flags::reset_request) << "fresh, with a start view requested";
    EXPECT_EQ(a.reset_request(), 1u);
    EXPECT_EQ(a.node().kind(), process_kind::camera);
    EXPECT_EQ(a.node().update(), camera_control::address);
    EXPECT_EQ(a.node().destroy(), camera_destroy::address);
    EXPECT_EQ(a.node().priority(), camera_priority);
    EXPECT_EQ(call<camera_find>(f.ctx, view_camera_state.address), a.at);

    // A second active camera of the owner deactivates the first; an inactive one does not.
    camera_state b = f.create();
    EXPECT_FALSE(a.has_mode(mode_bits::active));
    EXPECT_EQ(call<camera_find>(f.ctx, view_camera_state.address), b.at);
    // This block has no active bit, so the camera made from it must leave b in charge.
    f.mode(0x800c8000, 0, 500);
    camera_state idle = f.create(0x800c8000);
    EXPECT_TRUE(b.has_mode(mode_bits::active));
    EXPECT_EQ(call<camera_find>(f.ctx, view_camera_state.address), b.at);

    // The cutscene's hand-back: snap the first, destroy the second.
    call<camera_snap>(f.ctx, a.at, 0u);
    EXPECT_TRUE(a.has_mode(mode_bits::active));
    call<camera_destroy>(f.ctx, b.at);
    EXPECT_EQ(call<camera_find>(f.ctx, view_camera_state.address), a.at);
    call<camera_destroy>(f.ctx, idle.at);
    call<camera_destroy>(f.ctx, a.at);
    // Destroying a camera must also unlink it; the walk over the list then finds no record of kind
    // 3.
    EXPECT_EQ(call<process_next_of_kind>(f.ctx, process_list, 3u), 0u);
}

// Move frames, or the mode_change flag without any, ask for a glide. Zero frames and no flag place
// the camera at once. A fresh camera gets neither, even with 8 move frames.
TEST(camera_apply_mode, glides_with_move_frames_or_is_placed) {
    struct case_ {
        u8 move_frames;
        u32 flags;
        bool moves, placed;
    };
    const case_ cases[] = {{8, 0, true, false}, {0, 0, false, true}, {0, camera_flags::mode_change, true, false},
                           {8, camera_flags::fresh, false, false}};
    for (auto k : cases) {
        lifecycle f;
        camera_state c = f.listed();
        c.set_target(f.tm.at);
        c.set_flags(k.flags);
        put3(c, &camera_state::set_look_source, 10, 20, 30);
        // The eye is 1000 units behind the look source along z. A placed camera takes its distance
        // from these points, the root of 1000000, and not from the 900 of the mode block.
        put3(c, &camera_state::set_eye_point, 10, 20, -970);
        mode_block b = f.mode(0x800c8000, mode_bits::active, 900, k.move_frames);
        b.set_drag(1, 5);
        b.set_dead_zone(0, 30), b.set_dead_zone(1, 10);
        guest_frame g(f.ctx, 24);
        call<camera_apply_mode>(f.ctx, c.at, b.at, 0x40u, 0u, 0u);
        // The camera's mode flags combine the block's own, the extra 0x40 passed by the caller and
        // horizontal_drag, which follows from the nonzero drag value.
        EXPECT_EQ(c.mode_flags(), mode_bits::active | mode_bits::horizontal_drag | 0x40u);
        // A dead zone of 30 is kept, while 10 comes out as 50, in line with the 20 and 50 a zeroed
        // block gives.
        EXPECT_EQ(c.dead_zone(0), 30);
        EXPECT_EQ(c.dead_zone(1), 50);
        EXPECT_EQ(c.has_flags(camera_flags::move_requests), k.moves) << (int)k.move_frames;
        EXPECT_EQ(c.has_flags(camera_flags::take_orientation), k.placed) << (int)k.move_frames;
        if (k.placed) {
            EXPECT_EQ(c.distance(), (s16)call<fixed_sqrt>(f.ctx, 1000000u));
        }
    }
}

TEST(camera_mode_stack, push_pop_and_the_faults_that_do_nothing) {
    lifecycle f;
    camera_state c = f.create();
    put3(c, &camera_state::set_fixed_eye, 1, 2, 3);
    u32 saved[6];
    // All six words of the mode are saved, so the comparison after the pop covers the whole block
    // and not just a few fields.
    for (u32 i = 0; i < 6; ++i) saved[i] = c.mode().word(i);
    mode_block pushed = f.mode(0x800c8000, mode_bits::fixed_eye, 400, 0, 3);
    const u32 eye = f.point(7, 8, 9);
    call<camera_mode_push>(f.ctx, c.at, pushed.at, 0u, eye);
    // The pushed block has no active bit, yet the camera stays active: the push adds both active
    // and pushed to the block's flags.
    EXPECT_EQ(c.mode_flags(), mode_bits::fixed_eye | mode_bits::active | mode_bits::pushed);
    EXPECT_EQ(c.mode_number(), 3);
    EXPECT_EQ(get3(c, &camera_state::fixed_eye), (p3{7, 8, 9}));
    ASSERT_NE(c.mode_stack(), 0u);
    // Cleared here so that the 1 seen after the pop is known to come from the pop.
    c.set_reset_request(0);
    call<camera_mode_pop>(f.ctx, c.at);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(c.mode().word(i), saved[i]) << i;
    EXPECT_EQ(c.mode_stack(), 0u);
    EXPECT_EQ(c.reset_request(), 1u);

    // Popping an empty stack changes nothing.
    c.set_reset_request(0);
    call<camera_mode_pop>(f.ctx, c.at);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(c.mode().word(i), saved[i]) << i;
    EXPECT_EQ(c.reset_request(), 0u);
    // No room for another entry: the push does nothing.
    stub_at<heap_alloc>(0);
    call<camera_mode_push>(f.ctx, c.at, pushed.at, 0u, eye);
    EXPECT_EQ(c.mode_stack(), 0u);
    EXPECT_EQ(c.mode_number(), 1);
}

TEST(camera_aim_mode, enter_and_leave_on_the_main_camera) {
    lifecycle f;
    auto& look = stub_at<character_look_at>();
    // Without a main camera neither does anything.
    call<camera_aim_mode_enter>(f.ctx);
    call<camera_aim_mode_leave>(f.ctx);
    EXPECT_TRUE(look.calls.empty());

    // Entering the aim mode needs a player with a class height and a private block, so these are
    // set up before the camera is created.
    const u32 cls = f.alloc(class_descriptor::record_size), player = f.alloc(game_object::record_size);
    class_descriptor(f.ctx, cls).set_height(600);
    game_object p(f.ctx, player);
    p.set_class_desc(cls);
    p.set_private_block(f.alloc(player_private::record_size));
    player_object.set(f.ctx, player);
    camera_state c = f.create();
    c.set_flags(0);
    call<camera_aim_mode_leave>(f.ctx);
    EXPECT_TRUE(look.calls.empty()) << "not in the aim mode: nothing changes";

    call<camera_aim_mode_enter>(f.ctx);
    EXPECT_EQ(c.mode_number(), aim_mode_number);
    EXPECT_NE(c.mode_stack(), 0u);
    // Both moves are started over 30 frames, a step of 4096 / 30 = 136, and the character's
    // look-at gets the same 30 frames.
    EXPECT_EQ(c.look_move().step(), 4096 / 30);
    EXPECT_EQ(c.eye_move().step(), 4096 / 30);
    ASSERT_EQ(look.calls.size(), 1u);
    EXPECT_EQ(look.calls[0].a[0], player);
    EXPECT_EQ(look.calls[0].a[3], 30u);
    c.set_flags(camera_flags::angles_forced);
    // A forced pitch is planted so that leaving can be seen to reset it to -1. Leaving also pops
    // the mode, requests moves back and sends the character's gaze to its resting point over 10
    // frames.
    c.set_forced_target(0, 5);
    call<camera_aim_mode_leave>(f.ctx);
    EXPECT_EQ(c.mode_number(), 1);
    EXPECT_EQ(c.mode_stack(), 0u);
    EXPECT_EQ(c.forced_target(0), -1);
    EXPECT_FALSE(c.has_flags(camera_flags::angles_forced));
    EXPECT_TRUE(c.has_flags(camera_flags::move_requests));
    ASSERT_EQ(look.calls.size(), 2u);
    EXPECT_EQ(look.calls[1].a[1], player_private(f.ctx, p.private_block()).rest_look_point_address());
    EXPECT_EQ(look.calls[1].a[3], 10u);
}

// Placing writes the camera's points and the owner's view together. The look-at is 1000 units
// ahead of the eye along +z, so both distances are the root of 1000000 and the last diagonal
// element of the view rotation is 4096. The trail is emptied as well.
TEST(camera_set_points, places_the_camera_and_its_owner) {
    lifecycle f;
    camera_state c = f.listed();
    const u32 look = f.point(0, 0, 1000), eye = f.point(0, 0, 0);
    call<camera_place>(f.ctx, c.at, look, eye, 1u);
    view_camera_record v = view_camera_state(f.ctx);
    EXPECT_EQ(v.position(2), 0);
    EXPECT_EQ(get3(c, &camera_state::look_at_point), (p3{0, 0, 1000}));
    EXPECT_EQ(get3(c, &camera_state::swept_eye), (p3{0, 0, 0}));
    EXPECT_EQ(c.distance(), (s16)call<fixed_sqrt>(f.ctx, 1000000u));
    EXPECT_EQ(c.orientation_distance(), c.distance());
    EXPECT_EQ(v.rotation(8), 4096) << "rebuilt from the camera angles";
    EXPECT_TRUE(c.has_flags(camera_flags::take_orientation));
    EXPECT_TRUE(c.has_flags(camera_flags::trail_point_wanted));
    EXPECT_EQ(c.trail_count(), 0);
}
