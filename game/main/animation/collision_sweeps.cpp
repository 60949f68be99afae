// Swept shape tests of the bounds classes (box, sphere, cylinder), the sweep
// of one object's collision primitives against those of every other object,
// and the ray cast that finds the nearest primitive a segment meets.
//
// A shape test answers whether an end point lies inside one shape placed by a
// matrix and, with sweep_bits::segment, where the motion from a start point to
// that end point first enters it. The callers reach the tests only through the
// class slot (+8) of the shape's bounds class.
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/main/animation/collision_sweeps.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/damage_message.h"
#include "game/records/draw_list.h"
#include "game/records/gte_matrix.h"
#include "game/records/model_data.h"
#include "game/records/model_mesh.h"
#include "game/records/model_part.h"
#include "game/records/model_skeleton.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"
#include "runtime/core/memory.h"

namespace {

s32 abs32(s32 v) { return v < 0 ? -v : v; }

// The work of one shape test: the shape's frame, its centre, the point found
// in the shape's frame and the normal there.
struct shape_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size + 3 * short_vector::record_size;
    GUEST_SUBRECORD(gte_matrix, frame, 16);
    GUEST_SUBRECORD(short_vector, local, 48);
    GUEST_SUBRECORD(short_vector, normal, 56);
    GUEST_SUBRECORD(short_vector, world, 64);
    using guest_record::guest_record;
};

// The placing matrix, turned by the shape's extra rotation when it has one;
// the translation stays the placing one.
void shape_matrix(guest_context& ctx, const model_face& shape, const gte_matrix& place, const gte_matrix& m) {
    // The extra rotation is applied first and the placing rotation second. The translation is
    // copied last and in both cases, so it does not depend on what the multiply leaves there.
    if (shape.extra_rotation() != 0) {
        call<matrix_multiply_to>(ctx, place.at, shape.extra_rotation(), m.at);
    } else {
        for (u32 k = 0; k < 9; ++k) m.set_m(k, place.m(k));
    }
    for (u32 k = 0; k < 3; ++k) m.set_t(k, place.t(k));
}

// The shape's centre in the world: its local centre turned by `m`, plus the
// low halves of m's translation.
void shape_centre(guest_context& ctx, const model_face& shape, const gte_matrix& m, const short_vector& work, s16 c[3]) {
    call<matrix_apply_short>(ctx, m.at, shape.centre_address(), work.at);
    // The sum is cut to 16 bits, as are the differences the tests take from it, so positions are
    // compared modulo 65536.
    for (u32 k = 0; k < 3; ++k) c[k] = (s16)(work.v(k) + (s16)m.t(k));
}

// Carries a vector into the shape's frame with the transposed rotation that
// gte_load_rotation_transposed left loaded.
void to_shape_frame(guest_context& ctx, const s32 v[3], s32 out[3]) {
    // The x and y components share one GTE register, y in the upper half, and z goes in the next.
    // The inputs are loaded before any output is written, so callers may pass the same array for
    // both. Anything that replaces the loaded rotation between gte_load_rotation_transposed and
    // this call would turn the vector by the wrong matrix.
    gte_write_data(ctx, gte_vxy0, ((u32)v[0] & 0xffff) | ((u32)v[1] << 16));
    gte_write_data(ctx, gte_vz0, (u32)v[2] & 0xffff);
    gte_command(ctx, gte_mvmva_rt_v0);
    for (int k = 0; k < 3; ++k) out[k] = (s16)gte_read_data(ctx, gte_ir1 + k);
}

// Writes the contact (and, with sweep_bits::normal, the normal) found at `p`
// in the shape's frame; `n` is the normal's guest vector in that frame.
u32 write_entry(guest_context& ctx, const gte_matrix& m, const s16 c[3], const s32 p[3], u32 n, const shape_frame& f,
                short_vector contact, u32 normal_out, u32 flags) {
    // The point is turned back to world axes by `m` and then moved by the centre, while the normal
    // is a direction and is only turned. `n` is read just when a normal is asked for, so it may be
    // 0 otherwise. Callers must test normal_written before they read the normal.
    u32 result = sweep_bits::entry_found;
    const short_vector local = f.local(), world = f.world();
    for (u32 k = 0; k < 3; ++k) local.set_v(k, (s16)p[k]);
    call<matrix_apply_short>(ctx, m.at, local.at, world.at);
    for (u32 k = 0; k < 3; ++k) contact.set_v(k, (s16)(world.v(k) + c[k]));
    // A caller that gives no normal vector gets none, whatever its flags.
    if ((flags & sweep_bits::normal) != 0 && normal_out != 0) {
        call<matrix_apply_short>(ctx, m.at, n, normal_out);
        result |= sweep_bits::normal_written;
    }
    return result;
}

bool behind_start_allowed(u32 flags, bool start_inside) {
    // Entries that lie behind the start need behind_start. Adding only_from_inside narrows this to
    // motions that begin inside the shape, where the surface behind is the one already crossed.
    return (flags & sweep_bits::behind_start) != 0 && (start_inside || (flags & sweep_bits::only_from_inside) == 0);
}
}  // namespace

