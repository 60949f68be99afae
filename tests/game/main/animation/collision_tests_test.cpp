#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>

#include "game/kernel/draw_lists.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/records/collision_body.h"
#include "game/records/draw_list.h"
#include "game/records/model_data.h"
#include "game/records/model_skeleton.h"
#include "game/records/short_vector.h"
#include "tests/game/main/objects/object_fixture.h"
#include "tests/game/main/vector_stand_ins.h"

namespace {
// What a stand-in face class routine answers for one face.
struct face_answer {
    u32 result;
    s16 hit[3];
    s16 normal[3];
};
struct routine_call {
    u32 face, transform, end, start, hit, normal, mode;
    s16 template_centre[3];
    u32 template_radius;
    s32 transform_values[5];  // translation x, y, z and rotation elements 4 and 1 at the call
};

// Live objects with hand-made collision bodies; face classes 1 (the sphere
// template's) and 2 whose segment routines are recording stand-ins.
struct segment_fixture : object_fixture {
    static constexpr u32 class_records = 0x80178000, routine = 0x80178100, bodies = 0x801e0000, faces = 0x80160000;
    static constexpr u32 transforms = 0x80168000, points = 0x80170000;
    u32 face_n = 0;
    std::map<u32, face_answer> answers;  // by face address
    std::vector<routine_call> calls;
    std::vector<s16> pretest_misses;     // centre x of objects whose bounding sphere is missed

    segment_fixture() {
        for (u32 c = 1; c <= 2; ++c) {
            draw_class cls(m.ctx, class_records + 16 * c);
            cls.set_id(c);
            cls.set_segment_test(routine);
            draw_class_table.set(m.ctx, c, cls.at);
        }
        model_face(m.ctx, sphere_face_template).set_face_class(1);
        stub_at(routine, [this](guest_context& c) {
            const u32 sp = c.sp();
            routine_call r{c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, sp + 16), guest_read32(c, sp + 20),
                           guest_read32(c, sp + 24), {}, 0, {}};
            const model_face t(c, sphere_face_template);
            for (u32 k = 0; k < 3; ++k) r.template_centre[k] = t.centre(k);
            r.template_radius = t.radius_squared();
            const gte_matrix tm(c, r.transform);
            const s32 values[5] = {tm.t(0), tm.t(1), tm.t(2), tm.m(4), tm.m(1)};
            std::copy(values, values + 5, r.transform_values);
            calls.push_back(r);
            c.v0() = 0;
            if (r.face == sphere_face_template && r.normal == 0 && gte_matrix(c, r.transform).m(0) == 4096 &&
                r.transform != transforms) {  // the bounding-sphere pre-test
                const s32 x = gte_matrix(c, r.transform).t(0);
                c.v0() = std::find(pretest_misses.begin(), pretest_misses.end(), x) == pretest_misses.end() ? 1 : 0;
                return;
            }
            auto a = answers.find(r.face);
            if (a == answers.end()) return;
            c.v0() = a->second.result;
            if (a->second.result & 2) {
                for (u32 k = 0; k < 3; ++k) short_vector(c, r.hit).set_v(k, a->second.hit[k]);
                if (r.normal != 0 && (r.mode & 0x20))
                    for (u32 k = 0; k < 3; ++k) short_vector(c, r.normal).set_v(k, a->second.normal[k]);
            }
        });
    }
    // A face of class 2 answering `a`.
    u32 face(face_answer a) {
        model_face f(m.ctx, faces + 0x20 * face_n++);
        f.set_face_class(2);
        answers[f.at] = a;
        return f.at;
    }
    // An object whose body has one primitive per {face, flags, surface}.
    struct prim_spec { u32 face; u16 flags; u32 surface; };
    game_object body_object(s16 centre_x, std::vector<prim_spec> prims) {
        game_object o = add_object(7, 0x700 + (s32)raw_count);
        const collision_body b(m.ctx, bodies + 0x1000 * raw_count);
        o.set_collision_body(b.at);
        o.set_centre(0, centre_x);
        o.set_centre(1, 5);
        o.set_centre(2, -6);
        o.set_radius_squared(12345);
        b.set_prims(b.at + collision_body::record_size);
        b.set_prim_count((u8)prims.size());
        for (u32 i = 0; i < prims.size(); ++i) {
            const collision_prim p = table_entry<collision_prim>(m.ctx, b.prims(), i);
            p.set_face(prims[i].face);
            p.set_transform(transforms);
            p.set_flags(prims[i].flags);
            p.set_surface_flags(prims[i].surface);
        }
        b.set_summary(summary_stale);
        return o;
    }
    u32 point(u32 n, s16 x, s16 y, s16 z) {
        short_vector v(m.ctx, points + 8 * n);
        v.set_x(x);
        v.set_y(y);
        v.set_z(z);
        return v.at;
    }
    u32 hits(u32 start, u32 end, u32 include, u32 required, u32 excluded, u32 left_out) {
        calls.clear();
        guest_frame f(m.ctx, 24);
        return call<objects_segment_hit>(m.ctx, start, end, include, required, excluded, left_out);
    }
    std::vector<u32> faces_called() {
        std::vector<u32> out;
        for (const auto& c : calls) out.push_back(c.face);
        return out;
    }
};
}  // namespace

