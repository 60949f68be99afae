// The sentry gun: a mounted gun whose model has two moving bones (bone 1
// turns about y, bone 2 tilts about x and carries the muzzle). It follows the
// player, fires single tracer shots from a 16-shot magazine while on target
// and in range, and reloads one shot at a time. The family of eleven
// routines is linked into seven images, each at one code shift and one data
// shift from tovak3b's copy; every routine is one body over the image's
// layout record, with a thin row per image.
#pragma once
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/guest_global.h"
#include "game/records/mesh_instance.h"
#include "game/records/sentry_gun_block.h"
#include "game/records/short_vector.h"

// The aim vector and the fire step's muzzle point share these scratchpad halfwords.
GUEST_GLOBAL_VIEW(short_vector, sentry_work_vector, 0x1f800054, scratchpad_area);

namespace sentry_gun {
// Routine offsets in tovak3b (the other images add their code shift).
constexpr u32 setup_at = 0x74b8, release_at = 0x780c, update_at = 0x78c8, has_target_at = 0x7cf8,
              fire_cycle_at = 0x7d20, reload_step_at = 0x7db8, fire_at = 0x7e14, aim_at = 0x83dc,
              turn_at = 0x8634, message_at = 0x88a4, shot_move_at = 0x88f0;
// Data records in tovak3b (the other images add their data shift).
constexpr u32 tracer_vertices = 0x10108, tracer_primitives = 0x10168, tracer_descriptor = 0x10228,
              impact_primitives = 0x10248, impact_start = 0x10268, impact_descriptor = 0x1028c,
              impact_duration = 0x1029c, lamp_asset = 0x10320;
constexpr u32 impact_vertices = 0x800d8d70;  // the main executable's 4-vertex list
constexpr u16 tracer_vertex_count = 12, tracer_primitive_count = 6;
constexpr u16 impact_vertex_count = 4, impact_primitive_count = 1;

constexpr u8 magazine = 16, fire_interval = 7, reload_interval = 3;
constexpr s16 yaw_low = -2048, yaw_high = 2048, pitch_high = 768, pitch_low = -64, start_pitch = 352;
constexpr u32 skeleton_entry = 130;        // archive entry whose data word +12 the set-up hands on
constexpr u32 bone_1 = 1, bone_2 = 2;
constexpr u32 bone_driven = 0x8;           // in a bone record's first word
constexpr u32 muzzle_point_a = 2036, muzzle_point_b = 2052;  // model data offsets of two s16 triples
constexpr u32 flags_a_off = 0x10;          // object flags A (entity flags without an object): switched off
constexpr u32 flag_e_unseen = 0x4000000;   // set by the fire cycle while the target is out of sight
constexpr u32 flag_e_damaged = 0x1000041;  // keeps the gun alert
constexpr u32 flag_e_turning = 0x88, player_flag_c_aimed_at = 0x10000;
constexpr u32 idle_script = 0x800dfb58;    // a shared actor script during which the gun does not turn
constexpr s32 player_lag = 128;
constexpr s32 aim_raise = 100;
constexpr u32 sight_range_squared = 35999999, fire_range_squared = 25000000;
constexpr u16 alert_frames = 30;
constexpr s16 on_target_error = 128;
constexpr s32 turn_sound_threshold = 5;
constexpr u32 turn_sound = 230, shot_sound = 229;
// The shot: along bone 2's z axis, 375/256 of a unit column (6000 units).
constexpr s32 shot_reach = 375;
constexpr u32 object_kinds = 0x148, world_exclude = 0x4000400;
constexpr s32 tracer_speed = 240;
constexpr s16 tracer_width = 8, tracer_length = 64;
constexpr u32 up_vector = 0x800cbe28;
constexpr u16 shot_damage = 0x5014, shot_weapon = 1;
constexpr u32 hits_off_frozen = 1;         // the game-flow word at which tracers stand still
}  // namespace sentry_gun

struct sentry_gun_layout {
    image_ref image;
    u32 code_shift, data_shift;  // from tovak3b's copy
    constexpr u32 code(u32 at) const { return at + code_shift; }
    constexpr u32 data(u32 at) const { return at + data_shift; }
    u32 address(u32 data_at) const { return image.address(data(data_at)); }
};

constexpr bool sentry_gun_layout_fits(const sentry_gun_layout& l) {
    using namespace sentry_gun;
    return l.code(shot_move_at) < l.image.size && image_fits<u32>(l.image, l.data(tracer_vertices), 24) &&
           image_fits<u32>(l.image, l.data(tracer_primitives)) && image_fits<u32>(l.image, l.data(tracer_descriptor), 8) &&
           image_fits<u32>(l.image, l.data(impact_primitives)) &&
           image_fits<u32>(l.image, l.data(impact_start), 8) &&
           image_fits<u32>(l.image, l.data(impact_descriptor), 8) &&
           image_fits<u32>(l.image, l.data(impact_duration)) && image_fits<u32>(l.image, l.data(lamp_asset));
}

