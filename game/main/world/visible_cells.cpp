// The visible cells of the map grid: the view frustum's footprint on a
// horizontal plane is scan-converted row by row into column spans, and each
// grid cell inside the spans is tested against the view on the geometry
// coprocessor with its height range as a box. The result is the list of
// cells (with the polygons of each still to draw) for the world mesh, and the
// cells themselves, marked visible.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/kernel/render_start.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 off_view = 0xff00fe00;     // a projected word outside the 512 x 256 test screen
// The sign bits of the two halves: x below 0 or y below 0.
constexpr u32 left_or_above = 0x80008000;
// An empty row has its minimum above its maximum, so the first widening replaces both and an
// untouched row gives no columns to walk.
constexpr s32 row_none_min = 32767, row_none_max = -32768;
// Moves world x and z from -32768..32767 to 0..65535, so that a shift by 10 gives a column or row
// in 0..63.
constexpr s32 grid_half = 0x8000;
constexpr s32 cell_size = 1024;
constexpr s32 last_row = 63;
// Fractions with 4096 as one: 4096 * 512 / 320 is 6553 and 4096 * 256 / 240 is 4369, both cut
// down; depth is unscaled.
constexpr s16 test_scale[3] = {6553, 4369, 4096};  // 320 x 240 onto 512 x 256

struct cells_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size;
    GUEST_SUBRECORD(gte_matrix, transposed, 16);
    using guest_record::guest_record;
};

struct point3 {
    s32 x, y, z;
};

// The casts to 16 bits keep a negative x from spilling into the y half: pack(-1, 2) is 0x0002ffff.
u32 pack(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

void set_vertex(guest_context& ctx, int slot, s32 x, s32 y, s32 z) {
    gte_write_data(ctx, gte_vxy0 + 2 * slot, pack(x, y));
    gte_write_data(ctx, gte_vz0 + 2 * slot, (u32)(s32)(s16)z);
}

// Outcodes of the corners (left, near), (left, far), (right, far), (right,
// near) of a cell square at relative height y.
struct square {
    // Edges relative to the camera, in world axes, so the projection needs no translation.
    s16 left, right, near_z, far_z;
};
// The triple command fills sxy0 to sxy2. The single one pushes its result in at sxy2 and shifts
// the others down, so the first three must be read before the fourth corner is projected.
void project_four(guest_context& ctx, const square& s, s32 y, u32 out[4]) {
    set_vertex(ctx, 0, s.left, y, s.near_z);
    set_vertex(ctx, 1, s.left, y, s.far_z);
    set_vertex(ctx, 2, s.right, y, s.far_z);
    gte_command(ctx, gte_rtpt);
    out[0] = gte_read_data(ctx, gte_sxy0);
    out[1] = gte_read_data(ctx, gte_sxy1);
    out[2] = gte_read_data(ctx, gte_sxy2);
    set_vertex(ctx, 0, s.right, y, s.near_z);
    gte_command(ctx, gte_rtps);
    out[3] = gte_read_data(ctx, gte_sxy2);
}

// Rejects the square only when one off-view bit is set in all four corners; the fourth is
// projected only if the first three already share such a bit.
bool corners_test(guest_context& ctx, const square& s, s32 y) {
    set_vertex(ctx, 0, s.left, y, s.near_z);
    set_vertex(ctx, 1, s.left, y, s.far_z);
    set_vertex(ctx, 2, s.right, y, s.far_z);
    gte_command(ctx, gte_rtpt);
    const u32 shared = gte_read_data(ctx, gte_sxy0) & gte_read_data(ctx, gte_sxy1) & gte_read_data(ctx, gte_sxy2) & off_view;
    if (shared == 0) return true;
    set_vertex(ctx, 0, s.right, y, s.near_z);
    gte_command(ctx, gte_rtps);
    return (gte_read_data(ctx, gte_sxy2) & shared) == 0;
}

// The box test goes from cheap to dear: if the four corners at `bottom` share no off-view bit the
// cell is accepted without projecting the other face.
bool box_test(guest_context& ctx, const square& s, s32 bottom, s32 top) {
    u32 b[4], t[4];
    project_four(ctx, s, bottom, b);
    const u32 all_b = b[0] & b[1] & b[2] & b[3];
    if ((all_b & off_view) == 0) return true;
    project_four(ctx, s, top, t);
    const u32 all = all_b & t[0] & t[1] & t[2] & t[3];
    if ((all & off_view) == 0) return true;
    // A shared sign bit means all eight corners are left of the screen, or all are above it.
    if (all & left_or_above) return false;
    // The bits still shared are also set in small negative values: -1 and 600 both have 0x0200. So
    // a shared bit proves "right" or "below" only if no corner is negative; with a negative one
    // the box may straddle the screen, and it is kept.
    const u32 any = b[0] | b[1] | b[2] | b[3] | t[0] | t[1] | t[2] | t[3];
    return (any & left_or_above) != 0;
}

s32 vertex_y(guest_context& ctx, const world_mesh& mesh, u32 polygon_index, u32 slot) {
    const map_polygon poly = table_entry<map_polygon>(ctx, mesh.polygons(), polygon_index);
    return table_entry<map_vertex>(ctx, mesh.vertices(), poly.vertex(slot)).y();
}

// The spans live in guest memory and outlast a call, so each row must be emptied after use or the
// next footprint would merge with this one.
void reset_row(guest_context& ctx, s32 row) {
    row_span_max.set(ctx, (u32)row, (s16)row_none_max);
    row_span_min.set(ctx, (u32)row, (s16)row_none_min);
}

// Expects a <= b. Columns are not clamped here and may lie off the grid; the cell walk clamps
// them.
void widen(guest_context& ctx, s32 row, s32 a, s32 b) {
    if (a < row_span_min(ctx, (u32)row)) row_span_min.set(ctx, (u32)row, (s16)a);
    if (b > row_span_max(ctx, (u32)row)) row_span_max.set(ctx, (u32)row, (s16)b);
}
}  // namespace

