// The task-driven machine's object routines through their rows: set-up and
// release, the pose step, the event and message handlers, the flag routines,
// the retreat goal and the ring conversion of the blast sphere's mesh.
#include "tests/game/overlays/task_driven_machine/task_machine_fixture.h"

#include "game/records/entity_record.h"
#include "game/records/mesh_asset.h"
#include "game/records/object_event.h"

using namespace task_machine_test;

namespace {

// Merges the calls to several routines in the order they happened, which shows how they
// interleave. An address listed twice in which would have its calls added twice.
std::vector<recorded_call> calls_to(const call_recorder& rec, std::initializer_list<u32> which) {
    std::vector<recorded_call> out;
    for (const recorded_call& c : rec.calls)
        for (u32 w : which)
            if (c.address == w) out.push_back(c);
    return out;
}

}  // namespace

TEST(task_machine, create_registers_four_items_makes_five_meshes_and_hides_the_sphere) {
    machine_fixture m;
    // Values left over from an earlier use: the flags have to end at 0, and the wait counter has
    // to keep its 0x101 while gaining 0x18, which makes 0x119.
    m.flags(0xffff);
    m.actor().set_wait_counter(0x101);
    gte_matrix(m.ctx, mesh(sphere) + 0x100).set_t(1, 77);
    call<task_machine_create_tovak4d>(m.ctx);

    const u32 mount = block_at + 20, placement = object_at + 20, view = view_at;
    const u32 ia = registered_item_create::address, fa = mesh_instance_from_asset::address,
              at = mesh_instance_attach::address;
    // Each row is an address and its four argument registers. The third item has no mesh, so two
    // registrations follow each other there. The muzzle meshes hang on the mount inside the
    // private block, the pulse and the sphere on the object's placement.
    const std::vector<recorded_call> expected = {
        {ia, image_4d + 0x11c38, block_at + 60, mount, 0},
        {fa, image_4d + 0x11c08, mount, 0, 0},
        {at, mesh(0), view, 0, 0},
        {ia, image_4d + 0x11cc4, block_at + 104, mount, 0},
        {fa, image_4d + 0x11c94, mount, 0, 0},
        {at, mesh(1), view, 0, 0},
        {ia, image_4d + 0x11d14, block_at + 140, mount, 0},
        {ia, image_4d + 0x11dc8, block_at + 228, mount, 0},
        {fa, image_4d + 0x11d98, mount, 0, 0},
        {at, mesh(2), view, 0, 0},
        {fa, image_4d + 0x11af8, placement, 0, 0},
        {at, mesh(3), view, 0, 0},
        {fa, image_4d + 0x11b8c, placement, 0, 0},
        {at, mesh(4), view, 0, 0},
    };
    auto got = calls_to(m.rec, {ia, fa, at});
    // These registers are not under test for the two routines, so they are zeroed to keep leftover
    // contents from deciding the comparison.
    for (recorded_call& c : got) {
        if (c.address == fa) c.a2 = c.a3 = 0;
        if (c.address == at) c.a3 = 0;
    }
    EXPECT_EQ(got, expected);

    const task_machine_block b = m.block();
    EXPECT_EQ(b.flags(), 0u);
    EXPECT_EQ((u16)m.actor().wait_counter(), 0x119);
    EXPECT_EQ(m.actor().target_ref(), 0x7ffffffdu);
    EXPECT_EQ(b.muzzle_0(), mesh(0));
    EXPECT_EQ(b.muzzle_1(), mesh(1));
    EXPECT_EQ(b.muzzle_3(), mesh(2));
    EXPECT_EQ(b.pulse(), mesh(3));
    EXPECT_EQ(b.sphere(), mesh(4));
    const gte_matrix s = m.instance_matrix(sphere);
    EXPECT_EQ(s.t(1), -200);
    // The three diagonal entries of the identity are cleared, which scales the sphere to a point,
    // and bit 0 of its flags is set as well. The pulse mesh must not get that bit.
    EXPECT_EQ(s.m(0), 0);
    EXPECT_EQ(s.m(4), 0);
    EXPECT_EQ(s.m(8), 0);
    EXPECT_EQ(s.m(1), 0);  // identity off the diagonal is untouched
    EXPECT_EQ(m.instance(sphere).flags() & 1, 1u);
    EXPECT_EQ(m.instance(pulse).flags() & 1, 0u);
    EXPECT_EQ(b.loop_sound(), -1);
    EXPECT_EQ(b.muzzle_sound(), -1);
    EXPECT_EQ(b.hum_sound(), -1);
    EXPECT_EQ(model_face(m.ctx, face_at).size(0), 100);
    EXPECT_EQ(model_face(m.ctx, face_at).size(2), 100);
}

