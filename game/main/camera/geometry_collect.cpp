// The level geometry near a point or inside a trigger zone, gathered for
// object code: map polygons and their vertices from the collision grid, and
// coloured vertices from the world mesh's coarse grid.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_grid.h"
#include "game/records/geometry_vertex_entry.h"
#include "game/records/long_vector.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/short_vector.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

#include <algorithm>
#include <cstdlib>

namespace {

namespace collect_bits {
constexpr u32 zone_mode = 0x2, flat = 0x4, centroid = 0x8, texture_filter = 0x10, flag_filter = 0x20,
              vertices = 0x40, vertices_in_radius = 0x80, all_inside = 0x100, coloured_only = 0x200;
}
constexpr u16 radius_zone = 0x4;

// The product is taken unsigned, so a large value wraps instead of overflowing a signed int. The
// result is a true square for magnitudes up to 46340.
s32 square(s32 v) { return (s32)((u32)v * (u32)v); }

// Appends a cell number to the cell list while it has room.
bool cell_append(guest_context& ctx, u32& n, s32 value, const char* who) {
    if (n >= geometry_cell_list.count) {
        log_printf("%s: more than %u cells, the rest are left out\n", who, geometry_cell_list.count);
        return false;
    }
    // n moves on only together with a store, so it stays the exact number of valid entries once
    // the list is full.
    geometry_cell_list.set(ctx, n++, (s16)value);
    return true;
}

// The cells that the square [p - r, p + r] touches around the position p
// inside its own cell, as offsets (row * width + column) from that cell.
u32 cells_near(guest_context& ctx, s32 x, s32 z, s32 r, u32 shift, s32 width, const char* who) {
    // Masking gives the place inside the cell for negative positions too. The 0x8000 that the
    // callers add before shifting doesn't disturb it, being a multiple of both cell sizes, 1024
    // and 4096.
    const s32 mask = (1 << shift) - 1;
    const s32 xi = x & mask, zi = z & mask;
    // The shifts round down, so a square that crosses the cell's low edge yields offset -1. With
    // shift 10, xi 100 and r 200, c0 is -100 >> 10 = -1 and c1 is 300 >> 10 = 0.
    const s32 c0 = (xi - r) >> shift, c1 = (xi + r) >> shift, r0 = (zi - r) >> shift, r1 = (zi + r) >> shift;
    u32 n = 0;
    for (s32 c = c0; c <= c1; ++c)
        for (s32 row = r0; row <= r1; ++row) {
            charge(ctx, 8);
            if (!cell_append(ctx, n, row * width + c, who)) return n;
        }
    return n;
}

// world_geometry_collect's frame: a point turned into the zone's frame, and
// the zone's bounds.
struct collect_frame : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_SUBRECORD(short_vector, point, 16);
    GUEST_SUBRECORD(long_vector, low, 24);
    GUEST_SUBRECORD(long_vector, high, 36);
    using guest_record::guest_record;
};

geometry_vertex_entry vertex_entry(guest_context& ctx, u32 array, u32 i) {
    return geometry_vertex_entry(ctx, array + geometry_vertex_entry::record_size * i);
}

struct collect_point {
    s16 p[3];
    // Squared distance from the centre, with y left out when the flat option is set.
    s32 d2;
    bool inside;
};

}  // namespace

// Leaves offsets, not cell numbers, in the shared geometry_cell_list and returns how many there
// are; the caller must add its own cell before another search overwrites the list.
GUEST_FUNCTION(0x8001bd4c, coarse_cells_near, (s32 x, s32 z, s32 r) -> u32) {
    charge(ctx, 20);
    return cells_near(ctx, x, z, r, 12, 16, "coarse_cells_near");
}

