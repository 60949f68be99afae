// Actor scripts, characters and player control.
#pragma once
#include "game/records/action_entry.h"
#include "game/records/actor_record.h"
#include "game/records/character_record.h"
#include "game/records/game_object.h"
#include "game/records/guest_global.h"
#include "game/records/interact_point.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/message_cue.h"
#include "game/records/weapon_inventory_record.h"
#include "game/records/zone.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8001df68, player_aim_pose_update, () -> void);  // after the player's parts were stepped
GUEST_DECLARE(0x8001e964, player_asset_bank_select, (u32 bank) -> void);
GUEST_DECLARE(0x80052a84, character_reset, (game_object object) -> void);
GUEST_IMPORT(0x800155c4, actor_point_index, (u32 points, u32 count) -> u32, disc_code);  // 8-byte points; for the current object
GUEST_DECLARE(0x80052b1c, character_update, (game_object object) -> void);
GUEST_DECLARE(0x8005358c, character_store_safe_position, (game_object object, u32 mode) -> u32);  // 1 stored
// Fills the anim_request list at `requests`; returns how many it wrote.
GUEST_DECLARE(0x80052df0, character_select_animation, (game_object object, u32 requests) -> u32);
// The slot byte, sign-extended.
GUEST_DECLARE(0x80055ba0, character_slot_get, (game_object object, u32 anim_id) -> s32);
GUEST_DECLARE(0x80055bcc, character_slot_set, (game_object object, u32 anim_id, u32 value) -> void);
GUEST_DECLARE(0x80055bf4, interact_points_init, () -> void);
GUEST_DECLARE(0x80055c08, interact_points_update, () -> void);

constexpr u32 no_weapon = 6;
GUEST_GP_GLOBAL(weapon_inventory_record, weapon_inventory, 15556, 0x800f38d4);

// The player class's handlers (current_object is the player) and the
// routines game data reaches by address.
GUEST_DECLARE(0x8001cf90, player_create, () -> void);
GUEST_DECLARE(0x8001d354, player_update, () -> void);
GUEST_DECLARE(0x8001ddc4, player_late_update, () -> void);
GUEST_DECLARE(0x8001de0c, player_release, () -> void);
GUEST_DECLARE(0x8001e5e8, player_laser_step, () -> void);
GUEST_DECLARE(0x8001eb78, player_turn_target_apply, () -> u32);  // 1 facing the turn target
GUEST_DECLARE(0x8001ee58, player_weapon_change_finish, () -> void);
GUEST_GP_GLOBAL(u32, player_camera, 2416, 0x800f0580);
// The hero's default animation list (executable data).
constexpr u32 player_default_animations = 0x800ca790;
constexpr u32 laser_dot_asset = 0x800c842c, player_effect_asset = 0x800da900;

// The weapon inventory.
GUEST_DECLARE(0x800539e0, player_give_weapon, (u32 weapon, u32 force_equip) -> u32);  // weapon + 128 allowed; 0
GUEST_DECLARE(0x8005386c, player_equip_weapon, (u32 weapon) -> void);  // weapon 0..6
GUEST_DECLARE(0x8001eca0, player_holster_weapon, (u32 animate) -> u32);  // 1 a weapon was held
GUEST_DECLARE(0x8001ed5c, player_apply_weapon_choice, (u32 animate) -> u32);  // 1 a choice was pending
GUEST_DECLARE(0x8001d5bc, player_weapon_sync, () -> void);  // current_object
constexpr u32 holster_sound = 0x800d2cc4, draw_sound = 0x800d2ce0;  // sound definitions
constexpr u32 weapon_count = 6, last_item = 210;
// on 1 starts a ledge climb, else ends it; current_object.
GUEST_DECLARE(0x800204bc, character_detach_toggle, (u32 on) -> void);

