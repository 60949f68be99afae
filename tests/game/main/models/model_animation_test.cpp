// Bone animation on a synthetic three-key animation: key positions from the
// frame table, the cyclic key row, shared time, skipped bones, blend-in,
// accumulation, scale keys and the draw-list filter.
#include <gtest/gtest.h>

#include "game/kernel/render_start.h"
#include "game/records/anim_key_pool.h"
#include "game/records/bone_animation.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_source.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/models/model_fixture.h"

using namespace model_fixture;

namespace {
// Checks how model_animate_parts turns a time value into bone poses and local matrices, and which
// nodes of a draw list model_list_animate hands to it. The bench lays out one node, its bones, a
// frame table, key rows and two key pools in guest memory. A test then changes bindings, flags or
// keys, and run() stores the time and makes the call. Results are read back from the bone records,
// while the recorded slerp calls show which keys and which fraction were chosen. Setup has to come
// before run(), and the slerp record holds only the latest run.
constexpr u32 node_at = 0x80140000, bones_at = 0x80140100, source_at = 0x80141000, joints_at = 0x80141100;
constexpr u32 anim_at = 0x80142000, frames_at = 0x80142100, rows_at = 0x80142200, pool_at = 0x80142300;
constexpr u32 keys8_at = 0x80143000, keys16_at = 0x80144000, time_at = 0x80145000, time2_at = 0x80145010;
constexpr u32 list_at = 0x80146000;
// Keys per bone, and so the length of a key row: key positions wrap at 3 * 4096 = 12288.
constexpr u32 n = 3;

using quat = std::array<s32, 4>;
// Unit quaternions in w, x, y, z order with 4096 as 1.0: no rotation, 90 degrees about z (2896 =
// 4096 cos 45), 180 degrees about z, and 45 degrees about x. They all differ, so a pose identifies
// the key it was copied from.
const quat keys[4] = {{4096, 0, 0, 0}, {2896, 0, 0, 2896}, {0, 0, 0, 4096}, {3784, 1567, 0, 0}};

struct anim_bench : game_machine {
    skeleton_record node{ctx, node_at};
    bone_animation anim{ctx, anim_at};
    guest_stub* slerp;
    anim_bench(u32 bones = 2) {
        seed_maths_tables(ctx);
        gte_matrix scale = identity_matrix_a(ctx);
        // The scale-key path writes its scale into this shared matrix, so it has to start as the
        // identity for the off-diagonal elements to be known zeros.
        for (u32 i = 0; i < 9; ++i) scale.set_m(i, identity[i]);
        // The stub records the arguments and then runs the real body, so a test can check the
        // chosen keys and still get a computed pose.
        slerp = &stub_at<quaternion_slerp>([](guest_context& c) { quaternion_slerp::body(c); });
        node.set_bone_count((u16)bones);
        node.set_bones(bones_at);
        node.set_source(source_at);
        skeleton_source(ctx, source_at).set_bones(joints_at);
        anim.set_shift(0);
        anim.set_key_pool(pool_at);
        anim.set_first_bone(0);
        anim.set_keys_per_bone(n);
        anim.set_frame_count(4);
        anim.set_frames(frames_at);
        anim.set_key_rows(rows_at);
        // Key positions per frame, 4096 to a key. The steps are uneven on purpose: frame 2 covers
        // only 2048, and frame 3 runs from 10240 to the wrap at 12288, so a frame's time fraction
        // and its key fraction differ there.
        const s32 frames[4] = {0, 4096, 8192, 10240};
        for (u32 f = 0; f < 4; ++f) poke32(frames_at + 4 * f, (u32)frames[f]);
        // Row r: keys (r, r + 1, r + 2) mod 4, bit 15 set on the middle one (ignored).
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < n; ++k) guest_write16(ctx, rows_at + 2 * (n * r + k), (u16)(((r + k) % 4) | (k == 1 ? 0x8000 : 0)));
        anim_key_pool pool(ctx, pool_at);
        pool.set_rotation_keys(keys8_at);
        pool.set_transform_keys(keys16_at);
        // Both pools hold the same rotations, 8 bytes apart in one and 16 in the other. The pose
        // is therefore the same from either pool, and only the slerp source address tells which
        // one was read.
        for (u32 k = 0; k < 4; ++k) {
            put(keys8_at + 8 * k, keys[k]);
            put(keys16_at + 16 * k, keys[k]);
        }
        for (u32 i = 0; i < bones; ++i) bind(i, time_at);
    }
    model_bone bone(u32 i) const { return model_bone(guest_cpu, bones_at + model_bone::record_size * i); }
    // Overwrites the whole flag word, so a test that rebinds a bone must pass every flag it wants
    // in one call.
    void bind(u32 i, u32 time, u32 flags = 0) {
        bone(i).set_animation(anim_at);
        bone(i).set_time(time);
        bone(i).set_flags(flags);
    }
    void put(u32 at, const quat& q) {
        for (u32 i = 0; i < 4; ++i) quaternion(ctx, at).set_q(i, (s16)q[i]);
    }
    quat pose(u32 i) const {
        const quaternion q = bone(i).pose();
        return {q.q(0), q.q(1), q.q(2), q.q(3)};
    }
    std::array<s32, 9> local(u32 i) const {
        std::array<s32, 9> m;
        for (u32 k = 0; k < 9; ++k) m[k] = bone(i).local().m(k);
        return m;
    }
    // Time has 12 fraction bits: (1 << 12) + 1024 is a quarter of the way through frame 1. The
    // record is cleared first so that size checks count the slerps of this call alone.
    void run(u32 time) {
        poke32(time_at, time);
        slerp->calls.clear();
        call<model_animate_parts>(ctx, node_at);
    }
    // Converts through the guest routine rather than host maths, so the expected matrix carries
    // the same rounding and can be compared exactly. Its two scratch addresses lie apart from the
    // bench's tables.
    std::array<s32, 9> matrix_of(const quat& q) {
        constexpr u32 q_at = 0x80147000, m_at = 0x80147010;
        put(q_at, q);
        call<quaternion_to_matrix>(ctx, q_at, m_at);
        std::array<s32, 9> m;
        for (u32 k = 0; k < 9; ++k) m[k] = gte_matrix(ctx, m_at).m(k);
        return m;
    }
};
u32 key8(u32 k) { return keys8_at + 8 * k; }
// Writes only the translation of a 16-byte key; the rotation stored by the constructor stays in
// place.
void put_t(anim_bench& b, u32 key, s16 x, s16 y, s16 z) {
    anim_key16 k(b.ctx, keys16_at + 16 * key);
    k.set_translation(0, x), k.set_translation(1, y), k.set_translation(2, z);
}
}  // namespace

