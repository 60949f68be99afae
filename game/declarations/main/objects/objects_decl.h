// The object manager: the live object list sorted by update order, the dying
// list, object creation and the four per-frame passes, and the globals that
// every piece of object code reads.
#pragma once
#include "game/records/behaviour_node.h"
#include "game/records/class_descriptor.h"
#include "game/records/component_row.h"
#include "game/records/entity_group.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/damage_message.h"
#include "game/records/object_event.h"
#include "game/records/object_list_node.h"
#include "game/records/guest_global.h"
#include "game/records/point_light.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8002ec28, objects_init, () -> void);
GUEST_DECLARE(0x8002ed78, objects_shutdown, () -> void);
GUEST_DECLARE(0x8002ee30, objects_update, () -> void);
GUEST_DECLARE(0x8002f184, objects_move, () -> void);
GUEST_DECLARE(0x8002f324, objects_draw, () -> void);
GUEST_DECLARE(0x8002f588, objects_reap_dead, () -> void);
GUEST_DECLARE(0x8002f63c, objects_draw_models, () -> void);
GUEST_DECLARE(0x8003020c, object_create, (entity_record entity, u32 parent) -> u32);  // parent or 0 -> object or 0
GUEST_DECLARE(0x80033948, current_object_push, (u32 object) -> void);
GUEST_DECLARE(0x80033978, current_object_pop, () -> void);

// Level entities, map cells and spawning (entities.cpp).
GUEST_DECLARE(0x8002f750, entities_place, () -> void);
GUEST_DECLARE(0x80030134, entity_flags_resolve, (entity_record e) -> void);
GUEST_DECLARE(0x80031200, entity_spawn, (entity_record e, u32 cell) -> u32);  // cell 0: looked up -> object or 0
GUEST_DECLARE(0x800312dc, entity_cell_unlink, (entity_record e, u32 cell) -> void);  // cell 0: looked up
GUEST_DECLARE(0x800313b4, spawn_template_set, (u16 type, u8 variant, s16 x, s16 y, s16 z, u16 heading) -> void);
GUEST_DECLARE(0x80031468, object_spawn_from_template, (u32 parent) -> u32);  // parent or 0 -> object or 0
GUEST_DECLARE(0x8003150c, entity_cell_link, (entity_record e) -> void);
GUEST_DECLARE(0x80031584, entity_record_snapshot, (game_object o, entity_record destination) -> void);

// Spawning and culling around the spawn focus (spawning.cpp).
GUEST_DECLARE(0x8002f8dc, spawn_update, () -> void);
GUEST_DECLARE(0x8002f9f4, zone_spawn_refresh, () -> void);
GUEST_DECLARE(0x8002fc8c, distance_spawn_update, () -> void);

// Scene lights (lights.cpp): the two point lights nearest the camera light
// the world view. The frame routines are draw list 5's pre, node and post
// functions.
GUEST_DECLARE(0x80058748, lights_init, () -> void);
GUEST_DECLARE(0x800587e0, lights_shutdown, () -> void);
GUEST_DECLARE(0x80058838, light_point_create, (u32 anchor, light_colour colour, u32 radius, s32 priority) -> u32);  // anchor: its transform -> light or 0
GUEST_DECLARE(0x800588d0, lights_frame_begin, (u32 list) -> void);
GUEST_DECLARE(0x80058930, light_point_consider, (point_light l) -> void);
GUEST_DECLARE(0x80058ab4, lights_frame_apply, (u32 list) -> void);
constexpr u32 point_light_tag = 0x800be094;  // heap owner text of point lights
GUEST_GLOBAL_ARRAY(u32, scene_light_items, 0x800f0780, 2);  // view items in the world view, 0 none
GUEST_GLOBAL_ARRAY(u32, nearest_lights, 0x800f0788, 2);     // this frame's point_light per slot, 0 none
GUEST_GP_GLOBAL(u32, nearest_light_slot, 2944, 0x800f0790);  // the slot a nearer light replaces
GUEST_GLOBAL_ARRAY(u32, nearest_light_dist2, 0x800f0794, 2); // squared camera distance per slot
GUEST_GLOBAL_ARRAY(u32, scene_lights, 0x800f079c, 2);       // the two light nodes (light_node)
constexpr u32 light_slot_empty = 0x7fffffff;

// Death and deletion (deletion.cpp).
GUEST_DECLARE(0x800316ac, object_tree_mark_dying, (game_object o, u8 reason) -> void);
GUEST_DECLARE(0x8003172c, object_mark_dying, (game_object o, u8 reason) -> void);
GUEST_DECLARE(0x80031840, object_delete, (game_object o) -> void);
GUEST_DECLARE(0x800318a4, object_release, (game_object o) -> void);
GUEST_DECLARE(0x80031c20, objects_delete_all, () -> void);