// The character controller.
GUEST_DECLARE(0x80052bc4, character_death_step, (game_object object) -> void);
GUEST_DECLARE(0x80052cc4, character_request_action, (game_object object, u32 request) -> void);
GUEST_DECLARE(0x80052d54, character_reset_motion, (game_object object, u32 keep_request) -> void);
GUEST_DECLARE(0x800534d8, character_slots_prune, (game_object object) -> void);
GUEST_DECLARE(0x80053640, character_warp_to_zone, (game_object object, zone target) -> void);
GUEST_DECLARE(0x80053ae0, character_hold, (game_object object, u32 hold) -> void);  // 1 hold, 0 release
GUEST_DECLARE(0x80053ba4, state_counter_step, (u32 more) -> void);  // non-zero adds one
GUEST_DECLARE(0x80053bdc, character_control, (game_object object) -> void);
GUEST_DECLARE(0x80055738, character_zones_update, (game_object object) -> void);
GUEST_DECLARE(0x8005530c, character_held_object_update, (game_object object) -> void);
GUEST_DECLARE(0x80021118, edge_climb_down_test, (long_vector point, game_object object) -> u32);  // 1 a wall below
GUEST_DECLARE(0x8001dec0, aim_pose_reset, () -> void);  // current_object

// One bit of a state word of the current object's character; n is taken modulo 32.
GUEST_DECLARE(0x800551d4, character_state_bit_set, (u32 n) -> void);
GUEST_DECLARE(0x800551f8, character_state_bit_clear, (u32 n) -> void);  // 1024: object flag C 0x1000 instead
GUEST_DECLARE(0x8005527c, character_mode_bit_set, (u32 n) -> void);
GUEST_DECLARE(0x800552a0, character_mode_bit_clear, (u32 n) -> void);
GUEST_DECLARE(0x800552c4, character_event_bit_test, (u32 n) -> u32);  // 0 or 1
GUEST_DECLARE(0x800552e8, character_state_bit_test, (u32 n) -> u32);  // 0 or 1
GUEST_DECLARE(0x80055ad4, player_turn_to_scene, () -> void);  // turns the hero towards the scene's axis

// Quick operations on current_object and queries about the player, reached by
// address from script native calls; the queries answer exactly 0 or 1.
GUEST_DECLARE(0x8001ee80, character_freeze_set, (u32 mode) -> void);  // 1 on, else off
GUEST_DECLARE(0x8001eed0, current_request_action, (u32 request) -> void);
GUEST_DECLARE(0x8001eef8, current_hold, (u32 hold) -> void);  // 1 hold, 0 release
GUEST_DECLARE(0x8001ef20, character_use_end, () -> void);
GUEST_DECLARE(0x8001ef48, character_release, () -> void);
GUEST_DECLARE(0x8001f100, character_position_mark, () -> u32);  // 0
GUEST_DECLARE(0x8001ef70, weapon_ready_query, () -> u32);
GUEST_DECLARE(0x8001ef8c, weapon_choice_is, (u32 weapon) -> u32);
GUEST_DECLARE(0x8001efa4, weapon_current_is, (u32 weapon) -> u32);
GUEST_DECLARE(0x8001efbc, player_crouching_query, () -> u32);
GUEST_DECLARE(0x8001f004, player_stopping_query, () -> u32);
GUEST_DECLARE(0x8001f028, aim_free_query, () -> u32);
GUEST_DECLARE(0x8001f078, interaction_point_flag_query, () -> u32);
GUEST_DECLARE(0x8001f0c0, weapon_ready_moving_query, () -> u32);

// Interaction points: spots the hero can use, embedded in their owners' data.
// transform: the gte_matrix the point takes its position from.
GUEST_DECLARE(0x800562a0, interact_point_register,
             (interact_point point, u32 flags, u32 transform, u32 callback, s32 range) -> void);
GUEST_DECLARE(0x80056328, interact_point_unregister, (interact_point point) -> void);
GUEST_DECLARE(0x800563ac, interact_point_poll, (u32 item) -> u32);  // non-zero: the current point took the item
GUEST_GP_GLOBAL(u32, current_interact_point, 644, 0x800efe94);  // the point chosen in the latest update, 0 none
GUEST_GP_GLOBAL(s32, interact_marker_pulse, 648, 0x800efe98);   // -2816..2816
GUEST_GP_GLOBAL(u32, interact_point_list, 2832, 0x800f0720);    // list head: first point, then last point at +4
constexpr u32 interact_prompt_a_text = 840, interact_prompt_text = 844;
constexpr u32 inventory_open_sound = 0x800d34c0;  // sound definition (executable data)

