// Level 3b (`tovak3b`): the thirteen short routines at the start of its code
// (scene routines, level start, the per-frame music and reverb, a hint
// handler, five event scripts and an object routine) and the level's
// combination dials. Nothing in the image calls them by name: the level
// definition, the event slots, the hint list, the sequence definitions and
// the class list name them.
#pragma once
#include "game/overlays/image_layout.h"
#include "game/records/combination_dials_block.h"
#include "game/records/entity_record.h"
#include "game/records/help_hint.h"
#include "game/records/help_state.h"
#include "game/records/level_event_slot.h"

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

#define QEL_TOVAK3B_LEVEL_ROWS                                                                              \
    tovak3b_scene_prepare::offset, tovak3b_scene_finish::offset, tovak3b_pickup_scene_end::offset,          \
        tovak3b_scene_restore::offset, tovak3b_level_start::offset, tovak3b_music_and_reverb::offset,       \
        tovak3b_proximity_hint::offset, tovak3b_event_object_1621::offset,                                  \
        tovak3b_event_condition_1::offset, tovak3b_event_object_1746::offset,                               \
        tovak3b_message_cue_steps::offset, tovak3b_pickup_respawner::offset, tovak3b_collision_off::offset, \
        combination_dials_create::offset, combination_dials_release::offset,                                \
        combination_dials_update::offset, combination_dials_show::offset, activation_query_tovak3b::offset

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
}  // namespace tovak3b_data
static_assert(image_fits<u32>(tovak3b_image, tovak3b_data::face_point, 4) &&
              image_fits<u32>(tovak3b_image, tovak3b_data::respawn_found) &&
              image_fits<u32>(tovak3b_image, tovak3b_data::dials_point_words, 4) &&
              image_fits<u32>(tovak3b_image, tovak3b_data::dials_display, 5) &&
              image_fits<u8>(tovak3b_image, tovak3b_data::dials_solution, 4));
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
