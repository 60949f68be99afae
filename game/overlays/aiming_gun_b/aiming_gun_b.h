// The second aiming gun: a mounted gun whose yaw and pitch parts turn toward
// its actor target within the arc the first aiming gun has, that decides
// every 30 frames whether it may fire and, when its actor script asks for a
// shot, fires a shot effect and a shot model with a sound. Seven level
// images carry it; only tovak2a's offsets are known, so the other copies
// run from their images.
#pragma once
#include "game/declarations/overlays/image_layout.h"

namespace aiming_gun_b {
constexpr u32 yaw_part = 4, pitch_part = 5, muzzle_part = 8, barrel_part = 12;
constexpr u32 part_group_entry = 102;   // archive entry of the model's part groups
constexpr u32 part_group_offset = 120;  // in the record the entry's data names
constexpr u16 shots_at_creation = 6;
constexpr s16 fire_interval = 30;
constexpr s32 history_depth = 64;       // handed to object_past_position and the sight test
constexpr s32 yaw_base = 2030;
constexpr s32 pitch_raise = 128;
constexpr u32 shot_sound = 68;
constexpr u16 barrel_colour_offset = 4;
// Model data offsets (the skeleton's model data block): s16 x, y, z each.
constexpr u32 barrel_point_a = 0x2b8c, barrel_point_b = 0x2ba4, shot_point = 0x26dc, muzzle_point = 0x2764;
// The shot model: two rings of six points and a textured band between them.
constexpr s16 ring_points = 6, ring_radius = 14;
constexpr s16 ring_x = 18, ring_y = -18, ring_far_z = -100, ring_near_z = 0;
constexpr u32 ring_plane = 2;
constexpr s16 band_frame = 58;
constexpr s16 shot_colour = 3;          // every primitive's first colour index
}  // namespace aiming_gun_b

// One image's copy: its five routines and its data.
struct aiming_gun_b_layout {
    image_ref image;
    u32 create, release, update, fire, shot_model;  // function offsets
    u32 barrel_asset_a, barrel_asset_b;             // mesh assets
    u32 shape_block;                                // 8 bytes copied for the extra collision shape
    u32 effect_spec;                                // the shot's effect burst
    u32 shot_mesh;                                  // the shot model's mesh descriptor
};

constexpr bool aiming_gun_b_layout_fits(const aiming_gun_b_layout& l) {
    return l.create % 4 == 0 && l.create < l.release && l.release < l.update && l.update < l.fire &&
           l.fire < l.shot_model && l.shot_model < l.image.size && image_fits<u32>(l.image, l.barrel_asset_a) &&
           image_fits<u32>(l.image, l.barrel_asset_b) && image_fits<u32>(l.image, l.shape_block, 2) &&
           image_fits<u32>(l.image, l.effect_spec) && image_fits<u32>(l.image, l.shot_mesh);
}

inline constexpr aiming_gun_b_layout aiming_gun_b_in_tovak2a{tovak2a_image, 0x3aec, 0x3d8c, 0x3dfc, 0x4214, 0x44d0,
                                                             0x190d4, 0x19150, 0x3b4, 0x177f8, 0x17840};
static_assert(aiming_gun_b_layout_fits(aiming_gun_b_in_tovak2a));

#define QEL_AIMING_GUN_B_DECLARE(ov)                                                                         \
    GUEST_OVERLAY_DECLARE(ov, aiming_gun_b_in_##ov.create, aiming_gun_b_create_##ov, () -> void);          \
    GUEST_OVERLAY_DECLARE(ov, aiming_gun_b_in_##ov.release, aiming_gun_b_release_##ov, () -> void);        \
    GUEST_OVERLAY_DECLARE(ov, aiming_gun_b_in_##ov.update, aiming_gun_b_update_##ov, () -> void);          \
    GUEST_OVERLAY_DECLARE(ov, aiming_gun_b_in_##ov.fire, gun_shot_effect_fire_##ov, () -> void);           \
    GUEST_OVERLAY_DECLARE(ov, aiming_gun_b_in_##ov.shot_model, gun_shot_model_create_##ov, () -> void);
QEL_AIMING_GUN_B_DECLARE(tovak2a)
#undef QEL_AIMING_GUN_B_DECLARE

#define QEL_AIMING_GUN_B_ROWS(ov)                                                                     \
    aiming_gun_b_create_##ov::offset, aiming_gun_b_release_##ov::offset, aiming_gun_b_update_##ov::offset, \
        gun_shot_effect_fire_##ov::offset, gun_shot_model_create_##ov::offset

// The one body of each routine, over an image's layout; all work on
// current_object.
void aiming_gun_b_create(guest_context& ctx, const aiming_gun_b_layout& l);
void aiming_gun_b_release(guest_context& ctx, const aiming_gun_b_layout& l);
void aiming_gun_b_update(guest_context& ctx, const aiming_gun_b_layout& l);
void gun_shot_effect_fire(guest_context& ctx, const aiming_gun_b_layout& l);
void gun_shot_model_create(guest_context& ctx, const aiming_gun_b_layout& l);
