// The gun turret (`hud_linked_actor`): a mounted rotary gun that a controller
// object hands to a gunner, who tracks and shoots its actor target, or to the
// player, who fires with the fire action, sees the heat on HUD element 8 and a
// reticle where the barrels aim. Seven level images carry it; every routine is
// written once over an image's layout record and each image gets thin rows.
#pragma once
#include "game/declarations/main/models/face_builders.h"
#include "game/overlays/gun_turret/gun_turret_records.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/guest_global.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/object_event.h"

namespace hud_linked_actor {
// Distances of the routines from the create handler (the event handler, where
// an image has one, lies just before it).
constexpr u32 release_at = 0x2b8, update_at = 0x33c, pose_at = 0x98c, is_manned_at = 0xa88, is_cool_at = 0xab0,
              fire_check_at = 0xad0, fire_at = 0xb9c, acquire_at = 0x1178, track_at = 0x13f0, sweep_at = 0x160c,
              tracer_update_at = 0x16cc, barrel_convert_at = 0x1884, message_at = 0x2478;
constexpr u32 event_before = 0x20;
constexpr s16 heat_max = 50, hot_heat = 38, cool_below = 37;
constexpr s16 spin_max = 585, spin_up = 11, spin_down = 5, shot_turn = 585;
constexpr u16 controller_type = 20;
constexpr u32 loop_sound = 120, shot_sound = 119;
constexpr s32 loop_pitch_start = 6656;
constexpr s32 disengage_mark = 120, report_timer = 150;
constexpr u32 heat_element = 8;        // HUD element showing the heat
constexpr s16 reticle_x = 256, reticle_y = 120;
constexpr u32 fire_owner = 17;                 // the fire action's owner code
constexpr u32 fire_binding = 0;                // its slot in the binding table
constexpr u16 fire_event = 0x2;                // the event bit the turret takes
constexpr s32 range_far = 33640000, range_near = 31360000;  // 5800 and 5600 squared
constexpr s32 aim_raise = 340;                 // added to the target's height
constexpr s32 history_depth = 64;              // frames back of the target's position
constexpr s32 ray_scale = 375;                 // >> 8: 6000 units along a unit axis
constexpr s32 no_hit_range = 6000;
constexpr s32 tracer_speed = 320, tracer_speed_spread = 26;
constexpr s16 tracer_growth = 682, tracer_growth_max = 4095;
constexpr u32 tracer_prim_mask = 0x148, shot_exclude = 0x4000400, reticle_exclude = 0x4000000;
constexpr u16 gunner_damage = 0x5014, player_damage = 0x504b;
constexpr u32 impact_particles = 0x800d8f44;
// Model point data offsets.
constexpr u32 smoke_point_a = 4292, smoke_point_b = 4268, barrel_points = 4804;
constexpr u32 aim_distance = hud_linked_actor_model_data::aim_distance_offset;
constexpr u32 yaw_bone = 1, pitch_bone = 2, tracer_bone = 3, barrel_bone = 4;
constexpr u32 bone_posed = 0x8;                // set in each joint's flags at set-up
constexpr u32 muzzle_count = 6;
// Barrel mesh: vertex k takes model point m(k); vertex 24 is the centre.
constexpr u32 barrel_vertex_count = 24;
constexpr u8 barrel_point_of[barrel_vertex_count] = {17, 15, 14, 19, 21, 23, 16, 12, 13, 18, 20, 22,
                                                    5,  3,  2,  7,  9,  11, 4,  0,  1,  6,  8,  10};
constexpr u32 face_block = 192;                // bytes between the three face blocks
}  // namespace hud_linked_actor

// Main-executable words the turret hands values to.
GUEST_GLOBAL(u32, hud_element8_value, 0x800ccbf4);     // address of the value element 8 shows
GUEST_GLOBAL(u16, hud_element8_display_a, 0x800ccc04);
GUEST_GLOBAL(u16, hud_element8_display_b, 0x800ccc06);
// Code of the executable that runs in the interpreter: a world point (three
// s32) to its screen position (s16 x, y at `screen`).
GUEST_IMPORT(0x8003c874, world_point_to_screen, (long_vector point, u32 screen) -> void, disc_code);

// One image's copy.
struct hud_linked_actor_layout {
    image_ref image;
    u32 create;
    bool has_event;
    u32 smoke_template;   // particle template
    u32 barrel_asset;     // mesh_asset, converted by the barrel routine
    u32 muzzle_table;     // 6 x {u16 bone, u16 point data offset}
    u32 tracer_asset;     // mesh_asset
    u32 barrel_vertices;  // 25 x 8 bytes
    u32 barrel_faces;     // three blocks of 192 bytes
    constexpr u32 at(u32 distance) const { return create + distance; }
};

