// The segment query: where a straight segment first meets the map polygons
// of the current area (and, on request, the objects' collision parts).
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "game/library/clib.h"
#include "game/library/maths.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_grid.h"
#include "game/records/long_vector.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/short_vector.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
constexpr u32 always_excluded = polygon_bits::no_collision;
constexpr u32 long_segment = 0x40000;  // squared length over which normals are scaled down
constexpr s32 no_best = 0x7fffffff;

world_mesh current_mesh(guest_context& ctx) {
    return world_mesh(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh());
}
map_vertex vertex_at(guest_context& ctx, u32 vertices, u32 index) {
    return table_entry<map_vertex>(ctx, vertices, index);
}

bool selected(u32 flags, u32 include, u32 exclude) {
    return (include == 0 || (flags & include) != 0) && (flags & exclude) == 0;
}

// Adds the collision cell (column, row) to the list unless it is empty.
struct cell_walk {
    guest_context& ctx;
    u32 index_table;
    u32 list;
    u32 n = 0;
    bool z_major;
    bool full() const { return n >= 64; }
    void add(s32 major, s32 minor) {
        if (full()) return;
        charge(ctx, 8);
        const s32 column = z_major ? minor : major, row = z_major ? major : minor;
        if (column < 0 || column > 63 || row < 0 || row > 63) return;
        // The index table and the list are plain arrays of s16 cell numbers.
        const s16 entry = (s16)guest_read16(ctx, index_table + 2 * (u32)(row * 64 + column));
        if (entry == -1) return;
        guest_write16(ctx, list + 2 * n++, (u16)entry);
    }
};

// world_query's frame: the word segment_cells_collect sets when it walks backwards.
struct query_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, reversed, 24);
    using guest_record::guest_record;
};

// world_query_cell's frame: the best hit parameter so far and the reversed
// copy of a polygon for back-face queries.
struct cell_frame : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_FIELD(s32, best, 16);
    GUEST_SUBRECORD(map_polygon, copy, 24);
    using guest_record::guest_record;
};
}  // namespace

// Lists the non-empty collision cells the segment crosses in walking order;
// the walk runs along the major axis and may run from the end back to the
// start, which the flag reports.
GUEST_FUNCTION(0x800651bc, segment_cells_collect, (short_vector a, short_vector b, u32 list, u32 flag) -> u32) {
    charge(ctx, 40);
    s32 xs = a.x() + 32768, zs = a.z() + 32768, xe = b.x() + 32768, ze = b.z() + 32768;
    guest_write32(ctx, flag, 0);
    collision_grid grid(ctx, map_data(ctx, map_data_pointer(ctx)).collision_grid());
    const s32 dx = xe - xs, dz = ze - zs;
    cell_walk w{ctx, grid.index_table(), list, 0, false};
    if (dx == 0 && dz == 0) {
        w.add(xs >> 10, zs >> 10);
        return w.n;
    }
    w.z_major = std::abs(dx) < std::abs(dz);
    s32 major_s = w.z_major ? zs : xs, major_e = w.z_major ? ze : xe;
    s32 minor_s = w.z_major ? xs : zs, minor_e = w.z_major ? xe : ze;
    if (major_e - major_s < 0) {
        std::swap(major_s, major_e);
        std::swap(minor_s, minor_e);
        guest_write32(ctx, flag, 1);
    }
    const s32 slope = guest_sdiv((minor_e - minor_s) * 256, major_e - major_s).quot;
    const s32 start_minor_cell = minor_s >> 10, end_minor_cell = minor_e >> 10;
    const bool rising = minor_e >= minor_s;
    s32 m = minor_s * 256;
    const s32 c_start = major_s >> 10, c_end = major_e >> 10;
    w.add(c_start, m >> 18);
    m += slope * (1023 - (major_s & 1023));
    s32 u = m >> 18;
    if (u != start_minor_cell && (rising ? u <= end_minor_cell : u >= end_minor_cell)) w.add(c_start, u);
    for (s32 c = c_start + 1; c < c_end && !w.full(); ++c) {
        m += slope;
        const s32 first = m >> 18;
        w.add(c, first);
        m += slope * 1023;
        if ((m >> 18) != first) w.add(c, m >> 18);
    }
    if (c_end > c_start && !w.full()) {
        m += slope;
        const s32 last = m >> 18;
        w.add(c_end, last);
        if (end_minor_cell != last) w.add(c_end, end_minor_cell);
    }
    return w.n;
}