// The queue of spoken message cues: each shows an item's message element and
// voice clip, one at a time, in the order pushed.
GUEST_DECLARE(0x8001cc78, message_cues_init, () -> void);
GUEST_DECLARE(0x8001cc94, message_cues_clear, () -> void);
GUEST_DECLARE(0x8001cd08, message_cues_update, () -> void);
GUEST_DECLARE(0x8001cee4, message_cue_push, (u32 cue_flags, u32 item) -> u32);  // 1 queued, 0 refused
GUEST_GP_GLOBAL(message_cue, message_cue_list, 4444, 0x800f0d6c);
constexpr u32 message_cue_tag = 0x800bd4c0;        // allocation tag (executable data)
constexpr u32 message_hud_element = 9;

// Events broadcast to the entity records linked to an object by the level's
// references: each receives the message its class and the event select.
// event 0..3; start: an entity_record, 0 the current object's.
GUEST_DECLARE(0x80012fb8, event_broadcast, (u32 event, u32 start) -> void);
GUEST_GLOBAL_ARRAY(s8, event_message_rows, 0x800c7ef0, 80);  // 20 rows of 4: message by event, negative none
GUEST_GLOBAL_ARRAY(u32, event_row_table, 0x800bcffc, 158);   // row selector by class id 13..170
constexpr u32 event_first_class = 13, event_last_class = 170, event_row_width = 4;

// Markers: small meshes laid over a face of the owner's model that show a point.
// The corners are mesh vertices; corner_3 is 0 for a triangle.
GUEST_DECLARE(0x80056534, face_effect_spawn,
             (interact_point point, u32 corner_0, u32 corner_1, u32 corner_2, u32 corner_3) -> void);
GUEST_DECLARE(0x80056430, mesh_face_effect_spawn, (u32 point, mesh_instance mesh, u32 face_index) -> void);
constexpr u32 marker_quad_mesh = 0x800d0418, marker_triangle_mesh = 0x800d0438;  // mesh descriptors (executable data)
constexpr u32 marker_texture_frame = 167;  // entry of texture_frame_table put on the marked face

GUEST_GP_GLOBAL(u32, hero_object, 2516, 0x800f05e4);
// Slot byte of every animation id (executable data).
GUEST_GLOBAL_ARRAY(u8, anim_slot_table, 0x800d009c, 256);
constexpr u32 character_slot_count = 7;
// The warp cutscene (its word +8 names the arrival), its two arrivals and
// the warp's fade (executable data).
constexpr u32 warp_cutscene = 0x800d0068;
constexpr u32 warp_arrival_ground = 0x800cffd0;
constexpr u32 warp_arrival_air = 0x800d0044;
constexpr u32 warp_fade = 0x800cfe60;
// The cutscene and fade a warp zone starts in place of a warp (executable data).
constexpr u32 zone_cutscene = 0x800cfedc;
constexpr u32 zone_cutscene_fade = 0x800cfe74;
// Player private block: the weapon state record.
constexpr u32 private_aim_targets = 264;

// Player movement on the ground.
GUEST_DECLARE(0x8002221c, player_move_step, (game_object player, u32 aim_lock) -> void);
GUEST_DECLARE(0x80021b2c, player_free_move_step, (game_object player) -> void);
GUEST_DECLARE(0x80021ea4, player_aim_move_step, (game_object player) -> void);
GUEST_DECLARE(0x80021ec4, player_speed_ramp, (character_record record) -> void);
GUEST_DECLARE(0x80021f58, player_speed_limits, (character_record record) -> void);
GUEST_DECLARE(0x80021fe0, player_aim_move, (game_object player) -> void);
GUEST_DECLARE(0x80022898, piecewise_linear_lookup, (u32 table, s16 x) -> s32);  // table of (x, y) word pairs

