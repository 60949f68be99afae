// The player's body and what it carries: the aim pose of the upper body and
// the camera's look target, the held weapon object, the player's asset
// banks and the laser sight.
#pragma once
#include "game/records/asset_bank.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/guest_global.h"
#include "game/records/short_vector.h"
#include "game/records/weapon_definition.h"
#include "runtime/core/guest_function.h"

// Look target (character_record +404): set at once or moved along an eased curve.
// relative non-zero: the point is an offset from the current target.
GUEST_DECLARE(0x8001ea88, character_look_at,
             (game_object object, short_vector point, s16 scale, s16 frames, u32 relative) -> void);
GUEST_DECLARE(0x8001ebb8, look_target_shift, (u32 scale, u32 frames) -> void);  // current_object
GUEST_DECLARE(0x8001ebec, look_target_jump_and_shift, (u32 scale, u32 frames) -> void);  // current_object
GUEST_DECLARE(0x8001ec68, look_target_rest, () -> void);  // current_object
// One frame of a running look-target move of the object (the player's update runs it).
void look_target_interpolation_step(guest_context& ctx, u32 object);

// The held weapon object and the player's animation list by weapon.
GUEST_DECLARE(0x8001e608, player_weapon_attach, () -> void);  // current_object (the player)
GUEST_DECLARE(0x8001e84c, object_attach_and_sync_model, (u32 target, u32 bone, u32 offset) -> void);  // current_object
GUEST_DECLARE(0x8001e90c, object_copy_link_offsets, (game_object destination, game_object source) -> void);
GUEST_GLOBAL(class_descriptor, player_class, 0x800c8330);
constexpr u32 anim_list_limit = 256;  // entries walked in one animation list

// Player asset banks: bank 2 has no files.
GUEST_GLOBAL_ARRAY(asset_bank, asset_banks, 0x800c83c8, 3);
constexpr u16 asset_bank_none = 2;

// The laser sight on bone 6 of the player's model.
// one_emitter non-zero: one emitter, 0 two; current_object.
GUEST_DECLARE(0x8001f138, laser_beams_create, (u32 one_emitter) -> void);
// one_emitter non-zero: one emitter, 0 two; current_object.
GUEST_DECLARE(0x8001f498, laser_flares_create, (u32 one_emitter) -> void);
GUEST_DECLARE(0x8001f6cc, laser_sight_update, () -> void);  // current_object
constexpr u32 laser_beam_mesh = 0x800c8558;         // executable data: the beam's mesh descriptor
constexpr u32 laser_flare_asset_a = 0x800c8528, laser_flare_asset = 0x800c84cc;
constexpr u32 laser_bone = 6;                       // the bone the sight sits on
constexpr u32 laser_emitter_a = 13608, laser_emitter_single = 13632, laser_emitter_b = 13648;  // in the model data