TEST(task_machine, create_keeps_a_missing_mesh_as_0_without_attaching_or_writing_through_it) {
    machine_fixture m;
    m.no_mesh = {image_4d + 0x11c94, image_4d + 0x11b8c};  // the mode-1 muzzle and the sphere
    // A write through a mesh pointer of 0 would land in low guest memory, so two words there are
    // sampled before the call and compared after it.
    const u32 low_words[] = {guest_read32(m.ctx, 12), guest_read32(m.ctx, 20)};
    call<task_machine_create_tovak4d>(m.ctx);
    EXPECT_EQ(m.block().muzzle_1(), 0u);
    EXPECT_EQ(m.block().sphere(), 0u);
    // Five requests less the two refused ones leave three attachments. A null check placed after
    // the attach would show up as a call with a0 equal to 0.
    EXPECT_EQ(m.rec.to(mesh_instance_attach::address).size(), 3u);
    for (const recorded_call& c : m.rec.to(mesh_instance_attach::address)) EXPECT_NE(c.a0, 0u);
    EXPECT_EQ(guest_read32(m.ctx, 12), low_words[0]);
    EXPECT_EQ(guest_read32(m.ctx, 20), low_words[1]);
}

TEST(task_machine, create_without_a_collision_shape_sizes_nothing) {
    machine_fixture m;
    // With no face the size would be written relative to address 0. The 7 planted there must
    // survive; a routine that skipped the check would turn it into 100.
    collision_prim(m.ctx, prim_at).set_face(0);
    model_face(m.ctx, 0).set_size(0, 7);
    call<task_machine_create_tovak4d>(m.ctx);
    EXPECT_EQ(model_face(m.ctx, 0).size(0), 7);
    EXPECT_EQ(m.block().hum_sound(), -1);
}