// Objects in list order, primitives from the last down; the left-out object,
// objects with flags C 0x20 and bodies sharing 0x400 with the include mask
// are skipped, and so are objects whose bounding sphere is missed. Classified
// primitives get 0x20 for a normal not facing up and 0x8000 below 45 degrees;
// a hit without an entry point lands at the end point; excluded surfaces
// drop the hit.
TEST(segment_hits, records_accepted_hits_with_their_slide_points) {
    segment_fixture f;
    const u32 up = f.face({2, {1, 2, 3}, {0, -4096, 0}});
    const u32 side = f.face({2, {10, 20, 30}, {4096, 0, 0}});
    const u32 slope = f.face({2, {0, 0, 0}, {0, 2896, 0}});
    const u32 never = f.face({3, {}, {}});
    const u32 end_only = f.face({1, {}, {}});
    const u32 excluded = f.face({2, {}, {0, -4096, 0}});
    const game_object a = f.body_object(1, {{up, 0x108, 0x8000}, {side, 0x108, 0}, {never, 0x10c, 0}, {never, 0x10, 0}});
    const game_object left_out = f.body_object(2, {{up, 0x8, 0}});
    const game_object untested = f.body_object(3, {{up, 0x8, 0}});
    untested.set_flags_c(0x20);
    f.body_object(4, {{up, 0x408, 0}});                // shares 0x400 with the include mask
    f.body_object(999, {{up, 0x8, 0}});                // its bounding sphere is missed
    f.pretest_misses.push_back(999);
    const game_object b = f.body_object(6, {{end_only, 0x8, 0x4}, {excluded, 0x8, 0x1000}, {slope, 0x108, 0}});
    const u32 start = f.point(0, 0, 1000, 0), end = f.point(1, 100, -50, 30);

    EXPECT_EQ(f.hits(start, end, 0x508, 0, 0x3000, left_out.at), 4u);
    const collision_result r0 = object_hit_results(f.m.ctx, 0), r1 = object_hit_results(f.m.ctx, 1);
    const collision_result r2 = object_hit_results(f.m.ctx, 2), r3 = object_hit_results(f.m.ctx, 3);
    EXPECT_EQ(r0.object(), a.at);
    EXPECT_EQ(r0.part(), 1u);
    EXPECT_EQ(r0.flags(), 0x8020u);
    EXPECT_EQ(r0.polygon(), no_polygon);
    EXPECT_EQ((std::vector<s16>{r0.point(0), r0.point(1), r0.point(2)}), (std::vector<s16>{10, 20, 30}));
    EXPECT_EQ((std::vector<s16>{r0.slide(0), r0.slide(1), r0.slide(2)}), (std::vector<s16>{10, -50, 30}));
    EXPECT_EQ(r0.normal(0), 4096);
    EXPECT_EQ(r1.part(), 0u);
    EXPECT_EQ(r1.flags(), 0x8000u);  // facing up: nothing added
    EXPECT_EQ((std::vector<s16>{r1.slide(0), r1.slide(1), r1.slide(2)}), (std::vector<s16>{100, 2, 30}));
    EXPECT_EQ(r2.object(), b.at);
    EXPECT_EQ(r2.part(), 2u);
    EXPECT_EQ(r2.flags(), 0x20u);  // y = 2896: not below 45 degrees
    EXPECT_EQ(r3.part(), 0u);
    EXPECT_EQ((std::vector<s16>{r3.point(0), r3.point(1), r3.point(2)}), (std::vector<s16>{100, -50, 30}));
    EXPECT_EQ((std::vector<s16>{r3.slide(0), r3.slide(1), r3.slide(2)}), (std::vector<s16>{100, -50, 30}));
    EXPECT_EQ(r3.normal(1), 0);
    EXPECT_EQ(r3.flags(), 0x4u);
    EXPECT_EQ((s16)guest_read16(f.m.ctx, slide_difference), 0);  // the last slide difference

    // The pre-test of every tested object, then its enabled primitives.
    const u32 t = sphere_face_template;
    EXPECT_EQ(f.faces_called(), (std::vector<u32>{t, side, up, t, t, slope, excluded, end_only}));
    const routine_call pre = f.calls[0];
    EXPECT_EQ(pre.mode, 25u);
    EXPECT_EQ(pre.template_radius, 12345u);
    EXPECT_EQ(pre.end, end);
    EXPECT_EQ(pre.start, start);
    EXPECT_EQ((std::vector<s32>(pre.transform_values, pre.transform_values + 5)), (std::vector<s32>{1, 5, -6, 4096, 0}));
    EXPECT_EQ(f.calls[1].mode, 57u);
    EXPECT_NE(f.calls[1].normal, 0u);
    EXPECT_EQ(f.calls[1].transform, f.transforms);
    EXPECT_EQ(collision_body(f.m.ctx, a.collision_body()).summary(), 0x11cu);  // refreshed
    EXPECT_EQ(f.m.ctx.sp(), game_machine::stack_top);
}

