// The object manager: the live object list sorted by update order, the dying
// list, object creation and the four per-frame passes, and the globals that
// every piece of object code reads.
#pragma once
#include "game/records/class_descriptor.h"
#include "game/records/component_row.h"
#include "game/records/entity_group.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/damage_message.h"
#include "game/records/object_event.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8002ec28, objects_init, 0);
GUEST_DECLARE(0x8002ed78, objects_shutdown, 0);
GUEST_DECLARE(0x8002ee30, objects_update, 0);
GUEST_DECLARE(0x8002f184, objects_move, 0);
GUEST_DECLARE(0x8002f324, objects_draw, 0);
GUEST_DECLARE(0x8002f588, objects_reap_dead, 0);
GUEST_DECLARE(0x8002f63c, objects_draw_models, 0);
GUEST_DECLARE(0x8003020c, object_create, 2);       // a0 entity record, a1 parent or 0 -> object or 0
GUEST_DECLARE(0x80033948, current_object_push, 1);  // a0 object
GUEST_DECLARE(0x80033978, current_object_pop, 0);

// Level entities, map cells and spawning (entities.cpp).
GUEST_DECLARE(0x8002f750, entities_place, 0);
GUEST_DECLARE(0x80030134, entity_flags_resolve, 1);     // a0 entity
GUEST_DECLARE(0x80031200, entity_spawn, 2);             // a0 entity, a1 cell or 0 -> object or 0
GUEST_DECLARE(0x800312dc, entity_cell_unlink, 2);       // a0 entity, a1 cell or 0
GUEST_DECLARE(0x800313b4, spawn_template_set, 6);       // a0 type, a1 variant, a2 x, a3 y, z, heading
GUEST_DECLARE(0x80031468, object_spawn_from_template, 1);  // a0 parent or 0 -> object or 0
GUEST_DECLARE(0x8003150c, entity_cell_link, 1);         // a0 entity
GUEST_DECLARE(0x80031584, entity_record_snapshot, 2);   // a0 object, a1 68-byte destination

// Spawning and culling around the spawn focus (spawning.cpp).
GUEST_DECLARE(0x8002f8dc, spawn_update, 0);
GUEST_DECLARE(0x8002f9f4, zone_spawn_refresh, 0);
GUEST_DECLARE(0x8002fc8c, distance_spawn_update, 0);

// Scene lights (lights.cpp): the two point lights nearest the camera light
// the world view. The frame routines are draw list 5's pre, node and post
// functions.
GUEST_DECLARE(0x80058748, lights_init, 0);
GUEST_DECLARE(0x800587e0, lights_shutdown, 0);
GUEST_DECLARE(0x80058838, light_point_create, 4);  // a0 anchor transform, a1 three s16 colour, a2 radius, a3 priority -> light or 0
GUEST_DECLARE(0x800588d0, lights_frame_begin, 1);  // a0 the list
GUEST_DECLARE(0x80058930, light_point_consider, 1);  // a0 point_light
GUEST_DECLARE(0x80058ab4, lights_frame_apply, 1);  // a0 the list
constexpr u32 point_light_tag = 0x800be094;  // heap owner text of point lights
GUEST_GLOBAL_ARRAY(u32, scene_light_items, 0x800f0780, 2);  // view items in the world view, 0 none
GUEST_GLOBAL_ARRAY(u32, nearest_lights, 0x800f0788, 2);     // this frame's point_light per slot, 0 none
GUEST_GP_GLOBAL(u32, nearest_light_slot, 2944, 0x800f0790);  // the slot a nearer light replaces
GUEST_GLOBAL_ARRAY(u32, nearest_light_dist2, 0x800f0794, 2); // squared camera distance per slot
GUEST_GLOBAL_ARRAY(u32, scene_lights, 0x800f079c, 2);       // the two light nodes (light_node)
constexpr u32 light_slot_empty = 0x7fffffff;

