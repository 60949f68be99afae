// The attitude-jet craft (`aligned_gte_actor`): a large model-based actor
// with two blinking beacons and three jets on faces of its model, two
// looping engine sounds whose pitch is stepped up and down, and jet lengths
// set every frame from the angles between its axes and a reference
// direction of the image's data. The module is linked into five level
// images; every routine is written once over an image's layout record and
// each image gets thin rows. Its message handler `message_mark_object` is
// also linked on its own as the message handler of other classes.
#pragma once
#include "game/declarations/overlays/aligned_gte_actor/aligned_gte_actor_block.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/short_vector.h"

namespace aligned_gte_actor {
// Distances of the routines from the first one (the set-up).
constexpr u32 release_at = 0x524, update_at = 0x5b4, parts_update_at = 0x8c4, message_at = 0x914,
              pitch_down_at = 0x944, pitch_up_at = 0x9dc, floor_point_at = 0xa74, beacon_create_at = 0xad0,
              beacon_update_at = 0xcf8, beacon_release_at = 0x1070, jet_create_at = 0x10f0,
              jet_update_at = 0x1534, jet_release_at = 0x17f4;
// The looping sounds and the pitch range (note x 128 + fine step).
constexpr u32 engine_sound = 177, hum_sound = 178;
constexpr s32 pitch_start = 8192, pitch_floor = 5632, pitch_ceiling = 8192, hum_pitch_floor = 7680;
constexpr s32 pitch_down_step = 8, pitch_up_step = 16;
// Jet lengths from the attitude angles: the first jet is 299 - a1 long, the
// other two a1 + 101.
constexpr s32 first_jet_base = 299, side_jet_base = 101, jet_start_length = 300;
// The first five collision primitives get this flag word; the body is then stale.
constexpr u32 collision_prims_marked = 5;
constexpr u16 marked_prim_flags = 0x100;
// The model's vertex block: byte offsets of the entries the craft uses.
constexpr u32 beacon_a_points[2] = {7404, 7412};  // the first beacon sits midway
constexpr u32 beacon_b_point = 7668;
constexpr u32 jet_corners[3][4] = {{7908, 7900, 7924, 7916}, {7820, 7844, 7836, 7828}, {7804, 7796, 7788, 7812}};
// The floor point sits this far above the floor found.
constexpr s16 floor_point_raise = 140;
// Beacons: the meshes' depth bias and scales, the light's two words, the blink period.
constexpr s16 beacon_depth_bias = -5;
constexpr s16 lamp_scale = 768, flash_scale = 5120, flash_fade = 3072;
constexpr u32 beacon_light_radius = 1000;
constexpr s32 beacon_light_priority = 1;
constexpr u32 blink_period_base = 25, blink_period_spread = 10;
// Jets: the slab and inner meshes' depth bias, the slab's fade, how far out
// the face corners stand, how far the axis is traced and the flicker.
constexpr s16 slab_depth_bias = 5, inner_depth_bias = -1, slab_fade = 3072;
constexpr s16 face_offset = 40, inner_offset = 20, axis_reach = 600;
constexpr u32 flicker_spread = 60;
}  // namespace aligned_gte_actor

// One image's copy: its first routine and the data the module reads there.
struct aligned_gte_actor_layout {
    image_ref image;
    u32 setup;              // the first routine; the others follow at aligned_gte_actor::*_at
    u32 reference_vector;   // three s32 (a fourth word is not used)
    u32 floor_point;        // three s16, written by the floor-point routine
    u32 beacon_asset;       // mesh_asset of both beacon meshes
    u32 light_vector;       // light_colour handed to the beacons' light
    u32 animator_template;  // value_animator_template of the beacons
    u32 slab_asset, inner_asset;  // mesh_assets of the jets
    u32 jet_particles;      // particle_template of the jets' hit point
    constexpr u32 at(u32 distance) const { return setup + distance; }
};

constexpr bool aligned_gte_actor_layout_fits(const aligned_gte_actor_layout& l) {
    const image_ref& i = l.image;
    return l.setup % 4 == 0 && l.setup + aligned_gte_actor::jet_release_at < i.size &&
           image_fits<s32>(i, l.reference_vector, 4) && image_fits<s16>(i, l.floor_point, 3) &&
           image_fits<u32>(i, l.beacon_asset) && image_fits<s16>(i, l.light_vector, 3) &&
           image_fits<u16>(i, l.animator_template, 10) && image_fits<u32>(i, l.slab_asset) &&
           image_fits<u32>(i, l.inner_asset) && image_fits<u32>(i, l.jet_particles, 4);
}

