// Ground contacts: every floor and ceiling that the vertical line through a
// point crosses (and the objects a tall vertical segment meets), by height.
#include "game/library/clib.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_grid.h"
#include "game/records/long_vector.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/short_vector.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
constexpr s32 object_reach = 6000;  // the object segment reaches this far above and below
constexpr u32 plane_height_divide_pc = 0x8003a1a0;  // the division of plane_height_at

world_mesh current_mesh(guest_context& ctx) {
    return world_mesh(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh());
}
s32 cross_xz(s32 ex, s32 ez, s32 qx, s32 qz) { return ex * qz - ez * qx; }

// ground_contacts_collect's frame: the ends of the object segment.
struct collect_frame : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_SUBRECORD(short_vector, above, 24);
    GUEST_SUBRECORD(short_vector, below, 32);
    using guest_record::guest_record;
};

// polygon_vertical_test's frame: two edges, the normal and the corners of
// the triangle for plane_height_at.
struct vertical_frame : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_SUBRECORD(long_vector, u, 16);
    GUEST_SUBRECORD(long_vector, w, 28);
    GUEST_SUBRECORD(long_vector, normal, 40);
    GUEST_SUBRECORD(plane_corners, corners, 52);
    using guest_record::guest_record;
};
}  // namespace

// All contacts above and below the point, sorted by y (highest first). The
// object contacts stop where the 16 result slots end.
GUEST_FUNCTION(0x800399cc, ground_contacts_collect, (short_vector q, u32 test_objects, u32 object_arg) -> u32) {
    charge(ctx, 30);
    const s16 x = q.x(), y = q.y(), z = q.z();
    const u32 cell = call<map_cell_lookup>(ctx, x, z);
    if (cell == 0) return 0;
    u32 n = call<ground_contacts_cell>(ctx, q, cell) & 0xffff;
    if (test_objects != 0) {
        guest_frame_of<collect_frame> f(ctx);
        const short_vector above = f->above(), below = f->below();
        above.set_x(x), above.set_y((s16)(y - object_reach)), above.set_z(z);
        below.set_x(x), below.set_y((s16)(y + object_reach)), below.set_z(z);
        const u32 ends[2][2] = {{above.at, below.at}, {below.at, above.at}};
        for (auto& e : ends) {
            const u32 hits = call<objects_segment_hit>(ctx, e[0], e[1], 0x100u, 0u, polygon_bits::no_collision, object_arg);
            for (u32 i = 0; i < hits && n < ground_contacts_max; ++i, ++n)
                call<mem_copy>(ctx, ground_contacts.address_of(n), object_hit_results.address_of(i),
                               collision_result::record_size);
        }
    }
    for (u32 i = 0; i < n; ++i) ground_contact_order.set(ctx, i, ground_contacts.address_of(i));
    auto y_of = [&](u32 i) { return collision_result(ctx, ground_contact_order(ctx, i)).point(1); };
    for (s32 i = (s32)n - 1; i >= 1; --i)
        for (s32 j = i - 1; j >= 0; --j) {
            charge(ctx, 8);
            if (y_of((u32)i) < y_of((u32)j)) {
                const u32 t = ground_contact_order(ctx, (u32)i);
                ground_contact_order.set(ctx, (u32)i, ground_contact_order(ctx, (u32)j));
                ground_contact_order.set(ctx, (u32)j, t);
            }
        }
    return n & 0xffff;
}

// The polygon contacts of one cell, at most 16.
GUEST_FUNCTION(0x80039c2c, ground_contacts_cell, (short_vector point, grid_cell cell) -> u32) {
    charge(ctx, 12);
    const u32 polygons = current_mesh(ctx).polygons();
    u32 n = 0;
    for (u32 i = 0; i < cell.polygon_count() && n < ground_contacts_max; ++i) {
        charge(ctx, 8);
        // The cell's polygon list is a plain array of u16 polygon numbers.
        map_polygon p = table_entry<map_polygon>(ctx, polygons, guest_read16(ctx, cell.polygons() + 2 * i));
        if (p.flags() & polygon_bits::no_collision) continue;
        if (call<polygon_vertical_test>(ctx, p, point, ground_contacts.address_of(n)) == 1) ++n;
    }
    return n;
}

