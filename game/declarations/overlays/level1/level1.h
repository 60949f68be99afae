// The first level's code image `tovak1`: its header hands the level
// definition, the class list and the help list to the level-code loader;
// everything else of the image is reached through addresses in that data
// (hooks, event scripts, cutscene callbacks, help-hint handlers, classes).
//
// Every function and data word is the image's base plus an offset. Functions
// without a native body yet run from the image in the interpreter.
#pragma once
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/level1/level1_copies.h"
#include "game/declarations/overlays/level1/level1_hints_decl.h"
#include "game/declarations/overlays/level1/level1_panel_decl.h"
#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/declarations/overlays/overlay_list_decl.h"
#include "game/records/actor_record.h"
#include "game/records/code_module_file.h"
#include "game/records/entity_record.h"
#include "game/records/level_event_slot.h"
#include "game/records/object_event.h"
#include "game/records/resource_set.h"
#include "game/records/short_vector.h"

// The entry tasks' tracks: 8-byte track points.
inline constexpr u32 tovak1_entry_track_walk = 0x268fc, tovak1_entry_track_walk_b = 0x2690c,
                     tovak1_entry_track_alert = 0x2691c, tovak1_entry_track_linked = 0x269a4,
                     tovak1_entry_track_turn = 0x269ac;
static_assert(image_fits<u32>(tovak1_image, tovak1_entry_track_walk_b, 4) &&
              image_fits<u32>(tovak1_image, tovak1_entry_track_turn, 2));
// The event scripts' data: the stage tables (one code word per stage) with the
// stage labels they hold, the interaction points, the track script's delay
// counter and the cutscene definitions.
inline constexpr u32 tovak1_wave_stages = 0x16c, tovak1_switch_stages = 0x184, tovak1_track_stages = 0x19c;
inline constexpr u32 tovak1_wave_labels[] = {0x31ac, 0x3260, 0x32ac, 0x32e4, 0x332c, 0x3358};
inline constexpr u32 tovak1_switch_labels[] = {0x351c, 0x3570, 0x35d4, 0x360c, 0x3638};
inline constexpr u32 tovak1_track_labels[] = {0x3914, 0x3980, 0x39e8, 0x3a10, 0x3a48, 0x3a98};
static_assert(image_fits<u32>(tovak1_image, tovak1_wave_stages, std::size(tovak1_wave_labels)) &&
              image_fits<u32>(tovak1_image, tovak1_switch_stages, std::size(tovak1_switch_labels)) &&
              image_fits<u32>(tovak1_image, tovak1_track_stages, std::size(tovak1_track_labels)));
inline constexpr u32 tovak1_combine_point = 0x30604, tovak1_scene_point = 0x30634;  // interact_point
static_assert(image_fits<u32>(tovak1_image, tovak1_combine_point, 12) &&
              image_fits<u32>(tovak1_image, tovak1_scene_point, 12));
IMAGE_VARIABLE(u32, tovak1_track_delay, tovak1_image, 0x30664);
namespace tovak1_scenes {
constexpr u32 hint_wake = 0x22a2c, cond = 0x22b44, track = 0x22dac, point_found = 0x22f50, point_used = 0x230c4,
              combined = 0x23400, waves_without = 0x23688, waves_with = 0x23910, switches = 0x23af0,
              switch_on = 0x23b64, switch_off = 0x23bd8, switch_exit = 0x23de8, item_swap = 0x24350,
              release = 0x24954;
}
static_assert(image_fits<u32>(tovak1_image, tovak1_scenes::release));
// The scripted characters' entry tasks: wait to be woken, walk in along a
// track of the image's data, then continue as the behaviour task.
GUEST_OVERLAY_DECLARE(tovak1, 0x3da0, character_entry_walk, (actor_record actor) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x3fb8, character_entry_walk_b, (actor_record actor) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x41d0, character_entry_alert, (actor_record actor) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x43c0, character_entry_alert_delayed, (actor_record actor) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x45f4, character_entry_linked, (actor_record actor) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x4864, character_entry_turn, (actor_record actor) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x4a80, character_entry_chase, (actor_record actor) -> void);
// The level event scripts: each the task of one event slot, its stage counter
// in the slot's state word.
GUEST_OVERLAY_DECLARE(tovak1, 0x2e68, script_hint_wake_scene, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x2f8c, script_combine_item_point, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x316c, script_wave_sequence, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x34cc, script_switch_sequence, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x37f0, script_item_swap_scene, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x3844, script_release_scene, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x38c8, script_track_sequence, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x3ae8, script_cond_scene, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x3b2c, script_cond_cue, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x3b90, script_scene_point, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x3cb4, script_pair_wake, (level_event_slot slot) -> void);
static_assert(tovak1_image.size == level_buffers_in_tovak1.image.size);

