// The ranged attacker's aim step (range, yaw window, turn steps, pitch,
// part matrices) and its line-of-sight test.
#include "tests/game/overlays/ranged_attacker/ranged_attacker_fixture.h"

using namespace ranged_attacker_test;

namespace {

namespace rb = ranged_attacker_bits;

void past(attacker_machine& m, s16 x, s16 y, s16 z) {
    const short_vector q(m.ctx, past_at);
    q.set_x(x), q.set_y(y), q.set_z(z);
}

// Rotations as the sine table seeds them, and a product as the coprocessor
// forms it (sum >> 12).
std::array<s32, 9> about_y(guest_context& ctx, s32 a) {
    const s32 s = table_sine(ctx, (u32)a), c = table_cosine(ctx, (u32)a);
    return {c, 0, s, 0, 4096, 0, -s, 0, c};
}
std::array<s32, 9> about_x(guest_context& ctx, s32 a) {
    const s32 s = table_sine(ctx, (u32)a), c = table_cosine(ctx, (u32)a);
    return {4096, 0, 0, 0, c, -s, 0, s, c};
}
std::array<s32, 9> product(const std::array<s32, 9>& a, const std::array<s32, 9>& b) {
    std::array<s32, 9> r{};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) {
            s64 sum = 0;
            for (u32 k = 0; k < 3; ++k) sum += (s64)a[3 * i + k] * b[3 * k + j];
            r[3 * i + j] = ref_ir(sum);
        }
    return r;
}
std::array<s32, 9> seen(const std::array<s16, 9>& e) {
    std::array<s32, 9> r{};
    for (u32 k = 0; k < 9; ++k) r[k] = e[k];
    return r;
}

}  // namespace

// At most 33639999 is in range (33639998 is the nearest sum of three
// squares); 5800 is not, and the angles keep their values; a sum that wraps
// is compared as it wraps.
TEST(ranged_attacker_aim, range_is_the_squared_distance_of_the_reference_points) {
    struct row {
        const char* what;
        s16 ox, tx, ty, tz;
        bool in_range;
    } rows[] = {{"33639998", 3000, 3000 + 19, -50 + 106, 9000 + 5799, true},
                {"5800 along z", 3000, 3000, -50, 9000 + 5800, false},
                {"5800 below", 3000, 3000, -50 - 5800, 9000, false},
                {"60000 across x: the sum wraps", 30000, -30000, -50, 9000, true}};
    for (const row& r : rows) {
        attacker_machine m;
        m.created();
        m.object().set_centre(0, r.ox);
        const game_object t(m.ctx, target_at);
        t.set_centre(0, r.tx), t.set_centre(1, r.ty), t.set_centre(2, r.tz);
        m.actor().set_aim_status(rb::tracking | rb::in_range | rb::struck_target | 0x1);
        m.block().set_yaw(300), m.block().set_pitch(-100);
        m.atan_answers = {0, 0};
        m.aim();
        EXPECT_EQ(m.actor().aim_status(), (r.in_range ? rb::in_range | rb::tracking : 0u) | rb::struck_target | 0x1)
            << r.what;
        if (!r.in_range) {
            EXPECT_EQ(m.block().yaw(), 300) << r.what;
            EXPECT_EQ(m.block().pitch(), -100) << r.what;
            EXPECT_TRUE(m.rec.to(object_past_position::address).empty());
        } else {
            const auto sampled = m.rec.to(object_past_position::address);
            ASSERT_EQ(sampled.size(), 1u);
            EXPECT_EQ(sampled[0].a0, target_at);
            EXPECT_EQ(sampled[0].a1, 48u);
        }
        EXPECT_EQ(m.part_calls.size(), 3u) << r.what;  // the parts follow the angles either way
        EXPECT_EQ(m.rec.to(object_anim_apply_request::address).size(), 1u);
    }
}