// Tests the end point against the half sizes in the box's own axes, then looks for the face
// through which the motion enters. With sweep_bits::direction, `start` holds the motion itself
// instead of a point. Without sweep_bits::segment, `start`, `contact` and `normal` are not used.
// The end_inside bit is kept whatever the sweep finds.
GUEST_FUNCTION(0x800ba974, box_sweep_test,
               (model_face shape, gte_matrix place, short_vector end, short_vector start, short_vector contact, u32 normal,
                u32 flags) -> u32) {
    charge(ctx, 40);
    guest_frame_of<shape_frame> f(ctx);
    const gte_matrix m = f->frame();
    shape_matrix(ctx, shape, place, m);
    s16 c[3];
    shape_centre(ctx, shape, m, f->world(), c);
    call<gte_load_rotation_transposed>(ctx, m.at);
    s32 e[3], h[3];
    for (u32 k = 0; k < 3; ++k) {
        e[k] = (s16)(end.v(k) - c[k]);
        // An odd size loses its half unit here: 5 gives a half size of 2.
        h[k] = shape.size(k) >> 1;
    }
    to_shape_frame(ctx, e, e);
    u32 result = 0;
    if (abs32(e[0]) <= h[0] && abs32(e[1]) <= h[1] && abs32(e[2]) <= h[2]) result |= sweep_bits::end_inside;
    if ((flags & sweep_bits::segment) == 0) return result;

    const short_vector work(ctx, sweep_work_vector);
    for (u32 k = 0; k < 3; ++k)
        work.set_v(k, (flags & sweep_bits::direction) != 0 ? start.v(k) : (s16)(end.v(k) - start.v(k)));
    s32 d[3] = {work.x(), work.y(), work.z()};
    // A zero motion has no direction to enter from, so the answer is the end test alone.
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) return result;
    to_shape_frame(ctx, d, d);
    s32 s[3];
    // The start is rebuilt from the turned end and motion, which saves carrying a third vector
    // into the frame and serves both meanings of `start`.
    for (u32 k = 0; k < 3; ++k) s[k] = (s16)(e[k] - d[k]);
    const bool start_inside = (flags & sweep_bits::only_from_inside) != 0 && abs32(s[0]) <= h[0] &&
                              abs32(s[1]) <= h[1] && abs32(s[2]) <= h[2];

    // Each axis offers one candidate, the face that looks against the motion. The entry into a box
    // is the last of the three planes to be crossed, so an earlier plane's point still lies
    // outside on some other axis and fails the extent check below. That is why the first candidate
    // that passes can be returned at once.
    for (u32 i = 0; i < 3; ++i) {
        charge(ctx, 12);
        const s32 v = d[i];
        if (v == 0) continue;
        // `t` counts in 4096ths of the motion, 0 at the start and 4096 at the end. With s = -30, h
        // = 10 and v = 40 the entry face is at -10, and -4096 * (-30 + 10) / 40 = 2048, half way.
        // A negative v uses the face at +h in the same way.
        const s32 t = v > 0 ? guest_sdiv(-4096 * (s[i] + h[i]), v).quot : guest_sdiv(4096 * (h[i] - s[i]), v).quot;
        // A `t` of exactly 0 fits none of the three cases, so a start on the face's plane gives no
        // entry on this axis.
        const bool accepted = (t > 0 && t <= 4096) || (t > 4096 && (flags & sweep_bits::beyond_end) != 0) ||
                              (t < 0 && behind_start_allowed(flags, start_inside));
        if (!accepted) continue;
        s32 p[3];
        for (u32 k = 0; k < 3; ++k) p[k] = (s16)(s[k] + (((e[k] - s[k]) * t) >> 12));
        const u32 j1 = (i + 1) % 3, j2 = (i + 2) % 3;
        if (abs32(p[j1]) > h[j1] || abs32(p[j2]) > h[j2]) continue;
        const short_vector n = f->normal();
        // The normal has length 4096, which stands for 1.0, and points against the motion along
        // this axis.
        for (u32 k = 0; k < 3; ++k) n.set_v(k, k == i ? (v > 0 ? -4096 : 4096) : 0);
        return result | write_entry(ctx, m, c, p, n.at, *f.operator->(), contact, normal, flags);
    }
    return result;
}

