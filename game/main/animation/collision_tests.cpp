// Tests of collision bodies: a segment against one body or against every
// live object (the shapes are the face classes' own routines), and the
// push that carries a mover out of a sphere or a box.
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/collision_body.h"
#include "game/records/draw_list.h"
#include "game/records/gte_matrix.h"
#include "game/records/model_data.h"
#include "game/records/model_skeleton.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 disabled_prim = prim_bits::disabled;
constexpr u32 skip_whole_object = 0x400;       // include bit that rejects a body sharing it
constexpr u32 surface_filter_on = 0x100;       // include bit that enables the required-surface filter
constexpr u32 object_not_tested = 0x20;        // flags C
constexpr u32 surface_faces_down = 0x20;       // surface flags of a classified hit
constexpr u32 surface_steep = 0x8000;
constexpr s32 cos_45 = 2896;

// A list sphere has no face of its own: its geometry is the list entry's.
// A face primitive that carries the list-sphere bit is still a face.
bool is_list_sphere(const collision_prim& p) { return (p.flags() & prim_bits::list_sphere) != 0 && p.face() == 0; }

u32 segment_routine(guest_context& ctx, u32 face) {
    const u32 face_class = model_face(ctx, face).face_class();
    return draw_class(ctx, draw_class_table(ctx, face_class)).segment_test();
}

bool same_point(guest_context& ctx, u32 a, u32 b) {
    const short_vector p(ctx, a), q(ctx, b);
    return p.x() == q.x() && p.y() == q.y() && p.z() == q.z();
}

// The work of one test on the guest stack: the pre-test transform, the hit
// point and the normal. Bytes 16..31 are the room the game keeps for the face
// routines' arguments five to seven.
struct test_frame : guest_record {
    static constexpr u32 record_size = 80;
    GUEST_SUBRECORD(gte_matrix, transform, 32);
    GUEST_SUBRECORD(short_vector, hit, 64);
    GUEST_SUBRECORD(short_vector, normal, 72);
    using guest_record::guest_record;
};

// collision_sphere_push_out's frame: the unit vector from the centre.
struct unit_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, unit, 16);
    using guest_record::guest_record;
};

// collision_box_push_out's frame: start and end in the box's frame, and the
// corrected end carried back to the world.
struct box_frame : guest_record {
    static constexpr u32 record_size = 16 + 3 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, local0, 16);
    GUEST_SUBRECORD(short_vector, local1, 24);
    GUEST_SUBRECORD(short_vector, world, 32);
    using guest_record::guest_record;
};

// Calls the face class routine of primitive `p`; a list sphere goes through
// the shared sphere template, whose centre is zero again afterwards.
u32 prim_segment_call(guest_context& ctx, const collision_prim& p, u32 end, u32 start, u32 hit, u32 normal, u32 mode) {
    charge(ctx, 16);
    u32 face = p.face();
    const bool list = is_list_sphere(p);
    const model_face sphere(ctx, sphere_face_template);
    if (list) {
        const sphere_list_entry entry(ctx, p.list_entry());
        sphere.set_radius_squared(entry.radius_squared());
        const u32 mesh_index = model_part_state(ctx, p.sphere_mesh_record()).sphere_mesh();
        const model_part group = table_entry<model_part>(ctx, p.model_parts(), 0);
        const model_mesh mesh = table_entry<model_mesh>(ctx, group.meshes(), mesh_index);
        const short_vector vertex = table_entry<short_vector>(ctx, mesh.vertices(), entry.vertex());
        sphere.set_centre_xy(vertex.xy_word());
        sphere.set_centre(2, vertex.z());
        face = sphere.at;
    }
    const u32 result = call_address(ctx, segment_routine(ctx, face), face, p.transform(), end, start, hit, normal, mode);
    if (list)
        for (u32 k = 0; k < 3; ++k) sphere.set_centre(k, 0);
    return result;
}
}  // namespace

// Yes at the first primitive hit, in index order; the summary only gets refreshed.
GUEST_FUNCTION(0x80026540, collision_body_segment_test,
               (short_vector start, short_vector end, collision_body body, u32 mask) -> u32) {
    charge(ctx, 14);
    guest_frame_of<test_frame> t(ctx);
    collision_body_summary(ctx, body.at);
    const u32 mode = same_point(ctx, start.at, end.at) ? segment_mode_point : segment_mode_body;
    for (u32 i = 0; i < body.prim_count(); ++i) {
        charge(ctx, 8);
        const collision_prim p = table_entry<collision_prim>(ctx, body.prims(), i);
        if ((p.flags() & disabled_prim) != 0 || (p.flags() & mask) == 0) continue;
        if ((prim_segment_call(ctx, p, end.at, start.at, t->hit().at, 0, mode) & segment_hit_bits) != 0) return 1;
    }
    return 0;
}

