// Geometry built at run time: circles of points, rings appended to a mesh
// instance, bands of quads joining two rings, and a template primitive
// stamped onto a run of primitives. Capacities are the caller's to keep.
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/records/texture_frame.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

// The point of angle `a` on the circle, or false for a plane that has none.
bool circle_point(guest_context& ctx, u32 plane, s32 radius, const s32 centre[3], u32 a, s16 out[3]) {
    const s32 s = (radius * table_sine(ctx, a)) >> 12, c = (radius * table_cosine(ctx, a)) >> 12;
    s32 p[3] = {centre[0], centre[1], centre[2]};
    switch (plane) {
    case 0: p[1] += s; p[2] += c; break;
    case 1: p[0] += c; p[2] += s; break;
    case 2: p[0] += c; p[1] += s; break;
    default: return false;
    }
    for (u32 k = 0; k < 3; ++k) out[k] = (s16)p[k];
    return true;
}

// Runs `put` for the circle's points from the largest angle down to the start angle.
template <class F>
void circle(guest_context& ctx, s16 count, s16 radius, u32 centre_at, u32 plane, u32 start, F put) {
    s32 centre[3] = {0, 0, 0};
    if (centre_at != 0) {
        const short_vector c(ctx, centre_at);
        for (u32 k = 0; k < 3; ++k) centre[k] = c.v(k);
    }
    for (s32 i = count - 1; i >= 0; --i) {
        charge(ctx, 20);
        const u32 a = (u32)(guest_sdiv(i * 4096, count).quot + (s32)start) & 0xfff;
        s16 p[3];
        if (!circle_point(ctx, plane, radius, centre, a, p)) return;
        put(p);
    }
}

}  // namespace

GUEST_FUNCTION(0x80089ad4, ring_points_make,
               (u32 out, s16 count, s16 radius, u32 centre, u32 plane, u32 start_angle) -> void) {
    charge(ctx, 20);
    u32 next = out;
    circle(ctx, count, radius, centre, plane, start_angle, [&](const s16 p[3]) {
        const short_vector v(ctx, next);
        for (u32 k = 0; k < 3; ++k) v.set_v(k, p[k]);
        next += short_vector::record_size;
    });
}

GUEST_FUNCTION(0x80088cb4, mesh_instance_add_ring,
               (mesh_instance m, s16 count, s16 radius, u32 centre, u32 plane, u32 start_angle) -> void) {
    charge(ctx, 20);
    circle(ctx, count, radius, centre, plane, start_angle, [&](const s16 p[3]) {
        const mesh_vertex v = table_entry<mesh_vertex>(ctx, m.vertices(), m.vertex_count());
        for (u32 k = 0; k < 3; ++k) v.set_v(k, p[k]);
        v.set_colour_index(0);
        m.set_vertex_count((u16)(m.vertex_count() + 1));
    });
}

GUEST_FUNCTION(0x80088f44, mesh_instance_add_quad,
               (mesh_instance m, u32 shaded, u16 a, u16 b, u16 n, s16 frame_number, s16 blending, u32 closed,
                u8 prim_flags) -> void) {
    charge(ctx, 30);
    // Without points there is no band: the game's count n - 1 would run to
    // 65534 quads, and its closing quad would reach back to A - 1.
    if (n == 0) return;
    u32 frame = 0;
    if (frame_number >= 0) {
        if ((u32)frame_number < texture_frame_count)
            frame = texture_frame_table(ctx, (u32)frame_number);
        else
            log_printf("mesh band: texture frame %d beyond the table, untextured\n", frame_number);
    }
    u8 flags = prim_flags, draw_mode = 0;
    if (blending >= 0) {
        flags |= mesh_primitive_flag::semi_transparent;
        draw_mode = (u8)((blending & 3) << 5);
    }
    const u8 type = frame != 0 ? (shaded ? 44 : 36) : (shaded ? 12 : 4);
    const u16 number = frame_number >= 0 ? (u16)frame_number : 0;
    const auto quad = [&](u16 i0, u16 i1, u16 i2, u16 i3) {
        charge(ctx, 24);
        const mesh_primitive p = table_entry<mesh_primitive>(ctx, m.primitives(), m.primitive_count());
        p.set_colour_lookup(number);
        p.set_vertex_index(0, i0);
        p.set_vertex_index(1, i1);
        p.set_vertex_index(2, i2);
        p.set_vertex_index(3, i3);
        if (frame != 0) {
            const texture_frame f(ctx, frame);
            p.set_texture_pair(0, f.corner0_uv());
            p.set_texture_pair(1, f.corner1_uv());
            p.set_texture_pair(2, f.corner2());
            p.set_texture_pair(3, f.corner3());
        }
        p.set_kind(type);
        p.set_prim_flags(flags);
        p.set_page_byte(draw_mode);
        m.set_primitive_count((u16)(m.primitive_count() + 1));
    };
    if (closed) quad((u16)(a + n - 1), a, (u16)(b + n - 1), b);
    for (u32 k = 0; k + 1 < n; ++k) quad((u16)(a + k), (u16)(a + k + 1), (u16)(b + k), (u16)(b + k + 1));
}

GUEST_FUNCTION(0x8008a480, primitive_fields_copy, (u32 first, mesh_primitive pattern, s32 count) -> void) {
    charge(ctx, 10);
    // Word 0: type, flags and +2; words 3 to 5: vertex indices 2, 3 and the colour indices.
    const u32 head = pattern.word(0);
    const bool indices = (s32)pattern.word(3) >= -1;
    for (s32 k = 0; k < count; ++k) {
        charge(ctx, 12);
        const mesh_primitive to = table_entry<mesh_primitive>(ctx, first, (u32)k);
        if (head != 0) to.set_word(0, head);
        if (indices)
            for (u32 w = 3; w <= 5; ++w) to.set_word(w, pattern.word(w));
    }
}
