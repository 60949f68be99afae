#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "game/kernel/draw_lists.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/main/animation/collision_sweeps.h"
#include "game/declarations/main/models/models.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/damage_message.h"
#include "game/records/draw_list.h"
#include "game/records/model_data.h"
#include "game/records/model_mesh.h"
#include "game/records/model_part.h"
#include "game/records/model_skeleton.h"
#include "game/records/short_vector.h"
#include "tests/game/main/objects/object_fixture.h"
#include "tests/game/main/vector_stand_ins.h"
#include "tests/support/general_turn.h"

namespace {
using v3 = std::vector<s16>;

// Host stand-ins of the table-driven maths: the square root of the value as
// a signed word (0 below zero) and the scaled normalisation.
void maths_stand_ins() {
    stub_at<fixed_sqrt>([](guest_context& c) {
        const s32 x = (s32)c.a0();
        c.v0() = x <= 0 ? 0 : (u32)std::sqrt((double)x);
    });
    stub_at<vector_normalize_short_scaled>(normalize_short_stand_in);
}

v3 read_v(guest_context& ctx, u32 at) {
    const short_vector v(ctx, at);
    return {v.x(), v.y(), v.z()};
}
void write_v(guest_context& ctx, u32 at, const v3& p) {
    const short_vector v(ctx, at);
    for (u32 k = 0; k < 3; ++k) v.set_v(k, p[k]);
}

// One shape placed by a matrix (identity, or a quarter turn about z that
// carries local x onto world y), with its end, start, contact and normal.
struct shape_fixture {
    game_machine m;
    static constexpr u32 shape = 0x80150000, place = 0x80150100, end = 0x80150200, start = 0x80150208;
    static constexpr u32 contact = 0x80150210, normal = 0x80150218;
    shape_fixture() {
        maths_stand_ins();
        turn(false);
        cap_normal_top(m.ctx).set_z(4096);
        cap_normal_bottom(m.ctx).set_z(-4096);
    }
    void turn(bool quarter) {
        const gte_matrix p(m.ctx, place);
        for (u32 k = 0; k < 9; ++k) p.set_m(k, k % 4 == 0 ? 4096 : 0);
        if (quarter) {
            p.set_m(0, 0);
            p.set_m(1, -4096);
            p.set_m(3, 4096);
            p.set_m(4, 0);
        }
    }
    void at(s32 x, s32 y, s32 z) {
        const gte_matrix p(m.ctx, place);
        p.set_t(0, x + 0x10000);  // only the low halves place the shape
        p.set_t(1, y);
        p.set_t(2, z);
    }
    model_face box(u16 sx, u16 sy, u16 sz) {
        const model_face f(m.ctx, shape);
        f.set_face_class(0);
        f.set_size(0, sx);
        f.set_size(1, sy);
        f.set_size(2, sz);
        return f;
    }
    struct answer {
        u32 result;
        v3 contact, normal;
    };
    template <class F>
    answer run(const v3& e, const v3& s, u32 flags) {
        write_v(m.ctx, end, e);
        write_v(m.ctx, start, s);
        write_v(m.ctx, contact, {0x5a5, 0x5a5, 0x5a5});
        write_v(m.ctx, normal, {0x5a5, 0x5a5, 0x5a5});
        const u32 r = call<F>(m.ctx, shape, place, end, start, contact, normal, flags);
        EXPECT_EQ(m.ctx.sp(), game_machine::stack_top);
        return {r, read_v(m.ctx, contact), read_v(m.ctx, normal)};
    }
};
const v3 untouched = {0x5a5, 0x5a5, 0x5a5};

struct shape_case {
    const char* what;
    v3 end, start;
    u32 flags;
    u32 result;
    v3 contact, normal;
};

void check(shape_fixture& f, const shape_case& c, shape_fixture::answer a) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.contact, c.contact);
    EXPECT_EQ(a.normal, c.normal);
    (void)f;
}
}  // namespace

// A 200 x 100 x 100 box centred at (1000, 0, 0).
TEST(shape_sweeps, box_entries_by_face_and_parameter) {
    const shape_case cases[] = {
        {"flags 0: containment only, nothing written", {1000, 10, 0}, {800, 10, 0}, 0, 0x1, untouched, untouched},
        {"crossing the -x face into the box", {1000, 10, 0}, {800, 10, 0}, 0x39, 0x7, {900, 10, 0}, {-4096, 0, 0}},
        {"no normal without 0x20", {1000, 10, 0}, {800, 10, 0}, 0x19, 0x3, {900, 10, 0}, untouched},
        // Backwards the x face is met outside its face (y = -90): y is the first that holds.
        {"a start inside: the first face behind it that holds", {1010, 20, 5}, {990, 0, 0}, 0x19, 0x3, {940, -50, -13}, untouched},
        {"behind a start outside with 0x9", {800, 0, 0}, {850, 0, 0}, 0x9, 0x2, {1100, 0, 0}, untouched},
        {"... but not with 0x19", {800, 0, 0}, {850, 0, 0}, 0x19, 0x0, untouched, untouched},
        {"E on the face: t = 4096", {900, 0, 0}, {700, 0, 0}, 0x19, 0x3, {900, 0, 0}, untouched},
        {"short of the face: t > 4096 refused", {800, 0, 0}, {700, 0, 0}, 0x19, 0x0, untouched, untouched},
        {"... taken with 0x4", {800, 0, 0}, {700, 0, 0}, 0x1d, 0x2, {900, 0, 0}, untouched},
        {"passing beside the face", {1000, 80, 0}, {800, 80, 0}, 0x19, 0x0, untouched, untouched},
        {"a direction instead of a start", {1000, 10, 0}, {200, 0, 0}, 0x3b, 0x7, {900, 10, 0}, {-4096, 0, 0}},
        {"zero direction", {1000, 10, 0}, {1000, 10, 0}, 0x19, 0x1, untouched, untouched},
    };
    for (const auto& c : cases) {
        shape_fixture f;
        f.box(200, 100, 100);
        f.at(1000, 0, 0);
        check(f, c, f.run<box_sweep_test>(c.end, c.start, c.flags));
    }
}

