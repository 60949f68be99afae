// Actor scripts, characters and player control.
#pragma once
#include "game/records/weapon_inventory.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x80011a68, actor_update, 0);                    // current_object
GUEST_IMPORT(0x8001df68, player_aim_pose_update, 0);          // after the player's parts were stepped
GUEST_IMPORT(0x8001316c, actor_script_start, 2);              // a0 object, a1 script
GUEST_IMPORT(0x800131d0, level_table_get, 1);                 // a0 index byte -> entry of the level pointer table
GUEST_IMPORT(0x8001cc78, message_cues_init, 0);
GUEST_IMPORT(0x8001cc94, message_cues_clear, 0);
GUEST_IMPORT(0x8001cd08, message_cues_update, 0);
GUEST_IMPORT(0x8001e964, player_asset_bank_select, 1);        // a0 bank
GUEST_IMPORT(0x80052a84, character_reset, 1);                 // a0 object
GUEST_IMPORT(0x80052b1c, character_update, 1);                // a0 object
GUEST_IMPORT(0x80052df0, character_select_animation, 2);      // a0 object, a1 anim_requests -> count
GUEST_IMPORT(0x800534d8, character_slots_prune, 1);           // a0 object
GUEST_IMPORT(0x8005358c, character_store_safe_position, 2);   // a0 object, a1 0
GUEST_IMPORT(0x80055ba0, character_slot_get, 2);              // a0 object, a1 item id -> signed slot byte
GUEST_IMPORT(0x80055bcc, character_slot_set, 3);              // a0 object, a1 item id, a2 value
GUEST_IMPORT(0x80055bf4, interact_points_init, 0);
GUEST_IMPORT(0x80055c08, interact_points_update, 0);

constexpr u32 no_weapon = 6;
GUEST_GP_GLOBAL(weapon_inventory_record, weapon_inventory, 15556, 0x800f38d4);

// Character services used by cutscenes.
GUEST_IMPORT(0x8001d5bc, player_weapon_sync, 0);
GUEST_IMPORT(0x8001ed5c, player_apply_weapon_choice, 1);  // a0 1
GUEST_IMPORT(0x800204bc, character_detach_toggle, 1);     // a0 0, on current_object
GUEST_IMPORT(0x80052cc4, character_request_action, 2);    // a0 object, a1 action
GUEST_IMPORT(0x80052d54, character_reset_motion, 2);      // a0 object, a1 0
GUEST_IMPORT(0x80053ae0, character_hold, 2);              // a0 object, a1 1 hold / 0 release
GUEST_IMPORT(0x80053ba4, state_counter_step, 1);          // a0 flag
GUEST_GP_GLOBAL(u32, held_object, 2516, 0x800f05e4);
