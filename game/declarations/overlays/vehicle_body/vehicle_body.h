// The vehicle body: the effects of a hovering vehicle's hull. Five jet meshes
// (four lift jets whose lengths follow the hull's tilt, a rear jet that
// follows the forward speed), three blinking beacons, the hull's tilt toward
// the direction of travel, a turnable bone 1 and an engine sound whose pitch
// falls with the distance to the listener. The vehicle classes of several
// level images reach these routines through their class descriptors or call
// them from their own handlers; each routine is written once over an image's
// layout record and each image gets thin rows.
#pragma once
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/vehicle_body/vehicle_body_block.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/short_vector.h"

namespace vehicle_body {
constexpr u32 model_entry = 168;             // archive entry of the model's part data
constexpr u32 turn_bone_index = 1;
constexpr u32 turn_bone_flag = 0x8;
constexpr u32 turn_factor = 341;             // (4096 - cos) x 341 >> 13
constexpr u16 first_prim_flags = 0x48, second_prim_flags = 0x148;
constexpr s16 ring_radius[3] = {4096, 3968, 3712};
constexpr s16 ring_height[3] = {0, 1024, 4096};
constexpr s16 ring_points = 5;
constexpr u32 ring_plane = 2;                // x = r cos, y = r sin
constexpr s32 jet_attach_delay = 2;
constexpr u32 rear_jet_points[5] = {0x2014, 0x1f1c, 0x1f24, 0x2104, 0x210c};  // model point offsets
constexpr s16 beacon_depth_bias = -5, beacon_fade_dark = 4096;
constexpr u32 beacon_period_base = 30, beacon_period_spread = 30;
// Drive.
constexpr s32 tilt_step = 34;
constexpr s32 tilt_shift = 14;
constexpr s32 lift_base = 192, lift_min = 10, lift_max = 320;
constexpr s32 rear_min = 48, rear_max = 512;
constexpr s32 lift_width = 64, rear_width = 144;
constexpr u32 hold_pitch = 0x40000;          // actor command word bit
constexpr u32 motion_tilted = 0x4;           // motion record word +0
constexpr u32 engine_sound = 212;
constexpr s32 engine_pitch_base = 7808, engine_distance_limit = 4096;
// Mesh animations.
constexpr u32 flicker_vertices = 10;
constexpr s16 beacon_last_lit = -3;
}  // namespace vehicle_body

// One image's copy: its routines and the set-up's data (0 where the image
// carries no set-up).
struct vehicle_body_layout {
    image_ref image;
    u32 setup, drive, release, bone_pose, three_points, jet_flicker, beacon_blink;  // function offsets
    u32 jet_point_table;     // three arrays of four s16: points P, A, B of lift jets 0 to 3
    u32 beacon_point_table;  // three s16: model point offsets of the beacons
    u32 beacon_bone_table;   // three s16: the bones the beacons follow
    u32 jet_vertices;        // 15 mesh vertices written by the set-up
    u32 jet_asset, beacon_asset;
};

constexpr bool vehicle_body_layout_fits(const vehicle_body_layout& l) {
    const image_ref& i = l.image;
    const bool code = l.drive < l.release && l.release < l.bone_pose && l.bone_pose < l.three_points &&
                      l.three_points < l.jet_flicker && l.jet_flicker < l.beacon_blink && l.beacon_blink < i.size;
    if (l.setup == 0) return code;
    return code && l.setup < l.drive && image_fits<s16>(i, l.jet_point_table, 12) &&
           image_fits<s16>(i, l.beacon_point_table, 3) && image_fits<s16>(i, l.beacon_bone_table, 3) &&
           image_fits<u32>(i, l.jet_vertices, 30) && image_fits<u32>(i, l.jet_asset) &&
           image_fits<u32>(i, l.beacon_asset);
}