// ---- Main-executable routines the level code calls without a native body ----
// They run in the interpreter from the game's executable.
GUEST_IMPORT(0x8001c2ec, entity_cond_prepare, (s32 id) -> void, disc_code);    // before a scene binds the entity
GUEST_IMPORT(0x80022ba0, control_entry_set, (u32 on) -> void, disc_code);
GUEST_IMPORT(0x80058678, stream_request, (u32 first, u32 second, u32 third) -> void, disc_code);
GUEST_IMPORT(0x800857a4, letterbox_aux, (u32 mode) -> void, disc_code);
GUEST_IMPORT(0x80085814, scene_entity_step, (s32 id) -> void, disc_code);

// ---- Functions -----------------------------------------------------------------

// Level and area hooks and their routines.
GUEST_OVERLAY_DECLARE(tovak1, 0x17e4, area_resource_set_load, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x189c, area_resource_set_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1954, level_first_visit, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x19c0, music_silence_watch, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1a54, player_zone_kind_find, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1ab8, player_zone_kind_get, () -> u32);
GUEST_OVERLAY_DECLARE(tovak1, 0x1ac8, actor_zone_choice_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1bb8, level_buffers_alloc_hook, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1bd8, level_buffers_free_hook, () -> void);

// Cutscene callbacks: named by the level's cutscene definitions and their
// call commands; none reads an argument.
GUEST_OVERLAY_DECLARE(tovak1, 0xedc, scene_actor_setup, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0xfe4, scene_eye_timetable, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1224, scene_end_restore_player, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1340, scene_end_object_states, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x145c, scene_focus_player_place_a, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x14a4, scene_slot_steps_pickup_a, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x14dc, scene_focus_player_place_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1524, scene_slot_steps_pickup_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x155c, scene_slot0_place_face, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x1590, scene_end_world_settings, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x16b8, scene_spawn_five_actors, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x17c4, scene_letterbox_call, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x2a0c, scene_music_word_3, () -> u32);
GUEST_OVERLAY_DECLARE(tovak1, 0x2a1c, scene_pickup_16, () -> u32);
GUEST_OVERLAY_DECLARE(tovak1, 0x2a54, scene_focus_player_place, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x2a9c, scene_triple_explosion, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x2b2c, scene_end_render_skip, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x2bf4, scene_end_pickup_10, () -> void);
// The scene camera: a mode pushed on the main camera behind the current
// object, moved along with it, and popped again.
GUEST_OVERLAY_DECLARE(tovak1, 0x2c58, scene_camera_push, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x2d14, scene_camera_follow, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x2db0, scene_camera_pop, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x2e0c, point_behind_current_object, (short_vector destination) -> void);