// Widens the row spans over one edge of the footprint: in each row the edge
// crosses, the columns from where it enters the row to where it leaves it.
GUEST_FUNCTION(0x80069500, grid_edge_span_add, (s32 x0, s32 z0, s32 x1, s32 z1) -> void) {
    charge(ctx, 20);
    s32 row = z0 >> 10;
    const s32 last = z1 >> 10;
    s32 a = x0 >> 10, b = a;
    const bool up = z0 < z1, down = z1 < z0;
    // The z at which the edge leaves the current row: the row's upper limit when z grows, its
    // lower limit when z falls.
    s32 boundary = up ? (row + 1) << 10 : down ? row << 10 : z0;
    // The product is taken in quarters and divided by sixteenths, which keeps it smaller at the
    // same ratio. From (0, 1500) to (4000, 3500) the first boundary is 2048: (548 >> 2) * 1000 /
    // 125 = 1096, column 1.
    const s32 dx4 = (x1 - x0) >> 2;
    const s32 dz = z1 - z0;
    while (row != last) {
        charge(ctx, 24);
        if (row >= 0 && row < 64) {
            // An edge that ends exactly on the boundary does not enter the next row: from z 1500
            // to 2048 it is closed in row 1, below the loop.
            if ((up && boundary >= z1) || (down && z1 >= boundary)) break;
            // Below 16 units of z the divisor dz >> 4 could be 0, so the middle of the edge stands
            // in for the crossing.
            const s32 xc = (dz >= 16 || dz <= -16) ? x0 + guest_sdiv(((boundary - z0) >> 2) * dx4, dz >> 4).quot
                                                   : (x0 + x1) >> 1;
            // One end of the span moves to the crossing and the other then catches up, so the next
            // row starts in the column where this one ended.
            if (x1 < x0) {
                a = xc >> 10;
                widen(ctx, row, a, b);
                b = a;
            } else {
                b = xc >> 10;
                widen(ctx, row, a, b);
                a = b;
            }
        } else if ((row < 0 && !up) || (row >= 64 && !down)) {
            // Off the grid and not heading back to it, so no later row can count.
            return;
        }
        // Rows passed off the grid leave a and b at the starting column, so the first row on the
        // grid spans from there to its own crossing.
        if (up) {
            row += 1;
            boundary += cell_size;
        } else {
            row -= 1;
            boundary -= cell_size;
        }
    }
    // The row of the end point runs from the last crossing to x1; an edge within a single row does
    // all its work here.
    if (row >= 0 && row < 64) {
        if (x1 < x0)
            a = x1 >> 10;
        else
            b = x1 >> 10;
        widen(ctx, row, a, b);
    }
}

