// Level 3a's armoured vehicle and the shells it lobs. The vehicle is built on
// the vehicle body (vehicle_body/), shows its health on HUD element 6, and
// every frame may launch a shell (object type 107) at the player from one of
// two muzzle points of its model: by distance and chance, or every frame
// while its ground fire holds. Destroyed, it releases what it holds and plays
// two sounds; in level 19 it also switches the music. The shell flies along
// the vehicle's forward axis, trails two particle groups and explodes where
// it meets the world or an object, or 60 updates after its launch. The class
// descriptors of the image point at the handlers. (The copies of levels 3b,
// 3d, 3f, 3g, 5a and ti stay the images' code; the launcher's body reads no
// image data, so another image's vehicle can use it.)
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

GUEST_OVERLAY_DECLARE(tovak3a, 0x4548, hud_vehicle_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x45b8, hud_vehicle_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x45e0, hud_vehicle_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x4628, hud_vehicle_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak3a, 0x469c, hud_vehicle_destroyed, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x4768, vehicle_shell_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x4a80, vehicle_shell_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x4ba0, vehicle_shell_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x4be4, vehicle_shell_move, () -> void);
GUEST_OVERLAY_DECLARE(tovak3a, 0x5cdc, vehicle_shot_spawn, () -> void);

#define QEL_ARMOURED_VEHICLE_ROWS                                                                        \
    hud_vehicle_create::offset, hud_vehicle_update::offset, hud_vehicle_release::offset,                \
        hud_vehicle_message::offset, hud_vehicle_destroyed::offset, vehicle_shell_create::offset,       \
        vehicle_shell_update::offset, vehicle_shell_release::offset, vehicle_shell_move::offset,        \
        vehicle_shot_spawn::offset

namespace armoured_vehicle {
constexpr s16 gauge_element = 6;
constexpr s32 music_level = 19;
constexpr s16 level_music = (s16)0x802a;   // track 42, at once
constexpr u32 cue_arguments[3] = {1, 1, 1};
constexpr u32 control_register = 18;       // actor_record +152: the word the actor script sets
constexpr u32 range_fire = 0x10000, ground_fire = 0x20000;
constexpr u32 ground_fire_frames = 0x3;    // low bits of game_progress +32 that allow it
constexpr u32 object_marked = 0x4000000;   // flags E
constexpr u32 entity_held = 0x4000;        // flags +40 of the held entity
constexpr u32 destroyed_sounds[2] = {217, 218};
constexpr s32 past_delay = 128;
constexpr s32 lead_frames = 8;
constexpr u32 range_limit = 6000;
constexpr u32 chance_bits = 0x1fff, chance_top = 8191, chance_shift = 3;
constexpr u32 muzzle_points[2] = {0x23ec, 0x23f4};  // model data offsets
constexpr u32 muzzle_choice = 0x10000;     // bit 16 of the stepped seed
constexpr u16 shell_type = 107;
// The shell.
constexpr s32 shell_life = 60;
constexpr u32 shell_particles = 0x108f8, shell_explosion = 0x10908;  // image data
constexpr u32 launch_sound = 213, explosion_sound = 214;
constexpr s32 spin_choices = 7, spin_middle = 3, spin_step = 64;
constexpr s32 shell_gravity = 0xd000;
constexpr u16 flight_held = 0x1;           // motion +56, cleared at the launch
constexpr u32 motion_active = 0x8000;      // motion +0, set each update
constexpr u32 world_exclude = 0x4000400;
}  // namespace armoured_vehicle
static_assert(image_fits<u32>(tovak3a_image, armoured_vehicle::shell_particles) &&
              image_fits<u32>(tovak3a_image, armoured_vehicle::shell_explosion, 3));

// HUD element 6's gauge: the address of the value it shows and the value that
// fills it.
GUEST_GLOBAL(u32, vehicle_gauge_value, 0x800ccb84);
GUEST_GLOBAL(s32, vehicle_gauge_full, 0x800ccb8c);

// The shell launcher's body, on the current object: the vehicle.
void vehicle_shot_launch(guest_context& ctx);
