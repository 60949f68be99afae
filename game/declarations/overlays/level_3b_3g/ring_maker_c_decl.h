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

// The copy in tovak3e: the base row the other copies' rows derive from.
inline constexpr ring_maker_c_layout ring_maker_c_base{
    .image = tovak3e_image, .routine = 0x10540, .vertices = 0x1a50c, .primitives = 0x1a54c, .radius = 342,
    .centre_z = 1280};

// A copy's row: the base row's routine and arrays moved, with the copy's own
// radius and circle centre.
constexpr ring_maker_c_layout ring_maker_c_moved(const image_ref& image, s16 radius, s16 centre_z,
                                                 const image_shift& s) {
    const ring_maker_c_layout& b = ring_maker_c_base;
    return {.image = image,
            .routine = s.code_at(b.routine),
            .vertices = s.data_at(b.vertices),
            .primitives = s.data_at(b.primitives),
            .radius = radius,
            .centre_z = centre_z};
}

// Per copy: its image, its row name, radius and circle centre, and its shifts from tovak3e's.
#define QEL_RING_MAKER_C_IMAGES(X)                                   \
    X(tovak3e, tovak3e, 342, 1280)                                   \
    X(tovak4b, tovak4b, 640, -1200, .code = -0x8b4c, .data = -0xa4c) \
    X(tovak4b, tovak4b_b, 342, 1280, .code = 0x12d8, .data = -0x244)

#define QEL_RING_MAKER_C_DECLARE(ov, name, radius, centre_z, ...)        \
    inline constexpr ring_maker_c_layout ring_maker_c_in_##name =        \
        ring_maker_c_moved(ov##_image, radius, centre_z, {__VA_ARGS__}); \
    static_assert(ring_maker_c_layout_fits(ring_maker_c_in_##name));     \
    GUEST_OVERLAY_DECLARE(ov, ring_maker_c_in_##name.routine, ring_maker_c_##name, () -> void);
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