// Events (events.cpp).
GUEST_DECLARE(0x80031d60, objects_process_events, (game_object o) -> u32);  // 1 when a delete event ended it
GUEST_DECLARE(0x80031e44, object_event_free, (object_event event) -> void);
GUEST_DECLARE(0x80031e60, object_events_discard, (game_object o, u32 mode) -> void);  // mode 1: hit events only
GUEST_DECLARE(0x80031f0c, object_event_post, (object_event from, game_object target) -> void);  // event: the template
GUEST_DECLARE(0x80031fd4, object_post_hit, (u32 source, game_object target, damage_message m) -> void);
GUEST_DECLARE(0x800320c8, object_post_delete, (game_object o, u32 mark) -> void);  // mark non-zero: mark killed
GUEST_DECLARE(0x800334f0, object_event_default, (object_event e) -> void);  // on current_object

// Behaviour stack (behaviour.cpp).
GUEST_DECLARE(0x80032124, object_behaviour_push, (game_object o, behaviour_node t) -> u32);  // t: the template -> 1 refreshed, 0 pushed
GUEST_DECLARE(0x80032248, object_behaviour_pop, (game_object o) -> void);
GUEST_DECLARE(0x800322a8, object_behaviour_continue, () -> void);
GUEST_DECLARE(0x80032328, object_behaviour_draw_continue, () -> void);

// Messages and object links (messages.cpp).
GUEST_DECLARE(0x80033728, object_attach, (game_object c, game_object p) -> void);  // child, parent
GUEST_DECLARE(0x80033778, object_detach, (game_object c, u32 mode) -> void);
GUEST_DECLARE(0x8003382c, object_find_child, (game_object o, u16 type, u8 variant) -> u32);  // variant 255: any -> child or 0
GUEST_DECLARE(0x80033890, objects_suspend_all, () -> void);
GUEST_DECLARE(0x80033900, objects_resume_all, () -> void);
// The sight test (the game's own code, run in the interpreter): leaves the
// word at `result` non-zero when `target` counts as seen from `from`.
GUEST_IMPORT(0x80034104, object_sight_test,
             (game_object target, u32 viewer, short_vector from, s32 depth, u32 result, u32 sixth) -> u32, disc_code);
GUEST_DECLARE(0x80034284, object_send_message, (s32 id, u32 message, u32 argument) -> u32);  // the handler's result, 0 none
GUEST_DECLARE(0x80034334, object_find_by_entity, (u32 entity) -> u32);  // object or 0
GUEST_DECLARE(0x8003437c, object_list_broadcast, (object_list_node head, u32 argument) -> void);
GUEST_DECLARE(0x80034acc, object_set_aux_flags, (game_object o) -> void);

// Hit reaction, kills and object sounds (hit_reaction.cpp).
GUEST_DECLARE(0x80032364, object_hit_react, (game_object t, u32 source, damage_message m) -> void);  // source or 0
GUEST_DECLARE(0x80032b2c, character_kill, (game_object o, u32 kind) -> void);  // kind of death
GUEST_DECLARE(0x80032c3c, object_kill, (game_object o, u32 reason) -> void);
GUEST_DECLARE(0x80033d78, object_sound_play, (u32 sound, game_object o, s32 mode) -> s32);  // sound 0: none; mode 1: one-shot -> handle, -1 none

// Mounting and display lag (mounting.cpp).
GUEST_DECLARE(0x80033008, object_mount_update, (game_object o) -> void);
GUEST_DECLARE(0x800339a4, object_display_lag_step, (game_object o, short_vector start) -> void);  // position at the start of the draw steps

// Colour record step (colour.cpp); centre, aim point and aim history (aim_points.cpp).
GUEST_DECLARE(0x80032cc4, object_colour_step, (game_object o) -> void);
GUEST_DECLARE(0x80033e14, object_centre_update, (game_object o) -> void);
GUEST_DECLARE(0x80033e8c, object_aim_point_update, (game_object o) -> void);
GUEST_DECLARE(0x80034084, object_past_position, (game_object o, s32 n) -> u32);  // n: lag adjustment -> three s16
GUEST_GLOBAL_ARRAY(u32, colour_step_table, 0x800bd760, 8);  // code address per colour mode

// Object services of the other object-manager modules.