TEST(model_animate_parts, key_positions_from_time) {
    struct row {
        const char* what;
        s32 t0;       // frame table entry 0
        u32 time;
        int start, end;  // keys of bone 0's row 0 (keys 0, 1, 2); end -1: copied without slerp
    };
    const row rows[] = {
        {"fraction 0 reads one entry and copies the key", 0, 1 << 12, 1, -1},
        {"mid frame interpolates the entries", 0, (1 << 12) + 1024, 1, 2},           // 5120
        {"last frame runs toward T[0] + 4096 n", 0, (3 << 12) + 2048, 2, 0},         // 11264
        {"k = -1 pairs the last key with key 0", -2048, 0, 2, 0},                    // -2048
        {"k = n - 1 pairs the last key with key 0", 0, (2 << 12) + 2048, 2, 0},      // 9216
    };
    for (const row& r : rows) {
        anim_bench b(1);
        // Entry 0 is also the base of the wrap in the last frame. Set to -2048 it makes the
        // position at time 0 negative: the key index becomes -1, which wraps to the last key, 2.
        poke32(frames_at, (u32)r.t0);
        b.run(r.time);
        // A key position with no fraction must not go through slerp, which is why the pose can be
        // compared exactly with the stored key.
        if (r.end < 0) {
            EXPECT_TRUE(b.slerp->calls.empty()) << r.what;
            EXPECT_EQ(b.pose(0), keys[r.start]) << r.what;
        } else {
            ASSERT_EQ(b.slerp->calls.size(), 1u) << r.what;
            const auto& c = b.slerp->calls[0];
            // In row 0 the key number equals the position in the row. Key 1 is the entry with bit
            // 15 set, so a plain key address here also shows that the bit was masked off.
            EXPECT_EQ(c.a[0], key8((u32)r.start)) << r.what;
            EXPECT_EQ(c.a[1], key8((u32)r.end)) << r.what;
            // The slerp writes straight into the bone's own pose, from which the local matrix
            // checked below is built.
            EXPECT_EQ(c.a[2], b.bone(0).pose().at) << r.what;
        }
        EXPECT_EQ(b.local(0), b.matrix_of(b.pose(0))) << r.what;
    }
}

