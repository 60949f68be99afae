// Level 3d's gun vehicle and its wreck: a vehicle body carrying two small
// gun meshes that fire in turn at the vehicle's target and recoil, the side
// step and distance keeping its actor script switches on, the wreck that
// throws it up tumbling and bursts it once it has fallen a while, and four
// small routines of the level's actor scripts and classes. All work on
// `current_object` (or a gun mesh) and are reached through the image's class
// descriptors and actor script data. The per-frame update stays the image's
// code: it calls the image's own copy of the shell launcher.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_instance.h"

GUEST_OVERLAY_IMPORT(tovak3d, 0x9004, vehicle_body_setup_tovak3d, () -> void,
                     image_data, "the set-up's data offsets in this image are not known");
GUEST_OVERLAY_DECLARE(tovak3d, 0xa2dc, actor_side_step_target, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xa394, actor_keep_distance, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xbc0c, collision_prims_flags_set, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xbc88, activation_mark_message, (entity_record entity, u32 object, s32 message) -> u32);
GUEST_OVERLAY_DECLARE(tovak3d, 0xbcc4, gun_vehicle_create, () -> void);
GUEST_OVERLAY_IMPORT(tovak3d, 0xbebc, gun_vehicle_update, () -> void,
                     image_data, "it calls this image's own copy of the shell launcher, whose offset is not known");
GUEST_OVERLAY_DECLARE(tovak3d, 0xc050, gun_vehicle_fire, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xc29c, gun_vehicle_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xc30c, actor_hover_over_target, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xc34c, actor_pass_beyond_target, () -> u32);
GUEST_OVERLAY_DECLARE(tovak3d, 0xc4d0, gun_vehicle_wreck_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xc750, gun_vehicle_wreck_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xc98c, hull_blast_spawn, () -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xcbb4, gun_recoil_animate, (mesh_instance gun) -> void);
GUEST_OVERLAY_DECLARE(tovak3d, 0xcc5c, gun_vehicle_hide_message, (entity_record entity, u32 object, s32 message) -> u32);

#define QEL_TOVAK3D_VEHICLE_ROWS                                                                                  \
    actor_side_step_target::offset, actor_keep_distance::offset, collision_prims_flags_set::offset,               \
        activation_mark_message::offset, gun_vehicle_create::offset, gun_vehicle_fire::offset,                     \
        gun_vehicle_release::offset, actor_hover_over_target::offset, actor_pass_beyond_target::offset,            \
        gun_vehicle_wreck_start::offset, gun_vehicle_wreck_update::offset, hull_blast_spawn::offset,               \
        gun_recoil_animate::offset, gun_vehicle_hide_message::offset

namespace tovak3d_vehicle_data {
constexpr u32 gun_positions = 0x510;  // two {s16 x, y, z, pad}
constexpr u32 gun_yaws = 0x520;       // two s16
constexpr u32 shot_record = 0x1ab10, burst_record = 0x1ab48, gun_asset = 0x1ab80, blast_descriptor = 0x1abb0;
}  // namespace tovak3d_vehicle_data
static_assert(image_fits<u32>(tovak3d_image, tovak3d_vehicle_data::gun_positions, 4) &&
              image_fits<u32>(tovak3d_image, tovak3d_vehicle_data::gun_yaws) &&
              image_fits<u32>(tovak3d_image, tovak3d_vehicle_data::blast_descriptor));

namespace gun_vehicle {
// actor_control_word bits.
constexpr u32 side_step_left = 0x400000, side_step_right = 0x800000, keep_distance = 0x1000000;
constexpr u32 follow_target = 0x40000, fire_request = 0x4000000, first_gun = 0x8000000;
constexpr u32 saved_mode[3] = {0x80000, 0x100000, 0x200000};  // from saved bytes 1, 2, 3
// Motion record command bits.
constexpr u32 drive_to_point = 0x2, hover_point = 0x8, follow_point = 0x200, pass_point = 0x208, tumbling = 0x4;
constexpr s32 side_step_shift = 6;
constexpr s32 near_distance = 4000, far_distance = 5000, distance_step = 50;
constexpr s32 hover_height = 1250;
constexpr u32 past_lag = 128, sight_range = 128;
constexpr s32 gun_scale = 300;
constexpr s32 recoil_ready = 15, recoil_kick = 60, recoil_return = 4;
constexpr u16 gun_slot = 5;
constexpr u32 health_element = 6;
constexpr u32 player_shielded = 0x200000;  // player flags D, cleared each update
// The wreck.
constexpr s32 wreck_gravity = 0xd000, wreck_throw = (s32)0xffe70000;
constexpr u32 wreck_track_bit = 0x100, wreck_flags_e_clear = 0x10000, wreck_flags_b_set = 2, wreck_flags_c_clear = 8;
constexpr u32 tumble_modulus[3] = {69, 80, 46}, tumble_base[3] = {22, 11, 45};
constexpr u16 burst_frames = 30;
constexpr u32 burst_blasts = 4;
constexpr u32 look_at_burst = 0x100000;
constexpr s32 blast_spread[3] = {400, 200, 700};
// The actor routines.
constexpr s32 crowd_ids[3] = {19, 18, 17};
constexpr s32 blocker_id = 1630;
constexpr u16 prim_flags = 0x108, body_changed = 0x8000;
constexpr u32 activation_bit = 0x10, marked = 0x4000000, hidden = 1;
}  // namespace gun_vehicle
