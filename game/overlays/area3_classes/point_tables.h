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

// image, long, short, slab and reverse slab builders, then their tables.
#define QEL_POINT_TABLES_IMAGES(X)                                                          \
    X(tovak3g, 0x14e4, 0x1690, 0x188c, 0x1a90, 0xf890, 0xf930, 0xf860, 0xf900)              \
    X(tovak4b, 0xb60, 0xd0c, 0xf08, 0x110c, 0x19628, 0x196c8, 0x195f8, 0x19698)             \
    X(tovak4c, 0x16bc, 0x1868, 0x1a64, 0x1c68, 0x232ec, 0x2338c, 0x232bc, 0x2335c)          \
    X(tovak4d, 0xc2c, 0xdd8, 0xfd4, 0x11d8, 0x14f34, 0x14fd4, 0x14f04, 0x14fa4)             \
    X(tovak5a, 0x31d4, 0x3380, 0x357c, 0x3780, 0x2b8d4, 0x2b974, 0x2b8a4, 0x2b944)          \
    X(tovak6a, 0x40d4, 0x4280, 0x447c, 0x4680, 0x1ddfc, 0x1de9c, 0x1ddcc, 0x1de6c)          \
    X(tovak6b, 0x3268, 0x3414, 0x3610, 0x3814, 0x21fc0, 0x22060, 0x21f90, 0x22030)          \
    X(tovak6c, 0xfd4, 0x1180, 0x137c, 0x1580, 0x13138, 0x131d8, 0x13108, 0x131a8)           \
    X(tovak6d, 0x654, 0x800, 0x9fc, 0xc00, 0x132c8, 0x13368, 0x13298, 0x13338)              \
    X(ti, 0x4074, 0x4220, 0x441c, 0x4620, 0x3efe4, 0x3f084, 0x3efb4, 0x3f054)

#define QEL_POINT_TABLES_DECLARE(ov, ...)                                                                        \
    inline constexpr point_tables_layout point_tables_in_##ov{ov##_image, __VA_ARGS__};                          \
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