// The same box turned a quarter about z (local x along world y), with its
// centre offset by an extra rotation: the normal turns with it.
TEST(shape_sweeps, box_frame_turns_the_normal) {
    shape_fixture f;
    const model_face b = f.box(200, 100, 100);
    f.turn(true);
    f.at(1000, 0, 0);
    auto a = f.run<box_sweep_test>({1000, 0, 0}, {1000, -200, 0}, 0x39);
    EXPECT_EQ(a.result, 0x7u);
    EXPECT_EQ(a.contact, (v3{1000, -100, 0}));
    EXPECT_EQ(a.normal, (v3{0, -4096, 0}));

    // An extra quarter turn back: the box lies along world x again and its
    // local centre (-50, 0, 0) sits at world (950, 0, 0).
    const u32 extra = 0x80150300;
    const gte_matrix r(f.m.ctx, extra);
    for (u32 k = 0; k < 9; ++k) r.set_m(k, 0);
    r.set_m(1, 4096);
    r.set_m(3, -4096);
    r.set_m(8, 4096);
    b.set_extra_rotation(extra);
    b.set_centre(0, -50);
    a = f.run<box_sweep_test>({950, 0, 0}, {750, 0, 0}, 0x39);
    EXPECT_EQ(a.result, 0x7u);
    EXPECT_EQ(a.contact, (v3{850, 0, 0}));
    EXPECT_EQ(a.normal, (v3{-4096, 0, 0}));
}

// A sphere of radius 100 around (1000, 2000, 0).
TEST(shape_sweeps, sphere_entries_and_the_reach_rules) {
    const shape_case cases[] = {
        {"flags 0", {1000, 2050, 0}, {0, 0, 0}, 0, 0x1, untouched, untouched},
        {"entry on the line of centres", {1000, 2000, 0}, {700, 2000, 0}, 0x39, 0x7, {900, 2000, 0}, {-4096, 0, 0}},
        // The entry (x 957) lies before E, but the segment is shorter than the
        // distance to the point of closest approach: refused.
        {"segment stopping short of closest approach", {960, 2090, 0}, {700, 2090, 0}, 0x19, 0x1, untouched, untouched},
        {"start inside without 0x8", {1300, 2000, 0}, {1000, 2000, 0}, 0x31, 0x0, untouched, untouched},
        {"start inside with 0x8: the entry behind it", {1300, 2000, 0}, {1000, 2000, 0}, 0x39, 0x6, {900, 2000, 0}, {-4096, 0, 0}},
        {"line missing the sphere", {1200, 2200, 0}, {700, 2200, 0}, 0x19, 0x0, untouched, untouched},
        {"out of reach", {600, 2000, 0}, {500, 2000, 0}, 0x19, 0x0, untouched, untouched},
    };
    for (const auto& c : cases) {
        shape_fixture f;
        const model_face s(f.m.ctx, f.shape);
        s.set_face_class(1);
        s.set_size(0, 100);
        s.set_radius_squared(10000);
        f.at(1000, 2000, 0);
        check(f, c, f.run<sphere_sweep_test>(c.end, c.start, c.flags));
    }
}

// A cylinder of radius 100 and height 200 standing along z at (500, 0, 0).
TEST(shape_sweeps, cylinder_caps_and_side) {
    const shape_case cases[] = {
        {"flags 0", {500, 0, 0}, {0, 0, 0}, 0, 0x1, untouched, untouched},
        {"down the axis through the top cap", {500, 0, 0}, {500, 0, 300}, 0x39, 0x7, {500, 0, 99}, {0, 0, 4096}},
        {"up through the bottom cap", {500, 0, 0}, {500, 0, -300}, 0x39, 0x7, {500, 0, -100}, {0, 0, -4096}},
        {"along the axis beside the cylinder", {700, 0, -300}, {700, 0, 300}, 0x39, 0x0, untouched, untouched},
        {"parallel to the caps: the side", {500, 0, 0}, {300, 0, 0}, 0x39, 0x7, {400, 0, 0}, {-4096, 0, 0}},
        {"starting on the side (q = 0)", {500, 0, 0}, {400, 0, 0}, 0x39, 0x1, untouched, untouched},
        {"cap crossing at E (t = 0)", {500, 0, 100}, {500, 0, 300}, 0x19, 0x3, {500, 0, 100}, untouched},
        {"cap crossing at S (t = 4096)", {500, 0, -50}, {500, 0, 100}, 0x19, 0x3, {500, 0, 100}, untouched},
        // The side entry lies above the top: no retry against the cap.
        {"side entry above the cylinder", {450, 0, 120}, {200, 0, 150}, 0x19, 0x0, untouched, untouched},
        {"start and end inside, no 0x8", {520, 0, 10}, {500, 0, 0}, 0x11, 0x1, untouched, untouched},
        // The start lies 90 and 80 off the axis, outside the radius on both
        // together (and inside on either alone): the entry behind it is not
        // taken when only a start inside may have one.
        {"entry behind a start outside, only from inside", {690, 180, 0}, {590, 80, 0}, 0x19, 0x0, untouched,
         untouched},
    };
    for (const auto& c : cases) {
        shape_fixture f;
        const model_face s(f.m.ctx, f.shape);
        s.set_face_class(2);
        s.set_size(2, 200);
        s.set_radius_squared(10000);
        f.at(500, 0, 0);
        check(f, c, f.run<cylinder_sweep_test>(c.end, c.start, c.flags));
    }
}