TEST(task_machine, release_frees_items_meshes_and_sounds_in_order_and_skips_0_and_minus_1) {
    struct release_case {
        bool all;
    };
    for (bool all : {true, false}) {
        SCOPED_TRACE(all ? "everything held" : "muzzle 1, pulse, loop sound and hum absent");
        machine_fixture m;
        m.meshes_placed();
        const task_machine_block b = m.block();
        // The handles are all different, so the expected list also proves which sound is stopped
        // first: muzzle, then loop, then hum.
        b.set_muzzle_sound(0x61), b.set_loop_sound(0x62), b.set_hum_sound(0x63);
        if (!all) b.set_muzzle_1(0), b.set_pulse(0), b.set_loop_sound(-1), b.set_hum_sound(-1);
        call<task_machine_release_tovak4d>(m.ctx);

        const u32 ir = registered_item_release::address, rc = mesh_instance_release_chain::address,
                  ss = sound_stop::address;
        // The four item releases do not depend on what is held, while each mesh and sound is
        // released only if present. Twelve calls are expected with everything held, and eight in
        // the other case.
        std::vector<recorded_call> expected = {{ir, block_at + 60, 0, 0, 0}, {rc, mesh(0), 0, 0, 0},
                                               {ir, block_at + 104, 0, 0, 0}, {rc, mesh(1), 0, 0, 0},
                                               {ir, block_at + 140, 0, 0, 0}, {ir, block_at + 228, 0, 0, 0},
                                               {rc, mesh(2), 0, 0, 0},        {rc, mesh(3), 0, 0, 0},
                                               {rc, mesh(4), 0, 0, 0},        {ss, 0x61, 1, 0, 0},
                                               {ss, 0x62, 1, 0, 0},           {ss, 0x63, 1, 0, 0}};
        // Filtering on a0 alone is enough, since the small sound handles cannot equal any guest
        // address in the list.
        if (!all)
            std::erase_if(expected, [](const recorded_call& c) {
                return c.a0 == mesh(1) || c.a0 == mesh(3) || c.a0 == 0x62 || c.a0 == 0x63;
            });
        auto got = calls_to(m.rec, {ir, rc, ss});
        for (recorded_call& c : got) {
            // Only sound_stop has a second argument that counts here, and it must be 1. For the
            // other two routines a1 is blanked along with a2 and a3.
            if (c.address != ss) c.a1 = 0;
            c.a2 = c.a3 = 0;
        }
        EXPECT_EQ(got, expected);
        // Everything held is set back to its empty value, 0 or -1, the same values release skips,
        // so no stale pointer or handle stays in the block.
        EXPECT_EQ(b.muzzle_0(), 0u);
        EXPECT_EQ(b.muzzle_1(), 0u);
        EXPECT_EQ(b.muzzle_3(), 0u);
        EXPECT_EQ(b.pulse(), 0u);
        EXPECT_EQ(b.sphere(), 0u);
        EXPECT_EQ(b.muzzle_sound(), -1);
        EXPECT_EQ(b.loop_sound(), -1);
        EXPECT_EQ(b.hum_sound(), -1);
    }
}

TEST(task_machine, pose_step_tilts_at_most_11_a_frame_within_568) {
    struct tilt_case {
        s16 tilt;
        s32 angle;
        s16 expected;
    };
    // The step is limited first and the sum afterwards: from 560 towards 2000 the step is 11, and
    // 571 is cut to 568. From -568 towards 0 the tilt can leave the limit at once, to -557. An
    // angle 0x10000 above the tilt counts as no difference.
    const tilt_case cases[] = {
        {0, 5, 5},         {0, 11, 11},     {0, 12, 11},       {0, -400, -11},   {560, 2000, 568},
        {-560, -2000, -568}, {568, 600, 568}, {-568, 0, -557},  {100, 100 + 0x10000, 100},  // low 16 bits of the difference
        {0, 0x8000, -11},  // 0x8000 taken as s16 is negative
    };
    for (const tilt_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tilt " << c.tilt << " angle " << c.angle);
        machine_fixture m;
        m.block().set_tilt(c.tilt);
        m.atan_answer = c.angle;
        call<task_machine_pose_step_tovak4d>(m.ctx);
        EXPECT_EQ(m.block().tilt(), c.expected);
        const auto rx = m.rec.to(rotation_about_x::address);
        ASSERT_EQ(rx.size(), 1u);
        // The tilt reaches the rotation routine sign-extended to 32 bits, so -11 must arrive as
        // 0xfffffff5.
        EXPECT_EQ(rx[0].a0, (u32)(s32)c.expected);
    }
}