// image: setup (0 = none), drive, release, bone_pose, three_points, jet_flicker, beacon_blink |
// jet point table, beacon point table, beacon bone table, jet vertices, jet asset, beacon asset.
// Only tovak1 and tovak3a carry the set-up's data; the other images keep it in the interpreter.
// The drive's and the mesh routines' code spans differ between images (0x7e8 in tovak1, 0xaf0
// or 0xd28 elsewhere); the rows take every copy as the same routine.
// clang-format off
#define QEL_VEHICLE_BODY_IMAGES(X)                                                                        \
    X(tovak1, 0xfa6c, 0x10254, 0x10a3c, 0x10af0, 0x10c34, 0x10d24, 0x10de8,                               \
      0x8f4, 0x90c, 0x914, 0x2d8d8, 0x2da9c, 0x2dae4)                                                      \
    X(tovak3a, 0x4d0c, 0x54f4, 0x5fe4, 0x6098, 0x61dc, 0x62cc, 0x6828,                                    \
      0x3f4, 0x40c, 0x414, 0x10944, 0x10b08, 0x10b50)                                                      \
    X(tovak3b, 0, 0x6220, 0x6d10, 0x6dc4, 0x6f08, 0x6ff8, 0x70bc, 0, 0, 0, 0, 0, 0)                       \
    X(tovak3d, 0, 0x97ec, 0xa514, 0xa5c8, 0xa70c, 0xa7fc, 0xad58, 0, 0, 0, 0, 0, 0)                       \
    X(tovak3f, 0, 0x6974, 0x7464, 0x7518, 0x765c, 0x774c, 0x7810, 0, 0, 0, 0, 0, 0)                       \
    X(tovak3g, 0, 0x75bc, 0x80ac, 0x8160, 0x82a4, 0x8394, 0x88f0, 0, 0, 0, 0, 0, 0)                       \
    X(tovak5a, 0, 0xe7f8, 0xf2e8, 0xf39c, 0xf4e0, 0xf5d0, 0xfb2c, 0, 0, 0, 0, 0, 0)                       \
    X(ti, 0, 0x16e84, 0x17974, 0x17a28, 0x17b6c, 0x17c5c, 0x17d20, 0, 0, 0, 0, 0, 0)
// clang-format on

#define QEL_VEHICLE_BODY_DECLARE(ov, ...)                                                                   \
    inline constexpr vehicle_body_layout vehicle_body_in_##ov{ov##_image, __VA_ARGS__};                    \
    static_assert(vehicle_body_layout_fits(vehicle_body_in_##ov));                                          \
    GUEST_OVERLAY_DECLARE(ov, vehicle_body_in_##ov.drive, vehicle_body_drive_##ov, () -> void);             \
    GUEST_OVERLAY_DECLARE(ov, vehicle_body_in_##ov.release, vehicle_body_release_##ov, () -> void);         \
    GUEST_OVERLAY_DECLARE(ov, vehicle_body_in_##ov.bone_pose, vehicle_body_bone_pose_##ov, () -> void);     \
    GUEST_OVERLAY_DECLARE(ov, vehicle_body_in_##ov.three_points, matrix_from_three_points_##ov,             \
                          (gte_matrix m, short_vector p, short_vector a, short_vector b) -> void);           \
    GUEST_OVERLAY_DECLARE(ov, vehicle_body_in_##ov.jet_flicker, vehicle_jet_flicker_##ov,                   \
                          (mesh_instance instance) -> void);                                                \
    GUEST_OVERLAY_DECLARE(ov, vehicle_body_in_##ov.beacon_blink, vehicle_beacon_blink_##ov,                 \
                          (mesh_instance instance) -> void);
QEL_VEHICLE_BODY_IMAGES(QEL_VEHICLE_BODY_DECLARE)
#undef QEL_VEHICLE_BODY_DECLARE

// The set-up, where the image's data is known.
GUEST_OVERLAY_DECLARE(tovak1, vehicle_body_in_tovak1.setup, vehicle_body_setup_tovak1, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, vehicle_body_in_tovak3a.setup, vehicle_body_setup_alt, () -> void);

// An image's rows (the set-up's apart).
#define QEL_VEHICLE_BODY_ROWS(ov)                                                                     \
    vehicle_body_drive_##ov::offset, vehicle_body_release_##ov::offset, vehicle_body_bone_pose_##ov::offset, \
        matrix_from_three_points_##ov::offset, vehicle_jet_flicker_##ov::offset, vehicle_beacon_blink_##ov::offset

// The one body of each routine, over an image's layout.
void vehicle_body_setup(guest_context& ctx, const vehicle_body_layout& l);
void vehicle_body_drive(guest_context& ctx, const vehicle_body_layout& l);
void vehicle_body_release(guest_context& ctx, const vehicle_body_layout& l);
void vehicle_body_bone_pose(guest_context& ctx, const vehicle_body_layout& l);
void matrix_from_three_points(guest_context& ctx, const vehicle_body_layout& l, const gte_matrix& m,
                              const short_vector& p, const short_vector& a, const short_vector& b);
void vehicle_jet_flicker(guest_context& ctx, const vehicle_body_layout& l, const mesh_instance& instance);
void vehicle_beacon_blink(guest_context& ctx, const vehicle_body_layout& l, const mesh_instance& instance);