TEST(model_animate_parts, interpolation_fractions) {
    // Exact fractions: a mid frame, the wrapping last frame, and k = n - 1.
    struct row {
        u32 time;
        u32 g;
    };
    // Frame 1 goes from 4096 to 8192, so a quarter gives 5120: key 1, fraction 1024. Half of frame
    // 3 gives 11264 = 2 * 4096 + 3072. Half of frame 2, from 8192 to 10240, gives 9216 = 2 * 4096
    // + 1024.
    for (const row& r : {row{(1 << 12) + 1024, 1024}, row{(3 << 12) + 2048, 3072}, row{(2 << 12) + 2048, 1024}}) {
        anim_bench b(1);
        b.run(r.time);
        ASSERT_EQ(b.slerp->calls.size(), 1u);
        EXPECT_EQ(b.slerp->calls[0].a[3], r.g) << r.time;
    }
    // The precision shift drops the fraction's low bits.
    anim_bench b(1);
    // With a shift of 4 the frame fraction counts in 256ths. The result is 1008, where the
    // unshifted fraction would give 1023.
    b.anim.set_shift(4);
    b.run((1 << 12) + 1023);  // f >> 4 = 63: (4096 * (256 - 63) + 8192 * 63) >> 8 = 5104
    ASSERT_EQ(b.slerp->calls.size(), 1u);
    EXPECT_EQ(b.slerp->calls[0].a[3], 5104u - 4096u);
}

TEST(model_animate_parts, adjacent_bones_share_the_first_time) {
    anim_bench b(3);
    // Were this time read, bone 1 would be at position 2 of its row and show key 3 instead of key
    // 2.
    b.bind(1, time2_at);  // its own time is never read
    poke32(time2_at, 2 << 12);
    b.run(1 << 12);        // k = 1, g = 0 for all
    EXPECT_EQ(b.pose(0), keys[1]);  // row 0 = keys 0, 1, 2
    EXPECT_EQ(b.pose(1), keys[2]);  // row 1 = keys 1, 2, 3
    EXPECT_EQ(b.pose(2), keys[3]);  // row 2 = keys 2, 3, 0
}

TEST(model_animate_parts, skipped_bones_break_the_shared_time) {
    // Bone 1 skipped: untouched, and bone 2 reads its own time again.
    anim_bench s(3);
    s.bind(1, time_at, bone_anim_flags::skipped);
    // Bone 2 gets a different time so that the two outcomes differ: its own time picks key 0, the
    // time of bone 0 would pick key 3.
    s.bind(2, time2_at);
    poke32(time2_at, 2 << 12);
    // Recognisable values in the pose and the matrix, so that a write to the skipped bone would
    // show.
    s.put(s.bone(1).pose().at, {1, 2, 3, 4});
    s.bone(1).local().set_m(0, 1234);
    s.run(1 << 12);
    EXPECT_EQ(s.pose(1), (quat{1, 2, 3, 4}));
    EXPECT_EQ(s.bone(1).local().m(0), 1234);
    EXPECT_EQ(s.pose(2), keys[0]);  // row 2 at k = 2: keys 2, 3, 0
}

TEST(model_animate_parts, unbound_bones_break_the_shared_time) {
    anim_bench z(3);
    // Removes the binding made by the constructor. As with a skipped bone, the gap makes bone 2
    // load its own time: key 0 rather than key 3.
    z.bone(1).set_animation(0);
    z.bind(2, time2_at);
    poke32(time2_at, 2 << 12);
    z.run(1 << 12);
    EXPECT_EQ(z.pose(2), keys[0]);
}

