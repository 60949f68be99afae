// The rotating gun: a twin-barrelled gun on a moving body. The body leans
// with the gun's speed; with a target the turret turns toward where the
// target was a moment ago and both barrels pitch toward it, and a status mesh
// shows one colour ramp with a target and another without. A burst fires
// both barrels every call for 50 calls: each shot is a trace along the
// barrel that hits an object or the world, shown by a tracer and a muzzle
// flash. A motor sound rises in pitch while the gun moves. The actor script
// calls the aim, idle and fire routines by address. (The event handler picks
// its case from an image table whose cases are not known: it stays in the
// interpreter.)
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/short_vector.h"

GUEST_OVERLAY_DECLARE(tovak2b, 0xd408, rotating_gun_aim, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xd660, rotating_gun_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xd8a4, rotating_gun_cleanup, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xd938, rotating_gun_idle, () -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xda40, rotating_gun_moving, () -> u32);
GUEST_OVERLAY_DECLARE(tovak2b, 0xdb14, rotating_gun_fire, () -> u32);
GUEST_OVERLAY_DECLARE(tovak2b, 0xdd2c, rotating_gun_shot,
                      (gte_matrix barrel, short_vector start, short_vector end, u32 first_barrel) -> void);
GUEST_OVERLAY_DECLARE(tovak2b, 0xdf7c, rotating_gun_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_IMPORT(tovak2b, 0xdfb4, rotating_gun_event, (u32 event) -> void,
                     image_data, "the case labels of the image table its switch reads are not known");

#define QEL_ROTATING_GUN_ROWS                                                                          \
    rotating_gun_aim::offset, rotating_gun_create::offset, rotating_gun_cleanup::offset,               \
        rotating_gun_idle::offset, rotating_gun_moving::offset, rotating_gun_fire::offset,             \
        rotating_gun_shot::offset, rotating_gun_message::offset

namespace rotating_gun {
constexpr u32 model_entry = 117;
constexpr u32 status_asset = 0x1d350;
constexpr u32 body_bone = 0, pitch_1_bone = 2, barrel_1_bone = 3, pitch_2_bone = 4, barrel_2_bone = 5;
constexpr u32 status_point = 5156, muzzle_1_point = 6508, muzzle_2_point = 6868;  // model data offsets
constexpr s16 status_bias = 3328;
constexpr u32 colour_offset_mask = 0x7f;
constexpr s16 burst_length = 50;
constexpr s16 lean_per_speed = -5;
constexpr s16 body_roll = 3072, barrel_roll = -1028;
constexpr s32 history_delay = 64;
constexpr u32 motor_sound = 88;
constexpr s32 pitch_start = 8448, pitch_low = 8192, pitch_high = 8960, pitch_rise = 32, pitch_fall = 64;
constexpr s32 still_limit = 5;
constexpr u32 moving = 8, still = 1;
constexpr s32 reach = 525;            // x 8 = 4200 units along the barrel
constexpr u32 ray_options = 328;
constexpr u32 world_exclude = 0x4000400;
constexpr u16 hit_info = 1, hit_damage = 0x2004;
constexpr s16 flash_scale = 4096;
constexpr u32 tracer_length = 8;
}  // namespace rotating_gun
static_assert(image_fits<u32>(tovak2b_image, rotating_gun::status_asset));