// image, code shift, data shift
#define QEL_SENTRY_GUN_IMAGES(X)       \
    X(tovak3b, 0, 0)                   \
    X(tovak3e, 0x4814, 0x7064)         \
    X(tovak4c, 0xba78, 0x11e38)        \
    X(tovak4d, 0x1650, 0x30bc)         \
    X(tovak6a, 0x8168, 0xc130)         \
    X(tovak6c, 0x4694, 0x26e8)         \
    X(ti, 0x17e98, 0x2af0c)

#define QEL_SENTRY_GUN_DECLARE(ov, code_shift, data_shift)                                                      \
    inline constexpr sentry_gun_layout sentry_gun_in_##ov{ov##_image, code_shift, data_shift};                   \
    static_assert(sentry_gun_layout_fits(sentry_gun_in_##ov));                                                   \
    GUEST_OVERLAY_DECLARE(ov, sentry_gun::setup_at + code_shift, sentry_gun_setup_##ov, () -> void);            \
    GUEST_OVERLAY_DECLARE(ov, sentry_gun::release_at + code_shift, sentry_gun_release_##ov, () -> void);        \
    GUEST_OVERLAY_DECLARE(ov, sentry_gun::update_at + code_shift, sentry_gun_update_##ov, () -> void);          \
    GUEST_OVERLAY_DECLARE(ov, sentry_gun::has_target_at + code_shift, sentry_gun_has_target_##ov, () -> u32);   \
    GUEST_OVERLAY_DECLARE(ov, sentry_gun::fire_cycle_at + code_shift, sentry_gun_fire_cycle_##ov, () -> u32);   \
    GUEST_OVERLAY_DECLARE(ov, sentry_gun::reload_step_at + code_shift, sentry_gun_reload_step_##ov, () -> u32); \
    GUEST_OVERLAY_DECLARE(ov, sentry_gun::fire_at + code_shift, sentry_gun_fire_##ov,                           \
                          (sentry_gun_block block) -> void);                                                    \
    GUEST_OVERLAY_DECLARE(ov, sentry_gun::aim_at + code_shift, sentry_gun_aim_##ov,                             \
                          (sentry_gun_block block, u32 state) -> void);                                         \
    GUEST_OVERLAY_DECLARE(ov, sentry_gun::turn_at + code_shift, sentry_gun_turn_##ov,                           \
                          (sentry_gun_block block, u32 state) -> void);                                         \
    GUEST_OVERLAY_DECLARE(ov, sentry_gun::message_at + code_shift, sentry_gun_message_##ov,                     \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);                \
    GUEST_OVERLAY_DECLARE(ov, sentry_gun::shot_move_at + code_shift, sentry_gun_shot_move_##ov,                 \
                          (mesh_instance tracer) -> void);
QEL_SENTRY_GUN_IMAGES(QEL_SENTRY_GUN_DECLARE)
#undef QEL_SENTRY_GUN_DECLARE

// Every row of an image, for its row list.
#define QEL_SENTRY_GUN_ROWS(ov)                                                                                    \
    sentry_gun_setup_##ov::offset, sentry_gun_release_##ov::offset, sentry_gun_update_##ov::offset,               \
        sentry_gun_has_target_##ov::offset, sentry_gun_fire_cycle_##ov::offset, sentry_gun_reload_step_##ov::offset, \
        sentry_gun_fire_##ov::offset, sentry_gun_aim_##ov::offset, sentry_gun_turn_##ov::offset,                  \
        sentry_gun_message_##ov::offset, sentry_gun_shot_move_##ov::offset

// The one body of each routine, over an image's layout.
void sentry_gun_setup(guest_context& ctx, const sentry_gun_layout& image);
void sentry_gun_release(guest_context& ctx);
void sentry_gun_update(guest_context& ctx, const sentry_gun_layout& image);
u32 sentry_gun_has_target(guest_context& ctx);
u32 sentry_gun_fire_cycle(guest_context& ctx);
u32 sentry_gun_reload_step(guest_context& ctx);
void sentry_gun_fire(guest_context& ctx, const sentry_gun_layout& image, const sentry_gun_block& block);
void sentry_gun_aim(guest_context& ctx, const sentry_gun_block& block, u32 state);
void sentry_gun_turn(guest_context& ctx, const sentry_gun_block& block, u32 state);
u32 sentry_gun_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message);
void sentry_gun_shot_move(guest_context& ctx, const mesh_instance& tracer);
// The turn step's move for an angle error.
s16 sentry_gun_turn_step(s32 error);
