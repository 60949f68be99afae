// The armed unit's ground disc builder.
#include "game/overlays/hud_armed_unit/hud_armed_unit.h"

#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"

using namespace hud_armed_unit;

namespace {

u32 ring_vertex(u32 ring, u32 segment) { return disc_segments * (ring - 1) + 1 + segment % disc_segments; }

// Face `n`: its corner count, indices (a triangle's fourth is 0), the
// marker and the two texture words the world's primitives carry; bytes +24
// to +31 stay as they are.
void face_write(guest_context& ctx, const hud_armed_unit_layout& l, u32 n, u32 kind, const u32 (&index)[4]) {
    const strip_face f = table_entry<strip_face>(ctx, l.image.address(l.disc_faces), n);
    f.set_kind(kind);
    for (u32 k = 0; k < 4; ++k) f.set_index(k, (s16)index[k]);
    f.set_marker(face_marker);
    f.set_word_a(default_texture_word_a(ctx));
    f.set_word_b(default_texture_word_b(ctx));
}

}  // namespace

void hud_armed_unit_disc_mesh_build(guest_context& ctx, const hud_armed_unit_layout& l) {
    charge(ctx, 20);
    const u32 vertices = l.image.address(l.disc_vertices);
    const strip_vertex centre = table_entry<strip_vertex>(ctx, vertices, 0);
    for (u32 k = 0; k < 3; ++k) centre.set_v(k, 0);
    centre.set_mark(disc_centre_shade);
    for (u32 r = 1; r <= disc_rings; ++r) {
        const s32 radius = disc_radius_span * (s32)r / (s32)disc_rings + disc_inner_radius;
        for (u32 s = 0; s < disc_segments; ++s) {
            charge(ctx, 24);
            const u32 angle = s * 4096 / disc_segments;
            const strip_vertex v = table_entry<strip_vertex>(ctx, vertices, ring_vertex(r, s));
            v.set_v(0, (s16)((table_sine(ctx, angle) * radius) >> 12));
            v.set_v(1, 0);
            v.set_v(2, (s16)((table_cosine(ctx, angle) * radius) >> 12));
            v.set_mark((u16)(disc_centre_shade - r));
        }
    }
    // The centre fan, then the bands between rings b + 1 and b + 2: inner,
    // next inner, outer, next outer (the console's corner order of a quad).
    // The seventh band names a ring past the rim (vertices 85 to 96, which
    // the array does not hold), as the game writes it: how many faces are
    // drawn is the mesh description's (disc data).
    for (u32 s = 0; s < disc_segments; ++s) {
        charge(ctx, 16);
        face_write(ctx, l, s, face_triangle, {0, ring_vertex(1, s), ring_vertex(1, s + 1), 0});
    }
    for (u32 b = 0; b < disc_rings; ++b)
        for (u32 s = 0; s < disc_segments; ++s) {
            charge(ctx, 20);
            face_write(ctx, l, disc_segments * (b + 1) + s, face_quad,
                       {ring_vertex(b + 1, s), ring_vertex(b + 1, s + 1), ring_vertex(b + 2, s), ring_vertex(b + 2, s + 1)});
        }
}

#define QEL_HUD_ARMED_UNIT_ROW_BODIES(ov)                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.disc_mesh_build, hud_armed_unit_disc_mesh_build_##ov, \
                           () -> void) {                                                                   \
        hud_armed_unit_disc_mesh_build(ctx, hud_armed_unit_in_##ov);                                      \
    }
QEL_HUD_ARMED_UNIT_IMAGES(QEL_HUD_ARMED_UNIT_ROW_BODIES)
#undef QEL_HUD_ARMED_UNIT_ROW_BODIES