// A segment of one point calls every routine in mode 0; without 0x100 in the
// include mask the required bits do not filter; the result area keeps to its
// eleven records.
TEST(segment_hits, point_mode_surface_filter_and_the_result_bound) {
    segment_fixture f;
    const u32 plain = f.face({2, {7, 7, 7}, {0, -4096, 0}});
    f.body_object(1, {{plain, 0x40, 0}});
    const u32 p = f.point(0, 5, 5, 5);
    EXPECT_EQ(f.hits(p, p, 0x48, 0x20, 0, 0), 1u);
    ASSERT_EQ(f.calls.size(), 2u);
    for (const auto& c : f.calls) EXPECT_EQ(c.mode, 0u);
    EXPECT_EQ(f.hits(p, f.point(1, 9, 9, 9), 0x148, 0x20, 0, 0), 0u);  // now the filter applies

    std::vector<segment_fixture::prim_spec> many(13, {plain, 0x8, 0});
    f.body_object(2, many);
    const u32 after = object_hit_results.address_of(object_hit_capacity);
    guest_write32(f.m.ctx, after, 0x5a5a5a5a);
    EXPECT_EQ(f.hits(p, f.point(1, 9, 9, 9), 0x8, 0, 0, 0), object_hit_capacity);
    EXPECT_EQ(guest_read32(f.m.ctx, after), 0x5a5a5a5au);
    EXPECT_EQ(object_hit_results(f.m.ctx, 10).part(), 2u);  // the 11th hit, from primitive 12 down
}