// The copy in tovak1: the base row the other images' rows derive from.
inline constexpr aligned_gte_actor_layout aligned_gte_actor_base{
    .image = tovak1_image,
    .setup = 0xcff4,
    .reference_vector = 0x840,
    .floor_point = 0x31594,
    .beacon_asset = 0x2d474, .light_vector = 0x2d0d8, .animator_template = 0x2d448,
    .slab_asset = 0x2d554, .inner_asset = 0x2d5b0, .jet_particles = 0x2d644};

// An image's row: the base row moved. The reference vector lies ahead of the
// code, the floor point past the module's other data.
constexpr aligned_gte_actor_layout aligned_gte_actor_moved(const image_ref& image, const image_shift& s) {
    const aligned_gte_actor_layout& b = aligned_gte_actor_base;
    return {.image = image,
            .setup = s.code_at(b.setup),
            .reference_vector = s.early_data_at(b.reference_vector),
            .floor_point = s.late_data_at(b.floor_point),
            .beacon_asset = s.data_at(b.beacon_asset),
            .light_vector = s.data_at(b.light_vector),
            .animator_template = s.data_at(b.animator_template),
            .slab_asset = s.data_at(b.slab_asset),
            .inner_asset = s.data_at(b.inner_asset),
            .jet_particles = s.data_at(b.jet_particles)};
}

// Per image: its shifts from tovak1.
#define QEL_ALIGNED_GTE_ACTOR_IMAGES(X)                                                        \
    X(tovak1)                                                                                  \
    X(tovak2a, .code = -0x72fc, .data = -0x13f58, .early_data = -0x2f4, .late_data = -0x158d8) \
    X(tovak3g, .code = -0x824c, .data = -0x1f8a4, .early_data = -0x61c, .late_data = -0x21b44) \
    X(tovak6d, .code = -0x2290, .data = -0x1a70c, .early_data = -0x6ac, .late_data = -0x1a990) \
    X(ti, .code = 0x7054, .data = 0xc194, .early_data = -0xa4, .late_data = 0xea64)