// Solves the entry with world coordinates throughout, since a sphere looks the same from every
// side and needs no turning into its frame. Here behind_start by itself covers just the starts
// inside the sphere, and beyond_end and only_from_inside are not consulted.
GUEST_FUNCTION(0x800baebc, sphere_sweep_test,
               (model_face shape, gte_matrix place, short_vector end, short_vector start, short_vector contact, u32 normal,
                u32 flags) -> u32) {
    charge(ctx, 40);
    guest_frame_of<shape_frame> f(ctx);
    s16 c[3];
    // A zero centre stays zero under any rotation, so the matrix call can be skipped. The coarse
    // sphere of ray_cast_objects takes this path.
    if (shape.centre(0) == 0 && shape.centre(1) == 0 && shape.centre(2) == 0) {
        for (u32 k = 0; k < 3; ++k) c[k] = (s16)place.t(k);
    } else {
        shape_centre(ctx, shape, place, f->world(), c);
    }
    const s32 r2 = (s32)shape.radius_squared();
    s32 d2 = 0;
    for (u32 k = 0; k < 3; ++k) {
        const s32 e = (s16)(end.v(k) - c[k]);
        d2 += e * e;
    }
    u32 result = r2 >= d2 ? sweep_bits::end_inside : 0;
    if ((flags & sweep_bits::segment) == 0) return result;

    s32 d[3], s[3];
    for (u32 k = 0; k < 3; ++k) {
        // Both branches leave the motion in `d` and the start point in `s`, so the rest need not
        // know which form the caller used.
        if ((flags & sweep_bits::direction) != 0) {
            d[k] = start.v(k);
            s[k] = (s16)(end.v(k) - d[k]);
        } else {
            d[k] = (s16)(end.v(k) - start.v(k));
            s[k] = start.v(k);
        }
    }
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) return result;
    s32 k3[3], s2 = 0, dd = 0;
    for (u32 k = 0; k < 3; ++k) {
        k3[k] = (s16)(c[k] - s[k]);
        s2 += k3[k] * k3[k];
        dd += d[k] * d[k];
    }
    const bool start_inside = r2 >= s2;
    // From inside there is no entry ahead; the surface behind the start is worth finding only if
    // the caller asked for it.
    if (start_inside && (flags & sweep_bits::behind_start) == 0) return result;
    const s32 len = (s32)call<fixed_sqrt>(ctx, dd);
    const s32 reach = (s32)shape.size(0) + len;
    // An early way out before the normalising: a centre further from the start than size(0) plus
    // the length of the motion is out of reach. The comparison is between squares, so `s2` needs
    // no root.
    if (reach * reach < s2) return result;

    const short_vector u(ctx, sweep_work_vector);
    for (u32 k = 0; k < 3; ++k) u.set_v(k, (s16)d[k]);
    call<vector_normalize_short_scaled>(ctx, u.at, u.at);
    // `proj` is how far along the motion the centre lies, with the 4096 scale of `u` shifted out.
    const s32 proj = (k3[0] * u.x() + k3[1] * u.y() + k3[2] * u.z()) >> 12;
    // `q` is the squared radius less the squared distance from the centre to the line, so a
    // negative value means the line misses. With proj = 100, s2 = 10036 and r2 = 100, q is 64, its
    // root 8, and the entry lies 92 units from the start.
    const s32 q = proj * proj + r2 - s2;
    if (q < 0) return result;
    const s32 t = proj - (s32)call<fixed_sqrt>(ctx, q);
    // The forward case compares the centre's projection, not `t`, with the length of the motion. A
    // motion that stops short of the point nearest the centre gets no entry here, though
    // end_inside may already be set.
    const bool accepted = (t > 0 && dd >= proj * proj) || (t < 0 && start_inside);
    if (!accepted) return result;

    result |= sweep_bits::entry_found;
    for (u32 k = 0; k < 3; ++k) contact.set_v(k, (s16)(s[k] + ((u.v(k) * t) >> 12)));
    if ((flags & sweep_bits::normal) != 0 && normal != 0) {
        // The work vector is reused for the offset from centre to contact, so the contact has to
        // be finished first: it still needs the direction held in `u`.
        for (u32 k = 0; k < 3; ++k) u.set_v(k, (s16)(contact.v(k) - c[k]));
        call<vector_normalize_short_scaled>(ctx, u.at, normal);
        result |= sweep_bits::normal_written;
    }
    return result;
}

