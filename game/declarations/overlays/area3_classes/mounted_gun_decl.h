// The mounted gun: an armed turret machine. Its set-up prepares the model
// parts, projectile records and mesh instances; its per-frame update turns
// the turret (model parts 9 and 10) toward the target and decides when to
// fire; the effect refresh shows the effect instance on part 16; the release
// routines give back what the set-up made. One body per routine, a thin row
// per image (the layout record holds each image's offsets).
#pragma once
#include "game/declarations/overlays/area3_classes/mounted_gun_meshes_decl.h"
#include <array>

#include "game/records/mounted_gun_block.h"
#include "game/records/mounted_gun_control.h"
#include "game/records/object_event.h"
#include "game/records/skeleton_record.h"

// Main-executable routines without a native body (they run in the interpreter).
GUEST_IMPORT(0x800279e8, collision_extra_create, (u32 block, u32 kind) -> u32, disc_code);  // an 8-byte block -> a handle
GUEST_IMPORT(0x80027b0c, collision_extra_release, (u32 handle) -> void, disc_code);
GUEST_IMPORT(0x800af264, bytes_clear, (u32 address, u32 value, u32 count) -> void, disc_code);

#define QEL_MOUNTED_GUN_CLASS_DECLARE(ov, ...)                                                         \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.setup, mounted_gun_setup_##ov, () -> void);          \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.effect_refresh, mounted_gun_effect_refresh_##ov,     \
                          () -> void);                                                                 \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.release, mounted_gun_release_##ov, () -> void);      \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.update, mounted_gun_update_##ov, () -> void);        \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.release_parts, mounted_gun_release_parts_##ov,       \
                          () -> void);                                                                 \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.weapons_update, mounted_gun_weapons_update_##ov,     \
                          () -> void);                                                                 \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.projectile_launch, mounted_gun_projectile_launch_##ov, \
                          () -> void);                                                                 \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.beam_fire, mounted_gun_beam_fire_##ov, () -> void);      \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.senses_update, mounted_gun_senses_update_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.motion_mark, mounted_gun_motion_mark_##ov, () -> void);  \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.halt, mounted_gun_halt_##ov, () -> void);                \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.resume, mounted_gun_resume_##ov, () -> void);            \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.point_beyond_target, mounted_gun_point_beyond_target_##ov, \
                          (u32 squared_distance) -> u32);                                                 \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.point_around_target, mounted_gun_point_around_target_##ov, \
                          (u32 squared_radius) -> u32);                                                \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.is_weakened, mounted_gun_is_weakened_##ov, () -> u32);
QEL_MOUNTED_GUN_IMAGES(QEL_MOUNTED_GUN_CLASS_DECLARE)
#undef QEL_MOUNTED_GUN_CLASS_DECLARE

// The class's event handler (before the default handling of each event) and
// its message handler (entity, live object or 0, message, argument).
#define QEL_MOUNTED_GUN_HANDLERS_DECLARE(ov, ...)                                                   \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.event, mounted_gun_event_##ov, (object_event event) -> void); \
    GUEST_OVERLAY_DECLARE(ov, mounted_gun_in_##ov.message, mounted_gun_message_##ov,                 \
                          (u32 entity, u32 object, s32 message, u32 argument) -> u32);
QEL_MOUNTED_GUN_IMAGES(QEL_MOUNTED_GUN_HANDLERS_DECLARE)
#undef QEL_MOUNTED_GUN_HANDLERS_DECLARE

// The effect refresh comes in two forms: the gun's own, and one over another
// class's block (the instance at private +8, its sound handle at user block
// +12, sound id 334, cleared once object +112 is 0 or less).
struct effect_refresh_form {
    u32 instance_field;  // private-block offset of the effect instance
    u32 handle_field;    // user-block offset of the sound handle
    u32 sound;           // what sound_play is given
    bool clear_at_zero;  // object +112 == 0 also takes the clearing branch
};
inline constexpr u32 mounted_gun_effect_sound = 0x800d2c70;  // a sound definition of the main executable
inline constexpr effect_refresh_form mounted_gun_refresh{32, 8, mounted_gun_effect_sound, false};
inline constexpr effect_refresh_form shared_effect_refresh{8, 12, 334, true};