TEST(task_machine, pose_step_puts_the_mount_between_bones_5_and_8_and_aims_from_it) {
    machine_fixture m;
    const game_object o = m.object();
    // Nine different entries, so a transposed or partly copied rotation cannot pass the comparison
    // with the mount further down.
    const s16 rot[9] = {4000, -300, 200, 310, 3990, -100, -210, 120, 4050};
    for (u32 i = 0; i < 9; ++i) o.set_rotation(i, rot[i]);
    // Two bones with their own turns and places; one coordinate saturates.
    const s16 r5[9] = {2896, 0, 2896, 0, 4096, 0, -2896, 0, 2896};
    const s16 r8[9] = {4096, 0, 0, 0, 0, -4096, 0, 4096, 0};
    // The z of bone 5 is picked to overflow: 31000 plus a rotated part of 2757 is 33757, which is
    // held at 32767. Bone 8 gives 907, so the mount's z is (32767 + 907) >> 1 = 16837, where
    // unsaturated values would give 17332.
    const s32 t5[3] = {1000, -2000, 31000}, t8[3] = {-3001, 500, 7};
    const s16 v5[3] = {100, -50, 4000}, v8[3] = {-7, 900, 12};
    for (u32 b = 0; b < 2; ++b) {
        const gte_matrix w = skeleton_bone(skeleton_record(m.ctx, skeleton_at), b == 0 ? 5 : 8).world();
        for (u32 i = 0; i < 9; ++i) w.set_m(i, b == 0 ? r5[i] : r8[i]);
        for (u32 i = 0; i < 3; ++i) w.set_t(i, b == 0 ? t5[i] : t8[i]);
        // Each bone's point is three consecutive s16 values inside the model data, given in that
        // bone's own space.
        const u32 point = data_at + (b == 0 ? 0x2844 : 0x29e4);
        for (u32 i = 0; i < 3; ++i) guest_write16(m.ctx, point + 2 * i, (u16)(b == 0 ? v5[i] : v8[i]));
    }
    // The reference: translation + (rotation x point) >> 12, saturated to s16.
    auto place = [](const s16* r, const s32* t, const s16* v, u32 row) {
        // The translation is shifted up by 12 so that everything is summed at full precision and
        // shifted down once. Rounding each product by itself could differ by a unit or more. The
        // final shift rounds towards minus infinity.
        const s64 sum = ((s64)t[row] << 12) + (s64)r[3 * row] * v[0] + (s64)r[3 * row + 1] * v[1] + (s64)r[3 * row + 2] * v[2];
        s64 x = sum >> 12;
        return (s32)(x > 32767 ? 32767 : x < -32768 ? -32768 : x);
    };
    m.block().set_aim_height(-700);
    m.block().set_distance(2500);
    call<task_machine_pose_step_tovak4d>(m.ctx);

    const task_machine_block b = m.block();
    for (u32 row = 0; row < 3; ++row)
        EXPECT_EQ(b.mount_position(row), (place(r5, t5, v5, row) + place(r8, t8, v8, row)) >> 1) << "axis " << row;
    EXPECT_EQ(place(r5, t5, v5, 2), 32767);  // the saturated one
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(b.mount_rotation(i), rot[i]);
    const auto at = m.rec.to(fixed_atan2::address);
    ASSERT_EQ(at.size(), 1u);
    // The first argument is the mount's y less the aim height. Here the mount's y is (-2050 + 488)
    // >> 1 = -781, so the routine passes -781 + 700 = -81, with the distance of 2500 beside it.
    EXPECT_EQ((s32)at[0].a0, b.mount_position(1) + 700);
    EXPECT_EQ(at[0].a1, 2500u);
    // The animation request has to be applied before anything else, or the mount would be worked
    // out from bones that do not yet have this frame's pose.
    EXPECT_EQ(m.rec.order().front(), object_anim_apply_request::address);
    const auto mm = m.rec.to(matrix_multiply::address);
    ASSERT_EQ(mm.size(), 1u);
    // The mount's matrix at block + 20 is multiplied by the same matrix address that was handed to
    // rotation_about_x, which is how the tilt gets into the mount.
    EXPECT_EQ(mm[0].a0, block_at + 20);
    EXPECT_EQ(mm[0].a1, m.rec.to(rotation_about_x::address)[0].a1);
}