// Class handlers named by the image's class descriptors.
GUEST_OVERLAY_DECLARE(tovak1, 0x4adc, colour_block_mark_init, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x4b0c, activation_message_handler,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak1, 0x4b74, impact_shake, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x10f44, activation_message_handler_2,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
// Marks the current object's collision body and its colour block.
GUEST_OVERLAY_DECLARE(tovak1, 0x10e34, collision_marker_init, () -> void);
// The toggle switch: an interaction point on its mesh; each use flips the
// activation bit and tells the linked objects.
GUEST_OVERLAY_DECLARE(tovak1, 0x118bc, toggle_switch_init, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x11968, toggle_switch_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x11a24, toggle_switch_destroy, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x11a70, toggle_switch_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
// The script-driven two-state object: its actor script reads the command
// the messages store and writes its state; without a live object the
// messages act on the entity's activation bit alone.
GUEST_OVERLAY_DECLARE(tovak1, 0x10fac, scripted_toggle_init, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x11054, scripted_toggle_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
// The breakable object: intact until its destruction step runs once, then
// destroyed (with smoke when object 1658 agreed); it restores either look.
GUEST_OVERLAY_DECLARE(tovak1, 0x113e0, breakable_init, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x115d4, breakable_destroy, () -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x11630, breakable_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak1, 0x11660, breakable_event, (object_event event) -> void);
GUEST_OVERLAY_DECLARE(tovak1, 0x116d4, breakable_destroyed_step, () -> void);
// A turn for the current object (12-bit angle units), 0 for none.
GUEST_OVERLAY_DECLARE(tovak1, 0x1b8dc, heading_change_pick, () -> s32);

// ---- Image data ------------------------------------------------------------------

IMAGE_VARIABLE(level_code_header, tovak1_header, tovak1_image, 0x00);
// The area switches: eight relocated case targets each, by area index.
inline constexpr u32 tovak1_area_count = 8;
inline constexpr u32 tovak1_load_switch = 0xf4, tovak1_release_switch = 0x114;
static_assert(image_fits<u32>(tovak1_image, tovak1_load_switch, tovak1_area_count) &&
              image_fits<u32>(tovak1_image, tovak1_release_switch, tovak1_area_count));
// The six case targets of each switch and the resource set each one names.
struct tovak1_area_case {
    u32 load, release, set;
};
inline constexpr tovak1_area_case tovak1_area_cases[] = {
    {0x181c, 0x18d4, 0x4ca0}, {0x1830, 0x18e8, 0x5254}, {0x1844, 0x18fc, 0x4ec0},
    {0x1858, 0x1910, 0x5ba8}, {0x186c, 0x1924, 0x56f4}, {0x1880, 0x1938, 0x5ba8},
};
IMAGE_VARIABLE(u32, tovak1_zone_kind_found, tovak1_image, 0x600);  // 0 none
IMAGE_VARIABLE(s16, tovak1_music_countdown, tovak1_image, 0x25bc);
inline constexpr u32 tovak1_opening_cutscene = 0x273c;  // cutscene_definition
IMAGE_VARIABLE(u32, tovak1_choice_toggle, tovak1_image, 0x6330);
inline constexpr u32 tovak1_zone_choices = 0x6334;  // two 8-byte entries, by the toggle
inline constexpr u32 tovak1_inner_choice = 0x6344;
static_assert(image_fits<u32>(tovak1_image, tovak1_zone_choices, 6));

// Cutscene data: the player's end position {s32 x, y, z, word}, 16-byte
// placement blocks {s32 x, y, z, word} and facing blocks {s32 x, y, z, object
// id}, the kept sound handle (-1 none), the scene camera's mode block and
// the explosion of the triple blast.
inline constexpr u32 tovak1_player_end_position = 0xc;
inline constexpr u32 tovak1_scene_mode_block = 0x154;
IMAGE_VARIABLE(s32, tovak1_kept_sound, tovak1_image, 0x25b8);
inline constexpr u32 tovak1_end_facing = 0x2624;
inline constexpr u32 tovak1_place_a = 0x3434, tovak1_face_a = 0x3444;
inline constexpr u32 tovak1_place_b = 0x36bc, tovak1_face_b = 0x36cc;
inline constexpr u32 tovak1_place_c = 0x3e1c, tovak1_face_c = 0x3e2c;
inline constexpr u32 tovak1_place_five = 0x4384, tovak1_face_five = 0x4394;
inline constexpr u32 tovak1_place_player = 0x230f8, tovak1_face_player = 0x23108;
inline constexpr u32 tovak1_triple_explosion = 0x2634c;
inline constexpr u32 tovak1_switch_mesh = 0x2e184;  // mesh_asset of the toggle switch
static_assert(image_fits<u32>(tovak1_image, tovak1_player_end_position, 4) &&
              image_fits<u32>(tovak1_image, tovak1_scene_mode_block, 6) &&
              image_fits<u32>(tovak1_image, tovak1_face_five, 4) &&
              image_fits<u32>(tovak1_image, tovak1_face_player, 4) &&
              image_fits<u32>(tovak1_image, tovak1_triple_explosion) &&
              image_fits<u32>(tovak1_image, tovak1_switch_mesh));

// The script-driven object's switch: one word per message 0..5, each one of
// the six case labels (which message takes which label is the table's); its
// two actor scripts, off and on.
inline constexpr u32 tovak1_scripted_toggle_table = 0x954;
inline constexpr u32 tovak1_scripted_toggle_cases[] = {0x1108c, 0x110b8, 0x110e0, 0x11110, 0x11140, 0x1116c};
inline constexpr u32 tovak1_scripted_toggle_case_count = std::size(tovak1_scripted_toggle_cases);
inline constexpr u32 tovak1_scripted_toggle_script_off = 0x2dd98, tovak1_scripted_toggle_script_on = 0x2de08;
static_assert(image_fits<u32>(tovak1_image, tovak1_scripted_toggle_table, tovak1_scripted_toggle_case_count) &&
              image_fits<u32>(tovak1_image, tovak1_scripted_toggle_script_on));
// The breakable object: its explosion, its two smoke templates and the
// height the smoke templates read.
inline constexpr u32 tovak1_breakable_explosion = 0x2dfec;  // explosion_descriptor
inline constexpr u32 tovak1_smoke_templates[] = {0x2e028, 0x2e070};  // particle templates
IMAGE_VARIABLE(u16, tovak1_smoke_height, tovak1_image, 0x2e018);
static_assert(image_fits<u32>(tovak1_image, tovak1_breakable_explosion) &&
              image_fits<u32>(tovak1_image, tovak1_smoke_templates[1]));
