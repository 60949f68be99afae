// The deform pass: incremental morphing and the two-bone skin runs.
#include <gtest/gtest.h>

#include "game/records/model_header.h"
#include "game/records/model_mesh.h"
#include "game/records/model_part.h"
#include "game/records/skeleton.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/models/model_fixture.h"

using namespace model_fixture;

namespace {
// Runs model_list_deform over a draw list with a single node and checks the vertices it leaves in
// a work buffer. The bench links node, part, part state, two meshes and two bones, and fills the
// buffer with a marker value so that skipped writes can be seen. Node flags choose the pass:
// morphing blends the current mesh toward a target mesh, skinning turns vectors by a share of the
// rotation between bones A and B. A test sets flags, weights and matrices, calls run(), and reads
// the buffer through work(). State persists between runs of one bench, which the incremental morph
// test depends on.
constexpr u32 list_at = 0x80140000, node_at = 0x80140100, states_at = 0x80140200, bones_at = 0x80140300;
constexpr u32 header_at = 0x80141000, parts_at = 0x80141100, meshes_at = 0x80141200;
constexpr u32 mesh_vectors_at = 0x80142000, target_vectors_at = 0x80142100, skin_at = 0x80142200;
constexpr u32 work_at = 0x80143000;
constexpr u16 untouched = 0x5555;

using vec = std::array<s32, 3>;
// Its transpose takes (1000, 0, 0) to (0, 1000, 0), while the matrix itself gives (0, -1000, 0).
// The sign of y in the skin tests thus tells which of the two was applied.
const s16 quarter_z[9] = {0, 4096, 0, -4096, 0, 0, 0, 0, 4096};  // the matrix of (2896, 0, 0, 2896), exact

struct deform_bench : game_machine {
    skeleton_record node{ctx, node_at};
    model_part part{ctx, parts_at};
    model_part_state state{ctx, states_at};
    model_mesh mesh{ctx, meshes_at}, target{ctx, meshes_at + model_mesh::record_size};
    deform_bench() {
        seed_maths_tables(ctx);
        const draw_list list(ctx, list_at);
        list.set_first_node(node_at);
        // Pointing back at the list's own first-node field closes the ring, so the walk ends after
        // this one node.
        node.node().set_next(list.first_node_address());
        node.set_part_count(1);
        node.set_parts(states_at);
        node.set_bones(bones_at);
        node.set_model_header(header_at);
        model_header(ctx, header_at).set_parts(parts_at);
        part.set_bone(0);
        // Bone 0 acts as bone A and bone 1 as bone B of the skin runs.
        part.set_second_bone(1);
        part.set_morph_vectors(2);
        part.set_meshes(meshes_at);
        mesh.set_vertices(mesh_vectors_at);
        // The skin pass takes its input from the normals pointer, with the weight in the fourth
        // halfword of each vector. The morph pass reads the vertices pointer, so the two inputs
        // stay apart.
        mesh.set_normals(skin_at);
        target.set_vertices(target_vectors_at);
        // Frame and morph target are indices into the part's meshes: blend from mesh 0 toward mesh
        // 1.
        state.set_frame(0);
        state.set_morph_target(1);
        state.set_buffer(work_at);
        // 64 halfwords are 16 vectors, enough for the second part's output, which starts at vector
        // 8.
        for (u32 i = 0; i < 64; ++i) guest_write16(ctx, work_at + 2 * i, untouched);
        // With identity matrices on both bones there is no relative rotation until a test sets
        // one.
        for (u32 b = 0; b < 2; ++b)
            for (u32 i = 0; i < 9; ++i) {
                bone(b).world().set_m(i, identity[i]);
                bone(b).local().set_m(i, identity[i]);
            }
    }
    model_bone bone(u32 i) const { return model_bone(guest_cpu, bones_at + model_bone::record_size * i); }
    void set_pose(u32 b, s32 w, s32 x, s32 y, s32 z) {
        const quaternion q = bone(b).pose();
        q.set_q(0, (s16)w), q.set_q(1, (s16)x), q.set_q(2, (s16)y), q.set_q(3, (s16)z);
    }
    // Vectors are 8 bytes apart: three coordinates and a fourth halfword, which carries the skin
    // weight and is 0 for plain vertices.
    void put(u32 at, u32 i, vec v, s16 w = 0) {
        for (u32 k = 0; k < 3; ++k) guest_write16(ctx, at + 8 * i + 2 * k, (u16)v[k]);
        guest_write16(ctx, at + 8 * i + 6, (u16)w);
    }
    // Skin entries: one vector per weight.
    void skin(std::initializer_list<std::pair<vec, s16>> entries) {
        u32 i = 0;
        for (const auto& e : entries) put(skin_at, i++, e.first, e.second);
        // Sets the count to the number of entries, so a test that wants another count has to set
        // it after this call.
        mesh.set_skin_count((u16)i);
    }
    // Reads through s16 so that negative coordinates come back sign-extended and compare with
    // plain integers.
    vec work(u32 i) const {
        return {(s16)guest_read16(guest_cpu, work_at + 8 * i), (s16)guest_read16(guest_cpu, work_at + 8 * i + 2),
                (s16)guest_read16(guest_cpu, work_at + 8 * i + 4)};
    }
    void run() { call<model_list_deform>(ctx, draw_list(ctx, list_at)); }
};
const vec unwritten{(s16)untouched, (s16)untouched, (s16)untouched};
// For results of fixed-point rotation, where rounding may shift a coordinate by a few units.
void expect_near(const vec& got, const vec& want, s32 tolerance, const char* what) {
    for (u32 k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << what << " axis " << k;
}
}  // namespace

TEST(model_list_deform, morph_is_incremental) {
    deform_bench b;
    b.node.set_flags(skeleton_record::deform_pass);
    b.part.set_flags(model_part::part_can_morph);
    b.put(mesh_vectors_at, 0, {0, 0, 0});
    b.put(mesh_vectors_at, 1, {100, -100, 50});
    b.put(target_vectors_at, 0, {200, 200, 200});
    b.put(target_vectors_at, 1, {300, 100, -50});
    // 2048 of 4096 is half way: (0 + 200) / 2 = 100 on each axis of vector 0, and (100, -100, 50)
    // with (300, 100, -50) gives (200, 0, 0).
    b.state.set_morph_factor(2048);
    b.run();
    EXPECT_EQ(b.work(0), (vec{100, 100, 100}));
    EXPECT_EQ(b.work(1), (vec{200, 0, 0}));
    EXPECT_EQ(guest_read16(b.ctx, work_at + 6), untouched) << "the fourth halfword is never written";
    EXPECT_EQ(b.state.previous_blend(), 2048);
    // Overwrites a result by hand. If the second run wrote the vertex again, it would become 100
    // and not stay 1.
    guest_write16(b.ctx, work_at, 1);  // unchanged weight: nothing written
    b.run();
    EXPECT_EQ(b.work(0)[0], 1);
    // Returning to 0 does not restore the base mesh. The buffer keeps its vertices and only
    // previous_blend() changes, so the next change of weight is compared with 0.
    b.state.set_morph_factor(0);  // back to 0: only the applied weight follows
    b.run();
    EXPECT_EQ(b.work(0)[0], 1);
    EXPECT_EQ(b.state.previous_blend(), 0);
}

TEST(model_list_deform, each_part_morphs_its_own_meshes) {
    // The second part (its own state, part record and meshes) blends mesh 1 fully into mesh 2.
    constexpr u32 third_vectors_at = 0x80142300;
    deform_bench b;
    b.node.set_flags(skeleton_record::deform_pass);
    b.node.set_part_count(2);
    // The first part may not morph, so its buffer has to keep the marker although the node is in
    // the pass.
    b.part.set_flags(0);
    const model_part second(b.ctx, parts_at + model_part::record_size);
    second.set_flags(model_part::part_can_morph);
    second.set_morph_vectors(1);
    second.set_meshes(meshes_at);
    model_mesh(b.ctx, meshes_at + 2 * model_mesh::record_size).set_vertices(third_vectors_at);
    b.put(target_vectors_at, 0, {10, 20, 30});
    b.put(third_vectors_at, 0, {-7, 8, -9});
    const model_part_state s = b.node.part(1);
    s.set_frame(1);
    s.set_morph_target(2);
    // The full weight 4096 lands exactly on the target: (10, 20, 30) becomes (-7, 8, -9).
    s.set_morph_factor(4096);
    // 0x40 bytes are 8 vectors of 8 bytes, hence work(8) below.
    s.set_buffer(work_at + 0x40);
    b.run();
    EXPECT_EQ(b.work(8), (vec{-7, 8, -9}));
    EXPECT_EQ(b.work(0), unwritten);
    EXPECT_EQ(s.previous_blend(), 4096);
}

TEST(model_list_deform, morph_skipped_nodes_and_parts) {
    struct row {
        const char* what;
        u32 node_flags, part_flags;
    };
    const row skipped[] = {
        {"node skipped (0x20)", skeleton_record::deform_pass | skeleton_record::frozen, model_part::part_can_morph},
        {"node in neither pass", 0, model_part::part_can_morph},
        {"morphing left to the drawing", skeleton_record::deform_pass | skeleton_record::morph_at_draw,
         model_part::part_can_morph},
        {"part cannot morph", skeleton_record::deform_pass, 0},
    };
    for (const row& r : skipped) {
        deform_bench s;
        s.node.set_flags(r.node_flags);
        s.part.set_flags(r.part_flags);
        // The weight is nonzero in every row, so the flags alone account for the missing output.
        // The applied weight must stay 0 too, or a later run would take the morph as already done.
        s.state.set_morph_factor(2048);
        s.run();
        EXPECT_EQ(s.work(0), unwritten) << r.what;
        EXPECT_EQ(s.state.previous_blend(), 0) << r.what;
    }
}

TEST(model_list_deform, skin_runs_with_the_pose_shortcut) {
    deform_bench b;
    // Counts matrix conversions while still performing them.
    auto& to_matrix = stub_at<quaternion_to_matrix>([](guest_context& c) { quaternion_to_matrix::body(c); });
    b.node.set_flags(skeleton_record::skin_pass | skeleton_record::skin_shortcut);
    // Pose and local matrix describe the same quarter turn because the shortcut uses both: the
    // pose for partial weights, the local matrix for full weight.
    b.set_pose(0, 2896, 0, 0, 2896);
    for (u32 i = 0; i < 9; ++i) b.bone(0).local().set_m(i, quarter_z[i]);
    // Consecutive entries of equal weight form a run, here weights 0, 2048 and 4096. Weight 0
    // copies the vector, and the full-weight run needs no conversion, which leaves one call for
    // the middle run.
    b.skin({{{11, 22, 33}, 0}, {{-5, 6, -7}, 0}, {{1000, 0, 0}, 2048}, {{0, 1000, 0}, 2048}, {{1000, 0, 0}, 4096}});
    b.run();
    EXPECT_EQ(b.work(0), (vec{11, 22, 33}));
    EXPECT_EQ(b.work(1), (vec{-5, 6, -7}));
    EXPECT_EQ(to_matrix.calls.size(), 1u) << "one partial matrix per run";
    // Half of 90 degrees is 45, and 1000 cos 45 = 707. The x vector turns to (707, 707, 0) and the
    // y vector to (-707, 707, 0).
    expect_near(b.work(2), {707, 707, 0}, 3, "half way to the second bone");
    expect_near(b.work(3), {-707, 707, 0}, 3, "same run");
    // Full weight: exactly the transpose of A's local rotation, not a matrix rebuilt from q.
    EXPECT_EQ(b.work(4), (vec{0, 1000, 0}));
    EXPECT_EQ(guest_read16(b.ctx, work_at + 6), untouched);
}

TEST(model_list_deform, skin_edges) {
    struct row {
        const char* what;
        s32 pose_w, pose_z;
        s16 weight;
        vec expected;
        s32 tolerance;
    };
    // The arccosine entry of 4095 is poisoned: the linear form must not read it.
    const row rows[] = {
        {"q.w = 4095 takes the linear form", 4095, 90, 2048, {1000, 21, 0}, 1},
        {"q.w = 4096: no rotation", 4096, 0, 2048, {1000, 0, 0}, 0},
        {"q.w = -4096: sin alpha 0 divides by zero without a trap", -4096, 0, 2048, {1000, 0, 0}, 0},
    };
    for (const row& r : rows) {
        deform_bench b;
        // The table index is q.w + 4096, which keeps negative values of q.w in range. A wrong
        // angle stored for 4095 would show in the result if the entry were read.
        arccos_table.set(b.ctx, 4095 + 4096, 1024);
        b.node.set_flags(skeleton_record::skin_pass | skeleton_record::skin_shortcut);
        b.set_pose(0, r.pose_w, 0, 0, r.pose_z);
        b.skin({{{1000, 0, 0}, r.weight}});
        b.run();
        expect_near(b.work(0), r.expected, r.tolerance, r.what);
    }
}

TEST(model_list_deform, skin_first_weight_minus_one_is_consumed) {
    // The start value of the game's last-weight check; its loop never ended.
    deform_bench f;
    f.node.set_flags(skeleton_record::skin_pass | skeleton_record::skin_shortcut);
    f.set_pose(0, 2896, 0, 0, 2896);
    // Weight -1 is 1/4096 of the quarter turn, so the vector moves by less than one unit. The
    // weight 0 entry behind it shows that the pass goes on to the next run.
    f.skin({{{1000, 0, 0}, -1}, {{4, 5, 6}, 0}});
    f.run();
    expect_near(f.work(0), {1000, 0, 0}, 4, "weight -1 (a hair of the turn)");
    EXPECT_EQ(f.work(1), (vec{4, 5, 6}));
}

TEST(model_list_deform, skin_counts) {
    // No skin count: nothing, even with an alternative count; flag 0x40 takes the alternative.
    for (bool alternative : {false, true}) {
        deform_bench c;
        c.node.set_flags(skeleton_record::skin_pass | (alternative ? skeleton_record::alternative_skin : 0));
        c.skin({{{1, 2, 3}, 0}, {{4, 5, 6}, 0}});
        // Has to follow skin(), which set the count to 2. With the flag set, the normal count
        // covers one vector and the alternative count two, so the second vector shows which count
        // was used.
        c.mesh.set_skin_count(alternative ? 1 : 0);
        c.mesh.set_alternative_skin_count(2);
        c.run();
        EXPECT_EQ(c.work(0), alternative ? (vec{1, 2, 3}) : unwritten);
        EXPECT_EQ(c.work(1), alternative ? (vec{4, 5, 6}) : unwritten);
    }
}

TEST(model_list_deform, skin_through_the_world_matrices) {
    // Without the shortcut: R = A^T B from the world rotations.
    deform_bench b;
    b.node.set_flags(skeleton_record::skin_pass);
    // A's world matrix stays the identity, so the relative rotation is B's own quarter turn. At
    // half weight it gives y = -707, the opposite sign to the shortcut test.
    for (u32 i = 0; i < 9; ++i) b.bone(1).world().set_m(i, quarter_z[i]);
    b.skin({{{1000, 0, 0}, 2048}, {{1000, 0, 0}, 4096}});
    b.run();
    const vec half = b.work(0);
    expect_near(half, {707, -707, 0}, 3, "half of B's rotation");
    // Without the shortcut a full-weight run loads no rotation of its own and uses the one in
    // place, so its result depends on the run before it.
    EXPECT_EQ(b.work(1), half) << "full weight after a partial run keeps the partial rotation";
}

TEST(model_list_deform, skin_full_weight_first_keeps_a_world_transposed) {
    // A full-weight run first gets the transposed world rotation of A that the
    // relative matrix was computed with.
    deform_bench f;
    f.node.set_flags(skeleton_record::skin_pass);
    for (u32 i = 0; i < 9; ++i) f.bone(0).world().set_m(i, quarter_z[i]);
    // With no partial run before it, the rotation in place is A's transposed world matrix, which
    // takes (1000, 0, 0) to (0, 1000, 0).
    f.skin({{{1000, 0, 0}, 4096}});
    f.run();
    EXPECT_EQ(f.work(0), (vec{0, 1000, 0}));
}

TEST(model_list_deform, skin_shortcut_needs_a_free_bone_a) {
    // The shortcut needs bone A without flags 0x8, 0x40 and 0x800.
    deform_bench k;
    k.node.set_flags(skeleton_record::skin_pass | skeleton_record::skin_shortcut);
    // One of the three flags is enough to send the pass to the world matrices. With the shortcut,
    // the pose set below would turn the vector to about (707, 707, 0).
    k.bone(0).set_flags(0x800);
    k.set_pose(0, 2896, 0, 0, 2896);  // ignored: the world matrices are identities
    k.skin({{{1000, 0, 0}, 2048}});
    k.run();
    EXPECT_EQ(k.work(0), (vec{1000, 0, 0}));
}
