// Font text, level scripts and pickups.
#pragma once
#include "game/records/entity_group.h"
#include "game/records/guest_global.h"
#include "game/records/pickup_entry.h"
#include "game/records/pickup_object.h"
#include "game/records/short_vector.h"
#include "game/records/level_script_slot.h"
#include "runtime/core/guest_function.h"

// The wandering random offset (random_drift.cpp): set up at level start,
// moved every frame.
GUEST_DECLARE(0x80096bfc, random_drift_init, () -> void);
GUEST_DECLARE(0x80096cc8, random_drift_update, () -> void);

// Font text used by captions and the HUD: game/main/text/text.h.
// Text layout records of the executable for the three button legend rows of menus and prompts.
constexpr u32 legend_layouts[3] = {0x800d0a6c, 0x800d0a8c, 0x800d0aac};

// Level scripts (level_scripts.cpp): texture animation programs of the
// current area's list and of the executable's common list.
GUEST_DECLARE(0x80090e6c, level_scripts_init, () -> void);
GUEST_DECLARE(0x80090f6c, level_scripts_shutdown, () -> void);
GUEST_DECLARE(0x80090fb8, level_scripts_update, () -> void);
GUEST_DECLARE(0x80090f74, level_script_list_reset, (u32 list) -> void);
GUEST_DECLARE(0x80090fec, level_script_list_run, (u32 list) -> void);
// The opcode handlers: 0 yields until the countdown runs out, else the slot
// goes on with its next instruction in the same frame.
GUEST_DECLARE(0x800910e4, level_script_op_wait, (level_script_slot slot) -> u32);
GUEST_DECLARE(0x800910fc, level_script_op_copy_frame, (level_script_slot slot) -> u32);
GUEST_DECLARE(0x800912c8, level_script_op_set_period, (level_script_slot slot) -> u32);
GUEST_DECLARE(0x800912f4, level_script_op_set_flags, (level_script_slot slot) -> u32);
GUEST_DECLARE(0x80091328, level_script_op_clear_flags, (level_script_slot slot) -> u32);
GUEST_DECLARE(0x80091360, level_script_op_loop, (level_script_slot slot) -> u32);
GUEST_DECLARE(0x80091394, level_script_op_end_loop, (level_script_slot slot) -> u32);
GUEST_DECLARE(0x800913e4, level_script_op_restart, (level_script_slot slot) -> u32);
GUEST_DECLARE(0x800913f0, level_script_op_stop, (level_script_slot slot) -> u32);
GUEST_GP_GLOBAL(u32, area_script_list, 3164, 0x800f086c);    // the current area's list, 0 none
GUEST_GP_GLOBAL(u32, common_script_list, 3168, 0x800f0870);  // always common_script_list_data
constexpr u32 common_script_list_data = 0x800df464;
GUEST_GLOBAL_ARRAY(u32, level_script_handlers, 0x800df47c, 9);  // handler address by opcode
// Disc data is not trusted: a slot that runs this many instructions in one
// frame yields, and a list walk stops after this many slots.
constexpr u32 level_script_step_limit = 256;
constexpr u32 level_script_slot_limit = 1024;

