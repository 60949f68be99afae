// Appending to a mesh instance's own buffers the way the game's shape
// builders do: each vertex or primitive goes at the instance's count, which
// then grows by one. Primitives get flag byte 1, page byte 32 (semi-
// transparent), a zero colour lookup and the default texture words; their
// bytes +4 to +6 are left as they were.
#pragma once
#include "game/declarations/main/effects/effects.h"
#include "game/records/mesh_instance.h"

struct mesh_appender {
    static constexpr u8 prim_flags = 1, page_byte = 32;
    guest_context& ctx;
    mesh_instance instance;

    void vertex(s16 x, s16 y, s16 z, u16 colour) const {
        const u16 n = instance.vertex_count();
        const mesh_vertex v(ctx, instance.vertices() + mesh_vertex::record_size * n);
        v.set_v(0, x), v.set_v(1, y), v.set_v(2, z);
        v.set_colour_index(colour);
        instance.set_vertex_count((u16)(n + 1));
    }
    void primitive(u8 kind, const u16 (&corners)[4], const u16 (&colours)[4]) const {
        const u16 n = instance.primitive_count();
        const mesh_primitive p(ctx, instance.primitives() + mesh_primitive::record_size * n);
        p.set_kind(kind);
        p.set_prim_flags(prim_flags);
        p.set_colour_lookup(0);
        p.set_page_byte(page_byte);
        for (u32 k = 0; k < 4; ++k) p.set_vertex_index(k, corners[k]), p.set_colour_key(k, colours[k]);
        p.set_texture_word_a(default_texture_word_a(ctx));
        p.set_texture_word_b(default_texture_word_b(ctx));
        instance.set_primitive_count((u16)(n + 1));
    }
};
