/*
 * Builds a collision body from a small hand-made model and checks its primitives, the per-frame
 * snapshot of bone transforms and the cached union of primitive flags. The fixture lays the model,
 * skeleton and body out at fixed guest addresses; make_body has to run before the build, since it
 * supplies the primitive array and its count. The build then turns flagged faces and listed
 * spheres into primitives that point at bone matrices, which the update later copies from. The
 * summary is derived from the primitive flags and is recomputed when marked stale.
 */
#include <gtest/gtest.h>

#include "game/kernel/archive.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/records/collision_body.h"
#include "game/records/model_data.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace {
// A model of two groups: group 0 has one mesh with a plain face only, group 1
// (on bone 3) has one empty mesh and one mesh with collision faces of the
// given flags between non-collision faces.
struct model_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    static constexpr u32 header_at = 0x80110000, groups_at = 0x80110100, meshes_at = 0x80110200;
    static constexpr u32 faces_at = 0x80110400, skeleton_at = 0x80111000, bones_at = 0x80111100;
    static constexpr u32 list_at = 0x80112000, body_at = 0x80113000, key_at = 0x80114000;

    explicit model_fixture(std::initializer_list<u16> face_flags) {
        model_header h(ctx, header_at);
        h.set_part_count(2);
        h.set_parts(groups_at);
        model_part g0(ctx, groups_at), g1(ctx, groups_at + 20);
        g0.set_mesh_count(1);
        g0.set_meshes(meshes_at);
        g1.set_mesh_count(2);
        // Group 0 owns the first 28-byte mesh record, so group 1 starts at the second, which is
        // the empty one.
        g1.set_meshes(meshes_at + 28);
        g1.set_bone(3);
        model_mesh m0(ctx, meshes_at), empty(ctx, meshes_at + 28), m2(ctx, meshes_at + 56);
        m0.set_bounds_count(1);
        m0.set_bounds(faces_at);
        model_face(ctx, faces_at).set_flags(0x0b7d);  // everything but the collision bit
        empty.set_bounds_count(0);
        u32 n = 0;
        for (u16 f : face_flags) {
            model_face(ctx, faces_at + 28 * (1 + n)).set_flags(f);
            ++n;
        }
        m2.set_bounds_count((u16)n);
        // The first 28-byte face record belongs to group 0, so the faces given to the constructor
        // are numbered from 1 in the tests.
        m2.set_bounds(faces_at + 28);
        skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(header_at);
        s.set_parts(key_at);
    }
    // Primitives are 124 bytes each and directly follow the 76-byte body record, matching the
    // array address set in make_body.
    collision_prim prim(u32 i) { return collision_prim(ctx, body_at + 76 + 124 * i); }
    void make_body(u32 count) {
        collision_body b(ctx, body_at);
        b.set_prims(body_at + 76);
        b.set_prim_count((u8)count);
    }
};
}  // namespace