// The cylinder's axis is its frame's z axis: size(2) is the full height and the squared radius
// bounds x and y. The sweep tries the cap that faces the motion first and the curved side only if
// that cap is not hit. The flags and the meaning of `start` match box_sweep_test.
GUEST_FUNCTION(0x800a856c, cylinder_sweep_test,
               (model_face shape, gte_matrix place, short_vector end, short_vector start, short_vector contact, u32 normal,
                u32 flags) -> u32) {
    charge(ctx, 50);
    guest_frame_of<shape_frame> f(ctx);
    const gte_matrix m = f->frame();
    shape_matrix(ctx, shape, place, m);
    s16 c[3];
    shape_centre(ctx, shape, m, f->world(), c);
    call<gte_load_rotation_transposed>(ctx, m.at);
    s32 e[3];
    for (u32 k = 0; k < 3; ++k) e[k] = (s16)(end.v(k) - c[k]);
    to_shape_frame(ctx, e, e);
    const s32 h = shape.size(2) >> 1;
    const s32 r2 = (s32)shape.radius_squared();
    u32 result = 0;
    if (abs32(e[2]) <= h && e[0] * e[0] + e[1] * e[1] <= r2) result |= sweep_bits::end_inside;
    if ((flags & sweep_bits::segment) == 0) return result;

    const short_vector work(ctx, sweep_work_vector);
    for (u32 k = 0; k < 3; ++k)
        work.set_v(k, (flags & sweep_bits::direction) != 0 ? start.v(k) : (s16)(end.v(k) - start.v(k)));
    s32 d[3] = {work.x(), work.y(), work.z()};
    // No early return for a zero motion is needed: it skips the cap for want of a z part and
    // leaves before the side for want of x and y.
    to_shape_frame(ctx, d, d);
    s32 s[3];
    for (u32 k = 0; k < 3; ++k) s[k] = (s16)(e[k] - d[k]);
    const bool start_inside =
        (flags & sweep_bits::only_from_inside) != 0 && abs32(s[2]) <= h && s[0] * s[0] + s[1] * s[1] <= r2;

    s32 p[3];
    u32 n = 0;
    bool found = false;
    // The cap facing the start; here t runs from E (0) back to S (4096).
    if (d[2] != 0) {
        charge(ctx, 16);
        const bool top = d[2] < 0;
        // Moving down from z = 30 to z = -10 with h = 10 gives d[2] = -40, so t = (-10 - 10) *
        // 4096 / -40 = 2048 and the point is at z = 10, the top cap.
        const s32 t = guest_sdiv((e[2] + (top ? -h : h)) << 12, d[2]).quot;
        // As `t` runs backwards here, the tests are mirrored from the box's: below 0 lies beyond
        // the end and above 4096 lies behind the start. Both end points count as on the segment.
        const bool tried = (t >= 0 && t <= 4096) || (t < 0 && (flags & sweep_bits::beyond_end) != 0) ||
                           (t > 4096 && behind_start_allowed(flags, start_inside));
        if (tried) {
            const s32 px = (s16)(e[0] + (((s[0] - e[0]) * t) >> 12));
            const s32 py = (s16)(e[1] + (((s[1] - e[1]) * t) >> 12));
            // A point on the cap's plane but outside its circle leaves `found` false, so the
            // motion can still enter through the side.
            if (px * px + py * py <= r2) {
                p[0] = px;
                p[1] = py;
                p[2] = (s16)(e[2] + (((s[2] - e[2]) * t) >> 12));
                n = top ? cap_normal_top.address : cap_normal_bottom.address;
                found = true;
            }
        }
    }
    // The side: here the parameter runs from S.
    if (!found) {
        // A motion parallel to the axis cannot cross the side. Returning here also keeps a zero
        // planar length away from the division by `len` below.
        if (d[0] == 0 && d[1] == 0) return result;
        charge(ctx, 30);
        const s32 planar = d[0] * d[0] + d[1] * d[1];
        const s32 len = (s32)call<fixed_sqrt>(ctx, planar);
        const short_vector u(ctx, sweep_work_vector);
        u.set_v(0, (s16)d[0]);
        u.set_v(1, (s16)d[1]);
        // With z at 0 the normalised vector gives the direction across the axis, so `along` and
        // `q` are distances in the x, y plane and not along the full motion.
        u.set_v(2, 0);
        call<vector_normalize_short_scaled>(ctx, u.at, u.at);
        const s32 along = (-(u.x() * s[0] + u.y() * s[1])) >> 12;
        // The same quadratic as the sphere's, in two dimensions: `k` is the squared radius less
        // the squared distance from the axis to the line, and is negative on a miss.
        const s32 k = r2 + along * along - (s[0] * s[0] + s[1] * s[1]);
        if (k < 0) return result;
        const s32 q = along - (s32)call<fixed_sqrt>(ctx, k);
        const bool taken = q > 0 ? ((flags & sweep_bits::beyond_end) != 0 || q * q <= planar)
                                 : (q < 0 && behind_start_allowed(flags, start_inside));
        if (!taken) return result;
        // The planar distance becomes a fraction of the whole motion, so z can be interpolated
        // with it too: q = 25 with len = 100 gives 1024, a quarter of the way.
        const s32 t = guest_sdiv(q << 12, len).quot;
        const s32 pz = (s16)(s[2] + (((e[2] - s[2]) * t) >> 12));
        // The quadratic treats the side as endless, so an entry above or below the caps is turned
        // down here.
        if (abs32(pz) > h) return result;
        p[0] = (s16)(s[0] + (((e[0] - s[0]) * t) >> 12));
        p[1] = (s16)(s[1] + (((e[1] - s[1]) * t) >> 12));
        p[2] = pz;
        // The side's normal points away from the axis through the contact, so it comes from p's x
        // and y. Without the normal flag `n` stays 0, which write_entry then does not read.
        if ((flags & sweep_bits::normal) != 0) {
            const short_vector side = side_normal_work(ctx);
            side.set_x((s16)p[0]);
            side.set_y((s16)p[1]);
            call<vector_normalize_short_scaled>(ctx, side.at, side.at);
            n = side.at;
        }
    }
    return result | write_entry(ctx, m, c, p, n, *f.operator->(), contact, normal, flags);
}

// ---- Object sweeps and ray casts ----------------------------------------------