// With zone_mode, `around` is a zone's id and centre_given is not read; otherwise it is the radius
// about centre_given. The touched cells go into the shared list first, then their polygons are
// filtered, tested and stored without duplicates. Either output array running full ends the whole
// search.
GUEST_FUNCTION(0x8001afc0, world_geometry_collect, (u32 options, short_vector centre_given, u32 around, u32 texture, u32 flag_mask, u32 polygons_out,
                                                         u32 polygon_capacity, u32 vertices_out, u32 vertex_capacity) -> u32) {
    s32 radius = (s32)around;
    charge(ctx, 60);
    const map_data map(ctx, map_data_pointer(ctx));
    const collision_grid grid(ctx, map.collision_grid());
    const world_mesh mesh(ctx, map.world_mesh());
    u32 cells = 0, polygon_count = 0, vertex_count = 0;
    guest_frame_of<collect_frame> frame(ctx);
    const short_vector q = frame->point();
    s16 centre[3];
    zone z(ctx, 0);
    bool box_zone = false;

    if (options & collect_bits::zone_mode) {
        z = zone(ctx, call<zone_find_by_id>(ctx, (u32)radius, 1, 0));
        for (u32 a = 0; a < 3; ++a) centre[a] = (s16)z.centre(a);
        box_zone = (z.flags() & radius_zone) == 0;
        // The cell search needs a plain radius, so the root is taken here and squared again once
        // the cells are known.
        if (!box_zone) radius = (s32)call<fixed_sqrt>(ctx, (u32)z.radius_sq());
    } else {
        for (u32 a = 0; a < 3; ++a) centre[a] = centre_given.v(a);
    }
    if (box_zone) {
        // The zone's bounds, clamped to the map square.
        const long_vector lo = frame->low(), hi = frame->high();
        call<zone_bounds_compute>(ctx, z.at, lo.at, hi.at);
        // Maps -32768..32767 to cells 0..63, so position 0 falls in cell 32. Bounds outside the
        // map are clamped: -40000 gives -8, which becomes 0.
        auto cell = [](s32 v) { return std::clamp<s32>((v + 0x8000) >> 10, 0, 63); };
        bool room = true;
        for (s32 c = cell(lo.x()); room && c <= cell(hi.x()); ++c)
            for (s32 row = cell(lo.z()); room && row <= cell(hi.z()); ++row) {
                // This path stores index table entries directly, while the radius path below
                // stores offsets first and then replaces them. `room` ends both loops as soon as
                // the list is full.
                charge(ctx, 10);
                room = cell_append(ctx, cells, guest_load<s16>(ctx, grid.index_table() + 2 * (u32)(row * 64 + c)),
                                   "world_geometry_collect");
            }
    } else {
        cells = cells_near(ctx, centre[0], centre[2], radius, 10, 64, "world_geometry_collect");
        // The offsets from cells_near count from the centre's own cell, so that cell's number is
        // added before each offset is replaced, in place, by its index table entry.
        const s32 base = ((centre[2] + 0x8000) >> 10) * 64 + ((centre[0] + 0x8000) >> 10);
        for (u32 i = 0; i < cells; ++i)
            geometry_cell_list.set(ctx, i, guest_load<s16>(ctx, grid.index_table() + 2 * (u32)(base + geometry_cell_list(ctx, i))));
        // From here on radius holds the squared radius, ready to be compared with d2 without a
        // root for each point.
        radius = square(radius);
    }

    // Vertices go in the high half and polygons in the low half: 3 vertices and 5 polygons return
    // 0x30005.
    auto finish = [&]() -> u32 { return (vertex_count << 16) | (polygon_count & 0xffff); };
    for (u32 ci = cells; ci-- > 0;) {
        const s16 entry = geometry_cell_list(ctx, ci);
        // An entry of -1 has no cell record and must be dropped before it is used as an index.
        if (entry == -1) continue;
        const grid_cell gc = table_entry<grid_cell>(ctx, grid.cells(), (u32)(s32)entry);
        for (u32 pi = gc.polygon_count() & 0x7fff; pi-- > 0;) {
            charge(ctx, 30);
            // The cell's polygon numbers are a plain array of halfwords.
            const u32 poly_at = mesh.polygons() + map_polygon::record_size * guest_read16(ctx, gc.polygons() + 2 * pi);
            const map_polygon poly(ctx, poly_at);
            // The polygon must have all bits of flag_mask. A mask of 0x6 against flags 0x2 leaves
            // 0x4, so the polygon is passed over.
            if ((options & collect_bits::flag_filter) && (flag_mask & ~poly.flags()) != 0) continue;
            if ((options & collect_bits::texture_filter) && poly.texture() != (u16)texture) continue;
            const u32 n = (poly.flags() & polygon_bits::quad) ? 4 : 3;
            u32 vertex_at[4];
            for (u32 k = 0; k < n; ++k) vertex_at[k] = mesh.vertices() + map_vertex::record_size * poly.vertex(k);
            collect_point pts[4];
            // With centroid only pts[0] is filled and tested, but n still counts the corners,
            // which are what the vertex output receives.
            const u32 np = (options & collect_bits::centroid) ? 1 : n;
            if (options & collect_bits::centroid) {
                for (u32 a = 0; a < 3; ++a) {
                    s32 sum = 0;
                    for (u32 k = 0; k < n; ++k) sum += map_vertex(ctx, vertex_at[k]).v(a);
                    pts[0].p[a] = (s16)guest_sdiv(sum, (s32)n).quot;
                }
            } else {
                for (u32 k = 0; k < n; ++k)
                    for (u32 a = 0; a < 3; ++a) pts[k].p[a] = map_vertex(ctx, vertex_at[k]).v(a);
            }
            bool ok;
            const bool flat = (options & collect_bits::flat) != 0;
            if (options & collect_bits::zone_mode) {
                // Each point in the zone's own frame.
                bool any = false, all = true;
                for (u32 k = np; k-- > 0;) {
                    // The centre is subtracted first because the zone's rotation turns about its
                    // centre. q is then both source and destination, so it must be reloaded for
                    // each point.
                    for (u32 a = 0; a < 3; ++a) q.set_v(a, (s16)(pts[k].p[a] - centre[a]));
                    call<matrix_apply_short>(ctx, z.rotation_address(0), q.at, q.at);
                    const s32 x = q.x(), y = q.y(), zz = q.z();
                    // The half extents are read as unsigned and the edge itself counts as inside.
                    // This box test also decides for a radius zone, whose radius serves to pick
                    // cells and to limit vertices.
                    pts[k].inside = std::abs(x) <= (u16)z.half_extent(0) && std::abs(zz) <= (u16)z.half_extent(2) &&
                                    (flat || std::abs(y) <= (u16)z.half_extent(1));
                    pts[k].d2 = square(x) + square(zz) + (flat ? 0 : square(y));
                    any |= pts[k].inside;
                    all &= pts[k].inside;
                }
                ok = (options & collect_bits::all_inside) ? all : any;
            } else {
                ok = false;
                // Only the corners or the centroid are measured, so a large polygon that passes
                // close to the centre is left out when its tested points all lie at the radius or
                // beyond.
                for (u32 k = 0; k < np; ++k) {
                    pts[k].d2 = square(centre[0] - pts[k].p[0]) + square(centre[2] - pts[k].p[2]) +
                                (flat ? 0 : square(centre[1] - pts[k].p[1]));
                    pts[k].inside = true;
                    ok |= pts[k].d2 < radius;
                }
            }
            if (!ok) continue;
            if (polygons_out != 0) {
                // The same polygon can turn up in more than one cell. A known one is not stored
                // again but still goes on to the vertex step, where its stored vertices are
                // recognised in turn.
                bool known = false;
                // The polygon array is a plain array of words.
                for (u32 i = 0; i < polygon_count && !known; ++i) known = guest_read32(ctx, polygons_out + 4 * i) == poly_at;
                if (!known) {
                    // A full array ends the collection (checked before the
                    // store too, so an array of no room is never written).
                    if (polygon_count >= polygon_capacity) return finish();
                    guest_write32(ctx, polygons_out + 4 * polygon_count++, poly_at);
                    // Filling the last place returns at once, before this polygon's own vertices
                    // are looked at.
                    if (polygon_count == polygon_capacity) return finish();
                }
            }
            if (!(options & collect_bits::vertices)) continue;
            for (u32 k = n; k-- > 0;) {
                charge(ctx, 16);
                bool known = false;
                // The first polygon to bring a vertex fixes its stored distance. With centroid
                // that is the distance to that polygon's centroid, not to the vertex.
                for (u32 i = 0; i < vertex_count && !known; ++i) known = vertex_entry(ctx, vertices_out, i).vertex() == vertex_at[k];
                if (known) continue;
                const collect_point& pt = pts[(options & collect_bits::centroid) ? 0 : k];
                if ((options & collect_bits::all_inside) && !pt.inside) continue;
                if ((options & collect_bits::coloured_only) && map_vertex(ctx, vertex_at[k]).colour() == 0) continue;
                // Tested before the radius limit, so once the array is full any further candidate
                // that gets this far ends the search, including the polygon list.
                if (vertex_count >= vertex_capacity) return finish();
                if ((options & collect_bits::vertices_in_radius) && !(pt.d2 < radius)) continue;
                const geometry_vertex_entry out = vertex_entry(ctx, vertices_out, vertex_count);
                out.set_vertex(vertex_at[k]);
                out.set_distance_sq(pt.d2);
                ++vertex_count;
            }
        }
    }
    return finish();
}