// Activation messages (activation.cpp): message handlers of the form
// (entity record, live object or 0, message, argument) -> result. Bits 0x10
// and 0x20 of the flags word (the object's flags A, else the entity's +40)
// carry the activation state.
namespace activation_bits {
constexpr u32 disabled = 0x10;  // the spawn door: open
constexpr u32 on = 0x20;        // the spawn door: held open
constexpr u32 player_touched = 0x10000;  // the player's flags C, set by message 3
}  // namespace activation_bits
GUEST_DECLARE(0x800971b0, state_flags_command, (u32 entity, u32 object, u32 message, u32 argument) -> u32);
// The armed character's projectile: the segment cast that fills its query
// record (hit object, hit point, surface, kind, primitive), and the turn of
// its world matrix to the hit surface (the disc's code).
GUEST_IMPORT(0x80093d18, shot_segment_cast, (u32 query, u32 firer) -> void, disc_code);
GUEST_IMPORT(0x80093f00, shot_surface_align, (u32 world_matrix, u32 query, s32 scale) -> void, disc_code);
GUEST_DECLARE(0x800974e8, spawn_controller_message, (u32 entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_DECLARE(0x800983d8, state_flags_command_ext, (u32 entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_DECLARE(0x80097454, current_entity_byte49_get, () -> u32);
GUEST_GLOBAL_ARRAY(u32, state_flags_cases, 0x800bebb0, 6);
GUEST_GLOBAL_ARRAY(u32, spawn_controller_cases, 0x800bec18, 7);
GUEST_GLOBAL_ARRAY(u32, spawn_door_cases, 0x800bed4c, 8);
// Spawn door word (entity +66).
namespace spawn_door_bits {
constexpr u16 swap_open_close = 0x2;  // messages 2 and 3 trade places
constexpr u16 open_request = 0x4;
constexpr u16 held = 0x8;
}  // namespace spawn_door_bits

// Entity groups (group_status.cpp). Modes of entity_group_status: 0 pick the
// first held-back member, 1 cancel the held-back members, 2 pick the first
// live member, 3 and 4 count dead-and-cancelled with held-back (3 picks the
// first of them), 5 only find the controller and its current source.
// Returns the group_status filled in: the caller's, or the shared one when
// status is 0.
GUEST_DECLARE(0x80097624, entity_group_status, (u32 mode, u32 group, u32 status) -> u32);
GUEST_GLOBAL(group_status, shared_group_status, 0x80100e7c);
constexpr u32 entity_groups_count = 32;

// Pickups (pickups.cpp).
GUEST_DECLARE(0x80099804, pickup_apply, (u32 pickup) -> void);              // pickup index 0..69
GUEST_DECLARE(0x80099b74, pickup_class_substitute, (u32 pickup) -> u32);  // low byte -> the kind to create
GUEST_GLOBAL_ARRAY(pickup_entry, pickup_table, 0x800e30d8, 70);
GUEST_GLOBAL_ARRAY(u16, pickup_name_texts, 0x800e2f98, 70);
GUEST_GLOBAL_ARRAY(u32, pickup_substitute_cases, 0x800bed98, 67);  // for indices 2..68
constexpr u32 pickup_default_sound = 0x800d2e14;
constexpr s32 health_max = 1000;

// The pickup object class and loot drops (pickup_objects.cpp). The class
// handlers work on current_object.
GUEST_DECLARE(0x80099258, pickup_object_create, () -> void);
GUEST_DECLARE(0x80099364, pickup_object_update, () -> void);
GUEST_DECLARE(0x800996a0, pickup_label_draw, () -> void);
GUEST_DECLARE(0x8009930c, pickup_object_cleanup, () -> void);
GUEST_DECLARE(0x80099ffc, pickup_sight_test, (short_vector target) -> u32);  // 1: a segment is clear
GUEST_DECLARE(0x80099b40, entity_rearm_message, (u32 entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_DECLARE(0x80099df0, object_loot_drop, (u32 object) -> u32);  // the dropped pickup, or 0; once per object
GUEST_DECLARE(0x80099f48, loot_spawn_alt_stack, (u32 object, u32 pickup) -> u32);
GUEST_DECLARE(0x80099f84, loot_spawn, () -> void);  // through loot_spawn_object / loot_spawn_pickup
GUEST_GLOBAL(u32, loot_spawn_object, 0x800f0884);   // in: the dying object; out: the new pickup
GUEST_GLOBAL(u32, loot_spawn_pickup, 0x800f0888);   // low byte: the pickup index
GUEST_GLOBAL_ARRAY(u32, loot_tables, 0x800e2d60, 2);  // by 255 - loot kind; 0 none
GUEST_GLOBAL_ARRAY(u16, drop_lifetimes, 0x800e2d68, 2 * 70);  // frames, every second halfword by pickup index
constexpr u32 pickup_label_font = 0x800e3650;
GUEST_GLOBAL(u32, pickup_label_position, 0x800e3658);  // the label's screen point, as last drawn
constexpr u32 pickup_count = 70;
constexpr u32 loot_walk_limit = 256;