// A cylinder (radius 100, 200 high, centred at (500, 0, 0)) turned about
// three axes, entered through its side by a segment that moves along all
// three of its own axes. The entry is worked in doubles in the cylinder's
// frame: where the segment first reaches radius 100, within 100 of the middle.
// The game's fixed point (frame shifts rounding down, integer square roots)
// puts it within 5 units of that, and its normal within 4 per cent.
TEST(shape_sweeps, cylinder_side_entry_under_a_general_turn) {
    shape_fixture f;
    const model_face shape(f.m.ctx, f.shape);
    shape.set_face_class(2);
    shape.set_size(2, 200);
    shape.set_radius_squared(10000);
    f.at(500, 0, 0);
    const general_turn turn = turned(0x155, 0xe3, 0x80);
    turn.store(gte_matrix(f.m.ctx, f.place), &gte_matrix::set_m);
    const double centre[3] = {500, 0, 0}, start_local[3] = {-300, 150, 60}, end_local[3] = {0, 0, 20};
    const auto world = [&](const double* l) {
        v3 w(3);
        for (u32 i = 0; i < 3; ++i) w[i] = (s16)std::lround(centre[i] + turn.row_times(i, l));
        return w;
    };
    const v3 start = world(start_local), end = world(end_local);
    double a[3], b[3];  // the rounded points back in the cylinder's frame
    for (u32 i = 0; i < 3; ++i) {
        a[i] = b[i] = 0;
        for (u32 k = 0; k < 3; ++k) a[i] += turn.d(k, i) * (start[k] - centre[k]), b[i] += turn.d(k, i) * (end[k] - centre[k]);
    }
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double qa = dx * dx + dy * dy, qb = 2 * (a[0] * dx + a[1] * dy), qc = a[0] * a[0] + a[1] * a[1] - 10000;
    const double u = (-qb - std::sqrt(qb * qb - 4 * qa * qc)) / (2 * qa);
    ASSERT_GT(u, 0.5);
    ASSERT_LT(u, 0.9);
    const double p[3] = {a[0] + u * dx, a[1] + u * dy, a[2] + u * (b[2] - a[2])};
    ASSERT_LT(std::abs(p[2]), 90) << "on the side, clear of the caps";
    const double side[3] = {p[0] * 40.96, p[1] * 40.96, 0};  // the unit normal, 4096 = 1
    const shape_fixture::answer r = f.run<cylinder_sweep_test>(end, start, sweep_bits::segment | sweep_bits::normal);
    EXPECT_EQ(r.result, sweep_bits::end_inside | sweep_bits::entry_found | sweep_bits::normal_written);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(r.contact[i], centre[i] + turn.row_times(i, p), 5);
        EXPECT_NEAR(r.normal[i], turn.row_times(i, side), 160);
    }
}

namespace {
// Live objects with collision bodies: shapes of class 0 and 1 answered by a
// recording stand-in shape test; class 2's slot is empty; primitives on
// one matrix each. The push-outs and object_post_hit are recorded.
struct sweep_fixture : object_fixture {
    static constexpr u32 class_records = 0x80178000, routine = 0x80178100, bodies = 0x801e0000, shapes = 0x80160000;
    static constexpr u32 matrices = 0x80168000, points = 0x80170000;
    struct shape_answer {
        u32 result;
        v3 contact, normal;
    };
    struct shape_call {
        u32 shape, place, flags, normal;
        v3 end, start, scratch_centre;
        u32 scratch_radius;
        s32 place_t[3];
    };
    struct hit_call {
        u32 source, target;
        v3 at;
        u32 kind, amount;
    };
    struct push_call {
        u32 fn, prim;
        v3 a, b;
    };
    std::map<u32, shape_answer> answers;
    std::vector<shape_call> calls;
    std::vector<hit_call> hits;
    std::vector<push_call> pushes;
    u32 shape_n = 0, matrix_n = 0;