template <const hud_linked_actor_layout& L>
constexpr bool hud_linked_actor_layout_fits() {
    return L.create % 4 == 0 && L.create >= hud_linked_actor::event_before &&
           L.create + hud_linked_actor::message_at < L.image.size && image_fits<u32>(L.image, L.smoke_template, 4) &&
           image_fits<u32>(L.image, L.barrel_asset, 10) && image_fits<u32>(L.image, L.muzzle_table, 6) &&
           image_fits<u32>(L.image, L.tracer_asset, 10) && image_fits<u32>(L.image, L.barrel_vertices, 50) &&
           image_fits<u32>(L.image, L.barrel_faces, 3 * hud_linked_actor::face_block / 4);
}

// The copy in tovak1: the base row the other images' rows derive from.
inline constexpr hud_linked_actor_layout hud_linked_actor_base{
    .image = tovak1_image,
    .create = 0x1633c,
    .has_event = true,
    .smoke_template = 0x2e7f4, .barrel_asset = 0x2e78c, .muzzle_table = 0x2e95c, .tracer_asset = 0x2e630,
    .barrel_vertices = 0x2e6b8,
    .barrel_faces = 0x31a7c};

// An image's row: the base row moved, with or without the event handler. The
// barrel faces lie past the module's other data.
constexpr hud_linked_actor_layout hud_linked_actor_moved(const image_ref& image, const image_shift& s,
                                                         bool has_event) {
    const hud_linked_actor_layout& b = hud_linked_actor_base;
    return {.image = image,
            .create = s.code_at(b.create),
            .has_event = has_event,
            .smoke_template = s.data_at(b.smoke_template),
            .barrel_asset = s.data_at(b.barrel_asset),
            .muzzle_table = s.data_at(b.muzzle_table),
            .tracer_asset = s.data_at(b.tracer_asset),
            .barrel_vertices = s.data_at(b.barrel_vertices),
            .barrel_faces = s.late_data_at(b.barrel_faces)};
}

// Per image: its shifts from tovak1; the images with an event handler, then those without.
#define QEL_GUN_TURRET_EVENT_IMAGES(X)                                   \
    X(tovak1)                                                            \
    X(tovak2a, .code = -0xa58c, .data = -0x14b04, .late_data = -0x15a58) \
    X(tovak5a, .code = -0xef8, .data = -0x4114, .late_data = -0x5b08)
#define QEL_GUN_TURRET_PLAIN_IMAGES(X)                                   \
    X(tovak2b, .code = -0xc128, .data = -0x12094, .late_data = -0x1137c) \
    X(tovak2c, .code = -0x8440, .data = -0x15514, .late_data = -0x1593c) \
    X(tovak3a, .code = -0xf5fc, .data = -0x1d894, .late_data = -0x1f4ec) \
    X(ti, .code = 0xc61c, .data = 0xd24c, .late_data = 0xeb8c)
#define QEL_GUN_TURRET_IMAGES(X) QEL_GUN_TURRET_EVENT_IMAGES(X) QEL_GUN_TURRET_PLAIN_IMAGES(X)

#define QEL_GUN_TURRET_LAYOUT_E(ov, ...)                                \
    inline constexpr hud_linked_actor_layout hud_linked_actor_in_##ov = \
        hud_linked_actor_moved(ov##_image, {__VA_ARGS__}, true);        \
    static_assert(hud_linked_actor_layout_fits<hud_linked_actor_in_##ov>());
#define QEL_GUN_TURRET_LAYOUT_P(ov, ...)                                \
    inline constexpr hud_linked_actor_layout hud_linked_actor_in_##ov = \
        hud_linked_actor_moved(ov##_image, {__VA_ARGS__}, false);       \
    static_assert(hud_linked_actor_layout_fits<hud_linked_actor_in_##ov>());
QEL_GUN_TURRET_EVENT_IMAGES(QEL_GUN_TURRET_LAYOUT_E)
QEL_GUN_TURRET_PLAIN_IMAGES(QEL_GUN_TURRET_LAYOUT_P)
#undef QEL_GUN_TURRET_LAYOUT_E
#undef QEL_GUN_TURRET_LAYOUT_P

// The rows every image carries.
#define QEL_GUN_TURRET_DECLARE(ov, ...)                                                                              \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.create, hud_linked_actor_create_##ov, () -> void);            \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::release_at),                             \
                          hud_linked_actor_release_##ov, () -> void);                                                \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::update_at),                              \
                          hud_linked_actor_update_##ov, () -> void);                                                 \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::pose_at), hud_linked_actor_pose_##ov,    \
                          () -> void);                                                                               \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::is_manned_at),                           \
                          hud_linked_actor_is_manned_##ov, () -> u32);                                               \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::is_cool_at),                             \
                          hud_linked_actor_is_cool_##ov, () -> u32);                                                 \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::fire_check_at),                          \
                          hud_linked_actor_fire_check_##ov, () -> u32);                                              \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::fire_at), hud_linked_actor_fire_##ov,    \
                          (hud_linked_actor_block block) -> void);                                                   \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::acquire_at),                             \
                          hud_linked_actor_acquire_##ov, (hud_linked_actor_block block, u32 flags_address) -> void); \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::track_at), hud_linked_actor_track_##ov,  \
                          (hud_linked_actor_block block, u32 flags_address) -> void);                                \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::sweep_at), hud_linked_actor_sweep_##ov,  \
                          (hud_linked_actor_block block, u32 flags_address) -> void);                                \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::tracer_update_at),                       \
                          hud_linked_actor_tracer_update_##ov, (mesh_instance tracer) -> void);                      \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::barrel_convert_at),                      \
                          hud_linked_actor_barrel_mesh_convert_##ov, (u32 asset) -> void);                           \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.at(hud_linked_actor::message_at),                             \
                          hud_linked_actor_message_##ov,                                                             \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