// Inside the window (|yaw| below 489) the angles step toward the target;
// outside they decay by 7/8 toward minus infinity.
TEST(ranged_attacker_aim, yaw_window_tracks_or_decays) {
    struct row {
        s32 target;
        s16 yaw, pitch, want_yaw, want_pitch;
        bool tracking;
    } rows[] = {{488, 0, 0, 204, 0, true},      {-488, 0, 0, -204, 0, true},   {489, 800, 800, 700, 700, false},
                {489, -1, -9, -1, -8, false},   {-489, -9, -1, -8, -1, false}, {2000, 8, 16, 7, 14, false}};
    for (const row& r : rows) {
        attacker_machine m;
        m.created();
        m.block().set_yaw(r.yaw), m.block().set_pitch(r.pitch);
        m.atan_answers = {r.target, 0};
        m.aim();
        EXPECT_EQ(m.block().yaw(), r.want_yaw) << r.target << " " << r.yaw;
        EXPECT_EQ(m.block().pitch(), r.want_pitch) << r.target << " " << r.pitch;
        EXPECT_EQ(m.actor().aim_status(), rb::in_range | (r.tracking ? rb::tracking : 0u)) << r.target;
        EXPECT_EQ(m.atan_args.size(), r.tracking ? 2u : 1u);
    }
}

TEST(ranged_attacker_aim, turns_at_most_204_a_frame_the_short_way) {
    attacker_machine m;
    m.created();
    m.block().set_yaw(-200);
    for (const s16 want : {4, 208, 400, 400}) {
        m.atan_answers = {400, 0};
        m.aim();
        EXPECT_EQ(m.block().yaw(), want);
    }
}

// The pitch is the negated arctangent of y over z in the turning part's
// frame, clamped to 512 either way before the step.
TEST(ranged_attacker_aim, target_pitch_is_clamped_to_512) {
    struct row {
        s32 arctangent;
        s16 pitch, want;
    } rows[] = {{1000, -500, -512}, {-1000, 500, 512}, {1000, -100, -304}, {-300, 250, 300}};
    for (const row& r : rows) {
        attacker_machine m;
        m.created();
        m.block().set_pitch(r.pitch);
        m.atan_answers = {0, r.arctangent};
        m.aim();
        EXPECT_EQ(m.block().pitch(), r.want) << r.arctangent << " from " << r.pitch;
    }
}

// The direction to the target's past position goes into the attacker's own
// frame (the transpose of its rotation), then into the turned part's frame;
// the three bones get the yaw and the yaw-then-pitch rotations.
TEST(ranged_attacker_aim, aims_in_the_attackers_frame_and_drives_three_bones) {
    attacker_machine m;
    m.created();
    // The attacker turned 90 degrees about y: (x, y, z) -> (z, y, -x).
    const game_object o = m.object();
    for (u32 k = 0; k < 9; ++k) o.set_rotation(k, 0);
    o.set_rotation(2, 4096), o.set_rotation(4, 4096), o.set_rotation(6, -4096);
    past(m, 100 + 30, 200 + 40, 300 + 500);  // D = (30, 40, 500) from bone 12
    for (u32 b : {0u, 10u, 12u, 13u}) bone(m.ctx, b).set_flags(0x1);
    m.block().set_pitch(0);
    m.atan_answers = {300};
    m.aim();
    ASSERT_EQ(m.atan_args.size(), 2u);
    // L = transpose(R) D = (-500, 40, 30).
    EXPECT_EQ(m.atan_args[0][0], -500);
    EXPECT_EQ(m.atan_args[0][1], 30);
    ASSERT_EQ(m.block().yaw(), 204);
    const auto back = about_y(m.ctx, -204);
    const s32 lx = -500, ly = 40, lz = 30;
    EXPECT_EQ(m.atan_args[1][0], ref_ir((s64)back[3] * lx + (s64)back[4] * ly + (s64)back[5] * lz));
    EXPECT_EQ(m.atan_args[1][1], ref_ir((s64)back[6] * lx + (s64)back[7] * ly + (s64)back[8] * lz));
    const s32 target_pitch = -(s32)std::lround(std::atan2((double)m.atan_args[1][0], (double)m.atan_args[1][1]) * 2048 /
                                               3.14159265358979323846);
    const s32 pitch = std::clamp(std::clamp(target_pitch, -512, 512), -204, 204);
    EXPECT_EQ(m.block().pitch(), pitch);

    ASSERT_EQ(m.part_calls.size(), 3u);
    const u32 parts[] = {0, 10, 13};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(m.part_calls[i][0], skeleton_at);
        EXPECT_EQ(m.part_calls[i][1], parts[i]);
        EXPECT_EQ(m.part_calls[i][3], bone(m.ctx, parts[i]).world().at);
        EXPECT_EQ(bone(m.ctx, parts[i]).flags(), 0x41u) << parts[i];
    }
    EXPECT_EQ(bone(m.ctx, 12).flags(), 0x1u);
    EXPECT_EQ(m.part_calls[1][2], m.part_calls[2][2]);
    const auto yaw = about_y(m.ctx, 204);
    EXPECT_EQ(seen(m.extras[0]), yaw);
    EXPECT_EQ(seen(m.extras[1]), product(yaw, about_x(m.ctx, pitch)));
    EXPECT_EQ(seen(m.extras[2]), product(yaw, about_x(m.ctx, pitch)));
}

