// The HUD-linked armed unit's module as far as it has native rows: the
// ground disc builder, which fills two arrays of the module's data with a
// flat round mesh (a disc of radius 3000 in the x-z plane: a centre vertex
// and seven rings of twelve, closed by twelve triangles around the centre
// and 84 quads in seven bands outward from ring 1), each vertex carrying a shade step that
// falls from 7 at the centre to 0 at the rim. A mesh description of the
// module reads the arrays; the builder can run any number of times. Four
// level images carry the module.
#pragma once
#include "game/overlays/image_layout.h"
#include "game/records/strip_mesh.h"

namespace hud_armed_unit {
constexpr u32 disc_rings = 7, disc_segments = 12;
constexpr u32 disc_vertex_count = 1 + disc_rings * disc_segments;          // 85
constexpr u32 disc_face_count = disc_segments + disc_rings * disc_segments;  // 96
constexpr s32 disc_inner_radius = 800, disc_radius_span = 2200;  // ring 1 at 1114, ring 7 at 3000
constexpr u16 disc_centre_shade = 7;
constexpr u32 face_triangle = 3, face_quad = 4;
constexpr s32 face_marker = -1;
}  // namespace hud_armed_unit

// One image's copy.
struct hud_armed_unit_layout {
    image_ref image;
    u32 disc_mesh_build;
    u32 disc_vertices;  // strip_vertex x 85
    u32 disc_faces;     // strip_face x 96
};

constexpr bool hud_armed_unit_layout_fits(const hud_armed_unit_layout& l) {
    return l.disc_mesh_build % 4 == 0 && l.disc_mesh_build < l.image.size &&
           image_fits<strip_vertex>(l.image, l.disc_vertices, hud_armed_unit::disc_vertex_count) &&
           image_fits<strip_face>(l.image, l.disc_faces, hud_armed_unit::disc_face_count);
}

// image, disc builder, vertex array, face array.
#define QEL_HUD_ARMED_UNIT_IMAGES(X)            \
    X(tovak1, 0x21d64, 0x3218c, 0x3243c)        \
    X(tovak2a, 0x12d64, 0x1c284, 0x1c534)       \
    X(tovak2b, 0x13c10, 0x21060, 0x21310)       \
    X(ti, 0x2f1fc, 0x424d8, 0x42788)

#define QEL_HUD_ARMED_UNIT_DECLARE(ov, build, vertices, faces)                                       \
    inline constexpr hud_armed_unit_layout hud_armed_unit_in_##ov{ov##_image, build, vertices, faces}; \
    static_assert(hud_armed_unit_layout_fits(hud_armed_unit_in_##ov));                               \
    GUEST_OVERLAY_DECLARE(ov, build, hud_armed_unit_disc_mesh_build_##ov, () -> void);
QEL_HUD_ARMED_UNIT_IMAGES(QEL_HUD_ARMED_UNIT_DECLARE)
#undef QEL_HUD_ARMED_UNIT_DECLARE

// An image's rows.
#define QEL_HUD_ARMED_UNIT_ROWS(ov) hud_armed_unit_disc_mesh_build_##ov::offset

// The one body.
void hud_armed_unit_disc_mesh_build(guest_context& ctx, const hud_armed_unit_layout& l);
