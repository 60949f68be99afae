// The point table builders: fill fixed vertex tables in an image's data from
// point records of archive entries 85 and 59, so that meshes of the same
// data can use them as vertex lists. A long and a short table of eight
// points of entry 85 (the long one adds six copies pushed back along z), and
// two slabs: a triangle of entry 59 and the same triangle moved along its
// normal, one with the normal in each sense. Carried by ten images; the
// tables lie back to back: slab, long, reverse slab, short.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/mesh_instance.h"

namespace point_tables {
constexpr u32 points_entry = 85, slab_entry = 59;
// Byte offsets of the eight points in entry 85, in table order, and their
// fourth values in the long table (the short table doubles them).
constexpr u32 point_offsets[8] = {12756, 12908, 12812, 12820, 12748, 12724, 12828, 12804};
constexpr u16 long_w[8] = {0, 1, 1, 1, 0, 1, 1, 1};
constexpr u16 short_w[8] = {0, 2, 2, 2, 0, 2, 2, 2};
constexpr u32 long_vertices = 14, short_vertices = 8, slab_vertices = 6;
constexpr s16 pushed_back = 1000;
constexpr u16 pushed_w = 2;
// The triangles of entry 59: P0, P1, P2.
constexpr u32 slab_points[3] = {9280, 9288, 9216};
constexpr u32 reverse_slab_points[3] = {9264, 9272, 9224};
constexpr s32 slab_depth = 200;
}  // namespace point_tables

struct point_tables_layout {
    image_ref image;
    u32 long_build, short_build, slab_build, reverse_build;       // functions
    u32 long_table, short_table, slab_table, reverse_table;       // data: mesh_vertex tables
};

constexpr bool point_tables_layout_fits(const point_tables_layout& l) {
    using namespace point_tables;
    return l.long_build % 4 == 0 && l.short_build % 4 == 0 && l.slab_build % 4 == 0 && l.reverse_build % 4 == 0 &&
           l.reverse_build < l.image.size && image_fits<mesh_vertex>(l.image, l.slab_table, slab_vertices) &&
           l.long_table == l.slab_table + slab_vertices * mesh_vertex::record_size &&
           l.reverse_table == l.long_table + long_vertices * mesh_vertex::record_size &&
           l.short_table == l.reverse_table + slab_vertices * mesh_vertex::record_size &&
           image_fits<mesh_vertex>(l.image, l.short_table, short_vertices);
}

// The copy in tovak3g: the base row the other images' rows derive from.
inline constexpr point_tables_layout point_tables_base{
    .image = tovak3g_image,
    .long_build = 0x14e4, .short_build = 0x1690, .slab_build = 0x188c, .reverse_build = 0x1a90,
    .long_table = 0xf890, .short_table = 0xf930, .slab_table = 0xf860, .reverse_table = 0xf900};

// An image's row: the base row moved.
constexpr point_tables_layout point_tables_moved(const image_ref& image, const image_shift& s) {
    const point_tables_layout& b = point_tables_base;
    return {.image = image,
            .long_build = s.code_at(b.long_build),
            .short_build = s.code_at(b.short_build),
            .slab_build = s.code_at(b.slab_build),
            .reverse_build = s.code_at(b.reverse_build),
            .long_table = s.data_at(b.long_table),
            .short_table = s.data_at(b.short_table),
            .slab_table = s.data_at(b.slab_table),
            .reverse_table = s.data_at(b.reverse_table)};
}

// Per image: its shifts from tovak3g.
#define QEL_POINT_TABLES_IMAGES(X)                 \
    X(tovak3g)                                     \
    X(tovak4b, .code = -0x984, .data = 0x9d98)     \
    X(tovak4c, .code = 0x1d8, .data = 0x13a5c)     \
    X(tovak4d, .code = -0x8b8, .data = 0x56a4)     \
    X(tovak5a, .code = 0x1cf0, .data = 0x1c044)    \
    X(tovak6a, .code = 0x2bf0, .data = 0xe56c)     \
    X(tovak6b, .code = 0x1d84, .data = 0x12730)    \
    X(tovak6c, .code = -0x510, .data = 0x38a8)     \
    X(tovak6d, .code = -0xe90, .data = 0x3a38)     \
    X(ti, .code = 0x2b90, .data = 0x2f754)

#define QEL_POINT_TABLES_DECLARE(ov, ...)                                                                        \
    inline constexpr point_tables_layout point_tables_in_##ov = point_tables_moved(ov##_image, {__VA_ARGS__}); \
    static_assert(point_tables_layout_fits(point_tables_in_##ov));                                               \
    GUEST_OVERLAY_DECLARE(ov, point_tables_in_##ov.long_build, point_table_long_build_##ov, (u32 unused) -> void); \
    GUEST_OVERLAY_DECLARE(ov, point_tables_in_##ov.short_build, point_table_short_build_##ov, (u32 unused) -> void); \
    GUEST_OVERLAY_DECLARE(ov, point_tables_in_##ov.slab_build, slab_table_build_##ov, (u32 unused) -> void);     \
    GUEST_OVERLAY_DECLARE(ov, point_tables_in_##ov.reverse_build, slab_table_reverse_build_##ov, (u32 unused) -> void);
QEL_POINT_TABLES_IMAGES(QEL_POINT_TABLES_DECLARE)
#undef QEL_POINT_TABLES_DECLARE

#define QEL_POINT_TABLES_ROWS(ov)                                                                    \
    point_table_long_build_##ov::offset, point_table_short_build_##ov::offset,                       \
        slab_table_build_##ov::offset, slab_table_reverse_build_##ov::offset

// Every copy, for tests that treat them alike.
#define QEL_POINT_TABLES_ADDRESS(ov, ...) &point_tables_in_##ov,
inline constexpr const point_tables_layout* point_tables_layouts[] = {QEL_POINT_TABLES_IMAGES(QEL_POINT_TABLES_ADDRESS)};
#undef QEL_POINT_TABLES_ADDRESS

void point_table_long_build(guest_context& ctx, const point_tables_layout& l);
void point_table_short_build(guest_context& ctx, const point_tables_layout& l);
// reverse: the normal (P1 - P0) x (P2 - P0) instead of (P2 - P0) x (P1 - P0).
void slab_table_build(guest_context& ctx, const point_tables_layout& l, bool reverse);