TEST(model_animate_parts, blend_in_from_the_held_pose) {
    anim_bench b(1);
    const quat held{3784, 0, 1567, 0};
    // 0x500 is the request 0x400 together with the forward blend 0x100. The first run consumes the
    // request, copies the current pose to the held pose and leaves 0x100 set, so the pose must be
    // in place before run().
    b.bind(0, time_at, 0x500);
    b.put(b.bone(0).pose().at, held);
    b.run(1 << 12);  // k 1, g 0: exactly the held pose
    EXPECT_EQ(b.pose(0), held);
    EXPECT_EQ(b.bone(0).flags(), 0x100u);
    EXPECT_EQ(b.bone(0).held_pose().q(0), held[0]);
    // The marker is the address of a 2-byte row entry, here entry 2 of row 0. The blend goes on
    // while the next entry of the current interval is still at that address.
    EXPECT_EQ(b.bone(0).blend_marker(), rows_at + 2 * 2);  // the next entry of the interval
    b.run((1 << 12) + 2048);  // same interval: slerp from the held pose toward key 2
    ASSERT_EQ(b.slerp->calls.size(), 1u);
    EXPECT_EQ(b.slerp->calls[0].a[0], b.bone(0).held_pose().at);
    EXPECT_EQ(b.slerp->calls[0].a[1], key8(2));
    // At position 2 the next entry wraps round to entry 0. The marker no longer matches, so the
    // blend flag is dropped and key 2 is copied.
    b.run(2 << 12);  // the next interval plays the keys
    EXPECT_EQ(b.pose(0), keys[2]);
    EXPECT_EQ(b.bone(0).flags(), 0u);
}

TEST(model_animate_parts, blend_in_backward) {
    // Backward (0x600) at g = 0: the held pose is the end of the interval just reached.
    const quat held{3784, 0, 1567, 0};
    anim_bench r(1);
    r.bind(0, time_at, 0x600);
    r.put(r.bone(0).pose().at, held);
    r.run(1 << 12);
    EXPECT_EQ(r.pose(0), held);
    // Going backward the marker names entry 1, the start of the interval at position 1, where the
    // forward blend marks entry 2.
    EXPECT_EQ(r.bone(0).blend_marker(), rows_at + 2 * 1);
    r.run((1 << 12) + 1024);  // the marker is not this interval's next entry: keys again
    EXPECT_EQ(r.bone(0).flags(), 0u);
    ASSERT_EQ(r.slerp->calls.size(), 1u);
    EXPECT_EQ(r.slerp->calls[0].a[0], key8(1));
}

TEST(model_animate_parts, blend_request_alone_does_nothing) {
    anim_bench a(1);
    // 0x400 without a direction bit (0x100 or 0x200) starts no blend: the keys play as usual and
    // the bit stays set.
    a.bind(0, time_at, 0x400);
    a.run(1 << 12);
    EXPECT_EQ(a.pose(0), keys[1]);
    EXPECT_EQ(a.bone(0).flags(), 0x400u);
}

TEST(model_animate_parts, accumulating_rotation_premultiplies_every_call) {
    anim_bench b(1);
    b.bind(0, time_at, bone_anim_flags::accumulate);
    // Accumulation multiplies into the local matrix left by the previous call, so it needs a
    // defined start. From the identity, the first call yields just the key's rotation.
    for (u32 i = 0; i < 9; ++i) b.bone(0).local().set_m(i, identity[i]);
    b.run(1 << 12);  // 90 degrees about z
    EXPECT_EQ(b.local(0), b.matrix_of(keys[1]));
    b.run(1 << 12);  // twice: 180 degrees
    const auto m = b.local(0);
    const s32 half_turn[9] = {-4096, 0, 0, 0, -4096, 0, 0, 0, 4096};
    // The product of two rounded matrices may be slightly off, hence the tolerance of 2.
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(m[i], half_turn[i], 2) << i;
}