// The live list and the dying list: sentinel records, back to back after the
// current object stack.
GUEST_GP_GLOBAL(game_object, object_list, 5356, 0x800f10fc);
GUEST_GP_GLOBAL(game_object, dying_list, 5552, 0x800f11c0);
GUEST_GP_GLOBAL(u32, current_object, 2508, 0x800f05dc);   // the object whose handler runs
GUEST_GP_GLOBAL(u32, player_object, 2492, 0x800f05cc);    // 0 none
GUEST_GP_GLOBAL(u32, player_object_copy, 2488, 0x800f05c8);
GUEST_GP_GLOBAL(u32, object_count, 2460, 0x800f05ac);
GUEST_GP_GLOBAL(u32, pass_next_object, 2464, 0x800f05b0);
GUEST_GP_GLOBAL(s32, next_dynamic_id, 2468, 0x800f05b4);  // counts down from -1
GUEST_GLOBAL_ARRAY(u32, broadcast_list, 0x800f05b8, 2);    // +0 next, +4 previous
GUEST_GP_GLOBAL(u32, event_free_base, 2480, 0x800f05c0);
GUEST_GP_GLOBAL(u32, event_free_top, 2484, 0x800f05c4);
GUEST_GP_GLOBAL(u32, current_object_depth, 2496, 0x800f05d0);
GUEST_GLOBAL_ARRAY(u32, current_object_stack, 0x800f10ec, 4);
constexpr u32 current_object_stack_size = 4;
GUEST_GP_GLOBAL(u32, current_behaviour_node, 2500, 0x800f05d4);
GUEST_GP_GLOBAL(u32, event_pool, 2504, 0x800f05d8);
GUEST_GP_GLOBAL(u32, object_manager_flags, 2512, 0x800f05e0);
namespace manager_bits {
constexpr u32 spawn_refresh = 0x1;
constexpr u32 shutting_down = 0x2;
}  // namespace manager_bits
GUEST_GP_GLOBAL(u32, spawn_zone_mask_previous, 188, 0x800efccc);
GUEST_GP_GLOBAL(u32, spawn_zone_mask, 192, 0x800efcd0);
GUEST_GLOBAL_ARRAY(s32, spawn_block, 0x800f05a0, 3);       // last spawn focus / spawn_block_size
constexpr s32 spawn_block_size = 800;
constexpr u32 active_spawn_zones_max = 8;
GUEST_GLOBAL_ARRAY(u32, active_spawn_zones, 0x800f10c8, 9);  // at most 8, ended by 0
GUEST_GLOBAL_ARRAY(s32, spawn_focus, 0x800f12a0, 3);
GUEST_GLOBAL(entity_record, spawn_template, 0x800f12d8);
GUEST_GLOBAL_ARRAY(entity_group, entity_groups, 0x800f131c, 32);
GUEST_GP_GLOBAL(u32, area_object_buffer, 6288, 0x800f14a0);
GUEST_GP_GLOBAL(u32, entity_place_word, 6296, 0x800f14a8);  // cleared when the entities are placed
GUEST_GLOBAL(object_event, event_scratch, 0x800f12b0);      // template of the hit and delete posts
GUEST_GLOBAL(damage_message, hit_damage_message, 0x800f1284);  // rebuilt from a hit event
// [damage class][damage column], 16 = one: room for 8 classes before the flag
// merge tables at 0x800cbcc4 (the class is not checked).
GUEST_GLOBAL_ARRAY(s16, damage_factor_table, 0x800cbc34, 8 * 9);
constexpr u32 damage_factor_columns = 9;

// The event pool: 50 records of 40 bytes, then a stack of their addresses.
constexpr u32 event_record_size = 40;
constexpr u32 event_record_count = 50;
constexpr u32 event_pool_stack = event_record_size * event_record_count;     // 2000
constexpr u32 event_pool_size = event_pool_stack + 4 * event_record_count;  // 2200

// Tables of the executable.
// Descriptor per entity type: room for 176 before the debug text cursor at
// 0x800cbbac (the type is not checked).
GUEST_GLOBAL_ARRAY(u32, class_table, 0x800cb8ec, 176);
GUEST_GLOBAL_ARRAY(component_row, component_table, 0x800cbd38, 17);  // ended by bit 0
constexpr u32 entity_flags_merge_table = 0x800cbcc4;    // entity +40 against class +12
constexpr u32 entity_flags_b_merge_table = 0x800cbd04;  // entity +44 against class +16
constexpr u32 area_buffer_tag = 0x800bd6f0;             // heap owner texts
constexpr u32 event_pool_tag = 0x800bd6fc;
constexpr u32 entity_copy_tag = 0x800bd708;
constexpr u32 behaviour_node_tag = 0x800bd718;
// Colour values a new colour record starts from.
GUEST_GP_GLOBAL(u32, global_colour, 248, 0x800efd08);
GUEST_GP_GLOBAL(u16, global_colour_b, 252, 0x800efd0c);