// Whether the vertical line through the point crosses the polygon, and if so
// the contact on its plane.
GUEST_FUNCTION(0x80039d08, polygon_vertical_test, (map_polygon poly, short_vector q, collision_result r) -> u32) {
    charge(ctx, 60);
    const u32 vertices = current_mesh(ctx).vertices();
    const u32 flags = poly.flags();
    u32 slot_a = 1, slot_b = 2;
    if (flags & polygon_bits::ceiling) slot_a = 2, slot_b = 1;
    map_vertex pv[4] = {table_entry<map_vertex>(ctx, vertices, poly.vertex(0)),
                        table_entry<map_vertex>(ctx, vertices, poly.vertex(1)),
                        table_entry<map_vertex>(ctx, vertices, poly.vertex(2)),
                        table_entry<map_vertex>(ctx, vertices, poly.vertex(3))};
    const s32 qx = q.x(), qz = q.z();
    const map_vertex& a = pv[slot_a];
    const map_vertex& b = pv[slot_b];
    const map_vertex& p0 = pv[0];
    u32 zeros = 0;
    auto test = [&](const map_vertex& e, const map_vertex& o, bool want_le) {
        const s32 c = cross_xz(e.x() - o.x(), e.z() - o.z(), qx - o.x(), qz - o.z());
        if (c == 0) ++zeros;
        return want_le ? c <= 0 : c >= 0;
    };
    if (!test(a, p0, true) || !test(b, p0, false)) return 0;
    if (poly.is_quad()) {
        if (!test(a, pv[3], false) || !test(b, pv[3], true)) return 0;
    } else if (!test(a, b, false)) {
        return 0;
    }
    if (zeros >= 3) return 0;
    r.set_edge_flags(0);
    u32 tri[3] = {0, 1, 2};
    if (poly.is_quad() && (qx - b.x()) * (a.z() - b.z()) - (qz - b.z()) * (a.x() - b.x()) > 0) tri[0] = 1, tri[1] = 3, tri[2] = 2;
    const map_vertex& f0 = pv[tri[0]];
    const map_vertex& s0 = pv[tri[1]];
    const map_vertex& t0 = pv[tri[2]];
    guest_frame_of<vertical_frame> f(ctx);
    const long_vector u = f->u(), w = f->w(), n = f->normal();
    for (u32 i = 0; i < 3; ++i) {
        u.set_v(i, t0.v(i) - f0.v(i));
        w.set_v(i, s0.v(i) - f0.v(i));
    }
    call<vector_cross_product>(ctx, u, w, n);
    if (n.y() == 0) return 0;  // a vertical polygon
    call<vector_normalize>(ctx, n, n);
    const plane_corners corners = f->corners();
    corners.set_vertex(0, f0.at);
    corners.set_vertex(1, s0.at);
    corners.set_vertex(2, t0.at);
    for (u32 i = 0; i < 3; ++i) {
        r.set_vertex(i, poly.vertex(tri[i]));
        r.set_normal(i, (s16)n.v(i));
    }
    const s16 y = call<plane_height_at>(ctx, q, corners);
    const s16 contact[3] = {q.x(), y, q.z()};
    for (u32 i = 0; i < 3; ++i) {
        r.set_point(i, contact[i]);
        r.set_slide(i, contact[i]);
    }
    r.set_polygon(poly.at);
    r.set_flags(flags);
    r.set_object(0);
    r.set_part(0);
    return 1;
}

// The y of the plane through three vertices at the point's x and z.
GUEST_FUNCTION(0x8003a0cc, plane_height_at, (short_vector q, plane_corners corners) -> s16) {
    charge(ctx, 40);
    map_vertex f(ctx, corners.vertex(0)), s(ctx, corners.vertex(1)), t(ctx, corners.vertex(2));
    s32 u[3], w[3];
    for (u32 i = 0; i < 3; ++i) {
        u[i] = (s16)(s.v(i) - f.v(i));
        w[i] = (s16)(t.v(i) - s.v(i));
    }
    // The coprocessor's outer product: 16-bit inputs, 32-bit results.
    s32 n[3] = {(s32)((s64)u[1] * w[2] - (s64)u[2] * w[1]), (s32)((s64)u[2] * w[0] - (s64)u[0] * w[2]),
                (s32)((s64)u[0] * w[1] - (s64)u[1] * w[0])};
    const u32 lead = guest_leading_sign_bits((u32)n[1]);
    if (lead < 16)
        for (s32& c : n) c = guest_sra(c, 16 - lead);
    const s32 num = n[0] * (s.x() - q.x()) + n[1] * s.y() + n[2] * (s.z() - q.z());
    if (n[1] == 0) guest_break(ctx, plane_height_divide_pc);
    return (s16)guest_sdiv(num, n[1]).quot;
}