TEST(task_machine, a_hit_near_bone_3_is_marked_before_the_default_handling) {
    struct hit_case {
        u16 type;
        s16 dx, dy, dz;
        u32 flags;
        bool marked;
    };
    // The limit is strictly below 70. Offsets of 40 and 56 give a squared length of 4736, a root
    // of 68, and a mark; 42 and 56 give 4900, exactly 70, and none. Bit 0x8 in the hit flags or a
    // type other than 1 prevents the mark even at a distance of 10.
    const hit_case cases[] = {
        {1, 69, 0, 0, 0, true},   {1, 70, 0, 0, 0, false},  {1, 0, -40, 56, 0, true},  // 68.8
        {1, 0, 42, 56, 0, false},                                                        // 70
        {1, 10, 0, 0, 0x8, false}, {2, 10, 0, 0, 0, false},
    };
    for (const hit_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " d " << c.dx << "," << c.dy << "," << c.dz);
        machine_fixture m;
        const gte_matrix bone = skeleton_bone(skeleton_record(m.ctx, skeleton_at), 3).world();
        // The bone's z is near the top of the s16 range on purpose. Adding 56 wraps the event's z
        // to -32728, so the difference comes out as 56 only if it is taken in 16 bits. The extra
        // 0x10000 in x must drop out in the same way.
        bone.set_t(0, 0x10000 + 500), bone.set_t(1, -300), bone.set_t(2, 0x7ff0);  // low halves are used
        const u32 e_at = 0x80179000;
        const object_event e(m.ctx, e_at);
        e.set_type(c.type);
        // x goes in the low half and y in the high half. The u16 casts keep a negative coordinate
        // from spreading its sign bits beyond its own half.
        e.set_first_xy((u32)(u16)(500 + c.dx) | (u32)(u16)(-300 + c.dy) << 16);
        e.set_first_z((u16)(0x7ff0 + c.dz));
        e.set_hit_flags(c.flags | 0x100);
        call<task_machine_event_tovak4d>(m.ctx, e);
        // Bit 0x100 has no part in the decision and must come through unchanged; 0x10 is the mark.
        EXPECT_EQ(e.hit_flags(), c.flags | 0x100 | (c.marked ? 0x10u : 0u));
        // The default handler has to run exactly once with the same event, whether or not the hit
        // was marked.
        const auto d = m.rec.to(object_event_default::address);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].a0, e_at);
    }
}

TEST(task_machine, messages_with_and_without_a_live_object) {
    struct message_case {
        s32 message;
        bool live;
        u32 answer;
    };
    // Whether an object is passed changes the effect of messages 0, 1 and 2, but the answer only
    // for message 2. Message 3 answers 0 and changes nothing checked here.
    const message_case cases[] = {{0, true, 1}, {0, false, 1}, {1, true, 1}, {1, false, 1},
                                  {2, true, 0}, {2, false, 1}, {3, true, 0}, {3, false, 0}};
    for (const message_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "message " << c.message << (c.live ? " live" : " no object"));
        machine_fixture m;
        current_object.set(m.ctx, 0x80179800);  // another object runs; the handler uses its arguments
        const entity_record e(m.ctx, entity_at);
        e.set_flags(0x11);
        e.set_flags_b(0x100);
        object_manager_flags.set(m.ctx, 0x40);
        m.flags(0x20);
        m.actor().set_target_ref(0x7ffffffd);
        const u32 answer =
            call<task_machine_message_tovak4d>(m.ctx, e, c.live ? object_at : 0u, c.message, 0x7fffffffu);
        EXPECT_EQ(answer, c.answer);
        // At most one of these four effects applies to a case. The checks below also demand the
        // old values wherever an effect does not apply, so a message that does too much fails as
        // well.
        const bool killed = c.message == 0 && c.live, marked = c.message == 0 && !c.live;
        const bool retargeted = c.message == 1 && c.live, rearmed = c.message == 2 && !c.live;
        EXPECT_EQ(m.rec.to(object_kill::address).size(), killed ? 1u : 0u);
        if (killed) {
            EXPECT_EQ(m.rec.to(object_kill::address)[0].a0, object_at);
            EXPECT_EQ(m.rec.to(object_kill::address)[0].a1, 0u);
            // The object passed in is killed with a second argument of 0, and its health is left
            // at -1.
            EXPECT_EQ(m.object().health(), -1);
        }
        EXPECT_EQ(e.flags_b(), marked ? 0x101u : 0x100u);
        // Retargeting adds bits 0x1 and 0x4 to the block's flags and keeps 0x20, giving 0x25; the
        // new reference is the handler's last argument.
        EXPECT_EQ(m.flags(), retargeted ? 0x25u : 0x20u);
        EXPECT_EQ(m.actor().target_ref(), retargeted ? 0x7fffffffu : 0x7ffffffdu);
        // For message 2 without an object, bit 0 of the entity's flags is cleared and bit 0 of the
        // manager's flags is set. Their other bits, 0x10 and 0x40, must stay.
        EXPECT_EQ(e.flags(), rearmed ? 0x10u : 0x11u);
        EXPECT_EQ(object_manager_flags(m.ctx), rearmed ? 0x41u : 0x40u);
    }
}