    sweep_fixture() {
        for (u32 c = 0; c < 2; ++c) {
            draw_class cls(m.ctx, class_records + 16 * c);
            cls.set_id(c);
            cls.set_segment_test(routine);
            draw_class_table.set(m.ctx, c, cls.at);
        }
        model_face(m.ctx, sphere_face_template).set_face_class(1);
        maths_stand_ins();
        stub_at(routine, [this](guest_context& c) {
            const u32 sp = c.sp();
            shape_call r{c.a0(), c.a1(), guest_read32(c, sp + 24), guest_read32(c, sp + 20), read_v(c, c.a2()),
                         read_v(c, c.a3()), read_v(c, sphere_face_template + 16),
                         model_face(c, sphere_face_template).radius_squared(), {}};
            for (u32 k = 0; k < 3; ++k) r.place_t[k] = gte_matrix(c, r.place).t(k);
            calls.push_back(r);
            c.v0() = 0;
            const auto a = answers.find(r.shape == sphere_face_template ? r.scratch_radius : r.shape);
            if (a == answers.end()) return;
            c.v0() = a->second.result;
            if (a->second.result & 2) write_v(c, guest_read32(c, sp + 16), a->second.contact);
            if ((a->second.result & 4) && r.normal != 0) write_v(c, r.normal, a->second.normal);
        });
        stub_at<object_post_hit>([this](guest_context& c) {
            const damage_message d(c, c.a2());
            hits.push_back({c.a0(), c.a1(), {(s16)d.impact_xy(), (s16)(d.impact_xy() >> 16), (s16)d.impact_z()}, d.info(), d.damage()});
            EXPECT_EQ(d.flags(), 0u);
            EXPECT_EQ(d.damage_class(), 0u);
        });
        stub_at<collision_sphere_push_out>([this](guest_context& c) {
            pushes.push_back({collision_sphere_push_out::address, c.a1(), {}, read_v(c, c.a0())});
            short_vector(c, c.a2()).set_x((s16)(short_vector(c, c.a2()).x() + 1));
        });
        stub_at<collision_box_push_out>([this](guest_context& c) {
            pushes.push_back({collision_box_push_out::address, c.a2(), read_v(c, c.a0()), read_v(c, c.a1())});
            short_vector(c, c.a3()).set_z((s16)(short_vector(c, c.a3()).z() + 10));
        });
    }
    // A shape of class `cls` answering `a`.
    u32 shape(u32 cls, shape_answer a = {0, {}, {}}) {
        const model_face s(m.ctx, shapes + 0x20 * shape_n++);
        s.set_face_class(cls);
        answers[s.at] = a;
        return s.at;
    }
    // An identity matrix at `t` whose saved copy in the primitive is at `before`.
    u32 matrix(std::vector<s32> t) {
        const gte_matrix g(m.ctx, matrices + 0x20 * matrix_n++);
        for (u32 k = 0; k < 9; ++k) g.set_m(k, k % 4 == 0 ? 4096 : 0);
        for (u32 k = 0; k < 3 && k < t.size(); ++k) g.set_t(k, t[k]);
        return g.at;
    }
    struct prim_spec {
        u32 shape;
        u16 flags;
        std::vector<s32> now = {0, 0, 0};
        v3 before = {0, 0, 0};
        u32 attributes = 0;
    };
    game_object body_object(v3 centre, u16 radius, std::vector<prim_spec> prims, u32 type = 7) {
        game_object o = add_object(type, 0x700 + (s32)raw_count);
        const collision_body b(m.ctx, bodies + 0x1000 * raw_count);
        o.set_collision_body(b.at);
        for (u32 k = 0; k < 3; ++k) o.set_centre(k, centre[k]);
        o.set_radius(radius);
        o.set_radius_squared(radius * radius);
        b.set_prims(b.at + collision_body::record_size);
        b.set_prim_count((u8)prims.size());
        for (u32 i = 0; i < prims.size(); ++i) {
            const collision_prim p = prim(o, i);
            p.set_face(prims[i].shape);
            p.set_transform(matrix(prims[i].now));
            for (u32 k = 0; k < 3 && k < prims[i].before.size(); ++k) p.set_translation(k, prims[i].before[k]);
            p.set_flags(prims[i].flags);
            p.set_surface_flags(prims[i].attributes);
        }
        b.set_summary(summary_stale);
        return o;
    }
    collision_prim prim(const game_object& o, u32 i) {
        return table_entry<collision_prim>(m.ctx, collision_body(m.ctx, o.collision_body()).prims(), i);
    }
    // Makes primitive i a vertex primitive on vertex `vertex` of mesh `mesh`
    // (the part has two meshes; vertex 3 of mesh 1 is (40, 50, 60)).
    void make_vertex(const game_object& o, u32 i, u16 mesh, u16 vertex, u32 radius_squared) {
        const u32 base = 0x80174000 + 0x400 * i + 0x40 * raw_count;
        const model_part part(m.ctx, base);
        part.set_mesh_count(2);
        part.set_meshes(base + 0x20);
        table_entry<model_mesh>(m.ctx, part.meshes(), 1).set_vertices(base + 0x100);
        write_v(m.ctx, base + 0x100 + 8 * 3, {40, 50, 60});
        model_part_state(m.ctx, base + 0x200).set_sphere_mesh(mesh);
        sphere_list_entry(m.ctx, base + 0x210).set_vertex(vertex);
        sphere_list_entry(m.ctx, base + 0x210).set_radius_squared(radius_squared);
        const collision_prim p = prim(o, i);
        p.set_face(0);
        p.set_flags(p.flags() | prim_bits::list_sphere);
        p.set_list_entry(base + 0x210);
        p.set_sphere_mesh_record(base + 0x200);
        p.set_model_parts(base);
    }
    u32 point(u32 n, v3 p) {
        write_v(m.ctx, points + 8 * n, p);
        return points + 8 * n;
    }
    u32 collide(const game_object& o) {
        calls.clear();
        hits.clear();
        pushes.clear();
        const u32 push = point(7, {0x111, 0x222, 0x333});
        guest_write16(m.ctx, push + 6, 0x7777);
        return call<object_collide_with_objects>(m.ctx, o.at, push);
    }
    v3 pushed() { return read_v(m.ctx, points + 8 * 7); }
};
}  // namespace

