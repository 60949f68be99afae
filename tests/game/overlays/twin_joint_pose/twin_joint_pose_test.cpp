// The two-joint pose step in a synthetic tovak2b image: the requested
// animation first, then each part's local rotation Rz(-1028) x Rx(its angle).
#include <gtest/gtest.h>

#include <cmath>

#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/overlays/twin_joint_pose/twin_joint_pose_decl.h"
#include "game/records/game_object.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 image_2b = 0x80100000;
constexpr u32 object_at = 0x80170000, private_at = object_at + 196, first_at = 0x80170400, second_at = 0x80170500,
              scratch_at = 0x80170600, angles_at = 0x80170700;

struct pose_machine : game_machine {
    call_recorder rec;
    std::vector<std::array<s16, 9>> at_animation;  // the first part's rotation when the animation starts
    pose_machine() {
        synthetic_overlay_load("tovak2b", &overlay_base_tovak2b, image_2b, tovak2b_image.size + 4);
        for (u32 a = 0; a < 4096; ++a) {
            const double t = a * 2 * M_PI / 4096;
            const s32 sine = (s32)std::lround(4096 * std::sin(t)), cosine = (s32)std::lround(4096 * std::cos(t));
            sine_cosine_table.set(ctx, a, (u32)(u16)sine | (u32)(u16)cosine << 16);
        }
        current_object.set(ctx, object_at);
        game_object(ctx, object_at).set_private_block(private_at);
        rec.watch(object_anim_apply_request::address, 0, [this](guest_context& c) {
            std::array<s16, 9> m{};
            for (u32 k = 0; k < 9; ++k) m[k] = bone_record(c, first_at).local().m(k);
            at_animation.push_back(m);
        });
        for (const u32 part : {first_at, second_at}) {
            const gte_matrix m = bone_record(ctx, part).local();
            for (u32 k = 0; k < 9; ++k) m.set_m(k, 0x1111);
            for (u32 k = 0; k < 3; ++k) m.set_t(k, 0x2222 + (s32)k);
        }
    }
    // What the geometry library makes of these angles.
    std::array<s16, 9> rotation(s16 x, s16 z) {
        const short_vector v(ctx, angles_at);
        v.set_x(x), v.set_y(0), v.set_z(z);
        const gte_matrix m(ctx, scratch_at);
        call<rotation_from_angles>(ctx, v, m);
        std::array<s16, 9> out{};
        for (u32 k = 0; k < 9; ++k) out[k] = m.m(k);
        return out;
    }
    std::array<s16, 9> part(u32 at) {
        std::array<s16, 9> out{};
        for (u32 k = 0; k < 9; ++k) out[k] = bone_record(ctx, at).local().m(k);
        return out;
    }
};

}  // namespace

// With x angle 0 each part is Rz(-1028) alone: 4 units past a quarter turn,
// so its x column keeps cos(-1028) = -25 instead of 0.
TEST(twin_joint_pose, zero_angles_leave_both_parts_at_the_z_tilt) {
    pose_machine m;
    const twin_joint_block p(m.ctx, private_at);
    p.set_first_part(first_at), p.set_second_part(second_at);
    call<twin_joint_pose_update>(m.ctx);
    const std::array<s16, 9> tilt = m.rotation(0, -1028);
    EXPECT_EQ(m.part(first_at), tilt);
    EXPECT_EQ(m.part(second_at), tilt);
    EXPECT_NE(tilt, m.rotation(0, -1024));
    EXPECT_EQ(tilt[0], -25);
    EXPECT_EQ(tilt[8], 4096);
    for (const u32 k : {2u, 5u, 6u, 7u}) EXPECT_EQ(tilt[k], 0) << k;
}

// The first part turns by private +2, the second by +0, after the object's
// requested animation has been started; only the rotations are written.
TEST(twin_joint_pose, each_part_turns_by_its_own_angle) {
    pose_machine m;
    const twin_joint_block p(m.ctx, private_at);
    p.set_first_part(first_at), p.set_second_part(second_at);
    p.set_first_angle(300), p.set_second_angle(3700);
    call<twin_joint_pose_update>(m.ctx);
    EXPECT_EQ(m.rec.order(), (std::vector<u32>{object_anim_apply_request::address}));
    ASSERT_EQ(m.at_animation.size(), 1u);
    EXPECT_EQ(m.at_animation[0][0], 0x1111);  // the animation starts before the parts turn
    EXPECT_EQ(m.part(first_at), m.rotation(300, -1028));
    EXPECT_EQ(m.part(second_at), m.rotation(3700, -1028));
    EXPECT_NE(m.part(first_at), m.part(second_at));
    for (const u32 part : {first_at, second_at})
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(bone_record(m.ctx, part).local().t(k), 0x2222 + (s32)k);
}