TEST(task_machine, flag_routines_test_set_and_clear_the_current_objects_word) {
    machine_fixture m;
    m.flags(0x210);
    // The test answers 1 if any of the asked bits is set. It is a plain 0 or 1, not the masked
    // word: 0xffff against 0x210 gives 1.
    EXPECT_EQ(call<task_machine_flags_test_tovak4d>(m.ctx, 0x10u), 1u);
    EXPECT_EQ(call<task_machine_flags_test_tovak4d>(m.ctx, 0x81u), 0u);
    EXPECT_EQ(call<task_machine_flags_test_tovak4d>(m.ctx, 0xffffu), 1u);
    // Set and clear return the word as it is after the change, and each works on the result of the
    // one before: 0x210 | 0x880 is 0xa90, and taking 0x210 out of that leaves 0x880.
    EXPECT_EQ(call<task_machine_flags_set_tovak4d>(m.ctx, 0x880u), 0xa90u);
    EXPECT_EQ(call<task_machine_flags_clear_tovak4d>(m.ctx, 0x210u), 0x880u);
    EXPECT_EQ(m.flags(), 0x880u);
}

TEST(task_machine, retreat_goal_lies_2000_straight_away_from_the_target) {
    machine_fixture m;
    const game_object o = m.object(), t(m.ctx, target_at);
    m.actor().set_target(target_at);
    // The direction comes from the two centres, object minus target, while the goal is measured
    // from the object's position, so the two are given unrelated values.
    o.set_centre(0, 100), o.set_centre(1, 50), o.set_centre(2, -200);
    t.set_centre(0, -500), t.set_centre(1, 9000), t.set_centre(2, -200);  // away along +x (y is not used)
    // Only the low 16 bits of a position reach the goal: 0x30000 + 1000 counts as 1000, and
    // 0x10000 - 7 as -7.
    o.set_position(0, 0x30000 + 1000), o.set_position(1, 0x10000 - 7), o.set_position(2, 300);
    call<task_machine_retreat_step_tovak4d>(m.ctx);
    const auto f = m.rec.to(actor_follow_path::address);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].a0, 0u);
    const short_vector goal(m.ctx, f[0].a1);
    // The unit vector is (600, -8950, 0) scaled to 4096 long: x = 273.
    const s32 ux = (s32)(600 * 4096 / std::sqrt(600.0 * 600 + 8950.0 * 8950));
    // A full unit of 4096 times 125 / 256 is 2000. Here the height difference takes up most of the
    // unit vector, so x is 273 and moves the goal by 34125 >> 8 = 133, to 1133. The height affects
    // that length, but the goal keeps the object's own y.
    EXPECT_EQ(goal.x(), (s16)(1000 + ((ux * 125) >> 8)));
    EXPECT_EQ(goal.y(), -7);
    EXPECT_EQ(goal.z(), 300);
}