// Every accepted hit on the bodies of the live objects, in list order and
// within a body from the last primitive down. The result area has room for
// object_hit_capacity records: further hits are counted for the log only.
GUEST_FUNCTION(0x800267c8, objects_segment_hit,
               (short_vector start_vector, short_vector e, u32 include, u32 required_bits, u32 excluded, u32 left_out) -> s32) {
    const u32 start = start_vector.at, end = e.at;
    const u32 required = (include & surface_filter_on) != 0 ? required_bits : 0;
    charge(ctx, 30);
    guest_frame_of<test_frame> t(ctx);
    const bool point = same_point(ctx, start, end);
    const u32 sphere_mode = point ? segment_mode_point : segment_mode_sphere;
    const u32 prim_mode = point ? segment_mode_point : segment_mode_prim;
    const gte_matrix pretest = t->transform();
    for (u32 k = 0; k < 9; ++k) pretest.set_m(k, (k % 4 == 0) ? 4096 : 0);
    const short_vector hit = t->hit(), normal = t->normal();
    const short_vector slide(ctx, slide_difference);
    const model_face sphere(ctx, sphere_face_template);

    u32 count = 0, found = 0;
    for (u32 at = object_list(ctx).next(); at != object_list.address; at = game_object(ctx, at).next()) {
        charge(ctx, 12);
        const game_object o(ctx, at);
        if (o.collision_body() == 0 || o.has_flags_c(object_not_tested) || at == left_out) continue;
        const collision_body body(ctx, o.collision_body());
        const u32 shared = collision_body_summary(ctx, body.at) & include;
        if (shared == 0 || (shared & skip_whole_object) != 0) continue;

        sphere.set_radius_squared((u32)o.radius_squared());
        for (u32 k = 0; k < 3; ++k) pretest.set_t(k, o.centre(k));
        const u32 pre = call_address(ctx, segment_routine(ctx, sphere.at), sphere.at, pretest.at, end, start, hit.at, 0u,
                                     sphere_mode);
        if ((pre & segment_hit_bits) == 0) continue;

        for (u32 i = body.prim_count(); i-- > 0;) {
            charge(ctx, 10);
            const collision_prim p = table_entry<collision_prim>(ctx, body.prims(), i);
            if ((p.flags() & disabled_prim) != 0 || (p.flags() & include) == 0) continue;
            // A hit without an entry point leaves no normal: it counts as none.
            for (u32 k = 0; k < 3; ++k) normal.set_v(k, 0);
            const u32 r = prim_segment_call(ctx, p, end, start, hit.at, normal.at, prim_mode);
            if ((r & segment_hit_bits) == 0) continue;
            u32 surface = p.surface_flags();
            if ((r & segment_hit_entry) != 0) {
                if ((p.flags() & prim_bits::classified) != 0) {
                    const s32 ny = normal.y();
                    if (ny >= 0) surface |= surface_faces_down;
                    if ((ny < 0 ? -ny : ny) < cos_45) surface |= surface_steep;
                }
            } else {
                for (u32 k = 0; k < 3; ++k) hit.set_v(k, e.v(k));
            }
            if ((required != 0 && (required & surface) == 0) || (excluded & surface) != 0) continue;
            ++found;
            if (count == object_hit_capacity) continue;

            charge(ctx, 40);
            const collision_result rec = object_hit_results(ctx, count);
            s32 d[3], depth = 0;
            for (u32 k = 0; k < 3; ++k) {
                d[k] = (s16)(e.v(k) - hit.v(k));
                slide.set_v(k, (s16)d[k]);
                depth += d[k] * normal.v(k);
            }
            depth >>= 12;
            for (u32 k = 0; k < 3; ++k) {
                rec.set_point(k, hit.v(k));
                rec.set_normal(k, normal.v(k));
                rec.set_slide(k, (s16)(hit.v(k) + d[k] - ((depth * normal.v(k)) >> 12)));
            }
            rec.set_polygon(no_polygon);
            rec.set_flags(surface);
            rec.set_object(at);
            rec.set_part((u8)i);
            ++count;
        }
    }
    if (found > count)
        log_printf("objects_segment_hit: %u hits found, only the first %u recorded\n", found, count);
    return (s32)count;
}