// Expects the row spans to be empty on entry and leaves them so. Returns the number of entries
// written to `list`; the marked cells, in the same order, end with a 0 word.
GUEST_FUNCTION(0x800684c0, world_visible_cells_build, (u32 view_address, u32 most, u32 list) -> u32) {
    charge(ctx, 80);
    const render_view view(ctx, view_address);
    const world_render_params_record p = world_render_params(ctx);
    const map_data md(ctx, map_data_pointer(ctx));
    const collision_grid grid(ctx, md.collision_grid());
    const world_mesh mesh(ctx, md.world_mesh());
    const u16 flags = p.world_flags();
    // The grid cell list holds 150 addresses and its 0 word.
    if (most > visible_cells_max) {
        log_printf("visible cells: %u asked for, %u kept\n", most, visible_cells_max);
        most = visible_cells_max;
    }

    // 1-3: the camera, its elevation and the reference plane.
    const gte_matrix c(ctx, view.camera_matrix());
    guest_frame_of<cells_frame> f(ctx);
    const gte_matrix ct = f->transposed();
    call<matrix_transpose_copy>(ctx, c.at, ct.at);
    const s32 m02 = c.m(2), m12 = c.m(5), m22 = c.m(8);
    // World y grows downwards, so the minus sign makes e positive when the camera looks up.
    const s32 e = -(s32)call<fixed_atan2>(ctx, m12, (s32)call<fixed_sqrt>(ctx, m02 * m02 + m22 * m22));
    const s32 half = view_half_angle(ctx);
    // If even the lower limit of the view points up, the rays can only meet the top of the world;
    // otherwise the bottom is the reference plane.
    const s32 h = e - half > 0 ? world_min_y(ctx) : world_max_y(ctx);
    const point3 cam{c.t(0), c.t(1), c.t(2)};

    // 4: the far corners in world space; the lowest and highest.
    point3 pt[4];
    gte_set_rotation(ctx, c);
    const world_frustum_record corners = p.frustum();
    // These indexes are chosen from the unclipped corners, but the height range below reads the
    // corners after clipping.
    int imax = 0, imin = 0;
    for (int i = 0; i < 4; ++i) {
        charge(ctx, 12);
        set_vertex(ctx, 0, corners.component(i, 0), corners.component(i, 1), corners.component(i, 2));
        gte_command(ctx, gte_mvmva_rt_v0);
        pt[i] = {cam.x + (s32)gte_read_data(ctx, gte_mac1), cam.y + (s32)gte_read_data(ctx, gte_mac1 + 1),
                 cam.z + (s32)gte_read_data(ctx, gte_mac1 + 2)};
        if (pt[i].y > pt[imax].y) imax = i;
        if (pt[i].y < pt[imin].y) imin = i;
    }

    // 5: a corner ray that meets the reference plane in front of the camera,
    // nearer than the far distance, ends there.
    gte_set_rotation(ctx, ct);
    const s32 length = frustum_corner_length(ctx);
    for (int i = 0; i < 4; ++i) {
        charge(ctx, 30);
        const s32 dx = pt[i].x - cam.x, dy = pt[i].y - cam.y, dz = pt[i].z - cam.z;
        if (dy == 0) continue;
        const s32 rise = h - cam.y;
        // The share of the corner ray that reaches the plane, with 256 as the whole ray. For a
        // rise of 500 and dy of 2000, q is 64, and a dx of 4000 gives sx 1000.
        const s32 q = guest_sdiv((s32)((u32)rise << 8), dy).quot;
        const s32 sx = (q * dx) >> 8, sz = (q * dz) >> 8;
        const s32 dist = (s32)call<fixed_sqrt>(ctx, sx * sx + rise * rise + sz * sz);
        // The vertex registers hold 16 bits, so an offset beyond that range leaves the corner
        // where it was.
        if (dist < length && sx >= -32767 && sx <= 32767 && sz >= -32767 && sz <= 32767) {
            set_vertex(ctx, 0, sx, (s16)(h - (s32)(u16)cam.y), sz);
            gte_command(ctx, gte_mvmva_rt_v0);
            if ((s32)gte_read_data(ctx, gte_mac1 + 2) >= 0) pt[i] = {cam.x + sx, h, cam.z + sz};
        }
    }

    // 6-8: the view volume's height range, grid coordinates, the camera's group.
    const s32 ybot = cam.y > pt[imax].y ? cam.y : pt[imax].y;
    const s32 ytop = cam.y < pt[imin].y ? cam.y : pt[imin].y;
    for (point3& v : pt) v.x += grid_half, v.z += grid_half;
    const s32 qx = cam.x + grid_half, qz = cam.z + grid_half;
    // Group 0 switches the filter off; otherwise a cell needs at least one group bit in common
    // with the camera's cell.
    u8 group = 0;
    {
        // A camera off the grid has no cell: every cell stays eligible.
        const s32 row = (cam.z >> 10) + 32, column = (cam.x >> 10) + 32;
        if (row >= 0 && row < 64 && column >= 0 && column < 64) {
            const s16 entry = (s16)guest_read16(ctx, grid.index_table() + 2 * (u32)(row * 64 + column));
            if (entry >= 0) group = table_entry<grid_cell>(ctx, grid.cells(), (u32)entry).byte_7();
        }
    }

    // 9-11: the footprint's spans and rows.
    for (int k = 0; k < 4; ++k) call<grid_edge_span_add>(ctx, pt[k].x, pt[k].z, pt[(k + 1) & 3].x, pt[(k + 1) & 3].z);
    s32 ck[4];
    bool outside = false;
    for (int k = 0; k < 4; ++k) {
        const point3& a = pt[k];
        const point3& b = pt[(k + 1) & 3];
        // A cross product: its sign gives the side of edge k on which the camera lies, positive
        // being outside the footprint.
        ck[k] = (b.x - a.x) * (qz - a.z) - (b.z - a.z) * (qx - a.x);
        if (ck[k] > 0) outside = true;
    }
    s32 zlo = pt[0].z, zhi = pt[0].z;
    for (const point3& v : pt) {
        if (v.z < zlo) zlo = v.z;
        if (v.z > zhi) zhi = v.z;
    }
    if (outside) {
        for (int k = 0; k < 4; ++k) {
            const s32 c0 = ck[k], c1 = ck[(k + 1) & 3];
            // Edges k and k + 1 meet at corner k + 1. Only where the sign changes, or is 0, is
            // that corner joined to the camera. With signs +, -, -, - these are corners 1 and 0,
            // the ends of the edge facing the camera.
            if ((c0 > 0 && c1 > 0) || (c0 < 0 && c1 < 0)) continue;
            call<grid_edge_span_add>(ctx, pt[(k + 1) & 3].x, pt[(k + 1) & 3].z, qx, qz);
        }
        // The row range must cover every row widened above, since the walk over it also empties
        // the spans.
        if (qz < zlo) zlo = qz;
        if (qz > zhi) zhi = qz;
    }
    s32 first_row = zlo >> 10, final_row = zhi >> 10;
    if (first_row < 0) first_row = 0;
    if (final_row > last_row) final_row = last_row;

    // 12: the test projection onto a 512 x 256 screen.
    const s16 d = p.projection_distance();
    gte_write_control(ctx, gte_h, (u32)(s32)d);
    const gte_matrix scale = identity_matrix_a(ctx);
    for (u32 i = 0; i < 3; ++i) scale.set_rc(i, i, test_scale[i]);
    const gte_matrix work(ctx, cell_view_scratch_matrix);
    // The scale has to act on view axes, after the camera rotation, so that x and y are stretched
    // along the screen.
    for (u32 r = 0; r < 3; ++r)
        for (u32 col = 0; col < 3; ++col) work.set_rc(r, col, r == col ? 4096 : 0);
    call<matrix_premultiply>(ctx, scale.at, work.at);
    call<matrix_multiply>(ctx, work.at, ct.at);
    gte_set_rotation(ctx, work);
    for (int i = 0; i < 3; ++i) gte_write_control(ctx, gte_trx + i, 0);
    // With the centre at (256, 128), points on the test screen fall in 0..511 and 0..255, which
    // the off_view mask relies on.
    gte_write_control(ctx, gte_ofx, 256u << 16);
    gte_write_control(ctx, gte_ofy, 128u << 16);

    // 13-14: the cells inside the spans.
    const bool steep = e - half < -1024 || e + half > 1024;
    // Off by a multiple of 65536 from the true grid position, which the casts to s16 below remove:
    // for cam.x 100 and column 32, 32768 + 32668 = 65436 becomes -100.
    const s32 cam_gx = (s32)(u16)cam.x - grid_half, cam_gz = (s32)(u16)cam.z - grid_half;
    u32 count = 0, out = list;
    bool full = false;
    for (s32 row = first_row; row <= final_row; ++row) {
        charge(ctx, 10);
        // Once the list is full the remaining rows are still visited, only to empty their spans.
        if (full) {
            reset_row(ctx, row);
            continue;
        }
        s32 column = row_span_min(ctx, (u32)row), end_column = row_span_max(ctx, (u32)row);
        if (column < 0) column = 0;
        if (end_column > last_row) end_column = last_row;
        for (; column <= end_column; ++column) {
            charge(ctx, 30);
            const s16 entry = (s16)guest_read16(ctx, grid.index_table() + 2 * (u32)(row * 64 + column));
            if (entry < 0) continue;
            const grid_cell cell = table_entry<grid_cell>(ctx, grid.cells(), (u32)entry);
            if (group != 0 && (cell.byte_7() & group) == 0) continue;
            square s;
            s.left = (s16)((column << 10) - cam_gx);
            s.right = (s16)(s.left + cell_size);
            s.near_z = (s16)((row << 10) - cam_gz);
            s.far_z = (s16)(s.near_z + cell_size);
            const s32 lo = cell.min_y(), hi = cell.max_y();
            bool accept;
            if (steep) {
                // In a steep view the height range decides first: a cell beyond its near side in
                // the viewing sense is dropped, one that overlaps it is kept, and only one past
                // the other side has a single face projected.
                if (e > 0) {
                    accept = hi < ytop ? false : lo < ybot ? true : corners_test(ctx, s, (s16)(lo - cam.y));
                } else {
                    accept = ybot < lo ? false : ytop < hi ? true : corners_test(ctx, s, (s16)(hi - cam.y));
                }
            } else {
                accept = box_test(ctx, s, (s16)(lo - cam.y), (s16)(hi - cam.y));
            }
            if (!accept) continue;

            // Written in place before the cell is finally kept; `out` advances only at the end, so
            // the entry of a skipped cell is overwritten by the next.
            const visible_cell_entry v(ctx, out);
            u32 n = cell.polygon_count(), indices = cell.polygons();
            v.set_test_count(0);
            v.set_y_limit((s16)ybot);
            // Drops polygons from the front of the list and stops at the first whose chosen vertex
            // reaches ytop; later ones are kept unexamined. With heights 100, 300, 700 and ytop
            // 400, n goes from 3 to 1 and the list address moves by 4 bytes.
            if ((flags & world_render_flag::drop_above_view) && lo < ytop) {
                while (n != 0) {
                    charge(ctx, 8);
                    const u32 index = guest_read16(ctx, indices);
                    const u32 slot = table_entry<map_polygon>(ctx, mesh.polygons(), index).highest_slot();
                    if (vertex_y(ctx, mesh, index, slot) >= ytop) break;
                    n -= 1;
                    indices += 2;
                }
            }
            v.set_polygon_count((u16)n);
            v.set_polygons(indices);
            if ((flags & world_render_flag::mark_below_view) && ybot < hi) {
                const u32 last_index = cell.polygon(cell.polygon_count() - 1u);
                const u32 slot = table_entry<map_polygon>(ctx, mesh.polygons(), last_index).highest_slot();
                if (ybot < vertex_y(ctx, mesh, last_index, slot)) {
                    v.set_test_count(1);
                } else {
                    break;  // the rest of this row is not visited
                }
            }
            // A cell left without polygons is neither counted nor marked.
            if (n == 0) continue;
            p.set_marked_cell(count, cell.at);
            cell.set_flags((u8)(cell.flags() | 1));
            out += visible_cell_entry::record_size;
            count += 1;
            if (count >= most) {
                full = true;
                break;
            }
        }
        reset_row(ctx, row);
    }
    p.set_marked_cell(count, 0);
    // Only the screen offsets are put back to the view's centre; the rotation, the zero
    // translation and the projection distance stay as set for the test.
    gte_write_control(ctx, gte_ofx, (u32)(u16)view.centre_x() << 16);
    gte_write_control(ctx, gte_ofy, (u32)(u16)view.centre_y() << 16);
    return count;
}
