// The mounted gun's mesh routines: the trail strip it builds at set-up and
// the two mesh-instance update functions its beam bolt and effect instance
// run. The same code is linked into ten level images; each image's copy is a
// thin row over that image's layout record.
#pragma once
#include "game/overlays/image_layout.h"
#include "game/records/mesh_instance.h"

struct mounted_gun_layout {
    image_ref image;
    u32 mesh_drift_update, mesh_fade_update, trail_strip_build;  // function offsets
    u32 puff_colour_table;       // data: word +8 of the colour ramp record the puff takes its colours from
    u32 trail_strip_descriptor;  // data: the trail strip's mesh_descriptor
};

// image, mesh_drift_update, mesh_fade_update, trail_strip_build, puff colour table, strip descriptor
#define QEL_MOUNTED_GUN_IMAGES(X)                              \
    X(tovak3g, 0x13ac, 0x17d0, 0x1c94, 0xd4f8, 0xd524)         \
    X(tovak4b, 0xa28, 0xe4c, 0x1310, 0x16098, 0x160c4)         \
    X(tovak4c, 0x1584, 0x19a8, 0x1e6c, 0x1c994, 0x1c9c0)       \
    X(tovak4d, 0xaf4, 0xf18, 0x13dc, 0x11688, 0x116b4)         \
    X(tovak5a, 0x309c, 0x34c0, 0x3984, 0x26008, 0x26034)       \
    X(tovak6a, 0x3f9c, 0x43c0, 0x4884, 0x1a698, 0x1a6c4)       \
    X(tovak6b, 0x3130, 0x3554, 0x3a18, 0x1ec90, 0x1ecbc)       \
    X(tovak6c, 0xe9c, 0x12c0, 0x1784, 0x10994, 0x109c0)        \
    X(tovak6d, 0x51c, 0x940, 0xe04, 0x10cf0, 0x10d1c)          \
    X(ti, 0x3f3c, 0x4360, 0x4824, 0x33b18, 0x33b44)

#define QEL_MOUNTED_GUN_DECLARE(ov, drift, fade, strip, puff, descriptor)                                   \
    inline constexpr mounted_gun_layout mounted_gun_in_##ov{ov##_image, drift, fade, strip, puff, descriptor}; \
    static_assert(image_fits<u32>(ov##_image, puff) && image_fits<u32>(ov##_image, descriptor));             \
    GUEST_OVERLAY_DECLARE(ov, drift, mesh_drift_update_##ov, (mesh_instance instance) -> void);              \
    GUEST_OVERLAY_DECLARE(ov, fade, mesh_fade_update_##ov, (mesh_instance instance) -> void);                \
    GUEST_OVERLAY_DECLARE(ov, strip, trail_strip_build_##ov, () -> void);
QEL_MOUNTED_GUN_IMAGES(QEL_MOUNTED_GUN_DECLARE)
#undef QEL_MOUNTED_GUN_DECLARE

// The one body of each routine, over an image's layout.
void mesh_drift_update(guest_context& ctx, const mounted_gun_layout& image, const mesh_instance& instance);
void mesh_fade_update(guest_context& ctx, const mounted_gun_layout& image, const mesh_instance& instance);
void trail_strip_build(guest_context& ctx, const mounted_gun_layout& image);

// The drift's puff: the main executable's hex-shape mesh (the wall ring's
// descriptor and animation), 14 frames long.
inline constexpr u32 puff_duration_frames = 14;
// Model part 16 places the strip; the point records (model data offsets) of
// ribbon 1 (even, odd vertex) and ribbon 2.
inline constexpr u32 strip_part = 16;
inline constexpr u32 strip_points[2][2] = {{12908, 12756}, {12724, 12748}};
