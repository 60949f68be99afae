// The mounted gun's mesh routines: the trail strip it builds at set-up and
// the two mesh-instance update functions its beam bolt and effect instance
// run. The same code is linked into ten level images; each image's copy is a
// thin row over that image's layout record.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/mesh_instance.h"

struct mounted_gun_layout {
    image_ref image;
    u32 mesh_drift_update, mesh_fade_update, trail_strip_build;  // function offsets
    u32 puff_colour_table;       // data: word +8 of the colour ramp record the puff takes its colours from
    u32 trail_strip_descriptor;  // data: the trail strip's mesh_descriptor
    // Set-up: its function, then its data.
    u32 setup;
    u32 ramp_1, body_asset_1;            // variant 1: colour ramp record of the projectiles, the piece on part 16
    u32 ramp_0, piece_asset_0, piece_asset_1;  // variant 0: colour ramp record, the two pieces on part 10
    u32 handle_block;                    // variant 0: the 8-byte block the handle is made from
    u32 effect_asset;                    // the effect instance on part 16
    // Turret and release.
    u32 effect_refresh, release, update, release_parts;
    // Weapons, then their data.
    u32 weapons_update, projectile_launch, beam_fire;
    u32 beam_fade, bolt_asset;           // the beam's screen fade descriptor and bolt mesh asset
    // Senses and script routines.
    u32 senses_update, motion_mark, halt, resume, point_beyond_target, point_around_target, is_weakened;
    // The class's event and message handlers.
    u32 event, message;
};

