// Level 6d's hovering machine: the pose step against stand-in services.
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/overlays/level_6/tovak6d_machine_steps.h"
#include "game/records/gte_matrix.h"
#include "game/records/skeleton.h"
#include "tests/game/overlays/level_6/tovak6d_machine_fixture.h"

using namespace machine_6d_test;

namespace {

bone_record bone(guest_context& ctx, u32 n) { return bone_record(ctx, bones_at + 112 * n); }
gte_matrix shape_matrix(guest_context& ctx, u32 i) { return gte_matrix(ctx, image + 0x163b4 + 32 * i); }

void identity(const gte_matrix& m, s32 x, s32 y, s32 z) {
    // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix, and 4096 is 1.0 in its fixed
    // point.
    for (u32 k = 0; k < 9; ++k) m.set_m(k, k % 4 == 0 ? 4096 : 0);
    m.set_t(0, x), m.set_t(1, y), m.set_t(2, z);
}

// The constructor runs the pose step itself, so tests only read results. Everything the step
// reads, flags_a included, must be written before that last call, and the watch must be set before
// it to count the animation.
struct posed : machine_6d {
    explicit posed(u32 flags_a) {
        watch<object_animate>();
        skeleton_record(ctx, skeleton_at).set_bone_count(12);
        for (u32 n = 0; n < 12; ++n) {
            // A different translation for each bone shows which bone a result came from: x 300 can
            // only be bone 3.
            identity(bone(ctx, n).world(), 100 * (s32)n, -10 * (s32)n, 7);
            bone(ctx, n).set_flags(0x40 | 0x1);
        }
        for (u32 i = 0; i < 12; ++i) {
            const u32 e = image + 0x11470 + 8 * i;
            for (u32 k = 0; k < 3; ++k) guest_write16(ctx, e + 2 * k, 0);
            // The fourth halfword of an entry names the shape's bone. Shape 1 is sent to bone 3 so
            // that using the shape's own index instead would be noticed.
            guest_write16(ctx, e + 6, (u16)(i == 1 ? 3 : i % 12));
        }
        guest_write16(ctx, model_data + 0x9b94, 5);
        guest_write16(ctx, model_data + 0x9b96, (u16)-6);
        guest_write16(ctx, model_data + 0x9b98, 9);
        for (u32 k = 0; k < 3; ++k) guest_write16(ctx, sampled_at + 2 * k, (u16)(k == 0 ? 2000 : 0));
        machine().set_flags_a(flags_a);
        call<hover_machine_pose_update>(ctx);
    }
};

}  // namespace

TEST(tovak6d_pose, bones_7_and_4_follow_the_player_only_as_the_flags_ask) {
    struct row {
        u32 flags;
        bool seven, four;
    };
    // Bit 0x10000 asks for bone 7 and 0x20000 for bone 4, but 0x40000 overrides both. All bones
    // start at 0x41, so a bone that does not follow must lose 0x40, and bone 5 must keep it.
    for (const row& c : {row{0, false, false}, row{0x10000, true, false}, row{0x20000, false, true},
                         row{0x30000, true, true}, row{0x70000, false, false}, row{0x50000, false, false}}) {
        posed m(c.flags);
        EXPECT_EQ(bone(m.ctx, 7).flags(), c.seven ? 0x41u : 0x1u) << std::hex << c.flags;
        EXPECT_EQ(bone(m.ctx, 4).flags(), c.four ? 0x41u : 0x1u) << std::hex << c.flags;
        EXPECT_EQ(bone(m.ctx, 5).flags(), 0x41u);
        EXPECT_EQ(m.to({object_animate::address}).size(), 1u);
    }
}

TEST(tovak6d_pose, point_matrix_shapes_and_aim_point) {
    posed m(0);
    // Matrix 12: the bone-11 point carried through bone 11, with no lift left on it.
    EXPECT_EQ(shape_matrix(m.ctx, 12).t(0), 1100 + 5);
    EXPECT_EQ(shape_matrix(m.ctx, 12).t(1), -110 - 6);
    EXPECT_EQ(shape_matrix(m.ctx, 12).t(2), 7 + 9);
    // Shapes take their bone's rotation and translation.
    EXPECT_EQ(shape_matrix(m.ctx, 6).t(0), 600);
    EXPECT_EQ(shape_matrix(m.ctx, 6).t(1), -60);
    EXPECT_EQ(shape_matrix(m.ctx, 6).m(0), 4096);
    // Shape 1 reads 300, not 100, because its table entry names bone 3.
    EXPECT_EQ(shape_matrix(m.ctx, 1).t(0), 300);
    // The first shape is posed too (bone 0).
    EXPECT_EQ(shape_matrix(m.ctx, 0).t(0), 0);
    EXPECT_EQ(shape_matrix(m.ctx, 0).t(2), 7);
    EXPECT_EQ(shape_matrix(m.ctx, 0).m(0), 4096);
    const game_object o(m.ctx, machine_at);
    // Bone 3 stands at (300, -30, 7); the aim point keeps its x and z and takes 40 off y, giving
    // -70.
    EXPECT_EQ(o.aim_point(0), 300);
    EXPECT_EQ(o.aim_point(1), -30 - 40);
    EXPECT_EQ(o.aim_point(2), 7);
}
