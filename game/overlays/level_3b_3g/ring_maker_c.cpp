// Ring maker C and the cone fan it shares with the track ride's tables.
#include "game/declarations/overlays/level_3b_3g/ring_maker_c_decl.h"

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/models/face_builders.h"
#include "game/records/mesh_instance.h"
#include "game/records/short_vector.h"

using namespace ring_maker_c;

namespace {

// The circle centre, on the guest stack for the ring maker.
struct cone_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, centre, 16);
    using guest_record::guest_record;
};

}  // namespace

// Makes a ring centred on the z axis at centre_z. The centre is passed by guest address, so the
// frame has to stay alive until ring_points_make returns. The count is narrowed to 16 bits.
void ring_about_z_make(guest_context& ctx, u32 out, u32 count, s16 radius, s16 centre_z, u32 start_angle) {
    guest_frame_of<cone_frame> f(ctx);
    const short_vector c = f->centre();
    c.set_x(0), c.set_y(0), c.set_z(centre_z);
    call<ring_points_make>(ctx, out, (s16)count, radius, c.at, ring_plane, start_angle);
}

// Vertex 0 is the apex at the origin and the ring follows from vertex 1, so the buffer needs room
// for ring_points + 1 vertices. The distance of centre_z from 0 is the cone's height, and its sign
// decides which way the cone opens.
void cone_fan_build(guest_context& ctx, u32 vertices, u32 primitives, u16 apex_mark, s16 radius, s16 centre_z) {
    charge(ctx, 30);
    const mesh_vertex apex(ctx, vertices);
    apex.set_v(0, 0);
    apex.set_colour_index(apex_mark);
    apex.set_v(1, 0);
    apex.set_v(2, 0);
    ring_about_z_make(ctx, vertices + vertex_size, ring_points, radius, centre_z, 0);
    call<ring_fan_build>(ctx, primitives, 1u, 0u, 1u, ring_points, 1u);
}

// The layout holds offsets into its image; they become guest addresses here.
void ring_maker_c_fill(guest_context& ctx, const ring_maker_c_layout& l) {
    cone_fan_build(ctx, l.image.address(l.vertices), l.image.address(l.primitives), 1, l.radius, l.centre_z);
}

#define QEL_RING_MAKER_C_ROW_BODIES(ov, name, ...)                                                \
    GUEST_OVERLAY_FUNCTION(ov, ring_maker_c_in_##name.routine, ring_maker_c_##name, () -> void) { \
        ring_maker_c_fill(ctx, ring_maker_c_in_##name);                                           \
    }
// Expands to one overlay function for each row of the image list, each filling the buffers of its
// own layout.
QEL_RING_MAKER_C_IMAGES(QEL_RING_MAKER_C_ROW_BODIES)
#undef QEL_RING_MAKER_C_ROW_BODIES