// Per image: mesh_drift_update, mesh_fade_update, trail_strip_build, puff colour table, strip descriptor |
// setup, ramp 1, body asset 1, ramp 0, piece asset 0, piece asset 1, handle block, effect asset |
// effect_refresh, release, update, release_parts | weapons_update, projectile_launch, beam_fire, beam fade,
// bolt asset | senses_update, motion_mark, halt, resume, point_beyond_target, point_around_target, is_weakened |
// event, message.
// The offsets are each image's own (tovak4b's routines move by two distances).
// clang-format off
#define QEL_MOUNTED_GUN_IMAGES(X)                                                                            \
    X(tovak3g, 0x13ac, 0x17d0, 0x1c94, 0xd4f8, 0xd524,                                                       \
      0x2200, 0xd4f0, 0xd648, 0xd4bc, 0xd400, 0xd430, 0x1f8, 0xd460, 0x27fc, 0x28a8, 0x29b8, 0x45c8,         \
      0x2fe4, 0x3de8, 0x4160, 0xd544, 0xd804, 0x348c, 0x3c54, 0x3c90, 0x3d28, 0x4648, 0x48b0, 0x4a88, 0x4ae8, 0x4ccc)        \
    X(tovak4b, 0xa28, 0xe4c, 0x1310, 0x16098, 0x160c4,                                                       \
      0x187c, 0x16090, 0x161e8, 0x1605c, 0x15fa0, 0x15fd0, 0x138, 0x16000, 0x1e78, 0x1f24, 0x2034, 0x3c6c,   \
      0x2660, 0x348c, 0x3804, 0x160e4, 0x163a4, 0x2b08, 0x32d0, 0x330c, 0x33a4, 0x3cec, 0x3f54, 0x412c, 0x418c, 0x4370)      \
    X(tovak4c, 0x1584, 0x19a8, 0x1e6c, 0x1c994, 0x1c9c0,                                                     \
      0x23d8, 0x1c98c, 0x1cae4, 0x1c958, 0x1c89c, 0x1c8cc, 0x148, 0x1c8fc, 0x29d4, 0x2a80, 0x2b90, 0x47a0,   \
      0x31bc, 0x3fc0, 0x4338, 0x1c9e0, 0x1cca0, 0x3664, 0x3e2c, 0x3e68, 0x3f00, 0x4820, 0x4a88, 0x4c60, 0x4cc0, 0x4ea4)      \
    X(tovak4d, 0xaf4, 0xf18, 0x13dc, 0x11688, 0x116b4,                                                       \
      0x1948, 0x11680, 0x117d8, 0x1164c, 0x11590, 0x115c0, 0xe8, 0x115f0, 0x1f44, 0x1ff0, 0x2100, 0x3d10,    \
      0x272c, 0x3530, 0x38a8, 0x116d4, 0x11994, 0x2bd4, 0x339c, 0x33d8, 0x3470, 0x3d90, 0x3ff8, 0x41d0, 0x4230, 0x4414)      \
    X(tovak5a, 0x309c, 0x34c0, 0x3984, 0x26008, 0x26034,                                                     \
      0x3ef0, 0x26000, 0x26158, 0x25fcc, 0x25f10, 0x25f40, 0x490, 0x25f70, 0x44ec, 0x4598, 0x46a8, 0x62b8,   \
      0x4cd4, 0x5ad8, 0x5e50, 0x26054, 0x26314, 0x517c, 0x5944, 0x5980, 0x5a18, 0x6338, 0x65a0, 0x6778, 0x67d8, 0x69bc)      \
    X(tovak6a, 0x3f9c, 0x43c0, 0x4884, 0x1a698, 0x1a6c4,                                                     \
      0x4df0, 0x1a690, 0x1a7e8, 0x1a65c, 0x1a5a0, 0x1a5d0, 0x2f4, 0x1a600, 0x53ec, 0x5498, 0x55a8, 0x71b8,   \
      0x5bd4, 0x69d8, 0x6d50, 0x1a6e4, 0x1a9a4, 0x607c, 0x6844, 0x6880, 0x6918, 0x7238, 0x74a0, 0x7678, 0x76d8, 0x78bc)      \
    X(tovak6b, 0x3130, 0x3554, 0x3a18, 0x1ec90, 0x1ecbc,                                                     \
      0x3f84, 0x1ec88, 0x1ede0, 0x1ec54, 0x1eb98, 0x1ebc8, 0x150, 0x1ebf8, 0x4580, 0x462c, 0x473c, 0x634c,   \
      0x4d68, 0x5b6c, 0x5ee4, 0x1ecdc, 0x1ef9c, 0x5210, 0x59d8, 0x5a14, 0x5aac, 0x63cc, 0x6634, 0x680c, 0x686c, 0x6a50)      \
    X(tovak6c, 0xe9c, 0x12c0, 0x1784, 0x10994, 0x109c0,                                                      \
      0x1cf0, 0x1098c, 0x10ae4, 0x10958, 0x1089c, 0x108cc, 0x78, 0x108fc, 0x22ec, 0x2398, 0x24a8, 0x40b8,    \
      0x2ad4, 0x38d8, 0x3c50, 0x109e0, 0x10ca0, 0x2f7c, 0x3744, 0x3780, 0x3818, 0x4138, 0x43a0, 0x4578, 0x45d8, 0x47bc)      \
    X(tovak6d, 0x51c, 0x940, 0xe04, 0x10cf0, 0x10d1c,                                                        \
      0x1370, 0x10ce8, 0x10e40, 0x10cb4, 0x10bf8, 0x10c28, 0xc4, 0x10c58, 0x196c, 0x1a18, 0x1b28, 0x3738,    \
      0x2154, 0x2f58, 0x32d0, 0x10d3c, 0x10ffc, 0x25fc, 0x2dc4, 0x2e00, 0x2e98, 0x37b8, 0x3a20, 0x3bf8, 0x3c58, 0x3e3c)      \
    X(ti, 0x3f3c, 0x4360, 0x4824, 0x33b18, 0x33b44,                                                          \
      0x4d90, 0x33b10, 0x33c68, 0x33adc, 0x33a20, 0x33a50, 0x284, 0x33a80, 0x538c, 0x5438, 0x5548, 0x7158,   \
      0x5b74, 0x6978, 0x6cf0, 0x33b64, 0x33e24, 0x601c, 0x67e4, 0x6820, 0x68b8, 0x71d8, 0x7440, 0x7618, 0x7678, 0x785c)
// clang-format on

#define QEL_MOUNTED_GUN_DECLARE(ov, ...)                                                                  \
    inline constexpr mounted_gun_layout mounted_gun_in_##ov{ov##_image, __VA_ARGS__};                     \
    static_assert(mounted_gun_layout_fits(mounted_gun_in_##ov));                                          \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.mesh_drift_update, mesh_drift_update_##ov,              \
                          (mesh_instance instance) -> void);                                              \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.mesh_fade_update, mesh_fade_update_##ov,                \
                          (mesh_instance instance) -> void);                                              \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.trail_strip_build, trail_strip_build_##ov, () -> void);

// Every data field lies inside its image, word aligned where read as words.
constexpr bool mounted_gun_layout_fits(const mounted_gun_layout& l) {
    const image_ref& i = l.image;
    return image_fits<u32>(i, l.puff_colour_table) && image_fits<u32>(i, l.trail_strip_descriptor) &&
           image_fits<u32>(i, l.ramp_1) && image_fits<u32>(i, l.body_asset_1) && image_fits<u32>(i, l.ramp_0) &&
           image_fits<u32>(i, l.piece_asset_0) && image_fits<u32>(i, l.piece_asset_1) &&
           image_fits<u32>(i, l.handle_block, 2) && image_fits<u32>(i, l.effect_asset) &&
           image_fits<u32>(i, l.beam_fade) && image_fits<u32>(i, l.bolt_asset);
}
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
