// Ring maker C: a one-time initialiser of a cone fan mesh in an image's own
// data: an apex at the origin and seven points on a circle about a point of
// the z axis, joined by the main executable's fan builder. Linked once in
// tovak3e and twice in tovak4b, each copy with its own arrays, radius and
// circle centre (the values sit in the rows).
#pragma once
#include "game/declarations/overlays/image_layout.h"

namespace ring_maker_c {
constexpr u32 ring_points = 7, vertex_size = 8, primitive_size = 32;
constexpr u32 ring_plane = 2;  // x-y
}  // namespace ring_maker_c

struct ring_maker_c_layout {
    image_ref image;
    u32 routine;     // function
    u32 vertices;    // data: 8 vertices of 8 bytes
    u32 primitives;  // data: 7 primitives of 32 bytes
    s16 radius;
    s16 centre_z;
};

constexpr bool ring_maker_c_layout_fits(const ring_maker_c_layout& l) {
    using namespace ring_maker_c;
    return l.routine % 4 == 0 && l.routine < l.image.size &&
           image_fits<u32>(l.image, l.vertices, (ring_points + 1) * vertex_size / 4) &&
           image_fits<u32>(l.image, l.primitives, ring_points * primitive_size / 4);
}

// image, row name, routine, vertex array, primitive array, radius, centre z.
#define QEL_RING_MAKER_C_IMAGES(X)                                   \
    X(tovak3e, tovak3e, 0x10540, 0x1a50c, 0x1a54c, 342, 1280)        \
    X(tovak4b, tovak4b, 0x79f4, 0x19ac0, 0x19b00, 640, -1200)        \
    X(tovak4b, tovak4b_b, 0x11818, 0x1a2c8, 0x1a308, 342, 1280)

#define QEL_RING_MAKER_C_DECLARE(ov, name, routine, ...)                                      \
    inline constexpr ring_maker_c_layout ring_maker_c_in_##name{ov##_image, routine, __VA_ARGS__}; \
    static_assert(ring_maker_c_layout_fits(ring_maker_c_in_##name));                          \
    GUEST_OVERLAY_DECLARE(ov, routine, ring_maker_c_##name, () -> void);
QEL_RING_MAKER_C_IMAGES(QEL_RING_MAKER_C_DECLARE)
#undef QEL_RING_MAKER_C_DECLARE

// The cone: vertex 0 the apex (0, 0, 0) with `apex_mark` in its fourth
// halfword, vertices 1..7 a circle of `radius` in the x-y plane at
// `centre_z`, and the seven fan primitives from the apex over the ring
// (the track ride's tables open with the same cone).
void cone_fan_build(guest_context& ctx, u32 vertices, u32 primitives, u16 apex_mark, s16 radius, s16 centre_z);
// `count` points of a circle of `radius` in the x-y plane about (0, 0,
// centre_z), from `start_angle`, into the vertices at `out`.
void ring_about_z_make(guest_context& ctx, u32 out, u32 count, s16 radius, s16 centre_z, u32 start_angle);
void ring_maker_c_fill(guest_context& ctx, const ring_maker_c_layout& l);