TEST(model_animate_parts, translation_keys_interpolate) {
    anim_bench b(1);
    b.bind(0, time_at, bone_anim_flags::transform_keys);
    put_t(b, 1, 0, 0, 0);
    put_t(b, 2, 100, 200, -400);
    // Halfway from key 1 to key 2: (100, 200, -400) * 2048 / 4096 = (50, 100, -200). The value
    // goes both to the local matrix and to the translation kept with the pose.
    b.run((1 << 12) + 2048);
    EXPECT_EQ(b.bone(0).local().t(0), 50);
    EXPECT_EQ(b.bone(0).local().t(1), 100);
    EXPECT_EQ(b.bone(0).local().t(2), -200);
    EXPECT_EQ(b.bone(0).pose_translation(2), -200);
    ASSERT_EQ(b.slerp->calls.size(), 1u);
    EXPECT_EQ(b.slerp->calls[0].a[0], keys16_at + 16);  // 16-byte keys
}

TEST(model_animate_parts, scale_keys_scale_the_joint_offset) {
    // The rotation is not evaluated (0x40).
    anim_bench s(2);
    s.bind(1, time_at, bone_anim_flags::transform_keys | bone_anim_flags::scale_keys | 0x40);
    put_t(s, 2, 2048, 4096, 8192);  // bone 1's row: keys 1, 2, 3; k = 1 picks key 2
    // Joint offsets are indexed by bone, so entry 1 belongs to bone 1. With 4096 as 1.0 the key
    // scales by 0.5, 1 and 2, turning (100, 200, 300) into (50, 200, 600).
    bone_offset_entry j(s.ctx, joints_at + bone_offset_entry::record_size);
    j.set_x(100), j.set_y(200), j.set_z(300);
    s.put(s.bone(1).pose().at, {1, 2, 3, 4});
    s.run(1 << 12);
    EXPECT_EQ(s.bone(1).local().t(0), 50);
    EXPECT_EQ(s.bone(1).local().t(1), 200);
    EXPECT_EQ(s.bone(1).local().t(2), 600);
    EXPECT_EQ(s.bone(1).pose_translation(0), 50);
    EXPECT_EQ(s.pose(1), (quat{1, 2, 3, 4}));
    EXPECT_EQ(identity_matrix_a(s.ctx).m(0), 2048) << "the shared scale matrix keeps the last scale";
    EXPECT_EQ(identity_matrix_a(s.ctx).m(8), 8192);
    EXPECT_EQ(identity_matrix_a(s.ctx).m(1), 0);
}

TEST(model_animate_parts, translation_kept_with_0x80) {
    anim_bench k(1);
    k.bind(0, time_at, bone_anim_flags::transform_keys | 0x80);
    // A preset value that has to survive although the bone plays transform keys: 0x80 suppresses
    // the translation write.
    k.bone(0).local().set_t(0, 77);
    k.run(1 << 12);
    EXPECT_EQ(k.bone(0).local().t(0), 77);
}

TEST(model_list_animate, animates_only_flagged_nodes_with_a_source) {
    game_machine m;
    // No body is given, so the stub only records which nodes arrive. A source of 1 in the table
    // below merely has to be nonzero.
    auto& animate = stub_at<model_animate_parts>();
    const draw_list list(m.ctx, list_at);
    struct node_row {
        u32 flags, source;
        bool animated;
    };
    // A node needs bit 0x4 and a source. Bit 0x20 excludes it, while 0x10 makes no difference.
    const node_row nodes[] = {{0x4, 1, true}, {0x24, 1, false}, {0x0, 1, false}, {0x4, 0, false}, {0x14, 1, true}};
    const u32 sentinel = list.first_node_address();
    u32 previous = sentinel;
    for (u32 i = 0; i < 5; ++i) {
        const skeleton_record node(m.ctx, node_at + 0x100 * i);
        node.set_flags(nodes[i].flags);
        node.set_source(nodes[i].source);
        poke32(previous, node.at);
        previous = node.at;
    }
    // The list is circular: the last node links back to the address of the list's own first-node
    // field, and that is where the walk stops. Excluded nodes stay linked, so the walk has to
    // continue past them.
    poke32(previous, sentinel);
    call<model_list_animate>(m.ctx, list);
    std::vector<u32> expected, got;
    for (u32 i = 0; i < 5; ++i)
        if (nodes[i].animated) expected.push_back(node_at + 0x100 * i);
    for (const auto& c : animate.calls) got.push_back(c.a[0]);
    // Comparing whole vectors checks the list order as well as the selection: the first node, then
    // the fifth.
    EXPECT_EQ(got, expected);
}