GUEST_FUNCTION(0x8001b95c, world_geometry_collect_coarse, (long_vector point, s32 r, u32 capacity, u32 out, u32 axes, s32 axis_limit) -> u32) {
    charge(ctx, 40);
    const s32 r2 = square(r), x = point.x(), y = point.y(), z = point.z();
    const s16 ylo = (s16)(y - r), yhi = (s16)(y + r);
    const world_mesh mesh(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh());
    const u32 cells = call<coarse_cells_near>(ctx, (u32)x, (u32)z, (u32)r);
    // The shift of 12 and width of 16 must match those in coarse_cells_near. Position 0, 0 gives 8
    // * 16 + 8 = 136.
    const s32 base = ((z + 0x8000) >> 12) * 16 + ((x + 0x8000) >> 12);
    struct run {
        u32 first;
        u32 count;
    };
    run runs[coarse_run_limit];
    u32 nruns = 0;
    for (u32 i = cells; i-- > 0;) {
        charge(ctx, 12);
        const s16 cell = (s16)(base + geometry_cell_list(ctx, i));
        const u16 count = guest_load<u16>(ctx, mesh.coarse_b() + 2 * (u32)(s32)cell);
        if (count == 0) continue;
        if (nruns == coarse_run_limit) {
            log_printf("world_geometry_collect_coarse: more than %u vertex runs, the rest are left out\n", coarse_run_limit);
            break;
        }
        // coarse_a holds the number of the cell's first vertex and coarse_b how many follow, so a
        // cell's vertices must be contiguous in the mesh.
        runs[nruns++] = {mesh.vertices() + map_vertex::record_size * guest_load<u16>(ctx, mesh.coarse_a() + 2 * (u32)(s32)cell), count};
    }
    u32 found = 0;
    // Both this loop and the one that filled the runs go backwards, so the cells are searched in
    // the order coarse_cells_near listed them.
    for (u32 ri = nruns; ri-- > 0;) {
        const run& rn = runs[ri];
        auto vertex = [&](u32 i) { return map_vertex(ctx, rn.first + map_vertex::record_size * i); };
        // The run is sorted by y, largest first: skip what lies beyond yhi.
        u32 start = 0;
        // start moves only onto a vertex still above yhi, so no vertex in range is jumped over. It
        // can stop short, as step 1 is not tried: with 8 vertices and the first 7 above yhi it
        // goes 4, then 6, and the distance test drops vertex 6.
        for (u32 step = (rn.count + 1) >> 1; step >= 2; step >>= 1) {
            charge(ctx, 8);
            if (start + step < rn.count && vertex(start + step).y() > yhi) start += step;
        }
        // The descending order lets the scan stop at the first vertex at or below ylo.
        for (u32 i = start; i < rn.count && vertex(i).y() > ylo; ++i) {
            charge(ctx, 16);
            const map_vertex v = vertex(i);
            if (v.colour() == 0) continue;
            const s32 d[3] = {(s16)(x - v.x()), (s16)(y - v.y()), (s16)(z - v.z())};
            bool skip = false;
            // Bit a of axes puts the limit on axis a alone; axes 0x2 restricts only the height
            // difference. A difference equal to the limit passes.
            for (u32 a = 0; a < 3; ++a) skip |= ((axes >> a) & 1) && std::abs(d[a]) > axis_limit;
            if (skip) continue;
            const s32 d2 = square(d[0]) + square(d[1]) + square(d[2]);
            if (d2 > r2) continue;
            // Checked when a further match turns up, so a capacity of 0 returns 0 without writing
            // to the output.
            if (found == capacity) {
                return found;
            }
            const geometry_vertex_entry e = vertex_entry(ctx, out, found);
            e.set_vertex(v.at);
            e.set_distance_sq(d2);
            ++found;
        }
    }
    return found;
}
