// The object manager: the live object list sorted by update order, the dying
// list, object creation and the four per-frame passes, and the globals that
// every piece of object code reads.
#pragma once
#include "game/records/class_descriptor.h"
#include "game/records/component_row.h"
#include "game/records/entity_group.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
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

// Object services of the other object-manager modules.
GUEST_IMPORT(0x8002f750, entities_place, 0);
GUEST_IMPORT(0x8002f8dc, spawn_update, 0);
GUEST_IMPORT(0x80031c20, objects_delete_all, 0);
GUEST_IMPORT(0x80031d60, objects_process_events, 1);  // a0 object -> 1 when a delete event ended it
GUEST_IMPORT(0x80032248, object_behaviour_pop, 1);    // a0 object
GUEST_IMPORT(0x80032cc4, object_colour_step, 1);      // a0 object
GUEST_IMPORT(0x80033008, object_mount_update, 1);     // a0 object
GUEST_IMPORT(0x80033728, object_attach, 2);           // a0 child, a1 parent
GUEST_IMPORT(0x800339a4, object_display_lag_step, 2); // a0 object, a1 three s16: position at the start
GUEST_IMPORT(0x80033e14, object_centre_update, 1);    // a0 object
GUEST_IMPORT(0x80033e8c, object_aim_point_update, 1); // a0 object
GUEST_IMPORT(0x80031fd4, object_post_hit, 3);         // a0 source or 0, a1 target, a2 hit descriptor
GUEST_IMPORT(0x80032b2c, character_kill, 2);          // a0 object, a1 reason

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
GUEST_GLOBAL_ARRAY(s32, spawn_block, 0x800f05a0, 3);       // last spawn focus / 800
GUEST_GLOBAL_ARRAY(u32, active_spawn_zones, 0x800f10c8, 9);  // at most 8, ended by 0
GUEST_GLOBAL_ARRAY(s32, spawn_focus, 0x800f12a0, 3);
GUEST_GLOBAL(entity_record, spawn_template, 0x800f12d8);
GUEST_GLOBAL_ARRAY(entity_group, entity_groups, 0x800f131c, 32);
GUEST_GP_GLOBAL(u32, area_object_buffer, 6288, 0x800f14a0);

// The event pool: 50 records of 40 bytes, then a stack of their addresses.
constexpr u32 event_record_size = 40;
constexpr u32 event_record_count = 50;
constexpr u32 event_pool_stack = event_record_size * event_record_count;     // 2000
constexpr u32 event_pool_size = event_pool_stack + 4 * event_record_count;  // 2200

// Tables of the executable.
GUEST_GLOBAL_ARRAY(u32, class_table, 0x800cb8ec, 256);  // descriptor per entity type
GUEST_GLOBAL_ARRAY(component_row, component_table, 0x800cbd38, 17);  // ended by bit 0
constexpr u32 entity_flags_merge_table = 0x800cbcc4;    // entity +40 against class +12
constexpr u32 entity_flags_b_merge_table = 0x800cbd04;  // entity +44 against class +16
constexpr u32 area_buffer_tag = 0x800bd6f0;             // heap owner texts
constexpr u32 event_pool_tag = 0x800bd6fc;
// Colour values a new colour record starts from.
GUEST_GP_GLOBAL(u32, global_colour, 248, 0x800efd08);
GUEST_GP_GLOBAL(u16, global_colour_b, 252, 0x800efd0c);

// The hit descriptor that ground damage posts.
struct damage_message_record : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, kind, 0);
    GUEST_FIELD(u32, point_a_xy, 4);
    GUEST_FIELD(s16, point_a_z, 8);
    GUEST_FIELD(u32, point_b_xy, 12);
    GUEST_FIELD(s16, point_b_z, 16);
    GUEST_FIELD(s16, weapon, 20);
    GUEST_FIELD(s16, amount, 22);
    GUEST_FIELD(u8, byte_24, 24);
    using guest_record::guest_record;
};
GUEST_GP_GLOBAL(damage_message_record, damage_message, 5748, 0x800f1284);
