/*
 * Checks how an active camera is found by its owner and how fixed points are stored in a camera
 * record. Each case builds its records in a fresh camera_fixture, runs the function under test
 * through call, and reads the outcome back from the records. The lookup answers with a record
 * address, or 0 when no active camera has the owner.
 */
#include <gtest/gtest.h>

#include "tests/game/main/camera/camera_fixture.h"

TEST(camera_find, active_camera_of_the_owner_latest_inserted_first) {
    camera_fixture f;
    EXPECT_EQ(call<camera_find>(f.ctx, view_camera_state.address), 0u);
    camera_state a = f.listed();
    // Active but under another owner, and inserted after a, so a lookup that ignored the owner
    // would answer with this one.
    camera_state other = f.listed(mode_bits::active, 0x80180000);
    camera_state idle = f.listed(0);  // matching owner, inactive
    EXPECT_EQ(call<camera_find>(f.ctx, view_camera_state.address), a.at);
    EXPECT_EQ(call<camera_find>(f.ctx, 0x80180000u), other.at);
    camera_state b = f.listed();
    EXPECT_EQ(call<camera_find>(f.ctx, view_camera_state.address), b.at) << "two active: the one last in update order";
    // Nothing is unlinked here: clearing both mode words is enough to make the lookup answer 0
    // again.
    b.set_mode_flags(0);
    a.set_mode_flags(0);
    EXPECT_EQ(call<camera_find>(f.ctx, view_camera_state.address), 0u);
    (void)idle;
}

TEST(camera_set_fixed_points, only_where_the_mode_uses_them) {
    struct case_ {
        u32 mode;
        bool look, eye;
    };
    const case_ cases[] = {{0, false, false},
                           {mode_bits::fixed_look_at, true, false},
                           {mode_bits::fixed_eye, false, true},
                           {mode_bits::fixed_eye | mode_bits::fixed_look_at, true, true}};
    for (auto k : cases) {
        camera_fixture f;
        camera_state c = f.camera(mode_bits::active | k.mode);
        // A marker value: storing a fixed eye resets the dolly yaw to -1, and the modes without
        // one must leave the 77.
        c.set_dolly_yaw(77);
        const u32 look = f.point(1, -2, 3), eye = f.point(-40, 50, 60);
        call<camera_set_fixed_points>(f.ctx, c.at, look, eye);
        EXPECT_EQ(get3(c, &camera_state::fixed_look_at), (k.look ? p3{1, -2, 3} : p3{0, 0, 0})) << k.mode;
        EXPECT_EQ(get3(c, &camera_state::fixed_eye), (k.eye ? p3{-40, 50, 60} : p3{0, 0, 0})) << k.mode;
        EXPECT_EQ(c.dolly_yaw(), k.eye ? -1 : 77) << k.mode;
        // A null point leaves its field alone even when the mode uses it.
        call<camera_set_fixed_points>(f.ctx, c.at, 0u, 0u);
        EXPECT_EQ(get3(c, &camera_state::fixed_eye), (k.eye ? p3{-40, 50, 60} : p3{0, 0, 0}));
    }
}
