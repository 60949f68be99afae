// The strip tables: vertex and face tables of two long strips, filled with
// fixed values on request; code outside this module reads them.
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/records/strip_mesh.h"
#include "runtime/core/events.h"

namespace {
constexpr s32 face_marker = -1;

strip_vertex vertex(guest_context& ctx, u32 table, u32 i) {
    return strip_vertex(ctx, table + i * strip_vertex::record_size);
}

// Writes face `i` of `table`; `count` indices, the rest left as they are.
void face(guest_context& ctx, u32 table, u32 i, u32 kind, std::initializer_list<s32> indices) {
    const strip_face f(ctx, table + i * strip_face::record_size);
    f.set_kind(kind);
    u32 n = 0;
    for (s32 index : indices) f.set_index(n++, (s16)index);
    f.set_marker(face_marker);
    f.set_word_a(default_texture_word_a(ctx));
    f.set_word_b(default_texture_word_b(ctx));
}
}  // namespace

GUEST_FUNCTION(0x80095518, strip_mesh_fill_3, () -> void) {
    charge(ctx, 20);
    for (u32 r = 0; r <= 20; ++r) {
        charge(ctx, 30);
        const s16 z = (s16)(400 * r);
        const s16 ys[3] = {-2048, 0, 2048};
        for (u32 c = 0; c < 3; ++c) {
            const strip_vertex v = vertex(ctx, strip3_vertices, 3 * r + c);
            v.set_v(0, 0);
            v.set_v(1, ys[c]);
            v.set_v(2, z);
            v.set_mark(c == 1 ? 1 : 0);
        }
    }
    u32 n = 0;
    for (s32 r = 0; r < 20; ++r) {
        charge(ctx, 40);
        const s32 b = 3 * r;
        face(ctx, strip3_faces, n++, 4, {b, b + 1, b + 3, b + 4});
        face(ctx, strip3_faces, n++, 4, {b + 1, b + 2, b + 4, b + 5});
        face(ctx, strip3_faces, n++, 5, {b + 1, b + 4});
    }
}

GUEST_FUNCTION(0x80096240, strip_mesh_fill_4, () -> void) {
    charge(ctx, 20);
    const u16 marks[4] = {4, 0, 1, 0};
    for (u32 r = 0; r < 22; ++r)
        for (u32 c = 0; c < 4; ++c) vertex(ctx, strip4_vertices, 4 * r + c).set_mark(marks[c]);
    u32 n = 0;
    for (s32 r = 0; r <= 20; ++r) {
        // The row pairs 2-3 and 5-6 have no faces.
        if (r == 2 || r == 5) continue;
        charge(ctx, 40);
        const s32 b = 4 * r;
        face(ctx, strip4_faces, n++, 8, {b, b + 4});
        face(ctx, strip4_faces, n++, 4, {b + 1, b + 2, b + 5, b + 6});
        face(ctx, strip4_faces, n++, 4, {b + 2, b + 3, b + 6, b + 7});
    }
}
