// Level 3b (`tovak3b`): the thirteen short routines at the start of its code
// (scene routines, level start, the per-frame music and reverb, a hint
// handler, five event scripts and an object routine) and the level's
// combination dials. Nothing in the image calls them by name: the level
// definition, the event slots, the hint list, the sequence definitions and
// the class list name them.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/combination_dials_block.h"
#include "game/records/entity_record.h"
#include "game/records/help_hint.h"
#include "game/records/help_state.h"
#include "game/records/level_event_slot.h"
#include "game/records/popup_turret_block.h"

GUEST_OVERLAY_DECLARE(tovak3b, 0x578, tovak3b_scene_prepare, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x64c, tovak3b_scene_finish, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x814, tovak3b_pickup_scene_end, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x860, tovak3b_scene_restore, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x95c, tovak3b_level_start, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x9c0, tovak3b_music_and_reverb, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0xb20, tovak3b_proximity_hint, (help_state_record state, help_hint entry, u32 phase) -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0xc2c, tovak3b_event_object_1621, (level_event_slot slot) -> void);  // guest tasks
GUEST_OVERLAY_DECLARE(tovak3b, 0xca8, tovak3b_event_condition_1, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0xed0, tovak3b_event_object_1746, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0xf44, tovak3b_message_cue_steps, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x1040, tovak3b_pickup_respawner, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x11b8, tovak3b_collision_off, () -> void);
// The combination dials' class handlers and the image's copy of the
// activation query.
GUEST_OVERLAY_DECLARE(tovak3b, 0x7108, combination_dials_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x7228, combination_dials_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x72a0, combination_dials_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x741c, combination_dials_show, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x7490, activation_query_tovak3b,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
// The pop-up turret: class handlers, the behaviour steps its actor script
// calls by address (1: the step is done), and their subroutines.
GUEST_OVERLAY_DECLARE(tovak3b, 0x8964, popup_turret_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x8b38, popup_turret_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x8bb8, popup_turret_frame, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x8de8, popup_turret_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak3b, 0x8e6c, popup_turret_raise, () -> u32);
GUEST_OVERLAY_DECLARE(tovak3b, 0x8f2c, popup_turret_lower, () -> u32);
GUEST_OVERLAY_DECLARE(tovak3b, 0x9040, popup_turret_spin, () -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x906c, popup_turret_engage, () -> u32);
GUEST_OVERLAY_DECLARE(tovak3b, 0x91fc, popup_turret_aim, (popup_turret_block block) -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x9334, popup_turret_track, (popup_turret_block block) -> void);
GUEST_OVERLAY_DECLARE(tovak3b, 0x9530, popup_turret_fire, (popup_turret_block block) -> void);

#define QEL_TOVAK3B_LEVEL_ROWS                                                                              \
    tovak3b_scene_prepare::offset, tovak3b_scene_finish::offset, tovak3b_pickup_scene_end::offset,          \
        tovak3b_scene_restore::offset, tovak3b_level_start::offset, tovak3b_music_and_reverb::offset,       \
        tovak3b_proximity_hint::offset, tovak3b_event_object_1621::offset,                                  \
        tovak3b_event_condition_1::offset, tovak3b_event_object_1746::offset,                               \
        tovak3b_message_cue_steps::offset, tovak3b_pickup_respawner::offset, tovak3b_collision_off::offset, \
        combination_dials_create::offset, combination_dials_release::offset,                                \
        combination_dials_update::offset, combination_dials_show::offset, activation_query_tovak3b::offset,    \
        popup_turret_create::offset, popup_turret_release::offset, popup_turret_frame::offset,              \
        popup_turret_message::offset, popup_turret_raise::offset, popup_turret_lower::offset,               \
        popup_turret_spin::offset, popup_turret_engage::offset, popup_turret_aim::offset,                   \
        popup_turret_track::offset, popup_turret_fire::offset

namespace tovak3b_data {
constexpr u32 slot_0_place = 0xade4;   // 16-byte placement of the player's actor slot
constexpr u32 face_point = 0xadf4;     // face_point_request
constexpr u32 opening_scene = 0xb52c, object_1621_scene = 0xbb24, condition_1_scene = 0xb810,
              object_1746_scene = 0xb5b4;
constexpr u32 respawn_found = 0x10db4;  // object_lookup's kind word of the respawner
// The dials' level data.
constexpr u32 dials_mesh = 0x1006c;
constexpr u32 dials_point_words = 0x1009c;  // 4 words
constexpr u32 dials_primitive = 0x100ac;    // 4 bytes
constexpr u32 dials_display = 0x100b0;      // s16 at +4 v for the dial value v
constexpr u32 dials_start = 0x100c4, dials_solution = 0x100c8;  // 4 bytes each
constexpr u32 dials_click = 0xc1c0, dials_hum = 0xc1a4;        // sound definitions
// The turret's level data: its actor scripts (made folded, made raised) and
// the particle template at the barrel.
constexpr u32 turret_folded_script = 0x105bc, turret_raised_script = 0x10658;
constexpr u32 turret_particles = 0x104f0;
}  // namespace tovak3b_data
static_assert(image_fits<u32>(tovak3b_image, tovak3b_data::face_point, 4) &&
              image_fits<u32>(tovak3b_image, tovak3b_data::respawn_found) &&
              image_fits<u32>(tovak3b_image, tovak3b_data::dials_point_words, 4) &&
              image_fits<u32>(tovak3b_image, tovak3b_data::dials_display, 5) &&
              image_fits<u8>(tovak3b_image, tovak3b_data::dials_solution, 4) &&
              image_fits<u32>(tovak3b_image, tovak3b_data::turret_raised_script) &&
              image_fits<u32>(tovak3b_image, tovak3b_data::turret_particles, 4));
// The music alternation: 0 asks track 20 next, non-zero 19; the pause in frames.
IMAGE_VARIABLE(u32, tovak3b_music_alternate, tovak3b_image, 0xbb58);
IMAGE_VARIABLE(s32, tovak3b_music_pause, tovak3b_image, 0xbb5c);

// Level 3b's ids.
namespace tovak3b_ids {
constexpr u32 opening_item = 166, second_item = 168, third_item = 167;
constexpr u32 finish_done = 126, opening_shown = 127;  // level_state_table bytes
constexpr s16 track_a = 19, track_b = 20;
constexpr s32 finish_removed = 1808;
constexpr s32 hint_object = 1667;
constexpr u32 hint_frames = 150;
constexpr s32 hint_range_squared = 0x3ffff;
constexpr u32 pickup_scene_pickup = 29;
}  // namespace tovak3b_ids

// The pop-up turret's numbers.
namespace popup_turret {
constexpr u32 model_entry = 416;             // archive entry of its model
constexpr u32 muzzle_a = 2188, muzzle_b = 2236;  // model-data short vectors; the muzzle is their midpoint
constexpr u32 bone_driven = 0x8;             // bone flag: the bone keeps its local rotation
constexpr u8 magazine = 32;
constexpr s32 rise = 500, climb_step = 20;
constexpr s16 folded = 1024, fold_step = 32;
constexpr s16 raise_sound_below = 640, lower_sound_above = 200;
constexpr s16 spin_step = 16;
constexpr s32 aim_raise = 360;               // the player point aimed at, above the past position
constexpr u32 player_lag = 128;
constexpr s32 on_target_error = 128;
constexpr s32 reach_scale = 375;             // x 4096 >> 8: 6000 units along the barrel
constexpr u32 object_kinds = 328, world_exclude = 0x4000400;
constexpr u16 hit_info = 1, hit_damage = 0x5019;  // class 5 from the top bits, 25 points
constexpr s16 flash_size = 8192;
constexpr u32 sound_shot = 222, sound_motor = 223, sound_motor_stop = 224, sound_folded = 225,
              sound_barrel = 227, sound_impact = 228;
}  // namespace popup_turret