namespace {
constexpr u32 not_collidable = 0x20;          // flags C: others leave the object out
constexpr u32 touched_this_call = 0x40000;    // flags C
constexpr u32 coarse_only = 0x2000000;        // flags C: bounding spheres only
constexpr u32 collision_off = 0x20000000;     // flags C
constexpr u32 contact_damage_kind = 6;        // damage_message +20 of a contact hit
constexpr u32 attribute_filter_on = 0x100;    // class mask bit enabling the required attributes
constexpr u32 skip_whole_object = 0x400;      // a class union sharing it leaves the object out
constexpr u32 faces_up_attribute = 0x20;      // attribute reported for a normal with y >= 0

// The shape-test routine of a shape's bounds class, or 0 when the class id
// is past the table or its slot is empty: such a shape is never hit.
u32 shape_test_routine(guest_context& ctx, u32 shape) {
    const u32 id = model_face(ctx, shape).face_class();
    if (id >= bounds_class_count) return 0;
    const u32 slot = draw_class_table(ctx, id);
    return slot == 0 ? 0 : draw_class(ctx, slot).segment_test();
}

u32 shape_test(guest_context& ctx, u32 shape, u32 place, u32 end, u32 start, u32 contact, u32 normal, u32 flags) {
    const u32 routine = shape_test_routine(ctx, shape);
    // A shape without a routine answers 0, which callers read as a plain miss. The arguments go on
    // in the order that the three tests above declare.
    if (routine == 0) return 0;
    return call_address(ctx, routine, shape, place, end, start, contact, normal, flags);
}

bool in_ram(u32 address, u32 bytes) {
    // The top three address bits select the MIPS segment: 0 is the low user segment, 4 starts at
    // 0x80000000 and 5 at 0xa0000000, and these reach the same physical memory. Testing the start
    // before the sum keeps `physical + bytes` from wrapping.
    const u32 segment = address >> 29;
    if (segment != 0 && segment != 4 && segment != 5) return false;
    const u32 physical = address & physical_mask;
    return physical < guest_ram_size && physical + bytes <= guest_ram_size;
}

// The model vertex a vertex primitive is centred on; false when its records
// are missing or its mesh or vertex index leads outside the model's data.
bool prim_vertex(guest_context& ctx, const collision_prim& p, s16 out[3]) {
    if (p.list_entry() == 0 || p.sphere_mesh_record() == 0 || p.model_parts() == 0) return false;
    const model_part part(ctx, p.model_parts());
    // The mesh index is read from the part's state on each call, so the sphere follows whichever
    // mesh is named there at that moment.
    const u32 mesh_index = model_part_state(ctx, p.sphere_mesh_record()).sphere_mesh();
    if (mesh_index >= part.mesh_count()) return false;
    const model_mesh mesh = table_entry<model_mesh>(ctx, part.meshes(), mesh_index);
    const u32 at = mesh.vertices() + 8 * sphere_list_entry(ctx, p.list_entry()).vertex();
    // Vertices are 8 bytes apart, of which the three s16 coordinates take 6. The null check is
    // needed besides in_ram, because a zero base plus a small index is an address that in_ram
    // accepts.
    if (mesh.vertices() == 0 || !in_ram(at, 6)) return false;
    const short_vector v(ctx, at);
    for (u32 k = 0; k < 3; ++k) out[k] = v.v(k);
    return true;
}

// Points the scratch sphere at a vertex primitive's sphere; false (and the
// scratch left alone) when the vertex is out of range.
bool scratch_sphere_for(guest_context& ctx, const collision_prim& p) {
    s16 v[3];
    // The vertex is fetched before the first write, which is what leaves the scratch untouched on
    // failure. There is a single scratch sphere, so each use must be tested and cleared before the
    // next one is set up.
    if (!prim_vertex(ctx, p, v)) return false;
    const model_face scratch(ctx, sphere_face_template);
    scratch.set_radius_squared(sphere_list_entry(ctx, p.list_entry()).radius_squared());
    for (u32 k = 0; k < 3; ++k) scratch.set_centre(k, v[k]);
    return true;
}

// Puts the centre back to zero after a vertex sphere's test. ray_cast_objects places its coarse
// sphere by the matrix alone and sets just the radius, so a centre left behind would shift that
// sphere.
void scratch_sphere_clear(guest_context& ctx) {
    const model_face scratch(ctx, sphere_face_template);
    for (u32 k = 0; k < 3; ++k) scratch.set_centre(k, 0);
}

// The sweep's work: the primitive's reference point, its start (A) and end
// (B) positions and the contact point of a shape test.
struct sweep_frame : guest_record {
    static constexpr u32 record_size = 16 + 4 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, reference, 16);
    GUEST_SUBRECORD(short_vector, start, 24);
    GUEST_SUBRECORD(short_vector, end, 32);
    GUEST_SUBRECORD(short_vector, contact, 40);
    using guest_record::guest_record;
};

// The primitive's reference point turned by its shape's extra rotation (when
// it has one) and by its live matrix, into `reference`. False for a vertex
// primitive whose vertex is out of range.
bool turned_reference(guest_context& ctx, const collision_prim& p, const short_vector& reference) {
    if ((p.flags() & prim_bits::list_sphere) != 0) {
        s16 v[3];
        if (!prim_vertex(ctx, p, v)) return false;
        for (u32 k = 0; k < 3; ++k) reference.set_v(k, v[k]);
    } else {
        const model_face shape(ctx, p.face());
        for (u32 k = 0; k < 3; ++k) reference.set_v(k, shape.centre(k));
        if (shape.extra_rotation() != 0) call<matrix_apply_short>(ctx, shape.extra_rotation(), reference.at, reference.at);
    }
    // The result is turned but not moved. The caller adds the saved or the live translation, which
    // lets one turned vector serve both positions.
    call<matrix_apply_short>(ctx, p.transform(), reference.at, reference.at);
    return true;
}

