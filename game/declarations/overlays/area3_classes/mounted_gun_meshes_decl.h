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

// The copy in tovak3g: the base row the other images' rows derive from.
inline constexpr mounted_gun_layout mounted_gun_base{
    .image = tovak3g_image,
    .mesh_drift_update = 0x13ac, .mesh_fade_update = 0x17d0, .trail_strip_build = 0x1c94,
    .puff_colour_table = 0xd4f8, .trail_strip_descriptor = 0xd524,
    .setup = 0x2200,
    .ramp_1 = 0xd4f0, .body_asset_1 = 0xd648,
    .ramp_0 = 0xd4bc, .piece_asset_0 = 0xd400, .piece_asset_1 = 0xd430,
    .handle_block = 0x1f8,
    .effect_asset = 0xd460,
    .effect_refresh = 0x27fc, .release = 0x28a8, .update = 0x29b8, .release_parts = 0x45c8,
    .weapons_update = 0x2fe4, .projectile_launch = 0x3de8, .beam_fire = 0x4160,
    .beam_fade = 0xd544, .bolt_asset = 0xd804,
    .senses_update = 0x348c, .motion_mark = 0x3c54, .halt = 0x3c90, .resume = 0x3d28,
    .point_beyond_target = 0x4648, .point_around_target = 0x48b0, .is_weakened = 0x4a88,
    .event = 0x4ae8, .message = 0x4ccc};

// An image's row: the base row moved. The handle block lies ahead of the
// code, with data of its own distance.
constexpr mounted_gun_layout mounted_gun_moved(const image_ref& image, const image_shift& s) {
    const mounted_gun_layout& b = mounted_gun_base;
    return {.image = image,
            .mesh_drift_update = s.code_at(b.mesh_drift_update),
            .mesh_fade_update = s.code_at(b.mesh_fade_update),
            .trail_strip_build = s.code_at(b.trail_strip_build),
            .puff_colour_table = s.data_at(b.puff_colour_table),
            .trail_strip_descriptor = s.data_at(b.trail_strip_descriptor),
            .setup = s.code_at(b.setup),
            .ramp_1 = s.data_at(b.ramp_1),
            .body_asset_1 = s.data_at(b.body_asset_1),
            .ramp_0 = s.data_at(b.ramp_0),
            .piece_asset_0 = s.data_at(b.piece_asset_0),
            .piece_asset_1 = s.data_at(b.piece_asset_1),
            .handle_block = s.early_data_at(b.handle_block),
            .effect_asset = s.data_at(b.effect_asset),
            .effect_refresh = s.code_at(b.effect_refresh),
            .release = s.code_at(b.release),
            .update = s.code_at(b.update),
            .release_parts = s.code_at(b.release_parts),
            .weapons_update = s.code_at(b.weapons_update),
            .projectile_launch = s.code_at(b.projectile_launch),
            .beam_fire = s.code_at(b.beam_fire),
            .beam_fade = s.data_at(b.beam_fade),
            .bolt_asset = s.data_at(b.bolt_asset),
            .senses_update = s.code_at(b.senses_update),
            .motion_mark = s.code_at(b.motion_mark),
            .halt = s.code_at(b.halt),
            .resume = s.code_at(b.resume),
            .point_beyond_target = s.code_at(b.point_beyond_target),
            .point_around_target = s.code_at(b.point_around_target),
            .is_weakened = s.code_at(b.is_weakened),
            .event = s.code_at(b.event),
            .message = s.code_at(b.message)};
}

// Per image: its shifts from tovak3g (tovak4b's code moves by two distances:
// a routine ahead of the projectile launch is longer there).
#define QEL_MOUNTED_GUN_IMAGES(X)                                                                             \
    X(tovak3g)                                                                                                \
    X(tovak4b, .code = -0x984, .data = 0x8ba0, .early_data = -0xc0, .code_split = 0x3de8,                     \
      .code_after_split = -0x95c)                                                                             \
    X(tovak4c, .code = 0x1d8, .data = 0xf49c, .early_data = -0xb0)                                            \
    X(tovak4d, .code = -0x8b8, .data = 0x4190, .early_data = -0x110)                                          \
    X(tovak5a, .code = 0x1cf0, .data = 0x18b10, .early_data = 0x298)                                          \
    X(tovak6a, .code = 0x2bf0, .data = 0xd1a0, .early_data = 0xfc)                                            \
    X(tovak6b, .code = 0x1d84, .data = 0x11798, .early_data = -0xa8)                                          \
    X(tovak6c, .code = -0x510, .data = 0x349c, .early_data = -0x180)                                          \
    X(tovak6d, .code = -0xe90, .data = 0x37f8, .early_data = -0x134)                                          \
    X(ti, .code = 0x2b90, .data = 0x26620, .early_data = 0x8c)

#define QEL_MOUNTED_GUN_DECLARE(ov, ...)                                                                  \
    inline constexpr mounted_gun_layout mounted_gun_in_##ov = mounted_gun_moved(ov##_image, {__VA_ARGS__}); \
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