// The nearest hit of the segment against the world; 1 with the caller's
// result filled, 0 with it untouched.
GUEST_FUNCTION(0x80063b94, world_query,
               (short_vector a, short_vector b, u32 include, u32 excluded, u32 test_objects, u32 skip_object,
                collision_result hit) -> u32) {
    const u32 start = a.at, end = b.at, result = hit.at;
    const u32 exclude = excluded | always_excluded;
    charge(ctx, 60);
    world_query_work work = query_work(ctx);
    s32 len2 = 0;
    for (u32 i = 0; i < 3; ++i) {
        const s16 d = (s16)(b.v(i) - a.v(i));
        work.set_delta(i, d);
        len2 += d * d;
    }
    work.set_normal_shift((u32)len2 > long_segment ? 2 : 0);
    work.set_vertices(current_mesh(ctx).vertices());
    work.set_result(result);

    guest_frame_of<query_frame> f(ctx);
    const u32 n = call<segment_cells_collect>(ctx, start, end, query_cell_list.address, f->reversed_address());
    const bool backwards = f->reversed() != 0;
    const u32 cells = collision_grid(ctx, map_data(ctx, map_data_pointer(ctx)).collision_grid()).cells();
    bool polygon_hit = false;
    for (u32 k = 0; k < n && !polygon_hit; ++k) {
        const u32 i = backwards ? n - 1 - k : k;
        const grid_cell cell = table_entry<grid_cell>(ctx, cells, (u32)(s32)query_cell_list(ctx, i));
        polygon_hit = call<world_query_cell>(ctx, cell, start, end, include, exclude) != 0;
    }
    bool object_hit = false;
    if (test_objects != 0) {
        const u32 object_result = work.object_hit().at;
        object_hit = call<ray_cast_objects>(ctx, start, end, 0x100u, include, exclude, skip_object, object_result) != 0;
        if (object_hit) {
            bool take = !polygon_hit;
            if (polygon_hit) {
                collision_result pr(ctx, result), orr(ctx, object_result);
                u32 dp = 0, dobj = 0;
                for (u32 i = 0; i < 3; ++i) {
                    const s32 p = pr.point(i) - a.v(i), o = orr.point(i) - a.v(i);
                    dp += (u32)(p * p);
                    dobj += (u32)(o * o);
                }
                take = dobj < dp;
            }
            if (take) call<mem_copy>(ctx, result, object_result, collision_result::record_size);
        }
    }
    return (polygon_hit || object_hit) ? 1 : 0;
}

// The polygons of one cell: passes over what lies wholly on the small-y side
// of the segment, rejects on bounds, then runs the precise test. Back-face
// queries test a copy of the polygon wound the other way; a hit then names
// the map's own polygon, since the copy is gone once the query returns.
GUEST_FUNCTION(0x80063ef8, world_query_cell,
               (grid_cell cell, short_vector a, short_vector b, u32 include, u32 exclude) -> u32) {
    const u32 start = a.at, end = b.at;
    charge(ctx, 30);
    const s32 ymin = std::min(a.y(), b.y()), ymax = std::max(a.y(), b.y());
    if (ymax < cell.min_y() || cell.max_y() < ymin) return 0;
    const s32 xmin = std::min(a.x(), b.x()), xmax = std::max(a.x(), b.x());
    const s32 zmin = std::min(a.z(), b.z()), zmax = std::max(a.z(), b.z());
    const u32 polygons = current_mesh(ctx).polygons(), vertices = query_work(ctx).vertices();
    const u32 count = cell.polygon_count(), list = cell.polygons();
    const bool back_faces = (include & polygon_bits::back_faces) != 0;
    // The cell's polygon list is a plain array of u16 polygon numbers.
    auto polygon_of = [&](u32 i) { return table_entry<map_polygon>(ctx, polygons, guest_read16(ctx, list + 2 * i)); };

    u32 i = 0;
    for (; i < count; ++i) {
        charge(ctx, 8);
        map_polygon p = polygon_of(i);
        const u32 flags = p.flags();
        if (!selected(flags, include, exclude)) continue;
        if (vertex_at(ctx, vertices, p.vertex(p.highest_slot())).y() >= ymin) break;
    }
    guest_frame_of<cell_frame> f(ctx);
    f->set_best(no_best);
    for (; i < count; ++i) {
        charge(ctx, 12);
        map_polygon p = polygon_of(i);
        const u32 flags = p.flags();
        if (!selected(flags, include, exclude)) continue;
        if (vertex_at(ctx, vertices, p.vertex(p.lowest_slot())).y() > ymax) continue;
        bool lx = true, gx = true, lz = true, gz = true;
        for (u32 k = 0; k < p.corners(); ++k) {
            map_vertex v = vertex_at(ctx, vertices, p.vertex(k));
            lx = lx && v.x() < xmin;
            gx = gx && v.x() > xmax;
            lz = lz && v.z() < zmin;
            gz = gz && v.z() > zmax;
        }
        if (lx || gx || lz || gz) continue;
        u32 tested = p.at;
        if (back_faces) {
            const map_polygon c = f->copy();
            const u32 order[4] = {1, 0, 3, 2};
            for (u32 k = 0; k < 4; ++k) c.set_vertex(k, p.vertex(order[k]));
            if (!p.is_quad()) c.set_vertex(2, p.vertex(2));
            c.set_texture(p.texture());
            c.set_uv(p.uv());
            c.set_flags(flags);
            tested = c.at;
        }
        const s32 before = f->best();
        call<world_query_polygon>(ctx, tested, start, end, f->best_address());
        if (back_faces && f->best() != before)
            collision_result(ctx, query_work(ctx).result()).set_polygon(p.at);
    }
    return f->best() < no_best ? 1 : 0;
}