TEST(task_machine, rings_conversion_marks_heights_and_builds_the_sphere_rings) {
    machine_fixture m;
    const u32 asset_at = 0x80179000, geometry_at = 0x80179100, vertices_at = 0x80179200, faces_at = 0x80179400;
    const mesh_asset a(m.ctx, asset_at);
    a.set_geometry(geometry_at);
    const mesh_geometry h(m.ctx, geometry_at);
    h.set_vertex_count(4);
    h.set_face_count(3);
    h.set_vertices(vertices_at);
    h.set_faces(faces_at);
    // Negative y is up. The highest vertex sets the scale, so its height becomes 32 and the others
    // follow in proportion: -100 gives 8, and 250, which lies below 0, gives -20.
    const s16 ys[4] = {-400, 0, -100, 250};  // highest point 400 up
    for (u32 k = 0; k < 4; ++k) mesh_vertex(m.ctx, vertices_at + 8 * k).set_v(1, ys[k]);
    call<task_machine_rings_convert_tovak4d>(m.ctx, a);

    const u16 marks[4] = {32, 0, 8, (u16)(s16)-20};
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(mesh_vertex(m.ctx, vertices_at + 8 * k).colour_index(), marks[k]) << k;
    const auto pf = m.rec.to(primitive_fields_copy::address);
    ASSERT_EQ(pf.size(), 1u);
    EXPECT_EQ(pf[0].a0, faces_at);
    EXPECT_EQ(pf[0].a1, image_4d + 0x123f4);
    EXPECT_EQ(pf[0].a2, 3u);
    const auto clear = m.rec.to(bytes_clear::address);
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_EQ(clear[0].a2, 8u);

    const u32 rp = ring_points_make::address, band = mesh_faces_build::address, fan = mesh_faces_build_centred::address;
    // The vertex and primitive areas belong to the image. The address handed to bytes_clear, 8
    // bytes long, must then turn up as the last register argument of all four ring calls.
    const u32 v = image_4d + 0x15014, p = image_4d + 0x15184, c = clear[0].a0;
    std::vector<recorded_call> geometry;
    for (const recorded_call& k : m.rec.calls)
        if (k.address == rp || k.address == band || k.address == fan) geometry.push_back(k);
    // A vertex takes 8 bytes, so rings of 11 start at 0, 88 and 176 and fill indices 0 to 32.
    // Index 33 is the fan's centre, and the last, wider ring starts at index 34, byte 272. Each
    // set of faces starts 352 bytes after the one before.
    const std::vector<recorded_call> expected = {
        {rp, v, 11, 2000, c},           {band, p, 1, 0, 11},           {rp, v + 88, 11, 2000, c},
        {band, p + 352, 1, 0, 22},      {rp, v + 176, 11, 2000, c},    {fan, p + 704, 1, 33, 0},
        {band, p + 1056, 1, 0, 34},     {rp, v + 272, 11, 2200, c}};
    EXPECT_EQ(geometry, expected);
    // The stack words follow the same order as the calls above: 1 and 0 for a ring of points, 11
    // and 1 for a band or the fan.
    const std::vector<std::vector<u32>> stacked = {{1, 0}, {11, 1}, {1, 0}, {11, 1}, {1, 0}, {11, 1}, {11, 1}, {1, 0}};
    EXPECT_EQ(m.stack_args, stacked);
    for (u32 k = 0; k < 11; ++k) EXPECT_EQ(guest_read16(m.ctx, v + 8 * k + 6), 1u) << "ring A vertex " << k;
    EXPECT_EQ(short_vector(m.ctx, c).y(), 0);
}

TEST(task_machine, rings_conversion_without_a_vertex_above_0_divides_as_the_guest) {
    machine_fixture m;
    const u32 asset_at = 0x80179000, geometry_at = 0x80179100, vertices_at = 0x80179200;
    mesh_asset(m.ctx, asset_at).set_geometry(geometry_at);
    const mesh_geometry h(m.ctx, geometry_at);
    h.set_vertex_count(2);
    h.set_vertices(vertices_at);
    h.set_faces(0x80179400);
    // No vertex lies above 0, so the greatest height, which is the divisor, is 0.
    mesh_vertex(m.ctx, vertices_at).set_v(1, 0);
    mesh_vertex(m.ctx, vertices_at + 8).set_v(1, 30);
    call<task_machine_rings_convert_tovak4d>(m.ctx, mesh_asset(m.ctx, asset_at));
    // 0 / 0 and -960 / 0 as the processor answers them.
    EXPECT_EQ(mesh_vertex(m.ctx, vertices_at).colour_index(), 0xffffu);
    // The MIPS divide does not trap on 0: it gives -1 for a dividend of 0 or more and 1 for a
    // negative one. Hence 0 / 0 is stored as 0xffff, and 30 * -32 = -960 gives 1. In C++ such a
    // division is undefined, so native code has to produce these answers itself.
    EXPECT_EQ(mesh_vertex(m.ctx, vertices_at + 8).colour_index(), 1u);
    EXPECT_EQ(m.rec.to(ring_points_make::address).size(), 4u);
}