// Coarse spheres: touching is no overlap; the coarse-only mover reports a
// contact with a zero push and no shape test or message.
TEST(object_sweep, coarse_spheres_and_the_coarse_only_flag) {
    sweep_fixture f;
    const u32 solid = f.shape(0, {1, {}, {}});
    const game_object o = f.body_object({0, 0, 0}, 30, {{solid, 0x8, {5, 0, 0}}});
    const game_object x = f.body_object({30, 40, 0}, 20, {{solid, 0x8}});  // distance 50 = 30 + 20
    EXPECT_EQ(f.collide(o), 0u);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_EQ(f.pushed(), (v3{0, 0, 0}));
    EXPECT_EQ(guest_read16(f.m.ctx, f.points + 8 * 7 + 6), 0x7777u);  // only x, y, z are cleared

    x.set_radius(21);
    o.set_flags_c(0x2000000 | 0x40000);
    EXPECT_EQ(f.collide(o), 1u);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_TRUE(f.hits.empty());
    EXPECT_EQ(f.pushed(), (v3{0, 0, 0}));
    EXPECT_EQ(o.flags_c(), 0x2040000u);

    o.set_flags_c(0x40000);
    x.set_flags_c(0x20);  // not collidable
    EXPECT_EQ(f.collide(o), 0u);
    EXPECT_EQ(o.flags_c(), 0u);  // cleared on entry
    o.set_flags_c(0x20000000);
    x.set_flags_c(0);
    EXPECT_EQ(f.collide(o), 0u);
    EXPECT_TRUE(f.calls.empty());
}

// Positions A (saved translation) and B (live translation) are cached; an
// unmoved primitive is tested with flags 0, a moved one with 0x19.
TEST(object_sweep, swept_positions_and_their_caches) {
    sweep_fixture f;
    const u32 target = f.shape(0);
    const model_face own = model_face(f.m.ctx, f.shape(0));
    own.set_centre(0, 3);
    const game_object o = f.body_object({0, 0, 0}, 50, {{own.at, 0x8, {100, 0x10000 + 20, 0}, {90, 20, -5}}, {own.at, 0x8, {7, 7, 7}, {7, 7, 7}}});
    const game_object x = f.body_object({10, 0, 0}, 50, {{target, 0x8}});
    EXPECT_EQ(f.collide(o), 0u);
    ASSERT_EQ(f.calls.size(), 2u);
    // Primitive 1 first: it did not move.
    EXPECT_EQ(f.calls[0].flags, 0u);
    EXPECT_EQ(f.calls[0].end, (v3{10, 7, 7}));
    EXPECT_EQ(f.calls[1].flags, 0x19u);
    EXPECT_EQ(f.calls[1].end, (v3{103, 20, 0}));
    EXPECT_EQ(f.calls[1].start, (v3{93, 20, -5}));
    EXPECT_EQ(f.calls[1].shape, target);
    EXPECT_EQ(f.calls[1].normal, 0u);
    EXPECT_EQ(f.calls[1].place, f.prim(x, 0).transform());
    const collision_prim p = f.prim(o, 0);
    EXPECT_EQ(p.centre_valid(), 1);
    EXPECT_EQ(p.previous_centre_valid(), 1);
    EXPECT_EQ(collision_body(f.m.ctx, x.collision_body()).summary(), 0x8u);

    // A second call in the frame uses the caches.
    p.set_centre(0, 500);
    f.collide(o);
    EXPECT_EQ(f.calls[1].end, (v3{500, 20, 0}));
}