// Positions A (before this frame's move) and B (now) of one primitive, from
// its caches when they are valid this frame.
bool prim_positions(guest_context& ctx, const collision_prim& p, const sweep_frame& f) {
    const short_vector reference = f.reference(), a = f.start(), b = f.end();
    bool turned = false;
    // Turns the reference at most once per call, and not at all when both caches are valid.
    auto turn = [&]() {
        if (!turned && !turned_reference(ctx, p, reference)) return false;
        turned = true;
        return true;
    };
    if (p.previous_centre_valid() == 0) {
        if (!turn()) return false;
        // The previous position joins the live rotation with the saved translation, so A and B
        // differ by the bone's translation alone. With a turned reference of 5, a saved x of 100
        // and a live x of 130, A is 105 and B is 135.
        for (u32 k = 0; k < 3; ++k) p.set_previous_centre(k, (s16)(reference.v(k) + (s16)p.translation(k)));
        p.set_previous_centre_valid(1);
    }
    if (p.centre_valid() == 0) {
        if (!turn()) return false;
        const gte_matrix live(ctx, p.transform());
        for (u32 k = 0; k < 3; ++k) p.set_centre(k, (s16)(reference.v(k) + (s16)live.t(k)));
        p.set_centre_valid(1);
    }
    for (u32 k = 0; k < 3; ++k) {
        a.set_v(k, p.previous_centre(k));
        b.set_v(k, p.centre(k));
    }
    return true;
}

void post_contact_hit(guest_context& ctx, u32 source, u32 target, u32 hit_bits, const sweep_frame& f) {
    const short_vector c = f.contact(), b = f.end();
    // Without an entry the contact vector still holds whatever was there before this test, so the
    // primitive's current position is reported as the point of impact.
    if ((hit_bits & sweep_bits::entry_found) == 0)
        for (u32 k = 0; k < 3; ++k) c.set_v(k, b.v(k));
    const damage_message msg = hit_damage_message(ctx);
    msg.set_flags(0);
    msg.set_impact_xy(c.xy_word());
    msg.set_impact_z((u16)c.z());
    msg.set_damage_class(0);
    msg.set_info(contact_damage_kind);
    // The damage comes from the class of the object that deals the hit, so the order of `source`
    // and `target` matters to the caller.
    msg.set_damage(class_descriptor(ctx, game_object(ctx, source).class_desc()).contact_damage());
    call<object_post_hit>(ctx, source, target, msg.at);
}
}  // namespace