TEST(task_machine, one_body_reads_each_images_own_data) {
    machine_fixture m;
    call<task_machine_create_tovak6c>(m.ctx);
    // Checking the first and last entry of each list shows that the 6c variant takes its item and
    // mesh data from its own image, even though 4d is loaded too.
    const auto items = m.rec.to(registered_item_create::address);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].a0, image_6c + 0x10f44);
    EXPECT_EQ(items[3].a0, image_6c + 0x110d4);
    const auto assets = m.rec.to(mesh_instance_from_asset::address);
    ASSERT_EQ(assets.size(), 5u);
    EXPECT_EQ(assets[0].a0, image_6c + 0x10f14);
    EXPECT_EQ(assets[4].a0, image_6c + 0x10e98);

    // The ring conversion of 6c writes 6c's areas.
    const u32 asset_at = 0x80179000, geometry_at = 0x80179100;
    mesh_asset(m.ctx, asset_at).set_geometry(geometry_at);
    // With no vertices the marking has nothing to visit, so this geometry needs no vertex array.
    // The copy of the fields and the building of the rings still take place.
    mesh_geometry(m.ctx, geometry_at).set_vertex_count(0);
    call<task_machine_rings_convert_tovak6c>(m.ctx, mesh_asset(m.ctx, asset_at));
    EXPECT_EQ(m.rec.to(primitive_fields_copy::address)[0].a1, image_6c + 0x11700);
    EXPECT_EQ(m.rec.to(ring_points_make::address)[0].a0, image_6c + 0x13218);
    EXPECT_EQ(m.rec.to(mesh_faces_build::address)[0].a0, image_6c + 0x13388);
}

TEST(task_machine, rows_register_in_all_four_images) {
    machine_fixture m;
    // The two extra images go into gaps of the memory map: 6a ends at 0x8015fc80, just below the
    // object, and 6b starts above the view.
    synthetic_overlay_load("tovak6a", &overlay_base_tovak6a, 0x80140000, 0x1fc80);
    synthetic_overlay_load("tovak6b", &overlay_base_tovak6b, 0x801a0000, 0x23d00);
    m.flags(0x30);
    // Called by guest address: the dispatcher finds each image's native row.
    EXPECT_EQ(call_address(m.ctx, 0x80140000u + 0xa054, 0x10u), 1u);          // tovak6a test
    // All four calls act on the same word in the current object's block, so their order matters.
    // It starts as 0x30, set makes it 0x31, clear leaves 0x11, and the last test therefore finds
    // 0x20 gone.
    EXPECT_EQ(call_address(m.ctx, 0x801a0000u + 0x9210, 0x1u), 0x31u);        // tovak6b set
    EXPECT_EQ(call_address(m.ctx, image_6c + 0x6fa4, 0x20u), 0x11u);          // tovak6c clear
    EXPECT_EQ(call_address(m.ctx, image_4d + 0x6c6c, 0x20u), 0u);             // tovak4d test
    // Each row is the native body at its image's base plus its offset.
    EXPECT_EQ(task_machine_event_tovak6a::address(), 0x80140000u + 0xa414);
    EXPECT_EQ(task_machine_behaviour_tovak6b::address(), 0x801a0000u + 0x7aa4);
    EXPECT_EQ(task_machine_idle_task_tovak4d::address(), image_4d + 0x6a8c);
}