#define QEL_ALIGNED_GTE_ACTOR_DECLARE(ov, ...)                                                                       \
    inline constexpr aligned_gte_actor_layout aligned_gte_actor_in_##ov =                                            \
        aligned_gte_actor_moved(ov##_image, {__VA_ARGS__});                                                          \
    static_assert(aligned_gte_actor_layout_fits(aligned_gte_actor_in_##ov));                                         \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.setup, aligned_gte_actor_setup_##ov, () -> void);            \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::release_at),                           \
                          aligned_gte_actor_release_##ov, () -> void);                                               \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::update_at),                            \
                          aligned_gte_actor_update_##ov, () -> void);                                                \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::parts_update_at),                      \
                          aligned_gte_actor_parts_update_##ov, () -> void);                                          \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::message_at), message_mark_object_##ov, \
                          (entity_record entity, u32 object, s32 message) -> u32);                                   \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::pitch_down_at),                        \
                          aligned_gte_actor_pitch_down_##ov, () -> void);                                            \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::pitch_up_at),                          \
                          aligned_gte_actor_pitch_up_##ov, () -> void);                                              \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::floor_point_at),                       \
                          aligned_gte_actor_floor_point_set_##ov, (short_vector point) -> void);                     \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::beacon_create_at),                     \
                          aligned_gte_actor_beacon_create_##ov,                                                      \
                          (aligned_gte_actor_beacon beacon, short_vector anchor) -> void);                           \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::beacon_update_at),                     \
                          aligned_gte_actor_beacon_update_##ov, (aligned_gte_actor_beacon beacon) -> void);          \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::beacon_release_at),                    \
                          aligned_gte_actor_beacon_release_##ov, (aligned_gte_actor_beacon beacon) -> void);         \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::jet_create_at),                        \
                          aligned_gte_actor_jet_create_##ov, (aligned_gte_actor_jet jet, u32 corners) -> void);      \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::jet_update_at),                        \
                          aligned_gte_actor_jet_update_##ov, (aligned_gte_actor_jet jet) -> void);                   \
    GUEST_OVERLAY_DECLARE(ov, aligned_gte_actor_in_##ov.at(aligned_gte_actor::jet_release_at),                       \
                          aligned_gte_actor_jet_release_##ov, (aligned_gte_actor_jet jet) -> void);
QEL_ALIGNED_GTE_ACTOR_IMAGES(QEL_ALIGNED_GTE_ACTOR_DECLARE)
#undef QEL_ALIGNED_GTE_ACTOR_DECLARE

// An image's rows, ascending.
#define QEL_ALIGNED_GTE_ACTOR_ROWS(ov)                                                                          \
    aligned_gte_actor_setup_##ov::offset, aligned_gte_actor_release_##ov::offset,                               \
        aligned_gte_actor_update_##ov::offset, aligned_gte_actor_parts_update_##ov::offset,                     \
        message_mark_object_##ov::offset, aligned_gte_actor_pitch_down_##ov::offset,                            \
        aligned_gte_actor_pitch_up_##ov::offset, aligned_gte_actor_floor_point_set_##ov::offset,                \
        aligned_gte_actor_beacon_create_##ov::offset, aligned_gte_actor_beacon_update_##ov::offset,             \
        aligned_gte_actor_beacon_release_##ov::offset, aligned_gte_actor_jet_create_##ov::offset,               \
        aligned_gte_actor_jet_update_##ov::offset, aligned_gte_actor_jet_release_##ov::offset

// The message handler linked on its own: image, offset, row name.
#define QEL_MESSAGE_MARK_OBJECT_COPIES(X)                 \
    X(tovak2b, 0x4c88, message_mark_object_tovak2b)       \
    X(tovak3e, 0xbad8, message_mark_object_tovak3e)       \
    X(tovak3g, 0x89ec, message_mark_object_tovak3g_b)     \
    X(tovak4e, 0xd04, message_mark_object_tovak4e)        \
    X(tovak5a, 0x119d8, message_mark_object_tovak5a)      \
    X(tovak6a, 0xb73c, message_mark_object_tovak6a)       \
    X(ti, 0x18238, message_mark_object_ti_b)              \
    X(ti, 0x2987c, message_mark_object_ti_c)
#define QEL_MESSAGE_MARK_OBJECT_DECLARE(ov, off, name) \
    GUEST_OVERLAY_DECLARE(ov, off, name, (entity_record entity, u32 object, s32 message) -> u32);
QEL_MESSAGE_MARK_OBJECT_COPIES(QEL_MESSAGE_MARK_OBJECT_DECLARE)
#undef QEL_MESSAGE_MARK_OBJECT_DECLARE

// The one body of each routine, over an image's layout.
void aligned_gte_actor_setup(guest_context& ctx, const aligned_gte_actor_layout& l);
void aligned_gte_actor_release(guest_context& ctx, const aligned_gte_actor_layout& l);
void aligned_gte_actor_update(guest_context& ctx, const aligned_gte_actor_layout& l);
void aligned_gte_actor_parts_update(guest_context& ctx, const aligned_gte_actor_layout& l);
void aligned_gte_actor_pitch_down(guest_context& ctx);
void aligned_gte_actor_pitch_up(guest_context& ctx);
void aligned_gte_actor_floor_point_set(guest_context& ctx, const aligned_gte_actor_layout& l, const short_vector& point);
u32 message_mark_object(guest_context& ctx, const entity_record& entity, u32 object, s32 message);
void aligned_gte_actor_beacon_create(guest_context& ctx, const aligned_gte_actor_layout& l,
                                     const aligned_gte_actor_beacon& beacon, const short_vector& anchor);
void aligned_gte_actor_beacon_update(guest_context& ctx, const aligned_gte_actor_beacon& beacon);
void aligned_gte_actor_beacon_release(guest_context& ctx, const aligned_gte_actor_beacon& beacon);
void aligned_gte_actor_jet_create(guest_context& ctx, const aligned_gte_actor_layout& l, const aligned_gte_actor_jet& jet,
                                  u32 corners);
void aligned_gte_actor_jet_update(guest_context& ctx, const aligned_gte_actor_jet& jet);
void aligned_gte_actor_jet_release(guest_context& ctx, const aligned_gte_actor_jet& jet);