namespace {
struct uv {
    s32 u, v;
};

// Which side of the edge from `from` to `to` the hit lies on, as the test
// of one polygon rates it.
enum class edge_side { inside, near, outside };
}  // namespace

// The precise test of the segment against one polygon; records a hit nearer
// than the cell's best so far.
GUEST_FUNCTION(0x80064570, world_query_polygon, (map_polygon poly, short_vector a, u32 end, u32 best_address)
                                                     -> void) {
    charge(ctx, 80);
    world_query_work work = query_work(ctx);
    const u32 vertices = work.vertices();
    const u32 corners = poly.corners();
    map_vertex pv[4] = {vertex_at(ctx, vertices, poly.vertex(0)), vertex_at(ctx, vertices, poly.vertex(1)),
                        vertex_at(ctx, vertices, poly.vertex(2)), vertex_at(ctx, vertices, poly.vertex(3))};
    const polygon_test_scratch scratch(ctx, query_scratch);
    const long_vector e1 = scratch.edge_a(), e2 = scratch.edge_b(), n = scratch.normal();
    for (u32 i = 0; i < 3; ++i) {
        e1.set_v(i, (s16)(pv[1].v(i) - pv[0].v(i)));
        e2.set_v(i, (s16)(pv[2].v(i) - pv[0].v(i)));
    }
    call<vector_cross_product_raw>(ctx, e1, e2, n);
    call<vector_normalize_scaled>(ctx, n, n);
    s32 nn[3], ns[3], d[3];
    const u32 shift = work.normal_shift() & 31;
    s32 den = 0, dot_w = 0;
    for (u32 i = 0; i < 3; ++i) {
        nn[i] = (s16)n.v(i);
        work.set_normal(i, (s16)nn[i]);
        ns[i] = nn[i] >> shift;
        d[i] = work.delta(i);
        den += ns[i] * d[i];
        dot_w += ns[i] * (s16)(pv[0].v(i) - a.v(i));
    }
    if (den >= 0) return;
    const s32 t = guest_sdiv(dot_w * 256, den).quot;
    if (t < 1 || t > 256) return;
    if (t >= (s32)guest_read32(ctx, best_address)) return;
    short_vector h(ctx, query_hit_point);
    for (u32 i = 0; i < 3; ++i) h.set_v(i, (s16)(a.v(i) + ((d[i] * 4 * t) >> 10)));

    // Project onto the plane of the two axes the normal leans on least.
    const s32 ax = std::abs(nn[0]), ay = std::abs(nn[1]), az = std::abs(nn[2]);
    u32 ku, kv;
    if (ax >= ay && ax >= az) ku = 1, kv = 2;
    else if (ay >= az) ku = 0, kv = 2;
    else ku = 0, kv = 1;
    uv p[4], hp{h.v(ku), h.v(kv)};
    for (u32 i = 0; i < corners; ++i) p[i] = {pv[i].v(ku), pv[i].v(kv)};
    s32 s2 = 0;
    const u32 pairs[3][2] = {{0, 2}, {1, 0}, {2, 1}};
    for (auto& pr : pairs) s2 += p[pr[0]].u * p[pr[1]].v - p[pr[1]].u * p[pr[0]].v;
    const s32 s = s2 < 0 ? -1 : 1;

    u32 mask = 0, near_count = 0;
    auto edge = [&](u32 e, u32 j, u32 i) {
        charge(ctx, 12);
        const s32 du = p[i].u - p[j].u, dv = p[i].v - p[j].v;
        const s32 c = dv * (hp.u - p[j].u) - du * (hp.v - p[j].v);
        if ((c < 0 && s == -1) || (c >= 0 && s == 1)) return edge_side::inside;
        const u32 length = call<fixed_sqrt>(ctx, (u32)(du * du + dv * dv));
        if ((u32)std::abs(c / 2) < length) {
            mask |= 1u << e;
            ++near_count;
            return edge_side::near;
        }
        return edge_side::outside;
    };
    auto corner_ok = [&](u32 k) {
        const s32 du = hp.u - p[k].u, dv = hp.v - p[k].v;
        return du * du + dv * dv < 2;
    };
    const edge_side e0 = edge(0, 2, 0), e1s = edge(1, 0, 1), e2s = edge(2, 1, 2);
    if (near_count == 2) {
        const u32 k = (mask & 3) == 3 ? 0 : (mask & 6) == 6 ? 1 : 2;
        if (!corner_ok(k)) return;
    }
    bool first = true;
    if (e0 == edge_side::outside || e1s == edge_side::outside || e2s == edge_side::outside) {
        if (e0 == edge_side::outside || e1s == edge_side::outside || !poly.is_quad()) return;
        const edge_side e3 = edge(3, 1, 3), e4 = edge(4, 3, 2);
        if (near_count >= 2) {
            s32 k = -1;
            if ((mask & 0x18) == 0x18) k = 3;
            else if ((mask & 0xa) == 0xa) k = 1;
            else if ((mask & 0x11) == 0x11) k = 2;
            if (k >= 0 && !corner_ok((u32)k)) return;
        }
        if (e3 == edge_side::outside || e4 == edge_side::outside) return;
        first = false;
    }
    guest_write32(ctx, best_address, (u32)t);
    const u32 result = work.result();
    call<collision_result_fill>(ctx, h, end, poly, result);
    call<collision_result_edges>(ctx, poly, result, first ? 1u : 0u, mask);
}

