// The point table builders over each image's layout.
#include "game/overlays/area3_classes/point_tables.h"

#include "game/kernel/archive.h"
#include "game/library/clib.h"
#include "game/library/maths.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"

using namespace point_tables;

namespace {

// The edge vectors, their cross product and its unit vector, for the vector
// routines.
struct slab_frame : guest_record {
    // The four vectors take 12 bytes each, at 16, 28, 40 and 52, so the frame ends at 64. The
    // first 16 bytes are not touched here.
    static constexpr u32 record_size = 16 + 4 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, a, 16);
    GUEST_SUBRECORD(long_vector, c, 28);
    GUEST_SUBRECORD(long_vector, cross, 40);
    GUEST_SUBRECORD(long_vector, unit, 52);
    using guest_record::guest_record;
};

mesh_vertex vertex(guest_context& ctx, const point_tables_layout& l, u32 table, u32 n) {
    return table_entry<mesh_vertex>(ctx, l.image.address(table), n);
}

// Only the three coordinates come from the source; its fourth value is ignored and w is stored in
// that place.
void point_copy(guest_context& ctx, const mesh_vertex& v, u32 source, u16 w) {
    const short_vector p(ctx, source);
    for (u32 i = 0; i < 3; ++i) v.set_v(i, p.v(i));
    v.set_colour_index(w);
}

// The same index selects the table entry, the source offset and the fourth value, so first + count
// must not exceed 8.
void points_write(guest_context& ctx, const point_tables_layout& l, u32 table, u32 data, u32 first, u32 count,
                  const u16 (&w)[8]) {
    for (u32 i = first; i < first + count; ++i) point_copy(ctx, vertex(ctx, l, table, i), data + point_offsets[i], w[i]);
}

}  // namespace

// Fills entries 0 to 7 from the archive and 8 to 13 from copies of them. Entries 0 and 4, whose
// fourth value is 0, are not copied.
void point_table_long_build(guest_context& ctx, const point_tables_layout& l) {
    charge(ctx, 120);
    const u32 data = call<archive_entry_address>(ctx, points_entry);
    const u32 t = l.image.address(l.long_table);
    constexpr u32 size = mesh_vertex::record_size;
    points_write(ctx, l, l.long_table, data, 0, 4, long_w);
    // Entries 1 to 3 go to 8 to 10, and below 5 to 7 go to 11 to 13. Each copy has to follow the
    // write of its source entries.
    call<mem_copy>(ctx, t + 8 * size, t + 1 * size, 3 * size);
    points_write(ctx, l, l.long_table, data, 4, 4, long_w);
    call<mem_copy>(ctx, t + 11 * size, t + 5 * size, 3 * size);
    // The copies arrive with their sources' z and a fourth value of 1. Here z drops by 1000, so
    // 1500 becomes 500, and the fourth value becomes 2. Running this before the copies would lose
    // both changes.
    for (u32 i = 8; i < long_vertices; ++i) {
        const mesh_vertex v = vertex(ctx, l, l.long_table, i);
        v.set_v(2, (s16)(v.v(2) - pushed_back));
        v.set_colour_index(pushed_w);
    }
}

void point_table_short_build(guest_context& ctx, const point_tables_layout& l) {
    charge(ctx, 80);
    const u32 data = call<archive_entry_address>(ctx, points_entry);
    // All eight points are written in one pass, with no pushed copies after them.
    points_write(ctx, l, l.short_table, data, 0, short_vertices, short_w);
}

// Writes a triangle to entries 0 to 2 and its moved copy to 3 to 5. The reverse flag selects the
// table, the source points and the order of the cross product together.
void slab_table_build(guest_context& ctx, const point_tables_layout& l, bool reverse) {
    charge(ctx, 120);
    const u32 data = call<archive_entry_address>(ctx, slab_entry);
    const u32 table = reverse ? l.reverse_table : l.slab_table;
    const u32(&points)[3] = reverse ? reverse_slab_points : slab_points;
    for (u32 i = 0; i < 3; ++i) point_copy(ctx, vertex(ctx, l, table, i), data + points[i], 1);
    // These refer to the table entries just written, so the edges are computed from the stored
    // points and the copy above must come first.
    const mesh_vertex p0 = vertex(ctx, l, table, 0), p1 = vertex(ctx, l, table, 1), p2 = vertex(ctx, l, table, 2);
    guest_frame_of<slab_frame> frame(ctx);
    for (u32 i = 0; i < 3; ++i) {
        // Widened to 32 bits before subtracting, since two 16-bit coordinates can differ by more
        // than 16 bits hold: 30000 - (-30000) is 60000.
        frame->a().set_v(i, (s32)p1.v(i) - (s32)p0.v(i));
        frame->c().set_v(i, (s32)p2.v(i) - (s32)p0.v(i));
    }
    // Swapping the operands negates the normal, which decides the side of the triangle the slab
    // extends to.
    if (reverse) call<vector_cross_product_raw>(ctx, frame->a(), frame->c(), frame->cross());
    else call<vector_cross_product_raw>(ctx, frame->c(), frame->a(), frame->cross());
    call<vector_normalize>(ctx, frame->cross(), frame->unit());
    s32 d[3];
    // The unit vector counts 4096 as one, so a component of 4096 moves the point by 200 and one of
    // -2048 by -100. The shift rounds down, so -1 still gives -1.
    for (u32 i = 0; i < 3; ++i) d[i] = (frame->unit().v(i) * slab_depth) >> 12;
    for (u32 k = 0; k < 3; ++k) {
        // Entry 3 + k is always the partner of entry k, so both faces list their corners in the
        // same order. Fourth values tell them apart: 1 on the first face, 0 on the moved one.
        const mesh_vertex from = vertex(ctx, l, table, k), to = vertex(ctx, l, table, 3 + k);
        to.set_colour_index(0);
        for (u32 i = 0; i < 3; ++i) to.set_v(i, (s16)(from.v(i) + d[i]));
    }
}

// Defines four guest functions for one image, each binding that image's layout to a shared builder
// and dropping its argument. The variadic part only absorbs the shifts carried by the image list,
// which are already applied in the layout.
#define QEL_POINT_TABLES_ROW_BODIES(ov, ...)                                                                     \
    GUEST_OVERLAY_FUNCTION(ov, point_tables_in_##ov.long_build, point_table_long_build_##ov, (u32 unused) -> void) { \
        (void)unused;                                                                                            \
        point_table_long_build(ctx, point_tables_in_##ov);                                                       \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, point_tables_in_##ov.short_build, point_table_short_build_##ov,                  \
                           (u32 unused) -> void) {                                                               \
        (void)unused;                                                                                            \
        point_table_short_build(ctx, point_tables_in_##ov);                                                      \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, point_tables_in_##ov.slab_build, slab_table_build_##ov, (u32 unused) -> void) {   \
        (void)unused;                                                                                            \
        slab_table_build(ctx, point_tables_in_##ov, false);                                                      \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, point_tables_in_##ov.reverse_build, slab_table_reverse_build_##ov,               \
                           (u32 unused) -> void) {                                                               \
        (void)unused;                                                                                            \
        slab_table_build(ctx, point_tables_in_##ov, true);                                                       \
    }
// Expands once per listed image, so an image added to the list gets its definitions here and its
// declarations in the header together.
QEL_POINT_TABLES_IMAGES(QEL_POINT_TABLES_ROW_BODIES)
#undef QEL_POINT_TABLES_ROW_BODIES