// One body: the first matching primitive in ascending order answers; a list
// sphere goes through the sphere template with its vertex as centre, which is
// zero again afterwards.
TEST(segment_hits, body_test_stops_at_the_first_hit) {
    segment_fixture f;
    const u32 miss = f.face({0, {}, {}}), hit = f.face({1, {}, {}});
    const game_object o = f.body_object(1, {{hit, 0x4 | 0x8, 0}, {miss, 0x8, 0}, {hit, 0x10, 0}, {0, 0x208, 0}, {hit, 0x8, 0}});
    // The list sphere: vertex 2 of mesh 1 of group 0.
    const u32 groups = 0x80174000, meshes = 0x80174100, vertices = 0x80174200, mesh_record = 0x80174300, entry = 0x80174400;
    table_entry<model_part>(f.m.ctx, groups, 0).set_meshes(meshes);
    table_entry<model_mesh>(f.m.ctx, meshes, 1).set_vertices(vertices);
    model_part_state(f.m.ctx, mesh_record).set_sphere_mesh(1);
    for (u32 k = 0; k < 3; ++k) table_entry<short_vector>(f.m.ctx, vertices, 2).set_v(k, (s16)(100 + k));
    sphere_list_entry(f.m.ctx, entry).set_vertex(2);
    sphere_list_entry(f.m.ctx, entry).set_radius_squared(4900);
    const collision_prim sphere = table_entry<collision_prim>(f.m.ctx, collision_body(f.m.ctx, o.collision_body()).prims(), 3);
    sphere.set_list_entry(entry);
    sphere.set_sphere_mesh_record(mesh_record);
    sphere.set_model_parts(groups);
    f.pretest_misses = {};
    const u32 start = f.point(0, 0, 0, 0), end = f.point(1, 0, 0, 50);

    EXPECT_EQ(call<collision_body_segment_test>(f.m.ctx, start, end, o.collision_body(), 0x8u), 1u);
    const u32 t = sphere_face_template;
    EXPECT_EQ(f.faces_called(), (std::vector<u32>{miss, t, hit}));
    EXPECT_EQ(f.calls[0].mode, 1u);
    EXPECT_EQ(f.calls[0].normal, 0u);
    EXPECT_EQ((std::vector<s16>{f.calls[1].template_centre[0], f.calls[1].template_centre[1], f.calls[1].template_centre[2]}),
              (std::vector<s16>{100, 101, 102}));
    EXPECT_EQ(f.calls[1].template_radius, 4900u);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(model_face(f.m.ctx, t).centre(k), 0);
    EXPECT_EQ(collision_body(f.m.ctx, o.collision_body()).summary(), 0x21cu);

    f.calls.clear();
    EXPECT_EQ(call<collision_body_segment_test>(f.m.ctx, start, start, o.collision_body(), 0x10u), 1u);
    EXPECT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.calls[0].mode, 0u);
    EXPECT_EQ(call<collision_body_segment_test>(f.m.ctx, start, end, o.collision_body(), 0x20u), 0u);
}

namespace {
// One primitive on a bone transform, with its face, and the push vector.
struct push_fixture {
    game_machine m;
    static constexpr u32 prim = 0x80140000, face = 0x80141000, bone = 0x80142000, entry = 0x80143000;
    static constexpr u32 start = 0x80144000, end = 0x80144008, point = 0x80144010, push = 0x80144018;
    push_fixture() {
        collision_prim p(m.ctx, prim);
        p.set_face(face);
        p.set_transform(bone);
        p.set_flags(0x8);
        gte_matrix b(m.ctx, bone);
        for (u32 k = 0; k < 9; ++k) b.set_m(k, k % 4 == 0 ? 4096 : 0);
        b.set_t(0, 1000);
        b.set_t(2, 0x12340000 + 2000);  // only the low half takes part
        set(push, 1, 2, 3);
        // Host stand-ins of the table-driven maths.
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        stub_at<vector_normalize_short>(normalize_short_stand_in);
    }
    void set(u32 at, s32 x, s32 y, s32 z) {
        short_vector v(m.ctx, at);
        v.set_x((s16)x);
        v.set_y((s16)y);
        v.set_z((s16)z);
    }
    std::vector<s16> pushed() {
        short_vector v(m.ctx, push);
        return {v.x(), v.y(), v.z()};
    }
    // A box of `size` centred `offset` from the bone; start and end in the
    // box's frame, placed in the world through the bone transform.
    std::vector<s16> box_push(std::vector<s32> size, std::vector<s32> l0, std::vector<s32> l1) {
        model_face f(m.ctx, face);
        for (u32 k = 0; k < 3; ++k) f.set_size(k, (u16)size[k]);
        f.set_centre(0, 10);
        const gte_matrix b(m.ctx, bone);
        auto place = [&](u32 at, const std::vector<s32>& l) {
            s32 w[3];
            for (u32 i = 0; i < 3; ++i) {
                s32 sum = 0;
                for (u32 j = 0; j < 3; ++j) sum += b.at_rc(i, j) * (l[j] + f.centre(j));
                w[i] = (sum >> 12) + (s16)b.t(i);
            }
            set(at, w[0], w[1], w[2]);
        };
        place(start, l0);
        place(end, l1);
        set(push, 1, 2, 3);
        call<collision_box_push_out>(m.ctx, start, end, prim, push);
        return pushed();
    }
};
}  // namespace

