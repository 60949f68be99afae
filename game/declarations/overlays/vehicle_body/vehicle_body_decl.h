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

// The copy in tovak1: the base row.
inline constexpr vehicle_body_layout vehicle_body_base{
    .image = tovak1_image,
    .setup = 0xfa6c, .drive = 0x10254, .release = 0x10a3c, .bone_pose = 0x10af0, .three_points = 0x10c34,
    .jet_flicker = 0x10d24, .beacon_blink = 0x10de8,
    .jet_point_table = 0x8f4, .beacon_point_table = 0x90c, .beacon_bone_table = 0x914,
    .jet_vertices = 0x2d8d8, .jet_asset = 0x2da9c, .beacon_asset = 0x2dae4};

// Where one image places the module. The copies do not move as one block:
// the drive is 0x7e8 bytes long in tovak1 and 0xaf0 or 0xd28 elsewhere, the
// jet flicker 0xc4 or 0x55c (the rows take every copy as the same routine).
// So each image gives its drive, its release and its beacon blink; the bone
// pose, the three-point matrix and the jet flicker keep tovak1's distances
// from the release. Only tovak1 and tovak3a carry the set-up's data (the
// other images keep the set-up in the interpreter): there the set-up lies
// as far ahead of the drive as in tovak1 and its tables lie at the image's
// data shifts from tovak1's (the point tables ahead of the code).
struct vehicle_body_copy {
    u32 drive, release, beacon_blink;
    bool setup = false;
    image_shift data = {};
};

constexpr vehicle_body_layout vehicle_body_placed(const image_ref& image, const vehicle_body_copy& c) {
    const vehicle_body_layout& b = vehicle_body_base;
    const auto after_release = [&](u32 base) { return c.release + (base - b.release); };
    const image_shift& s = c.data;
    return {.image = image,
            .setup = c.setup ? c.drive - (b.drive - b.setup) : 0,
            .drive = c.drive,
            .release = c.release,
            .bone_pose = after_release(b.bone_pose),
            .three_points = after_release(b.three_points),
            .jet_flicker = after_release(b.jet_flicker),
            .beacon_blink = c.beacon_blink,
            .jet_point_table = c.setup ? s.early_data_at(b.jet_point_table) : 0,
            .beacon_point_table = c.setup ? s.early_data_at(b.beacon_point_table) : 0,
            .beacon_bone_table = c.setup ? s.early_data_at(b.beacon_bone_table) : 0,
            .jet_vertices = c.setup ? s.data_at(b.jet_vertices) : 0,
            .jet_asset = c.setup ? s.data_at(b.jet_asset) : 0,
            .beacon_asset = c.setup ? s.data_at(b.beacon_asset) : 0};
}

// Per image: where it places the module.
#define QEL_VEHICLE_BODY_IMAGES(X)                                                          \
    X(tovak1, .drive = 0x10254, .release = 0x10a3c, .beacon_blink = 0x10de8, .setup = true) \
    X(tovak3a, .drive = 0x54f4, .release = 0x5fe4, .beacon_blink = 0x6828, .setup = true,   \
      .data = {.data = -0x1cf94, .early_data = -0x500})                                     \
    X(tovak3b, .drive = 0x6220, .release = 0x6d10, .beacon_blink = 0x70bc)                  \
    X(tovak3d, .drive = 0x97ec, .release = 0xa514, .beacon_blink = 0xad58)                  \
    X(tovak3f, .drive = 0x6974, .release = 0x7464, .beacon_blink = 0x7810)                  \
    X(tovak3g, .drive = 0x75bc, .release = 0x80ac, .beacon_blink = 0x88f0)                  \
    X(tovak5a, .drive = 0xe7f8, .release = 0xf2e8, .beacon_blink = 0xfb2c)                  \
    X(ti, .drive = 0x16e84, .release = 0x17974, .beacon_blink = 0x17d20)

#define QEL_VEHICLE_BODY_DECLARE(ov, ...)                                                                       \
    inline constexpr vehicle_body_layout vehicle_body_in_##ov = vehicle_body_placed(ov##_image, {__VA_ARGS__}); \
    static_assert(vehicle_body_layout_fits(vehicle_body_in_##ov));                                              \
    GUEST_OVERLAY_DECLARE(ov, vehicle_body_in_##ov.drive, vehicle_body_drive_##ov, () -> void);                 \
    GUEST_OVERLAY_DECLARE(ov, vehicle_body_in_##ov.release, vehicle_body_release_##ov, () -> void);             \
    GUEST_OVERLAY_DECLARE(ov, vehicle_body_in_##ov.bone_pose, vehicle_body_bone_pose_##ov, () -> void);         \
    GUEST_OVERLAY_DECLARE(ov, vehicle_body_in_##ov.three_points, matrix_from_three_points_##ov,                 \
                          (gte_matrix m, short_vector p, short_vector a, short_vector b) -> void);              \
    GUEST_OVERLAY_DECLARE(ov, vehicle_body_in_##ov.jet_flicker, vehicle_jet_flicker_##ov,                       \
                          (mesh_instance instance) -> void);                                                    \
    GUEST_OVERLAY_DECLARE(ov, vehicle_body_in_##ov.beacon_blink, vehicle_beacon_blink_##ov,                     \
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