// Carries the point to 4 units outside the sphere along the line from its centre.
GUEST_FUNCTION(0x80026e5c, collision_sphere_push_out, (short_vector point, collision_prim p, short_vector push) -> void) {
    charge(ctx, 30);
    guest_frame_of<unit_frame> f(ctx);
    const short_vector u = f->unit();
    for (u32 k = 0; k < 3; ++k) u.set_v(k, (s16)(point.v(k) - p.centre(k)));
    call<vector_normalize_short>(ctx, u.at, u.at);
    const u32 radius_squared =
        is_list_sphere(p) ? sphere_list_entry(ctx, p.list_entry()).radius_squared() : model_face(ctx, p.face()).radius_squared();
    const s32 r = (s32)call<fixed_sqrt>(ctx, radius_squared) + 4;
    for (u32 k = 0; k < 3; ++k) {
        const s32 outside = p.centre(k) + ((r * u.v(k)) >> 12);
        push.set_v(k, (s16)(push.v(k) + outside - point.v(k)));
    }
}

// Works in the box's own frame: finds the face the motion entered by and
// puts the end of the motion back just outside it, in x and z only.
GUEST_FUNCTION(0x80026f94, collision_box_push_out,
               (short_vector start, short_vector end, collision_prim p, short_vector push) -> void) {
    charge(ctx, 60);
    const gte_matrix bone(ctx, p.transform());
    const model_face face(ctx, p.face());
    const gte_matrix transpose(ctx, push_out_transpose);
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) transpose.set_rc(i, j, bone.at_rc(j, i));

    guest_frame_of<box_frame> f(ctx);
    const short_vector local0 = f->local0(), local1 = f->local1(), world = f->world();
    s32 l0[3], l1[3], h[3];
    for (u32 k = 0; k < 3; ++k) {
        local0.set_v(k, (s16)(start.v(k) - (s16)bone.t(k)));
        local1.set_v(k, (s16)(end.v(k) - (s16)bone.t(k)));
    }
    call<matrix_apply_short>(ctx, transpose.at, local0.at, local0.at);
    call<matrix_apply_short>(ctx, transpose.at, local1.at, local1.at);
    for (u32 k = 0; k < 3; ++k) {
        l0[k] = (s16)(local0.v(k) - face.centre(k));
        l1[k] = (s16)(local1.v(k) - face.centre(k));
        h[k] = face.size(k) >> 1;
    }
    auto abs32 = [](s32 v) { return v < 0 ? -v : v; };

    // A start inside the box (faces included) first moves one unit beyond its nearest face.
    if (abs32(l0[0]) <= h[0] && abs32(l0[1]) <= h[1] && abs32(l0[2]) <= h[2]) {
        charge(ctx, 30);
        const s32 dist[6] = {h[0] + l0[0], h[0] - l0[0], h[1] + l0[1], h[1] - l0[1], h[2] + l0[2], h[2] - l0[2]};
        u32 nearest = 0;
        for (u32 i = 1; i < 6; ++i)
            if (dist[i] < dist[nearest]) nearest = i;
        const u32 axis = nearest / 2;
        l0[axis] = (s16)((nearest & 1) == 0 ? -h[axis] - 1 : h[axis] + 1);
    }

    s32 d[3], q[3];
    for (u32 k = 0; k < 3; ++k) {
        d[k] = (s16)(l1[k] - l0[k]);
        q[k] = l0[k];
    }
    // The entering face: +x, +y, +z, then -x, -y, -z; the first that passes wins.
    for (u32 face_index = 0; face_index < 6; ++face_index) {
        charge(ctx, 14);
        const u32 axis = face_index % 3;
        const bool positive = face_index < 3;
        const s32 plane = positive ? h[axis] : -h[axis];
        const bool enters = positive ? d[axis] < 0 && l0[axis] >= h[axis] && l0[axis] + d[axis] <= h[axis]
                                     : d[axis] > 0 && l0[axis] <= -h[axis] && l0[axis] + d[axis] >= -h[axis];
        if (!enters) continue;
        const s32 s = guest_sdiv((plane - l1[axis]) * 4096, d[axis]).quot;
        bool within = true;
        for (u32 k = 0; k < 3; ++k) {
            if (k == axis) continue;
            const s32 c = (s16)(l1[k] + ((d[k] * s) >> 12));
            if (abs32(c) > h[k]) within = false;
        }
        if (!within) continue;
        for (u32 k = 0; k < 3; ++k) q[k] = l1[k];
        q[axis] = positive ? h[axis] + 16 : -h[axis] - 16;
        break;
    }

    for (u32 k = 0; k < 3; ++k) world.set_v(k, (s16)(q[k] + face.centre(k)));
    call<matrix_apply_short>(ctx, bone.at, world.at, world.at);
    for (u32 k = 0; k < 3; k += 2) {
        const s16 w = (s16)(world.v(k) + (s16)bone.t(k));
        push.set_v(k, (s16)(push.v(k) + w - end.v(k)));
    }
}