// The player control frame: seven words rewritten by every controller step.
GUEST_GP_GLOBAL(u32, player_frame_events, 2804, 0x800f0704);
GUEST_GP_GLOBAL(u32, player_input_flags, 2808, 0x800f0708);
GUEST_GP_GLOBAL(u32, player_input_flags_last, 2812, 0x800f070c);
GUEST_GP_GLOBAL(u32, player_state_now, 2816, 0x800f0710);
GUEST_GP_GLOBAL(u32, player_motion_events, 2820, 0x800f0714);
GUEST_GP_GLOBAL(u32, player_yaw, 2824, 0x800f0718);
GUEST_GP_GLOBAL(u32, player_blocked_mask, 2828, 0x800f071c);
namespace input_flag {
constexpr u32 analog = 0x1, full_speed = 0x2, turning = 0x4, momentum = 0x8, walking_momentum = 0x10;
}
// Raised by other game code in a frame; above 1 a stop after a run sets no brake.
GUEST_GP_GLOBAL(s32, player_brake_veto, 608, 0x800efe70);
// Speed curve of the player: (speed, speed factor) word pairs (executable data).
constexpr u32 player_speed_curve = 0x800cb730;

// The player's control frame.
GUEST_DECLARE(0x8002135c, player_control_update, (game_object player) -> void);
GUEST_DECLARE(0x80053f34, player_move_input, (character_record record) -> void);
GUEST_DECLARE(0x800540e0, player_turn_input, (character_record record) -> u32);  // 1 a new direction
GUEST_DECLARE(0x80021a64, player_uncontrolled_step, (game_object player) -> void);
GUEST_DECLARE(0x80021aa8, player_heading_mark, (game_object player) -> void);
GUEST_DECLARE(0x80021e8c, player_hold_still, (game_object player) -> void);
GUEST_DECLARE(0x80022910, character_grab_probe, () -> u32);  // current_object -> 1 a grabbable object ahead
// A debug print of a word, a text in the caller's image and up to two numbers
// (the game's own code); callers read no result.
GUEST_IMPORT(0x80022dd4, debug_print_value, (u32 word, u32 text, s32 number, s32 second) -> void, disc_code);

// Direction by held d-pad bits, -1 none (executable data).
GUEST_GLOBAL_ARRAY(s16, dpad_direction_table, 0x800cfe40, 16);
constexpr u32 binding_aim_lock = 5, binding_dpad_lock = 6;  // binding table slots
constexpr u16 pad_mode_analog = 0x40;
constexpr s16 no_input_direction = 0x7fff;

// The hero's animation choice: rule lists by weapon and posture class, and
// their tests (executable data).
GUEST_GLOBAL_ARRAY(u32, anim_rule_table, 0x800d03fc, 7);
GUEST_GLOBAL_ARRAY(u32, anim_rule_tests, 0x800bdf50, 16);
constexpr u32 anim_rule_test_count = 16, anim_posture_classes = 9;
// The tests the table names, by the game code's addresses: a frame event bit
// (character_record +8), the same while the weapon is raised, the request
// consumed this frame, the aim state, or always.
namespace anim_rule_test_handler {
constexpr u32 event_2000 = 0x8005320c, event_4000 = 0x80053218, event_8000 = 0x80053224,
              event_10000 = 0x80053230;
constexpr u32 aiming_event_2000 = 0x80053240, aiming_event_4000 = 0x80053264, aiming_event_8000 = 0x80053288,
              aiming_event_10000 = 0x800532a4;
constexpr u32 event_1000000 = 0x800532c8, event_400000 = 0x800532d8, event_800 = 0x800532e8,
              guard_holds = 0x800532f4;
constexpr u32 request_was_32 = 0x80053300, aiming = 0x8005330c, locked_or_acting = 0x80053318, always = 0x80053338;
}  // namespace anim_rule_test_handler