TEST(ranged_attacker_aim, without_a_target_the_parts_return_to_their_animation) {
    attacker_machine m;
    m.created();
    m.actor().set_target(0);
    m.actor().set_aim_status(rb::tracking | rb::in_range | 0x5);
    m.block().set_yaw(333), m.block().set_pitch(-44);
    for (u32 b : {0u, 10u, 12u, 13u}) bone(m.ctx, b).set_flags(0x41);
    m.aim();
    EXPECT_EQ(m.block().yaw(), 0);
    EXPECT_EQ(m.block().pitch(), 0);
    EXPECT_EQ(m.actor().aim_status(), 0x5u);
    for (u32 b : {0u, 10u, 13u}) EXPECT_EQ(bone(m.ctx, b).flags(), 0x1u) << b;
    EXPECT_EQ(bone(m.ctx, 12).flags(), 0x41u);
    EXPECT_TRUE(m.part_calls.empty());
    EXPECT_EQ(m.rec.to(object_anim_apply_request::address).size(), 1u);
}

// Clear line: 1; blocked: 0; no target: 0 without a query. The eye is the
// model point in bone 10's frame, lifted by 122.
TEST(ranged_attacker_sight, is_the_negated_world_query_from_the_lifted_eye) {
    for (const int blocked : {0, 1, -1}) {
        attacker_machine m;
        m.created();
        const gte_matrix b10 = bone(m.ctx, 10).world();
        b10.set_t(0, -1000), b10.set_t(1, 50), b10.set_t(2, 70);
        if (blocked < 0) m.actor().set_target(0);
        if (blocked > 0) m.world_answers.push_back({true, {1, 2, 3}, {0, 0, 0}, 0, {0, 0}});
        const u32 v0 = m.run_v0(visible_d);
        EXPECT_EQ(v0, blocked == 0 ? 1u : 0u) << blocked;
        if (blocked < 0) {
            EXPECT_TRUE(m.world_queries.empty());
            continue;
        }
        ASSERT_EQ(m.world_queries.size(), 1u);
        const query& q = m.world_queries[0];
        EXPECT_EQ(q.from[0], -1000 + 1);
        EXPECT_EQ(q.from[1], 50 + 2 + 122);
        EXPECT_EQ(q.from[2], 70 + 3);
        EXPECT_EQ(q.end, past_at);
        EXPECT_EQ(q.include, 0u);
        EXPECT_EQ(q.exclude, 0x4000400u);
        EXPECT_EQ(q.test_objects, 1u);
        EXPECT_EQ(q.skip, 0u);
        EXPECT_EQ(q.result, 0x800f91b4u);
        const auto sampled = m.rec.to(object_past_position::address);
        ASSERT_EQ(sampled.size(), 1u);
        EXPECT_EQ(sampled[0].a0, target_at);
        EXPECT_EQ(sampled[0].a1, 48u);
    }
}