// Pair masks: body primitives of the player meet the others' player attacks,
// those of any other object the attacks on others; attacks meet bodies of
// the right side. Contacts mark the primitive and post messages both ways.
TEST(object_sweep, pair_masks_contacts_and_messages) {
    sweep_fixture f;
    const u32 claw = f.shape(0, {2, {1, 2, 3}, {}});     // an entry at (1, 2, 3)
    const u32 spike = f.shape(0, {1, {}, {}});          // only the end point inside
    const u32 hide = f.shape(0, {1, {}, {}});
    const game_object player = f.body_object({0, 0, 0}, 50, {{hide, 0x40, {4, 5, 6}, {4, 5, 6}}});
    player_object.set(f.m.ctx, player.at);
    class_descriptor(f.m.ctx, player.class_desc()).set_contact_damage(3);
    const game_object enemy = f.body_object({10, 0, 0}, 50, {{claw, 0x10}, {spike, 0x20}, {spike, 0x4 | 0x10}}, 8);
    class_descriptor(f.m.ctx, enemy.class_desc()).set_contact_damage(25);

    EXPECT_EQ(f.collide(player), 1u);
    ASSERT_EQ(f.calls.size(), 1u);  // the 0x20 primitive does not pair, the disabled one is skipped
    EXPECT_EQ(f.calls[0].shape, claw);
    ASSERT_EQ(f.hits.size(), 1u);
    EXPECT_EQ(f.hits[0].source, enemy.at);
    EXPECT_EQ(f.hits[0].target, player.at);
    EXPECT_EQ(f.hits[0].at, (v3{1, 2, 3}));
    EXPECT_EQ(f.hits[0].kind, 6u);
    EXPECT_EQ(f.hits[0].amount, 25u);
    EXPECT_TRUE(f.pushes.empty());
    EXPECT_EQ(player.flags_c(), 0x40000u);
    EXPECT_EQ(f.prim(player, 0).flags(), 0x41u);
    EXPECT_EQ(f.prim(player, 0).touched_object(), enemy.at);
    EXPECT_EQ(f.prim(player, 0).touched_prim(), 0u);

    // The enemy's attacks sweep against the player's body: 0x10 pairs with
    // the player; the messages go from the enemy, at B when no entry is found.
    player_object.set(f.m.ctx, player.at);
    const game_object other = f.body_object({-10, 0, 0}, 50, {{hide, 0x40}});
    EXPECT_EQ(f.collide(enemy), 1u);
    ASSERT_EQ(f.hits.size(), 2u);
    EXPECT_EQ(f.hits[0].source, enemy.at);  // claw (0x10) on the player
    EXPECT_EQ(f.hits[0].target, player.at);
    EXPECT_EQ(f.hits[1].source, enemy.at);  // spike (0x20) on the other object: end point B
    EXPECT_EQ(f.hits[1].target, other.at);
    EXPECT_EQ(f.hits[1].at, (v3{0, 0, 0}));
    EXPECT_EQ(f.prim(enemy, 2).flags(), 0x14u);  // disabled: untouched

    // One primitive touching two of the same object: the first contact (the
    // higher index) is kept, then 0x2.
    const game_object mover = f.body_object({200, 0, 0}, 10, {{hide, 0x8, {1, 1, 1}, {1, 1, 1}}});
    const u32 a = f.shape(0, {1, {}, {}}), b = f.shape(0, {1, {}, {}});
    const game_object wall = f.body_object({205, 0, 0}, 10, {{a, 0x8}, {b, 0x8}});
    EXPECT_EQ(f.collide(mover), 1u);
    EXPECT_EQ(f.prim(mover, 0).flags(), 0xbu);
    EXPECT_EQ(f.prim(mover, 0).touched_object(), wall.at);
    EXPECT_EQ(f.prim(mover, 0).touched_prim(), 1u);
}

// Solid pairs push out: a sphere-class or vertex primitive by the sphere
// push, any other class by the box push; R sums them. Shapes whose class is
// past the table or has an empty slot, and vertex primitives out of range,
// are never hit.
TEST(object_sweep, push_out_choice_and_unusable_shapes) {
    sweep_fixture f;
    const u32 box = f.shape(0, {1, {}, {}}), ball = f.shape(1, {1, {}, {}});
    const u32 empty_slot = f.shape(2, {1, {}, {}}), past_table = f.shape(3, {1, {}, {}});
    const game_object o = f.body_object({0, 0, 0}, 50, {{box, 0x8, {10, 0, 0}, {0, 0, 0}}});
    const game_object x = f.body_object({10, 0, 0}, 50, {{box, 0x8}, {ball, 0x8}, {0, 0x8}, {empty_slot, 0x8}, {past_table, 0x8}, {0, 0x8}});
    f.make_vertex(x, 2, 1, 3, 4900);
    f.make_vertex(x, 5, 2, 3, 4900);  // mesh 2 of 2
    f.answers[4900] = {1, {}, {}};
    EXPECT_EQ(f.collide(o), 1u);
    ASSERT_EQ(f.calls.size(), 3u);
    EXPECT_EQ(f.calls[0].shape, sphere_face_template);  // primitive 2
    EXPECT_EQ(f.calls[0].scratch_centre, (v3{40, 50, 60}));
    EXPECT_EQ(read_v(f.m.ctx, sphere_face_template + 16), (v3{0, 0, 0}));
    ASSERT_EQ(f.pushes.size(), 3u);
    EXPECT_EQ(f.pushes[0].fn, collision_sphere_push_out::address);
    EXPECT_EQ(f.pushes[0].prim, f.prim(x, 2).at);
    EXPECT_EQ(f.pushes[0].b, (v3{10, 0, 0}));
    EXPECT_EQ(f.pushes[1].fn, collision_sphere_push_out::address);
    EXPECT_EQ(f.pushes[2].fn, collision_box_push_out::address);
    EXPECT_EQ(f.pushes[2].a, (v3{0, 0, 0}));
    EXPECT_EQ(f.pushes[2].b, (v3{10, 0, 0}));
    EXPECT_EQ(f.pushed(), (v3{2, 0, 10}));
    EXPECT_EQ(f.prim(o, 0).touched_prim(), 2u);

    // A mover whose own vertex is out of range takes no part.
    const game_object v = f.body_object({0, 0, 0}, 50, {{0, 0x8}});
    f.make_vertex(v, 0, 1, 3, 100);
    sphere_list_entry(f.m.ctx, f.prim(v, 0).list_entry()).set_vertex(0xffff);
    f.prim(v, 0).set_model_parts(f.prim(x, 2).model_parts());
    const model_mesh far = table_entry<model_mesh>(f.m.ctx, model_part(f.m.ctx, f.prim(v, 0).model_parts()).meshes(), 1);
    far.set_vertices(0x801ffff8);  // the vertex would lie past the end of RAM
    EXPECT_EQ(f.collide(v), 0u);
    EXPECT_TRUE(f.calls.empty());
}