// The player's action tables (executable data) and their application.
GUEST_DECLARE(0x8005426c, player_action_apply, (game_object player, action_entry entry) -> void);
GUEST_DECLARE(0x800541f8, player_action_trigger, (u32 n) -> void);  // the entry whose mask is bit n
constexpr u32 player_action_table = 0x800cb4f0, scope_action_table = 0x800cb650;
constexpr u32 player_action_trigger_table = 0x800cb510;  // the second entry of player_action_table
GUEST_GLOBAL_ARRAY(u32, weapon_check_a_table, 0x800bdf90, 6);  // check code by weapon number
GUEST_GLOBAL_ARRAY(u32, weapon_check_b_table, 0x800bdfa8, 6);
constexpr u32 weapon_refused_sound = 0x800d3044;

// Action tests reached from the action entries (a0 entry, a1 character
// record -> 0 or the entry's mask) and the weapon's readiness test.
GUEST_DECLARE(0x80054b88, action_test_press, (action_entry entry, character_record record) -> u32);
GUEST_DECLARE(0x80054c78, action_test_ledge, (action_entry entry, character_record record) -> u32);
GUEST_DECLARE(0x80054d10, action_test_grab_hold, (action_entry entry, character_record record) -> u32);
GUEST_DECLARE(0x80054dac, action_test_grab_ahead, (action_entry entry, character_record record) -> u32);
GUEST_DECLARE(0x80054e10, action_test_use_point, (action_entry entry, character_record record) -> u32);
GUEST_DECLARE(0x80054ec4, action_test_zone_or_press, (action_entry entry, character_record record) -> u32);
GUEST_DECLARE(0x80054f70, action_test_press_outside_zone, (action_entry entry, character_record record) -> u32);
GUEST_DECLARE(0x80055018, action_test_hold_state, (action_entry entry, character_record record) -> u32);
GUEST_DECLARE(0x800550a0, action_test_param_press, (action_entry entry, character_record record) -> u32);
GUEST_DECLARE(0x80054bdc, action_test_timed_effect, (action_entry entry, character_record record) -> u32);
GUEST_DECLARE(0x8005476c, action_test_program, (action_entry entry, character_record record) -> u32);
GUEST_DECLARE(0x80055124, player_weapon_ready, (game_object player) -> u32);  // 1 or 0
GUEST_GLOBAL_ARRAY(u32, action_term_table, 0x800bdfc0, 11);  // term code by opcode 1..11