#define QEL_GUN_TURRET_DECLARE_EVENT(ov, ...)                                                   \
    GUEST_OVERLAY_DECLARE(ov, hud_linked_actor_in_##ov.create - hud_linked_actor::event_before, \
                          hud_linked_actor_event_##ov, (object_event e) -> void);
QEL_GUN_TURRET_IMAGES(QEL_GUN_TURRET_DECLARE)
QEL_GUN_TURRET_EVENT_IMAGES(QEL_GUN_TURRET_DECLARE_EVENT)
#undef QEL_GUN_TURRET_DECLARE
#undef QEL_GUN_TURRET_DECLARE_EVENT

// An image's rows (the event handler's, where it has one, apart).
#define QEL_GUN_TURRET_ROWS(ov)                                                                                   \
    hud_linked_actor_create_##ov::offset, hud_linked_actor_release_##ov::offset,                                  \
        hud_linked_actor_update_##ov::offset, hud_linked_actor_pose_##ov::offset,                                 \
        hud_linked_actor_is_manned_##ov::offset, hud_linked_actor_is_cool_##ov::offset,                           \
        hud_linked_actor_fire_check_##ov::offset, hud_linked_actor_fire_##ov::offset,                             \
        hud_linked_actor_acquire_##ov::offset, hud_linked_actor_track_##ov::offset,                               \
        hud_linked_actor_sweep_##ov::offset, hud_linked_actor_tracer_update_##ov::offset,                         \
        hud_linked_actor_barrel_mesh_convert_##ov::offset, hud_linked_actor_message_##ov::offset
#define QEL_GUN_TURRET_EVENT_ROW(ov) hud_linked_actor_event_##ov::offset

// The one body of each routine, over an image's layout.
void hud_linked_actor_create(guest_context& ctx, const hud_linked_actor_layout& l);
void hud_linked_actor_release(guest_context& ctx, const hud_linked_actor_layout& l);
void hud_linked_actor_event(guest_context& ctx, const hud_linked_actor_layout& l, const object_event& e);
u32 hud_linked_actor_message(guest_context& ctx, const hud_linked_actor_layout& l, const entity_record& entity,
                             u32 object, s32 message);
void hud_linked_actor_pose(guest_context& ctx, const hud_linked_actor_layout& l);
u32 hud_linked_actor_is_manned(guest_context& ctx, const hud_linked_actor_layout& l);
u32 hud_linked_actor_is_cool(guest_context& ctx, const hud_linked_actor_layout& l);
void hud_linked_actor_update(guest_context& ctx, const hud_linked_actor_layout& l);
void hud_linked_actor_acquire(guest_context& ctx, const hud_linked_actor_layout& l, const hud_linked_actor_block& p,
                              u32 flags_address);
void hud_linked_actor_track(guest_context& ctx, const hud_linked_actor_layout& l, const hud_linked_actor_block& p,
                            u32 flags_address);
void hud_linked_actor_sweep(guest_context& ctx, const hud_linked_actor_layout& l, const hud_linked_actor_block& p,
                            u32 flags_address);
u32 hud_linked_actor_fire_check(guest_context& ctx, const hud_linked_actor_layout& l);
void hud_linked_actor_fire(guest_context& ctx, const hud_linked_actor_layout& l, const hud_linked_actor_block& p);
void hud_linked_actor_tracer_update(guest_context& ctx, const hud_linked_actor_layout& l, const mesh_instance& tracer);
void hud_linked_actor_barrel_mesh_convert(guest_context& ctx, const hud_linked_actor_layout& l);