// Images carrying the other form, and its offset there.
#define QEL_SHARED_EFFECT_REFRESH_IMAGES(X) X(tovak6a, 0x26d0) X(tovak6b, 0x1864) X(ti, 0x1c54)
#define QEL_SHARED_EFFECT_REFRESH_DECLARE(ov, off) \
    GUEST_OVERLAY_DECLARE(ov, off, shared_effect_refresh_##ov, () -> void);
QEL_SHARED_EFFECT_REFRESH_IMAGES(QEL_SHARED_EFFECT_REFRESH_DECLARE)
#undef QEL_SHARED_EFFECT_REFRESH_DECLARE

// The one body of each routine.
void mounted_gun_setup(guest_context& ctx, const mounted_gun_layout& image);
void mounted_gun_update(guest_context& ctx);
void mounted_gun_effect_refresh(guest_context& ctx, const effect_refresh_form& form);
void mounted_gun_release(guest_context& ctx);
void mounted_gun_release_parts(guest_context& ctx);
void mounted_gun_weapons_update(guest_context& ctx, const mounted_gun_layout& image);
void mounted_gun_projectile_launch(guest_context& ctx);
void mounted_gun_beam_fire(guest_context& ctx, const mounted_gun_layout& image);
void mounted_gun_senses_update(guest_context& ctx);
void mounted_gun_motion_mark(guest_context& ctx);
void mounted_gun_halt(guest_context& ctx);
void mounted_gun_resume(guest_context& ctx);
u32 mounted_gun_point_beyond_target(guest_context& ctx, u32 squared_distance);
u32 mounted_gun_point_around_target(guest_context& ctx, u32 squared_radius);
u32 mounted_gun_is_weakened(guest_context& ctx);
void mounted_gun_event(guest_context& ctx, const object_event& event);
u32 mounted_gun_message(guest_context& ctx, u32 object, s32 message, u32 argument);

// A point of the model data (a byte offset of its point table) through
// model part 16's matrix, as the coprocessor gives it.
std::array<s16, 3> mounted_gun_muzzle_point(guest_context& ctx, const skeleton_record& skeleton, u32 point);

// Turret limits: yaw within +-1137 of the body's facing, pitch within +-512
// of level, each moved at most 128 a frame; the rest pose.
namespace mounted_gun_turret {
constexpr s16 yaw_arc = 1137, yaw_offset = -38, pitch_arc = 512, pitch_offset = -32, step = 128;
constexpr s16 rest_yaw = -38, rest_pitch = -32;
constexpr u32 posed_bit = 0x40;  // in a part record's first word while the gun poses it
constexpr u32 yaw_part = 9, pitch_part = 10, muzzle_part = 16;
constexpr u32 muzzle_point_0 = 10352, muzzle_point_a = 12756, muzzle_point_b = 12748;  // model point offsets
constexpr u32 trail_point_a = 12908, trail_point_b = 12724;  // the trail's outer points
}  // namespace mounted_gun_turret

// Hit reactions: the sounds of an ordinary hit, and the weak spot (within 70
// units of model part 14's origin) that marks the hit's kind.
namespace mounted_gun_hits {
constexpr u32 effect_on_sound = 112;             // while flag C 0x40000000 is set
constexpr u32 heavy_sound = 109, heavy_flags = 0x2000;  // hit detail 8..12
constexpr u8 heavy_first = 8, heavy_last = 12;
constexpr u32 random_sound_first = 104;          // 104..107 by the random draw
constexpr u32 explosion_kind = 0x8, weak_spot_kind = 0x10;
constexpr u32 weak_spot_part = 14;
constexpr u32 weak_spot_radius = 70;
}  // namespace mounted_gun_hits
