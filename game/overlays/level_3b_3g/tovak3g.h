// Level 3g (`tovak3g`): its event script and the routines its scenes call.
// Nothing in the image calls them: the level's event slot names the script,
// the sequence definitions name the scene routines.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/overlays/level_3b_3g/tovak3c.h"
#include "game/records/level_event_slot.h"

// ---- Functions -----------------------------------------------------------------

GUEST_OVERLAY_DECLARE(tovak3g, 0x368, tovak3g_scene_a_setup, () -> void);
GUEST_OVERLAY_DECLARE(tovak3g, 0x504, tovak3g_scene_a_finish, () -> void);
GUEST_OVERLAY_DECLARE(tovak3g, 0x700, tovak3g_scene_b_setup, () -> void);
GUEST_OVERLAY_DECLARE(tovak3g, 0x7bc, tovak3g_event_script, (level_event_slot slot) -> void);  // a guest task

// ---- Image data ------------------------------------------------------------------

// The finish routine's switch: per index 0..8 of the object-id list, the
// relocated address of one of its five case labels.
inline constexpr u32 tovak3g_scene_case_table = 0xc, tovak3g_scene_case_count = 9;
static_assert(image_fits<u32>(tovak3g_image, tovak3g_scene_case_table, tovak3g_scene_case_count));
inline constexpr u32 tovak3g_case_place_a = 0x59c, tovak3g_case_place_b = 0x5b4, tovak3g_case_place_c = 0x5cc,
                     tovak3g_case_delete = 0x600, tovak3g_case_place_animate = 0x614;
inline constexpr u32 tovak3g_debug_text = 0x3c;
inline constexpr u32 tovak3g_scene_a_scripts = 0x9f80;  // ten object_script_rows
inline constexpr u32 tovak3g_finish_ids = 0xa450;       // s32 object ids ended by -1
inline constexpr u32 tovak3g_finish_places[4] = {0xa478, 0xa488, 0xa498, 0xa4a8};  // long_vectors
inline constexpr u32 tovak3g_scene_a = 0xa4b8;          // sequence definitions
inline constexpr u32 tovak3g_scene_b_scripts[2] = {0xa4ec, 0xa4f8};
inline constexpr u32 tovak3g_scene_b_slot_0_place = 0xa6a8, tovak3g_scene_b_slot_3_place = 0xa6b8;
static_assert(image_fits<u32>(tovak3g_image, tovak3g_scene_a_scripts, 30));
inline constexpr u32 tovak3g_closing_scene = 0xa6c8;
static_assert(image_fits<u32>(tovak3g_image, tovak3g_closing_scene));

// Level 3g's ids: the condition and objects its script waits on, the item it
// gives, the objects its scenes place.
namespace tovak3g_ids {
constexpr u32 start_condition = 1;
constexpr s32 first_wave[3] = {1747, 1748, 1750};
constexpr s32 message_target = 12;
constexpr s32 second_wave_first = 1730;
constexpr s32 second_wave[4] = {1731, 1732, 1733, 1734};
constexpr u32 objective_item = 179;
constexpr s32 signalled = 1730, removed = 5;
// Scene A's actor slots 0..10, by slot; slot 11 gets a spawned object.
constexpr s32 scene_a_actors[11] = {215, 1641, 20, 1747, 1748, 1750, 1735, 1736, 214, 1728, 1};
constexpr u32 spawned_slot = 11;
constexpr u16 spawned_type = 67;
constexpr s16 spawned_at[3] = {-5823, 6895, -4573};
constexpr u16 spawned_yaw = 1024;
constexpr u32 scene_a_scripts = 10;
constexpr s32 marked_actor = 20;           // flags C 0x10 | 0x20 at the start of scene A
constexpr u32 marked_actor_flags = 0x30;
// Scene B's slots 1..4 (slot 0 by placement alone; slot 3 with a placement).
constexpr s32 scene_b_actors[4] = {1641, 20, 1735, 1};
constexpr u32 list_index_marked_when_dead = 5;
constexpr s16 finish_music = 24;
}  // namespace tovak3g_ids