// The sphere push carries the point to 4 units outside, along the line from
// the centre, in all three axes; a list sphere's radius is its entry's.
TEST(push_out, sphere_pushes_radially_to_four_units_outside) {
    push_fixture f;
    collision_prim p(f.m.ctx, f.prim);
    p.set_centre(0, 100);
    p.set_centre(1, 200);
    p.set_centre(2, 300);
    model_face(f.m.ctx, f.face).set_radius_squared(2500);
    p.set_flags(0x208);  // a face primitive keeps its face radius
    f.set(f.point, 100, 200, 400);
    call<collision_sphere_push_out>(f.m.ctx, f.point, f.prim, f.push);
    EXPECT_EQ(f.pushed(), (std::vector<s16>{1, 2, 3 - 46}));

    f.set(f.point, 100, 200, 350);  // on the surface
    f.set(f.push, 0, 0, 0);
    call<collision_sphere_push_out>(f.m.ctx, f.point, f.prim, f.push);
    EXPECT_EQ(f.pushed(), (std::vector<s16>{0, 0, 4}));

    p.set_face(0);
    p.set_list_entry(f.entry);
    sphere_list_entry(f.m.ctx, f.entry).set_radius_squared(10000);
    f.set(f.point, 40, 120, 300);  // (-60, -80, 0) from the centre
    f.set(f.push, 0, 0, 0);
    call<collision_sphere_push_out>(f.m.ctx, f.point, f.prim, f.push);
    EXPECT_EQ(f.pushed(), (std::vector<s16>{100 - 63 - 40, 200 - 84 - 120, 0}));  // shifts round down
}

// The box push finds the entering face in the box's frame and moves the end
// of the motion 16 units outside it, in x and z only.
TEST(push_out, box_pushes_the_motion_back_out_of_its_entering_face) {
    struct case_ {
        const char* name;
        std::vector<s32> size, l0, l1;
        std::vector<s16> want;
    };
    const case_ cases[] = {
        {"enters +x", {200, 100, 400}, {150, 0, 0}, {50, 0, 0}, {1 + 66, 2, 3}},
        {"start on +x counts as inside", {200, 100, 400}, {100, 0, 0}, {50, 10, -30}, {1 + 66, 2, 3}},
        {"centre: -x wins the tie", {200, 300, 400}, {0, 0, 0}, {0, 0, 0}, {1 - 116, 2, 3}},
        {"edge of +x and +y: +x", {200, 100, 400}, {150, 100, 0}, {50, 0, 0}, {1 + 66, 2, 3}},
        {"enters -z", {200, 100, 400}, {0, 0, -300}, {20, 0, -150}, {1, 2, 3 - 66}},
        {"no face: back to the start", {200, 100, 400}, {300, 0, 0}, {250, 0, 0}, {1 + 50, 2, 3}},
    };
    for (const auto& c : cases) {
        push_fixture f;
        EXPECT_EQ(f.box_push(c.size, c.l0, c.l1), c.want) << c.name;
    }
    // A box turned a quarter about y: its frame is reached through the transpose.
    push_fixture f;
    gte_matrix b(f.m.ctx, f.bone);
    b.set_m(0, 0);
    b.set_m(2, 4096);
    b.set_m(6, -4096);
    b.set_m(8, 0);
    EXPECT_EQ(f.box_push({200, 100, 400}, {150, 0, 0}, {50, 0, 0}), (std::vector<s16>{1, 2, 3 - 66}));
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) EXPECT_EQ(gte_matrix(f.m.ctx, push_out_transpose).at_rc(i, j), b.at_rc(j, i));
}