namespace {
struct ray_fixture : sweep_fixture {
    static constexpr u32 result = 0x80172000;
    u32 cast(v3 s, v3 e, u32 classes, u32 required, u32 excluded, u32 left_out) {
        calls.clear();
        const u32 sa = point(0, s), ea = point(1, e);
        return call<ray_cast_objects>(m.ctx, sa, ea, classes, required, excluded, left_out, result);
    }
    collision_result out() { return collision_result(m.ctx, result); }
    void fill_result() {
        for (u32 k = 0; k < 48; k += 4) guest_write32(m.ctx, result + k, 0xa5a5a5a5);
    }
    std::vector<u32> shapes_called() {
        std::vector<u32> s;
        for (const auto& c : calls) s.push_back(c.shape);
        return s;
    }
};
}  // namespace

// A point: every test with flags 0; a hit by containment lands at the point
// with the upward default normal and no slide.
TEST(ray_cast, point_query_and_the_result_record) {
    ray_fixture f;
    const u32 s = f.shape(0, {1, {}, {}});
    const game_object o = f.body_object({100, 0, 0}, 50, {{s, 0x108, {}, {}, 0x44}});
    f.answers[50 * 50] = {1, {}, {}};
    f.fill_result();
    EXPECT_EQ(f.cast({90, 5, 5}, {90, 5, 5}, 0x8, 0, 0, 0), 1u);
    ASSERT_EQ(f.calls.size(), 2u);
    EXPECT_EQ(f.calls[0].shape, sphere_face_template);
    EXPECT_EQ(f.calls[0].flags, 0u);
    EXPECT_EQ(f.calls[0].scratch_radius, 2500u);
    EXPECT_EQ((std::vector<s32>{f.calls[0].place_t[0], f.calls[0].place_t[1], f.calls[0].place_t[2]}),
              (std::vector<s32>{100, 0, 0}));
    EXPECT_EQ(f.calls[1].flags, 0u);
    const collision_result r = f.out();
    EXPECT_EQ((v3{r.point(0), r.point(1), r.point(2)}), (v3{90, 5, 5}));
    EXPECT_EQ((v3{r.slide(0), r.slide(1), r.slide(2)}), (v3{90, 5, 5}));
    EXPECT_EQ((v3{r.normal(0), r.normal(1), r.normal(2)}), (v3{0, 0, 4096}));
    EXPECT_EQ(r.polygon(), 0xffffffffu);
    EXPECT_EQ(r.flags(), 0x44u);  // no entry: no upward attribute
    EXPECT_EQ(r.object(), o.at);
    EXPECT_EQ(r.part(), 0u);
    EXPECT_EQ(r.edge_flags(), 0xa5a5u);  // other bytes stay
}