// A polygon hit: the point, the end slid onto the plane, the normal, the polygon.
GUEST_FUNCTION(0x80064fa4, collision_result_fill,
               (short_vector h, short_vector e, map_polygon poly, collision_result r) -> void) {
    charge(ctx, 40);
    world_query_work work = query_work(ctx);
    s32 dist = 0;
    for (u32 i = 0; i < 3; ++i) dist += (e.v(i) - h.v(i)) * work.normal(i);
    dist >>= 12;
    for (u32 i = 0; i < 3; ++i) {
        r.set_point(i, h.v(i));
        r.set_normal(i, work.normal(i));
        r.set_slide(i, (s16)(e.v(i) - ((work.normal(i) * dist) >> 12)));
    }
    r.set_polygon(poly.at);
    r.set_flags(poly.flags());
    r.set_edge_flags(0);
}

// The hit triangle's vertices and the edges the hit lies just outside of.
GUEST_FUNCTION(0x800650e0, collision_result_edges, (map_polygon poly, collision_result r, u32 first_triangle, u32 mask)
                                                        -> void) {
    const bool first = first_triangle != 0;
    charge(ctx, 24);
    const u32 slots[2][3] = {{0, 1, 2}, {1, 3, 2}};
    const u32 bits[2][3] = {{1, 2, 0}, {3, 4, 2}};
    const u32 t = first ? 0 : 1;
    u32 flags = r.edge_flags();
    for (u32 i = 0; i < 3; ++i) {
        r.set_vertex(i, poly.vertex(slots[t][i]));
        if (mask & (1u << bits[t][i])) flags |= 1u << i;
    }
    r.set_edge_flags((u16)flags);
}
