// Faces and vertices of a mesh instance picked by indices from image tables
// or saved values (outside input): an index past the instance's primitive or
// vertex count, or an instance that was never made, gets no write and is
// logged.
#pragma once
#include "game/declarations/main/animation/animation_decl.h"
#include "game/records/mesh_primitive.h"
#include "game/records/texture_frame.h"
#include "runtime/core/log.h"

// The four colour indices of face `face` = `colour`; false when the face lies
// outside the instance.
inline bool mesh_face_colour_set(guest_context& ctx, u32 instance, u32 face, u16 colour, const char* who) {
    if (instance == 0) {
        log_printf("%s: no mesh instance; face %u not coloured\n", who, face);
        return false;
    }
    const mesh_instance m(ctx, instance);
    if (face >= m.primitive_count()) {
        log_printf("%s: face %u lies past the mesh's %u primitives; not coloured\n", who, face, m.primitive_count());
        return false;
    }
    const mesh_primitive p = table_entry<mesh_primitive>(ctx, m.primitives(), face);
    for (u32 c = 0; c < 4; ++c) p.set_colour_key(c, colour);
    return true;
}

// Whether vertex `index` lies inside the instance (logged when not).
inline bool mesh_vertex_inside(guest_context& ctx, u32 instance, u32 index, const char* who) {
    if (instance != 0 && index < mesh_instance(ctx, instance).vertex_count()) return true;
    log_printf("%s: vertex %u lies outside the mesh; left alone\n", who, index);
    return false;
}
inline mesh_vertex mesh_vertex_at(guest_context& ctx, u32 instance, u32 index) {
    return table_entry<mesh_vertex>(ctx, mesh_instance(ctx, instance).vertices(), index);
}

// Face n of a mesh, or 0 when the mesh has fewer faces (or none was made).
inline u32 mesh_face_at(const mesh_instance& m, u32 n) {
    if (m.at == 0 || n >= m.primitive_count()) return 0;
    return m.primitives() + mesh_primitive::record_size * n;
}

// Texture of a face (0: none) from an entry of texture_frame_table: colour
// table, page (the face's blending bits kept) and the four corners, from the
// last corner to the first unless `in_order`.
inline void mesh_face_texture(guest_context& ctx, u32 face, u32 frame_entry, bool in_order) {
    if (face == 0) return;
    const mesh_primitive f(ctx, face);
    const texture_frame t(ctx, texture_frame_table(ctx, frame_entry));
    f.set_colour_lookup(t.clut());
    f.set_page_byte((u8)((f.page_byte() & mesh_primitive_bits::blending_mask) | (u8)t.page()));
    const u16 corners[4] = {t.corner0_uv(), t.corner1_uv(), t.corner2(), t.corner3()};
    for (u32 k = 0; k < 4; ++k) f.set_texture_pair(k, corners[in_order ? k : 3 - k]);
}