// Actors: the per-frame update, scripts, references, the mover and requests.
GUEST_DECLARE(0x80011a68, actor_update, () -> void);  // current_object
GUEST_DECLARE(0x800119fc, actor_reset, (game_object object) -> void);
GUEST_DECLARE(0x8001316c, actor_script_start, (u32 object, u32 script) -> void);
GUEST_DECLARE(0x80013220, actor_script_call, (u32 object, u32 script) -> void);
GUEST_DECLARE(0x80013268, actor_script_return, (u32 object) -> void);
GUEST_DECLARE(0x800132b4, actor_script_step, () -> void);  // current_object
// Runs the script from `position`; returns where it resumes, 0 ended.
GUEST_DECLARE(0x800133cc, actor_script_execute, (actor_record actor, u32 position) -> u32);
// index: a byte, 255 read as 0; returns the entry of the level's pointer table.
GUEST_DECLARE(0x800131d0, level_table_get, (u32 index) -> u32);
// out_object, out_entity: u32 slots, not written when 0.
GUEST_DECLARE(0x80012994, object_ref_resolve, (u32 out_object, u32 out_entity, u32 ref) -> void);
GUEST_DECLARE(0x80012ad0, object_resolve_overlap, () -> void);  // current_object
GUEST_DECLARE(0x80012630, actor_mover_update, (u32 behaviour) -> void);  // current_object
GUEST_DECLARE(0x80012d98, actor_set_mover, (u32 params) -> void);  // a mover_params record or 0
GUEST_DECLARE(0x80012e00, actor_play_sound, (u32 sound, u32 positional, u32 held) -> void);
GUEST_DECLARE(0x80012ec0, actor_stop_sound, () -> void);
GUEST_DECLARE(0x80012f14, actor_request_anim, (u32 anim_id, u32 primary) -> void);  // the id is taken as s16
GUEST_GP_GLOBAL(u32, forced_target_object, 40, 0x800efc38);  // the target of every actor with one, 0 none
// Tables of the script interpreter (executable data): handler addresses by
// operand specifier, condition, opcode, load kind and store kind.
GUEST_GLOBAL_ARRAY(u32, script_operand_table, 0x800c7f4c, 36);
GUEST_GLOBAL_ARRAY(u32, script_condition_table, 0x800c7fdc, 15);
GUEST_GLOBAL_ARRAY(u32, script_command_table, 0x800c8018, 31);
GUEST_GLOBAL_ARRAY(u32, script_load_kind_table, 0x800c8094, 5);
GUEST_GLOBAL_ARRAY(u32, script_store_kind_table, 0x800c80a8, 3);
// The handlers those tables name, by the game code's addresses; the
// interpreter dispatches on them.
namespace script_operand_handler {  // where an operand lives
constexpr u32 script_register = 0x80013584, flags_e = 0x80013590, flags_a = 0x80013598, flags_b = 0x800135a0;
constexpr u32 entity_word_0 = 0x800135a8, entity_word_1 = 0x800135b8, entity_word_2 = 0x800135c8,
              entity_word_3 = 0x800135d8;
constexpr u32 target = 0x800135e8, zero = 0x800135f0, call_depth = 0x800135fc, private_block = 0x80013604;
constexpr u32 distance = 0x8001360c, flags_c = 0x80013614, flags_d = 0x8001361c, track_flags = 0x80013624;
}  // namespace script_operand_handler
namespace script_condition_handler {  // what sets the condition flag
constexpr u32 none = 0x80013510, always = 0x8001362c, non_zero = 0x80013634, zero = 0x8001363c;
constexpr u32 bit_set = 0x80013644, bit_clear = 0x80013654;
constexpr u32 bit_set_taken = 0x80013668, bit_clear_taken = 0x8001368c;  // a set bit is cleared
constexpr u32 equal = 0x800136b4, different = 0x800136c0, less = 0x800136c8, greater = 0x800136d0;
constexpr u32 less_or_equal = 0x800136d8, greater_or_equal = 0x800136e4, any_bit = 0x800136f0;
}  // namespace script_condition_handler
namespace script_command_handler {
constexpr u32 end = 0x8001352c, set = 0x800136f8, native_call = 0x8001377c, if_test = 0x80013834;
constexpr u32 jump = 0x800138ac, add = 0x800138e4, sub = 0x8001392c, random = 0x80013974;
constexpr u32 move = 0x800139c0, exchange = 0x800139c8, store = 0x800139d4, wait = 0x80013a10;
constexpr u32 yield = 0x80013abc, goto_script = 0x80013ad4, call_script = 0x80013b0c;
constexpr u32 mul = 0x80013b50, div = 0x80013b84, mod = 0x80013bb8;
constexpr u32 bit_and = 0x80013bec, bit_or = 0x80013c30, bit_xor = 0x80013c70, bit_not = 0x80013cb0;
constexpr u32 shift_left = 0x80013cc8, shift_right = 0x80013cf4;
constexpr u32 object_ref = 0x80013d20, target = 0x80013dc8, anim = 0x80013e10, send = 0x80013e6c;
constexpr u32 delete_self = 0x80013ee8, set_param = 0x80013f2c, assertion = 0x80013f40;
}  // namespace script_command_handler
namespace script_load_handler {  // the indirect loads of `set`
constexpr u32 signed_byte = 0x80013740, byte = 0x8001374c, signed_half = 0x80013758, half = 0x80013764,
              word = 0x80013770;
}  // namespace script_load_handler
namespace script_store_handler {
constexpr u32 byte = 0x800139f8, half = 0x80013a00, word = 0x80013a08;
}  // namespace script_store_handler
GUEST_GP_GLOBAL(u32, script_request, 2368, 0x800f0550);        // 0 none, 1 start, 2 call, 3 return
GUEST_GP_GLOBAL(u32, script_request_target, 2364, 0x800f054c);
GUEST_GLOBAL(u32, script_zero_operand, 0x800c7f40);