// Segments: the broad phase and the coarse sphere leave objects out before
// any primitive test; skip rules; G only with 0x100; H drops one primitive
// while a farther one of the same object still hits; the slide point and
// the upward attribute of an entry.
TEST(ray_cast, filters_nearest_hit_and_slide) {
    ray_fixture f;
    const u32 facing = f.shape(0, {6, {50, 0, 0}, {-4096, 0, 0}});
    const u32 nearer = f.shape(0, {6, {40, 0, 0}, {0, 4096, 0}});
    const u32 plain = f.shape(0, {6, {60, 0, 0}, {0, 0, 4096}});
    const game_object a = f.body_object({60, 0, 0}, 30, {{facing, 0x108, {}, {}, 0x1}, {nearer, 0x8, {}, {}, 0x2}});
    f.body_object({5000, 0, 0}, 30, {{plain, 0x8}});  // out of the broad phase
    f.body_object({60, 0, 0}, 30, {{plain, 0x408}});  // its union holds 0x400
    const game_object hidden = f.body_object({60, 0, 0}, 30, {{plain, 0x8}});
    hidden.set_flags_c(0x20);
    const game_object left = f.body_object({60, 0, 0}, 30, {{plain, 0x8}});
    const game_object missed = f.body_object({61, 0, 0}, 30, {{plain, 0x8}});
    missed.set_radius_squared(31 * 31);  // its coarse sphere is not hit
    f.answers[30 * 30] = {1, {}, {}};    // every other coarse sphere is

    f.fill_result();
    EXPECT_EQ(f.cast({0, 0, 0}, {100, 0, 0}, 0x408, 0x4, 0x2, left.at), 1u);  // G ignored without 0x100
    const u32 t = sphere_face_template;
    EXPECT_EQ(f.shapes_called(), (std::vector<u32>{t, nearer, facing, t}));
    EXPECT_EQ(f.calls[0].flags, 0x19u);
    EXPECT_EQ(f.calls[1].flags, 0x39u);
    EXPECT_NE(f.calls[1].normal, 0u);
    collision_result r = f.out();
    EXPECT_EQ(r.object(), a.at);
    EXPECT_EQ(r.part(), 0u);        // the nearer one carries the excluded 0x2
    EXPECT_EQ(r.flags(), 0x21u);    // flag 0x100 and a normal with y >= 0
    EXPECT_EQ((v3{r.point(0), r.point(1), r.point(2)}), (v3{50, 0, 0}));
    EXPECT_EQ((v3{r.slide(0), r.slide(1), r.slide(2)}), (v3{50, 0, 0}));  // head-on: no slide
    EXPECT_EQ((v3{r.normal(0), r.normal(1), r.normal(2)}), (v3{-4096, 0, 0}));

    // Without the exclusion the nearer primitive wins; its surface slides.
    EXPECT_EQ(f.cast({0, 0, 0}, {100, 0, 0}, 0x408, 0, 0, left.at), 1u);
    r = f.out();
    EXPECT_EQ(r.part(), 1u);
    EXPECT_EQ(r.flags(), 0x2u);
    EXPECT_EQ((v3{r.slide(0), r.slide(1), r.slide(2)}), (v3{100, 0, 0}));

    // With 0x100 the required attributes count: neither primitive has 0x4.
    f.fill_result();
    EXPECT_EQ(f.cast({0, 0, 0}, {100, 0, 0}, 0x508, 0x4, 0, left.at), 0u);
    EXPECT_EQ(guest_read32(f.m.ctx, f.result), 0xa5a5a5a5u);
}

// Equal distances: the earlier object wins, and within one object the
// higher index; a downward normal adds no attribute; no hit leaves the
// record as it was.
TEST(ray_cast, ties_and_no_hit) {
    ray_fixture f;
    const u32 first = f.shape(0, {6, {50, 0, 0}, {0, -4096, 0}});
    const u32 low = f.shape(0, {6, {50, 0, 0}, {0, 4096, 0}});
    const u32 high = f.shape(0, {6, {50, 0, 0}, {0, 4096, 0}});
    const game_object a = f.body_object({60, 0, 0}, 30, {{first, 0x108, {}, {}, 0x1}});
    const game_object b = f.body_object({60, 0, 0}, 30, {{low, 0x8, {}, {}, 0x2}, {high, 0x8, {}, {}, 0x4}});
    f.answers[30 * 30] = {1, {}, {}};
    EXPECT_EQ(f.cast({0, 0, 0}, {100, 0, 0}, 0x8, 0, 0, 0), 1u);
    EXPECT_EQ(f.out().object(), a.at);
    EXPECT_EQ(f.out().flags(), 0x1u);
    EXPECT_EQ(f.cast({0, 0, 0}, {100, 0, 0}, 0x8, 0, 0, a.at), 1u);
    EXPECT_EQ(f.out().object(), b.at);
    EXPECT_EQ(f.out().part(), 1u);
    EXPECT_EQ(f.out().flags(), 0x4u);

    f.fill_result();
    EXPECT_EQ(f.cast({0, 0, 0}, {100, 0, 0}, 0x10, 0, 0, 0), 0u);
    for (u32 k = 0; k < 48; k += 4) EXPECT_EQ(guest_read32(f.m.ctx, f.result + k), 0xa5a5a5a5u);
}

// The broad phase on whole square roots: the start lies sqrt(120) from the
// centre (root 10) and the segment is sqrt(41) long (root 6). A radius of 4
// reaches exactly (6 = 10 - 4) and the object is tested; a radius of 3 does
// not (6 < 7). A point 11 from the centre (root of 121) reaches a radius of
// 11 and not one of 10.
TEST(ray_cast, broad_phase_reach_on_whole_roots) {
    struct row {
        v3 start, end;
        u16 radius;
        u32 hit;
    };
    const row rows[] = {
        {{100, 200, 300}, {101, 202, 306}, 4, 1},
        {{100, 200, 300}, {101, 202, 306}, 3, 0},
        {{101, 198, 300}, {101, 198, 300}, 11, 1},
        {{101, 198, 300}, {101, 198, 300}, 10, 0},
    };
    for (const row& r : rows) {
        ray_fixture f;
        const u32 s = f.shape(0, {1, {}, {}});
        const game_object o = f.body_object({110, 204, 302}, r.radius, {{s, 0x8}});
        f.answers[(u32)r.radius * r.radius] = {1, {}, {}};
        EXPECT_EQ(f.cast(r.start, r.end, 0x8, 0, 0, 0), r.hit) << r.radius;
        EXPECT_EQ(f.calls.size(), r.hit ? 2u : 0u) << r.radius;
        if (r.hit) {
            EXPECT_EQ(f.out().object(), o.at);
        }
    }
}