// Face primitives come first, in model order, with the category bits the
// build implies; list spheres follow on bone 0; the counts agree with it.
TEST(collision_bodies, built_from_the_flagged_faces_then_the_sphere_list) {
    model_fixture f({0x000a, 0x0001, 0x0042, 0x0102, 0x0bff});
    // The archive lookup always answers with the fixture's header, so the entry number 12 passed
    // below has no influence.
    stub_at<archive_entry_address>(model_fixture::header_at);
    const u32 counter = 0x80115000;
    // Starting from 77 shows that the count is stored over the old value and not added to it.
    guest_write32(f.ctx, counter, 77);
    call<model_count_flagged_faces>(f.ctx, 12, counter);
    EXPECT_EQ(guest_read32(f.ctx, counter), 4u);

    sphere_list_entry(f.ctx, model_fixture::list_at).set_vertex(5);
    sphere_list_entry(f.ctx, model_fixture::list_at).set_flags(0xffff);
    sphere_list_entry(f.ctx, model_fixture::list_at + 8).set_vertex(6);
    // Vertex 0xffff ends the list. A null list and one that starts with the terminator both count
    // as 0.
    sphere_list_entry(f.ctx, model_fixture::list_at + 16).set_vertex(0xffff);
    EXPECT_EQ(call<terminated_list_count>(f.ctx, model_fixture::list_at), 2u);
    EXPECT_EQ(call<terminated_list_count>(f.ctx, 0), 0u);
    EXPECT_EQ(call<terminated_list_count>(f.ctx, model_fixture::list_at + 16), 0u);

    // The count has to cover both sources: four faces with bit 0x2 plus two listed spheres.
    f.make_body(6);
    call<collision_body_from_model>(f.ctx, model_fixture::skeleton_at, model_fixture::list_at, model_fixture::body_at);
    // Bone records are 112 bytes with the matrix at offset 48; group 1 hangs on bone 3.
    const u32 bone3 = model_fixture::bones_at + 3 * 112 + 48;
    struct want { u32 face, flags, surface, mesh; };
    // The two low bits are dropped and implied ones added: 0x8 brings 0x40 and 0x80, and 0x40
    // brings 0x80, so 0x000a becomes 0x00c8 and 0x0042 becomes 0x00c0. The faces with 0x100 also
    // get surface flag 0x8000. Face 2 is absent because 0x0001 lacks the collision bit.
    const want faces[] = {{1, 0x00c8, 0, 1}, {3, 0x00c0, 0, 1}, {4, 0x0100, 0x8000, 1}, {5, 0x0bfc, 0x8000, 1}};
    for (u32 i = 0; i < 4; ++i) {
        collision_prim p = f.prim(i);
        EXPECT_EQ(p.face(), model_fixture::faces_at + 28 * faces[i].face) << i;
        EXPECT_EQ(p.flags(), faces[i].flags) << i;
        EXPECT_EQ(p.surface_flags(), faces[i].surface) << i;
        EXPECT_EQ(p.transform(), bone3) << i;
        EXPECT_EQ(p.group(), 1u) << i;
        EXPECT_EQ(p.mesh(), faces[i].mesh) << i;
        EXPECT_EQ(p.marker(), -1) << i;
    }
    for (u32 i = 4; i < 6; ++i) {
        collision_prim p = f.prim(i);
        EXPECT_EQ(p.face(), 0u);
        EXPECT_EQ(p.transform(), model_fixture::bones_at + 48);
        EXPECT_EQ(p.list_entry(), model_fixture::list_at + 8 * (i - 4));
        EXPECT_EQ(p.sphere_mesh_record(), model_fixture::key_at);
        EXPECT_EQ(p.model_parts(), model_fixture::groups_at);
    }
    // List flags are masked to 0x097c, and 0x200 is set on every list sphere, even one whose own
    // flags are 0.
    EXPECT_EQ(f.prim(4).flags(), 0x097cu | 0x200u);
    EXPECT_EQ(f.prim(5).flags(), 0x200u);
    // The summary is the union of all six primitives' flags.
    EXPECT_EQ(collision_body(f.ctx, model_fixture::body_at).summary(), 0x0bfcu);
    EXPECT_EQ(guest_read32(f.ctx, model_fixture::body_at + 76 + 124 * 6), 0u);  // nothing past the count
}

// The snapshot copies each bone transform and invalidates the centre caches;
// a body without primitives is left alone.
TEST(collision_bodies, update_takes_the_snapshot) {
    model_fixture f({0x0002});
    f.make_body(1);
    // A null sphere list is accepted and leaves only the face primitives.
    call<collision_body_from_model>(f.ctx, model_fixture::skeleton_at, 0, model_fixture::body_at);
    gte_matrix bone(f.ctx, model_fixture::bones_at + 3 * 112 + 48);
    // Nine different values, so a swapped or skipped matrix element would show.
    for (u32 k = 0; k < 9; ++k) bone.set_m(k, (s16)(100 + k));
    for (u32 k = 0; k < 3; ++k) bone.set_t(k, -1000 * (s32)(k + 1));
    collision_prim p = f.prim(0);
    // Both caches are marked valid beforehand, otherwise their clearing could not be seen.
    p.set_centre_valid(1);
    p.set_previous_centre_valid(1);
    call<collision_body_update>(f.ctx, model_fixture::body_at);
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(p.rotation(k), (s16)(100 + k));
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(p.translation(k), -1000 * (s32)(k + 1));
    EXPECT_EQ(p.centre_valid(), 0);
    EXPECT_EQ(p.previous_centre_valid(), 0);

    // With a count of 0 the update must not touch the first slot, so the valid mark set here has
    // to survive.
    collision_body(f.ctx, model_fixture::body_at).set_prim_count(0);
    p.set_centre_valid(1);
    call<collision_body_update>(f.ctx, model_fixture::body_at);
    EXPECT_EQ(p.centre_valid(), 1);
}

// A flag change marks the summary stale; the next reader rebuilds it.
TEST(collision_bodies, summary_is_refreshed_after_a_flag_change) {
    model_fixture f({0x000a, 0x0102});
    f.make_body(2);
    call<collision_body_from_model>(f.ctx, model_fixture::skeleton_at, 0, model_fixture::body_at);
    // The build gave primitive 0 the flags 0x00c8 and primitive 1 0x0100. Replacing the first with
    // 0x0004 makes the union 0x0104; the old bits must vanish, which is why the summary is rebuilt
    // and not merely added to.
    collision_prim_set_flags(f.ctx, model_fixture::body_at, 0, 0x0004);
    EXPECT_TRUE(collision_body(f.ctx, model_fixture::body_at).summary() & summary_stale);
    EXPECT_EQ(collision_body_summary(f.ctx, model_fixture::body_at), 0x0104u);
    // The reader also stores the rebuilt value, which clears the stale mark.
    EXPECT_EQ(collision_body(f.ctx, model_fixture::body_at).summary(), 0x0104u);
}