// Death and deletion (deletion.cpp).
GUEST_DECLARE(0x800316ac, object_tree_mark_dying, 2);   // a0 object, a1 reason
GUEST_DECLARE(0x8003172c, object_mark_dying, 2);        // a0 object, a1 reason
GUEST_DECLARE(0x80031840, object_delete, 1);            // a0 object
GUEST_DECLARE(0x800318a4, object_release, 1);           // a0 object
GUEST_DECLARE(0x80031c20, objects_delete_all, 0);

// Events (events.cpp).
GUEST_DECLARE(0x80031d60, objects_process_events, 1);   // a0 object -> 1 when a delete event ended it
GUEST_DECLARE(0x80031e44, object_event_free, 1);        // a0 event
GUEST_DECLARE(0x80031e60, object_events_discard, 2);    // a0 object, a1 1: hit events only
GUEST_DECLARE(0x80031f0c, object_event_post, 2);        // a0 template event, a1 target
GUEST_DECLARE(0x80031fd4, object_post_hit, 3);          // a0 source, a1 target, a2 damage message
GUEST_DECLARE(0x800320c8, object_post_delete, 2);       // a0 object, a1 non-zero: mark killed
GUEST_DECLARE(0x800334f0, object_event_default, 1);     // a0 event, on current_object

// Behaviour stack (behaviour.cpp).
GUEST_DECLARE(0x80032124, object_behaviour_push, 2);    // a0 object, a1 template -> 1 refreshed, 0 pushed
GUEST_DECLARE(0x80032248, object_behaviour_pop, 1);     // a0 object
GUEST_DECLARE(0x800322a8, object_behaviour_continue, 0);
GUEST_DECLARE(0x80032328, object_behaviour_draw_continue, 0);

// Messages and object links (messages.cpp).
GUEST_DECLARE(0x80033728, object_attach, 2);            // a0 child, a1 parent
GUEST_DECLARE(0x80033778, object_detach, 2);            // a0 child, a1 mode
GUEST_DECLARE(0x8003382c, object_find_child, 3);        // a0 object, a1 entity type, a2 variant (255 any) -> child
GUEST_DECLARE(0x80033890, objects_suspend_all, 0);
GUEST_DECLARE(0x80033900, objects_resume_all, 0);
GUEST_DECLARE(0x80034284, object_send_message, 3);      // a0 id, a1 message, a2 argument -> result
GUEST_DECLARE(0x80034334, object_find_by_entity, 1);    // a0 entity -> object or 0
GUEST_DECLARE(0x8003437c, object_list_broadcast, 2);    // a0 list head, a1 argument
GUEST_DECLARE(0x80034acc, object_set_aux_flags, 1);     // a0 object

// Hit reaction, kills and object sounds (hit_reaction.cpp).
GUEST_DECLARE(0x80032364, object_hit_react, 3);   // a0 target, a1 source or 0, a2 damage message
GUEST_DECLARE(0x80032b2c, character_kill, 2);     // a0 character object, a1 death kind
GUEST_DECLARE(0x80032c3c, object_kill, 2);        // a0 object, a1 reason
GUEST_DECLARE(0x80033d78, object_sound_play, 3);  // a0 sound or 0, a1 object, a2 1 one-shot -> handle, -1 none

// Mounting and display lag (mounting.cpp).
GUEST_DECLARE(0x80033008, object_mount_update, 1);      // a0 object
GUEST_DECLARE(0x800339a4, object_display_lag_step, 2);  // a0 object, a1 three s16: position at the start

// Colour record step (colour.cpp); centre, aim point and aim history (aim_points.cpp).
GUEST_DECLARE(0x80032cc4, object_colour_step, 1);       // a0 object
GUEST_DECLARE(0x80033e14, object_centre_update, 1);     // a0 object
GUEST_DECLARE(0x80033e8c, object_aim_point_update, 1);  // a0 object
GUEST_DECLARE(0x80034084, object_past_position, 2);     // a0 object, a1 lag adjustment -> three s16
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
