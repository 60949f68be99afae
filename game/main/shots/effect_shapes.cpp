// The two shared effect shapes (a shaded ribbon for tracers and a shaded disc
// for flashes and impacts), built once per run in guest RAM on the first
// instance that asks and handed to every later one, and the rotation that
// turns a mesh to face along a direction.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/effects/mesh_append.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/shots/shots.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_primitive.h"
#include "runtime/core/events.h"

namespace {

constexpr u8 kind_quad = 12, kind_triangle = 11;
constexpr s16 ribbon_half_width = 4096, ribbon_step = 256;
constexpr u32 ribbon_rows = 17, disc_spokes = 12, disc_ring_vertices = 3 * disc_spokes;
constexpr s32 vertical_limit = 3840;  // |D.y| from here on: the x axis stands in for the up vector

// Hands the instance the shared buffers; true when this instance must build them.
bool use_shape(guest_context& ctx, const mesh_instance& instance, u32 vertices, u32 primitives, u32 built_flag) {
    instance.set_vertices(vertices);
    instance.set_primitives(primitives);
    if (guest_read32(ctx, built_flag) != 0) return false;
    guest_write32(ctx, built_flag, 1);
    instance.set_vertex_count(0);
    instance.set_primitive_count(0);
    return true;
}

}  // namespace

GUEST_FUNCTION(0x8006cd80, mesh_instance_use_polar_shape, (mesh_instance instance) -> void) {
    charge(ctx, 12);
    if (!use_shape(ctx, instance, ribbon_vertices, ribbon_primitives, ribbon_built.address)) return;
    const mesh_appender b{ctx, instance};
    // Three vertices a row across the ribbon. The game takes their colour
    // halfword from a work slot it never writes; the corners' colour indices
    // below are what shade the ribbon, so the vertices get 0.
    for (u32 i = 0; i < ribbon_rows; ++i) {
        charge(ctx, 20);
        const s16 z = (s16)(ribbon_step * i);
        b.vertex(0, -ribbon_half_width, z, 0);
        b.vertex(0, 0, z, 0);
        b.vertex(0, ribbon_half_width, z, 0);
    }
    for (u16 j = 0; j + 1u < ribbon_rows; ++j) {
        charge(ctx, 40);
        const u16 v = (u16)(3 * j);
        b.primitive(kind_quad, {v, (u16)(v + 1), (u16)(v + 3), (u16)(v + 4)}, {0, (u16)(j + 1), 0, (u16)(j + 2)});
        b.primitive(kind_quad, {(u16)(v + 1), (u16)(v + 2), (u16)(v + 4), (u16)(v + 5)},
                    {(u16)(j + 1), 0, (u16)(j + 2), 0});
    }
}

GUEST_FUNCTION(0x8006d000, mesh_instance_use_hex_shape, (mesh_instance instance) -> void) {
    charge(ctx, 12);
    if (!use_shape(ctx, instance, disc_vertices, disc_primitives, disc_built.address)) return;
    const mesh_appender b{ctx, instance};
    const mesh_vertex centre(ctx, instance.vertices());
    const short_vector origin = model_reference_point(ctx);
    for (u32 k = 0; k < 4; ++k) centre.set_halfword(k, guest_read16(ctx, origin.at + 2 * k));
    instance.set_vertex_count(1);
    for (u32 i = 0; i < disc_spokes; ++i) {
        charge(ctx, 30);
        const u32 angle = i * 4096 / disc_spokes;
        const s32 s = table_sine(ctx, angle), c = table_cosine(ctx, angle);
        b.vertex((s16)(c >> 1), (s16)(s >> 1), 0, 1);
        b.vertex((s16)((3 * c) >> 2), (s16)((3 * s) >> 2), 0, 2);
        b.vertex((s16)c, (s16)s, 0, 0);
    }
    for (u32 i = 0; i < disc_spokes; ++i) {
        charge(ctx, 50);
        const u16 u = (u16)(3 * i % disc_ring_vertices), v = (u16)((3 * i + 3) % disc_ring_vertices);
        b.primitive(kind_triangle, {0, (u16)(u + 1), (u16)(v + 1), 0}, {24, 16, 16, 0});
        b.primitive(kind_quad, {(u16)(u + 1), (u16)(v + 1), (u16)(u + 2), (u16)(v + 2)}, {16, 16, 8, 8});
        b.primitive(kind_quad, {(u16)(u + 2), (u16)(v + 2), (u16)(u + 3), (u16)(v + 3)}, {8, 8, 0, 0});
    }
}

namespace {
struct direction_frame : guest_record {
    static constexpr u32 record_size = 16 + 4 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, d, 16);
    GUEST_SUBRECORD(long_vector, a, 28);
    GUEST_SUBRECORD(long_vector, x, 40);
    GUEST_SUBRECORD(long_vector, y, 52);
    using guest_record::guest_record;
};
}  // namespace

GUEST_FUNCTION(0x8006d594, matrix_from_direction, (gte_matrix out, short_vector direction) -> void) {
    charge(ctx, 40);
    guest_frame_of<direction_frame> frame(ctx);
    const long_vector d = frame->d(), a = frame->a(), x = frame->x(), y = frame->y();
    for (u32 k = 0; k < 3; ++k) d.set_v(k, direction.v(k));
    const s32 dy = d.y();
    if ((dy < 0 ? -dy : dy) < vertical_limit) {
        const long_vector up(ctx, target_up_vector);
        for (u32 k = 0; k < 3; ++k) a.set_v(k, up.v(k));
    } else {
        a.set_x(4096), a.set_y(0), a.set_z(0);
    }
    call<vector_cross_product>(ctx, a, d, x);
    call<vector_normalize>(ctx, x, x);
    call<vector_cross_product>(ctx, d, x, y);
    for (u32 r = 0; r < 3; ++r) {
        out.set_m(3 * r + 0, (s16)x.v(r));
        out.set_m(3 * r + 1, (s16)y.v(r));
        out.set_m(3 * r + 2, (s16)d.v(r));
    }
}