// Tests each enabled primitive of `object` against those of the other objects, narrowing by
// bounding sphere, then by body summary, then by shape test. It returns 1 if anything was touched.
// On the way it records contacts on the object's own primitives, gathers the push for solid
// contacts and posts contact hits in either direction.
GUEST_FUNCTION(0x800b9ff4, object_collide_with_objects, (u32 object, u32 push_out) -> u32) {
    charge(ctx, 20);
    const game_object o(ctx, object);
    const short_vector push(ctx, push_out);
    // One 32-bit write clears x and y together. It comes before the early returns, so a caller
    // that gets 0 back also finds a zero push.
    guest_write32(ctx, push_out, 0);
    push.set_z(0);
    o.set_flags_c(o.flags_c() & ~touched_this_call);
    if (o.collision_body() == 0) return 0;
    const collision_body body(ctx, o.collision_body());
    if (body.prim_count() == 0 || (o.flags_c() & collision_off) != 0) return 0;
    for (u32 i = 0; i < body.prim_count(); ++i) {
        const collision_prim p = table_entry<collision_prim>(ctx, body.prims(), i);
        p.set_flags(p.flags() & ~(sweep_prim_bits::contact_first | sweep_prim_bits::contact_more));
    }

    guest_frame_of<sweep_frame> f(ctx);
    const u32 player = player_object(ctx);
    u32 result = 0;
    // The list is circular and its head is the sentinel, so an empty list ends the loop at once.
    for (u32 at = object_list(ctx).next(); at != object_list.address; at = game_object(ctx, at).next()) {
        charge(ctx, 12);
        const game_object x(ctx, at);
        if (x.collision_body() == 0 || at == object || (x.flags_c() & not_collidable) != 0) continue;
        u32 dist = 0;
        for (u32 k = 0; k < 3; ++k) {
            const s32 d = x.centre(k) - o.centre(k);
            dist += (u32)(d * d);
        }
        const s32 reach = (s16)x.radius() + (s16)o.radius();
        // Spheres that just touch count as apart: radii 30 and 20 at a distance of 50 give 2500
        // against 2500 and are skipped.
        if (dist >= (u32)(reach * reach)) continue;
        // A coarse_only object is marked as touched on sphere overlap alone, even if the other
        // body has no primitives. It gets no push and posts no hits.
        if ((o.flags_c() & coarse_only) != 0) {
            o.set_flags_c(o.flags_c() | touched_this_call);
            result = 1;
            continue;
        }
        const collision_body other(ctx, x.collision_body());
        if (other.prim_count() == 0) continue;

        for (u32 i = body.prim_count(); i-- > 0;) {
            charge(ctx, 16);
            const collision_prim p = table_entry<collision_prim>(ctx, body.prims(), i);
            const u32 pf = p.flags();
            if ((pf & prim_bits::disabled) != 0) continue;
            // The mask collects the categories this primitive responds to in the other body. Solid
            // meets solid, a body meets the attacks aimed at its owner's side, and an attack meets
            // bodies on the side it is aimed at. For example, a primitive with attacks_player
            // alone gets a mask of body against the player and 0, so no work, against others.
            u32 mask = pf & sweep_prim_bits::solid;
            if ((pf & sweep_prim_bits::body) != 0)
                mask = object == player ? (pf & sweep_prim_bits::solid) | sweep_prim_bits::attacks_player : mask | sweep_prim_bits::attacks_others;
            if ((pf & sweep_prim_bits::attacks_others) != 0 && at != player) mask |= sweep_prim_bits::body;
            if ((pf & sweep_prim_bits::attacks_player) != 0 && at == player) mask |= sweep_prim_bits::body;
            if (mask == 0) continue;
            const u32 summary = collision_body_summary(ctx, other.at);
            // The positions are worked out before the summary is checked, so this primitive's
            // caches are filled even when the other body has nothing that matches the mask.
            if (!prim_positions(ctx, p, *f.operator->())) continue;
            const short_vector a = f->start(), b = f->end();
            const bool moved = a.v(0) != b.v(0) || a.v(1) != b.v(1) || a.v(2) != b.v(2);
            // A primitive that has not moved gets a plain test of its current position. A moving
            // one is swept from A to B, and may also report the surface behind it if it started
            // inside.
            const u32 sweep = moved ? sweep_bits::segment | sweep_bits::behind_start | sweep_bits::only_from_inside : 0;
            if ((summary & mask) == 0) continue;

            for (u32 k = other.prim_count(); k-- > 0;) {
                charge(ctx, 12);
                const collision_prim q = table_entry<collision_prim>(ctx, other.prims(), k);
                const u32 qf = q.flags();
                if ((qf & prim_bits::disabled) != 0 || (qf & mask) == 0) continue;
                const u32 pair = qf & mask;
                const bool vertex = (qf & prim_bits::list_sphere) != 0;
                u32 shape = q.face();
                if (vertex) {
                    if (!scratch_sphere_for(ctx, q)) continue;
                    shape = sphere_face_template;
                }
                const u32 v = shape_test(ctx, shape, q.transform(), b.at, a.at, f->contact().at, 0, sweep);
                if (vertex) scratch_sphere_clear(ctx);
                if ((v & sweep_bits::hit) == 0) continue;

                o.set_flags_c(o.flags_c() | touched_this_call);
                result = 1;
                // The flags are read again rather than taken from `pf`, since an earlier pass of
                // this loop may have set contact_first. The first touch found keeps its object and
                // primitive index; later ones just set contact_more.
                if ((p.flags() & sweep_prim_bits::contact_first) == 0) {
                    p.set_flags(p.flags() | sweep_prim_bits::contact_first);
                    p.set_touched_object(at);
                    p.set_touched_prim((u8)k);
                } else {
                    p.set_flags(p.flags() | sweep_prim_bits::contact_more);
                }
                if ((pair & sweep_prim_bits::solid) != 0) {
                    // `vertex` has to be tested first because a list sphere has no face to ask for
                    // a class. The box variant also takes A, so it knows where the primitive came
                    // from.
                    if (vertex || model_face(ctx, q.face()).face_class() == sphere_class_id)
                        call<collision_sphere_push_out>(ctx, b.at, q.at, push.at);
                    else
                        call<collision_box_push_out>(ctx, a.at, b.at, q.at, push.at);
                }
                const u32 attacks = sweep_prim_bits::attacks_player | sweep_prim_bits::attacks_others;
                // One pair can post two hits, one each way, when both primitives are body and
                // attack at once. The first argument is the side that deals the damage.
                if ((pf & attacks) != 0 && (pair & sweep_prim_bits::body) != 0) post_contact_hit(ctx, object, at, v, *f.operator->());
                if ((pf & sweep_prim_bits::body) != 0 && (pair & attacks) != 0) post_contact_hit(ctx, at, object, v, *f.operator->());
            }
        }
    }
    return result;
}

namespace {
// The ray cast's work: the coarse sphere's matrix, the contact point and
// normal of a shape test.
struct ray_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size + 2 * short_vector::record_size;
    GUEST_SUBRECORD(gte_matrix, sphere_place, 16);
    GUEST_SUBRECORD(short_vector, contact, 48);
    GUEST_SUBRECORD(short_vector, normal, 56);
    using guest_record::guest_record;
};

u32 squared_distance(const s32 a[3], const s32 b[3]) {
    u32 sum = 0;
    for (u32 k = 0; k < 3; ++k) {
        const s32 d = a[k] - b[k];
        sum += (u32)(d * d);
    }
    return sum;
}
}  // namespace

// Finds the nearest primitive met between two points, going through the same stages as the object
// sweep: summary, bounding sphere, then each primitive. `options` selects primitive categories and
// also holds the bit that turns on the `include` filter. `result` is written just when a hit is
// accepted, so its contents count only if 1 is returned.
GUEST_FUNCTION(0x800bb37c, ray_cast_objects,
               (u32 start, u32 end, u32 options, u32 include, u32 exclude, u32 left_out, u32 result) -> u32) {
    charge(ctx, 30);
    const short_vector sv(ctx, start), ev(ctx, end);
    const s32 s[3] = {sv.x(), sv.y(), sv.z()}, e[3] = {ev.x(), ev.y(), ev.z()};
    const bool point = s[0] == e[0] && s[1] == e[1] && s[2] == e[2];
    // Equal start and end points turn the cast into a test of what contains the point. Every such
    // hit lies at distance 0, so the first one that passes the filters wins.
    const u32 coarse_flags = point ? 0 : sweep_bits::segment | sweep_bits::behind_start | sweep_bits::only_from_inside;
    const u32 prim_flags = point ? 0 : coarse_flags | sweep_bits::normal;
    const u32 required = (options & attribute_filter_on) != 0 ? include : 0;
    u32 best = 0xffffffff, hit = 0;

    guest_frame_of<ray_frame> f(ctx);
    const gte_matrix place = f->sphere_place();
    // Entries 0, 4 and 8 are the diagonal, so this is the identity with 4096 as 1.0. The loop
    // below changes just the translation.
    for (u32 k = 0; k < 9; ++k) place.set_m(k, (k % 4 == 0) ? 4096 : 0);
    const short_vector contact = f->contact(), normal = f->normal();
    const model_face scratch(ctx, sphere_face_template);
    const collision_result out(ctx, result);

    for (u32 at = object_list(ctx).next(); at != object_list.address; at = game_object(ctx, at).next()) {
        charge(ctx, 12);
        const game_object o(ctx, at);
        if (o.collision_body() == 0 || (o.flags_c() & not_collidable) != 0 || at == left_out) continue;
        const collision_body body(ctx, o.collision_body());
        const u32 classes = collision_body_summary(ctx, body.at) & options;
        // skip_whole_object takes effect only if the caller's options contain it as well, since
        // the summary has already been masked with them.
        if (classes == 0 || (classes & skip_whole_object) != 0) continue;

        const s32 centre[3] = {o.centre(0), o.centre(1), o.centre(2)};
        const s32 to_centre = (s32)call<fixed_sqrt>(ctx, (s32)squared_distance(s, centre));
        const s32 length = (s32)call<fixed_sqrt>(ctx, (s32)squared_distance(s, e));
        // A ray of length 100 towards a centre 180 away with radius 50 stops short of the nearest
        // surface at 130, so the object is dropped before any shape test.
        if (length < to_centre - (s16)o.radius()) continue;

        // The scratch record serves as the coarse sphere, with the object's centre given by the
        // matrix. This relies on the scratch centre being zero, which scratch_sphere_clear
        // restores after each vertex primitive.
        scratch.set_radius_squared((u32)o.radius_squared());
        for (u32 k = 0; k < 3; ++k) place.set_t(k, centre[k]);
        const u32 coarse = shape_test(ctx, scratch.at, place.at, end, start, contact.at, 0, coarse_flags);
        if ((coarse & sweep_bits::hit) == 0) continue;

        for (u32 i = body.prim_count(); i-- > 0;) {
            charge(ctx, 12);
            const collision_prim p = table_entry<collision_prim>(ctx, body.prims(), i);
            const u32 pf = p.flags();
            if ((pf & prim_bits::disabled) != 0 || (pf & options) == 0) continue;
            const bool vertex = (pf & prim_bits::list_sphere) != 0;
            u32 shape = p.face();
            if (vertex) {
                if (!scratch_sphere_for(ctx, p)) continue;
                shape = sphere_face_template;
            }
            const u32 r = shape_test(ctx, shape, p.transform(), end, start, contact.at, normal.at, prim_flags);
            if (vertex) scratch_sphere_clear(ctx);
            if ((r & sweep_bits::hit) == 0) continue;

            // This default, along z, stands when the test wrote no normal, as happens for a point
            // cast or a hit with just the end inside.
            s32 n[3] = {0, 0, 4096};
            if ((r & sweep_bits::normal_written) != 0)
                for (u32 k = 0; k < 3; ++k) n[k] = normal.v(k);
            u32 attributes = p.surface_flags();
            s32 h[3];
            // With the end inside but no entry, the end point itself is taken as the hit.
            if ((r & sweep_bits::entry_found) == 0) {
                for (u32 k = 0; k < 3; ++k) h[k] = e[k];
            } else {
                for (u32 k = 0; k < 3; ++k) h[k] = contact.v(k);
                if ((pf & prim_bits::classified) != 0 && (s16)n[1] >= 0) attributes |= faces_up_attribute;
            }
            // `include` asks for at least one shared attribute, while `exclude` turns a primitive
            // down for any. Both come before the distance check, so a filtered surface does not
            // hide one further away.
            if ((required != 0 && (required & attributes) == 0) || (exclude & attributes) != 0) continue;
            const u32 d2 = squared_distance(s, h);
            // A tie keeps the earlier find.
            if (d2 >= best) continue;

            charge(ctx, 30);
            best = d2;
            hit = 1;
            const short_vector diff(ctx, sweep_work_vector);
            s32 dot = 0;
            for (u32 k = 0; k < 3; ++k) {
                diff.set_v(k, (s16)(e[k] - h[k]));
                dot += diff.v(k) * n[k];
            }
            // The rest of the motion past the hit loses its part along the normal, leaving a slide
            // along the surface. With a remainder of (30, -40, 0) and a normal of (0, 4096, 0),
            // dot is -40 and the slide is (30, 0, 0) from the hit point.
            dot >>= 12;
            for (u32 k = 0; k < 3; ++k) {
                // A nearer hit overwrites the whole record, so after the loops it describes the
                // nearest one.
                out.set_point(k, (s16)h[k]);
                out.set_slide(k, (s16)(h[k] + diff.v(k) - ((dot * n[k]) >> 12)));
                out.set_normal(k, (s16)n[k]);
            }
            out.set_polygon(no_polygon);
            out.set_flags(attributes);
            out.set_object(at);
            out.set_part((u8)i);
        }
    }
    return hit;
}
