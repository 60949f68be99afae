// Object animation, motion and shadows: collision bodies, part sets and
// their animation tracks, animation start, the per-frame choice, the part
// step and the animation command streams; motion steps, creation-time set-up
// of models and shadows, the drop shadow.
#pragma once
#include "game/records/anim_record.h"
#include "game/records/anim_request.h"
#include "game/records/attack_record.h"
#include "game/records/collision_body.h"
#include "game/records/colour_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/part_set.h"
#include "game/records/skeleton_record.h"
#include "game/records/track_entry.h"
#include "game/records/view_item.h"
#include "game/records/zone.h"
#include "game/records/collision_result.h"
#include "game/records/guest_global.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

// Collision bodies.
GUEST_DECLARE(0x80026224, model_count_flagged_faces, (u32 model_entry, u32 count_out) -> void);  // a u32 count of the model's collision faces
GUEST_DECLARE(0x80026300, terminated_list_count, (u32 list) -> u32);  // entries before the terminator; 0 for no list
GUEST_DECLARE(0x80026334, collision_body_from_model, (skeleton_record skeleton, u32 sphere_list, collision_body body) -> void);  // sphere list or 0
GUEST_DECLARE(0x80026dbc, collision_body_update, (collision_body body) -> void);

// Segment tests against collision bodies and the push-out of a mover
// (collision_tests.cpp).
GUEST_DECLARE(0x80026540, collision_body_segment_test, (short_vector start, short_vector end, collision_body body, u32 prim_mask) -> u32);  // 1 on a hit
// Records every accepted hit in object_hit_results and answers their number;
// the required surface bits count only with the include mask's filter bit.
GUEST_DECLARE(0x800267c8, objects_segment_hit,
              (short_vector start, short_vector end, u32 include, u32 required, u32 excluded, u32 left_out) -> s32);
GUEST_DECLARE(0x80026e5c, collision_sphere_push_out, (short_vector point, collision_prim sphere, short_vector push) -> void);
GUEST_DECLARE(0x80026f94, collision_box_push_out, (short_vector start, short_vector end, collision_prim box, short_vector push) -> void);  // push (x, z)

// Part sets, animation start and the per-frame choice.
GUEST_DECLARE(0x80022eb8, part_set_init, (game_object object, u32 model, u32 resource) -> void);  // animation resource or 0
GUEST_DECLARE(0x80023218, anim_var_set, (game_object object, anim_part part, u32 n, u32 value) -> void);  // n and value are read as signed bytes
GUEST_DECLARE(0x80023270, anim_var_get, (game_object object, anim_part part, u32 n) -> s32);
GUEST_DECLARE(0x80024b48, track_last_key_frame, (track_entry track) -> u32);  // 20.12 position
GUEST_DECLARE(0x80024ba0, part_callback_run, (anim_part part) -> void);
GUEST_DECLARE(0x80024bd4, object_model_instance_create, (game_object object, u32 model, u32 resource) -> void);
GUEST_DECLARE(0x80024c4c, secondary_parts_rebind, (part_set set, model_instance instance) -> void);
GUEST_DECLARE(0x80024d48, part_commands_skip_block, (anim_part part) -> void);
GUEST_DECLARE(0x80024d80, part_commands_goto, (anim_part part, s32 index) -> void);
// start: 20.12 frames; blend 1 sets the bones' mode from the rate's sign.
GUEST_DECLARE(0x80024dc4, part_anim_begin, (game_object object, part_set set, anim_part part, anim_record record, u32 track, u32 takeover, u32 id, u32 start, s32 rate, u32 blend) -> void);  // rate 0: the record's default
GUEST_DECLARE(0x80025030, anim_lookup, (game_object object, u32 list, u32 id) -> u32);  // anim_record or 0; the id's low 16 bits count
GUEST_DECLARE(0x80025110, anim_requests_from_slots, (game_object object, u32 requests) -> u32);  // the number written
GUEST_DECLARE(0x80025210, object_anim_start, (game_object object, u32 id, u32 part, u32 takeover, s32 rate) -> void);  // id and part: low 16 bits
GUEST_DECLARE(0x800254f8, object_animate, () -> void);  // current_object
GUEST_DECLARE(0x80025fdc, part_anim_stop, (anim_part part) -> void);
GUEST_DECLARE(0x80026030, object_anim_apply_request, () -> void);  // current_object

// The part step and the command streams.
GUEST_DECLARE(0x800232d8, anim_parts_step, (game_object object) -> void);

// Motion, models and shadows.
// Actor paths: rings of path zones chained through their level refs
// (actor_paths.cpp).
GUEST_DECLARE(0x80027b74, actor_path_attach, () -> void);  // current_object
GUEST_DECLARE(0x80027c00, actor_path_set_node, (zone node) -> void);
GUEST_DECLARE(0x80027c14, path_zone_apply_effects, (zone node) -> void);
GUEST_DECLARE(0x80027d14, path_zone_clear_effects, (zone) -> void);  // the zone is not read
GUEST_DECLARE(0x80027d5c, actor_follow_path, (u32 mode, short_vector target) -> void);  // track flags
GUEST_DECLARE(0x8002807c, actor_path_track_node, () -> void);  // current_object
GUEST_DECLARE(0x80028138, actor_path_check_reached, () -> void);  // current_object
GUEST_DECLARE(0x800281a8, path_zone_find_containing, (u32 start, long_vector point) -> u32);  // zone or 0
GUEST_DECLARE(0x8002820c, path_point_to_zone_plane, (zone a, zone b, short_vector point) -> void);  // point in and out
GUEST_DECLARE(0x80028350, path_zone_prev, (u32 node) -> u32);
GUEST_DECLARE(0x800283a8, path_zone_next, (u32 node) -> u32);
GUEST_DECLARE(0x800283d8, path_backward_shorter, (u32 from, u32 to) -> u32);  // 1 shorter against the ring
GUEST_DECLARE(0x80028478, zone_clamp_point, (zone node, u32, short_vector point, short_vector out) -> void);  // the second argument is not read
// Longest walk along a ring: a ring holds the zones of one level table group.
constexpr u32 path_ring_step_limit = 2048;
GUEST_DECLARE(0x8002866c, object_model_setup, (game_object object) -> void);
GUEST_DECLARE(0x80028920, object_model_release, (game_object object) -> void);
GUEST_DECLARE(0x80028954, object_model_create, (game_object object, u32 model, u32 second) -> void);  // second resource or 0
GUEST_DECLARE(0x80029588, object_attach_to_bone, (gte_matrix out, u32 offset, game_object object, u32 bone) -> void);  // offset gte_matrix or 0
GUEST_DECLARE(0x800289cc, object_lookup, (u32 id, u32 flags, u32 kind_out) -> u32);  // lookup_flags; u32 kind out or 0 -> object (kind 1), entity or 0 (kind 0)
namespace lookup_flags {
constexpr u32 skip_objects = 0x1, skip_records = 0x2, dying_counts = 0x4, create = 0x8, create_again = 0x10;
}
GUEST_DECLARE(0x80028fcc, object_colour_update, (game_object object, u32 mode, u32 colour, u32 frames) -> void);  // colour: three s16 or 0; frames: the low byte
GUEST_DECLARE(0x800296b8, object_debug_label_draw, () -> void);  // current_object
GUEST_DECLARE(0x80029854, motion_step, (game_object object) -> void);
GUEST_DECLARE(0x80029964, motion_post_step, (game_object object) -> void);
GUEST_DECLARE(0x8002d0c0, motion_round_position, (game_object object) -> void);
GUEST_DECLARE(0x8002d0f0, motion_save_previous, (game_object object) -> void);
GUEST_DECLARE(0x8002dc70, shadow_init, (game_object object) -> void);
GUEST_DECLARE(0x8002dd1c, shadow_fade_step, () -> void);  // current_object
GUEST_DECLARE(0x8002dd6c, object_shadow_draw, () -> void);  // current_object
GUEST_DECLARE(0x8002eb6c, ground_info_lookup, (long_vector point) -> u32);  // nearest floor at or below, or 0
// Frames of the game's textures (executable data; the same table the start-up
// hands over as texture slots); 32 and 33 are the shadows, 167 the point markers.
GUEST_GLOBAL_ARRAY(u32, texture_frame_table, 0x800d45dc, 2471);
// The four quads of the grid shadow: four point indices each, as words (executable data).
constexpr u32 shadow_quad_table = 0x800cbbf4;

// The records objects_segment_hit writes; the area holds eleven before the
// globals that follow it.
constexpr u32 object_hit_capacity = 11;
GUEST_GLOBAL_ARRAY(collision_result, object_hit_results, 0x800f0e94, object_hit_capacity);
// Segment-test modes: a segment of one point, the body test, the bounding
// sphere pre-test and the primitive test (which asks for the normal).
constexpr u32 segment_mode_point = 0, segment_mode_body = 1, segment_mode_sphere = 25, segment_mode_prim = 57;
constexpr u32 segment_hit_bits = 0x3;   // routine result: any hit
constexpr u32 segment_hit_entry = 0x2;  // routine result: entry point (and normal) written
// Scratchpad work of the tests: the slide difference and the box push's
// transposed rotation.
constexpr u32 slide_difference = 0x1f800054;
constexpr u32 push_out_transpose = 0x1f800034;

// The surface group mask (surface_groups.cpp): bit n enables floor group n;
// group 0 is held by a count of its holders.
GUEST_DECLARE(0x80022de4, group_mask_clear, () -> void);
GUEST_DECLARE(0x80022df4, group_mask_set, (u32 group, u32 on) -> void);
GUEST_DECLARE(0x80022e6c, group_bit_test, (u32 group) -> u32);  // 0 or 1
GUEST_DECLARE(0x80022e80, object_group_enabled, (u32 surface_flags) -> u32);  // 0 or 1
GUEST_GP_GLOBAL(u16, group_mask, 142, 0x800efc9e);
GUEST_GP_GLOBAL(u16, group_mask_refs, 140, 0x800efc9c);  // read as signed
constexpr u32 surface_in_group = 0x80000;   // surface flags: takes part in the group scheme
constexpr u32 surface_group_shift = 24;     // surface flags: bit 24 names the group

// Motion: the pass dispatchers, placing and pushing, and the character type.
GUEST_DECLARE(0x8002950c, model_translate_bones, (game_object object, long_vector offset) -> void);  // added to every bone
GUEST_DECLARE(0x80028da8, object_link_lighting, (game_object object, u32 ground) -> void);  // ground_record or 0: its light into colour A
GUEST_DECLARE(0x80028c2c, object_light_level, (game_object object, colour_record colour, view_item item) -> void);
GUEST_DECLARE(0x800294cc, colour_apply_global_tint, (view_item item, short_vector a, short_vector b) -> void);
GUEST_DECLARE(0x8002d10c, object_set_position, (game_object object, long_vector position, u32 reset) -> void);
GUEST_DECLARE(0x8002d214, object_push, (game_object object, s32 x, s32 y, s32 z, u32 lock, s32 force) -> u32);  // 1 taken
GUEST_DECLARE(0x8002bc74, character_motion_move, (game_object object, long_vector direction, u32 speed_out) -> void);  // s32 speed out
GUEST_DECLARE(0x8002c12c, character_motion_ground, (game_object object, long_vector direction, s32 speed) -> void);
GUEST_DECLARE(0x8002c704, character_motion_settle, (game_object object) -> void);
GUEST_DECLARE(0x8002cf5c, motion_seek_point, (long_vector start, short_vector target, s32 launch, s32 gravity, long_vector velocity) -> void);  // velocity out
GUEST_DECLARE(0x8002cd98, motion_arc_to_point, (long_vector start, long_vector target, u32 angle, u32 speed, long_vector velocity, u32 gravity_out) -> void);  // angle and speed: the low 16 bits, signed

// Contact attacks (attack_tests.cpp).
// Target 0 tests the player; the target on a hit, else 0.
GUEST_DECLARE(0x8002d2cc, attack_hit_object, (attack_record attack, hit_list list, u32 matrix, long_vector origin, s32 extra_radius, u32 target) -> u32);
// The squared distance on a hit, negated on a miss; the hit list is not read.
GUEST_DECLARE(0x8002d3e8, attack_hit_test, (game_object target, attack_record attack, hit_list, gte_matrix matrix, long_vector origin, s32 extra_radius) -> s32);
GUEST_DECLARE(0x8002d7a0, attack_zones_test, (long_vector origin, long_vector target, hit_entry entry) -> void);
GUEST_DECLARE(0x8002da7c, hit_list_insert, (hit_entry entry, attack_record attack, hit_list list) -> u32);  // 1 taken

// The steps of the other motion types.
GUEST_DECLARE(0x800299f4, spin_motion_place, (game_object object) -> void);
GUEST_DECLARE(0x80029a94, spin_motion_turn, (game_object object) -> void);
GUEST_DECLARE(0x80029b50, walker_motion_move, (game_object object, long_vector direction, u32 speed_out) -> void);  // s32 speed out
GUEST_DECLARE(0x80029ef8, walker_motion_ground, (game_object object, long_vector direction, s32 speed) -> void);
GUEST_DECLARE(0x8002a46c, walker_motion_settle, (game_object object) -> void);
GUEST_DECLARE(0x8002a7e4, flyer_motion_move, (game_object object, long_vector direction, u32 speed_out) -> void);  // s32 speed out
GUEST_DECLARE(0x8002ae4c, flyer_motion_drift, (game_object object, long_vector direction, s32 speed) -> void);
GUEST_DECLARE(0x8002b29c, flyer_motion_settle, (game_object object) -> void);
GUEST_DECLARE(0x8002b350, projectile_motion_launch, (game_object object) -> void);
GUEST_DECLARE(0x8002b5d0, projectile_motion_fly, (game_object object) -> void);
GUEST_DECLARE(0x8002bb38, projectile_motion_land, (game_object object) -> void);


// Slow-down of walking uphill in 1/256, at five steepness points (executable data).
GUEST_GLOBAL_ARRAY(s32, slope_table_b, 0x800cbbe0, 5);
// The same for walking objects (executable data).
GUEST_GLOBAL_ARRAY(s32, slope_table_a, 0x800cbbcc, 5);

// The colour mode switch's jump tables (executable data): the step that
// leaves a mode and the step that enters one.
GUEST_GLOBAL_ARRAY(u32, colour_leave_table, 0x800bd66c, 8);
GUEST_GLOBAL_ARRAY(u32, colour_enter_table, 0x800bd68c, 8);
GUEST_GP_GLOBAL(short_vector, preset_colour_a, 148, 0x800efca4);
GUEST_GP_GLOBAL(short_vector, preset_colour_b, 156, 0x800efcac);

// Requests the choice reads, filled by the class's collector each frame.
constexpr u32 anim_request_capacity = 8;
GUEST_GLOBAL_ARRAY(anim_request, anim_requests, 0x800f0df4, anim_request_capacity);
// Signal bits 17..20 of this frame, copied into flags D by the part step.
GUEST_GP_GLOBAL(u32, anim_signal_bits, 2428, 0x800f058c);

// Tables and records of the executable.
constexpr u32 default_anim_record = 0x800cb8b8;   // the record every part starts with
constexpr u32 sphere_face_template = 0x800cb8d0;  // a sphere-class model_face
constexpr u32 wait_check_table = 0x800bd4cc;      // six while-block checks
constexpr u32 wait_check_count = 6;
// The routines the while-block check table may name: the block is over when
// the bit of flags C or D is clear or set, or the wait function returns 1 or 0.
namespace wait_check {
constexpr u32 c_clear = 0x800234b8, c_set = 0x800234c4, d_clear = 0x800234e0, d_set = 0x800234ec;
constexpr u32 function_one = 0x80023508, function_zero = 0x80023530;
}  // namespace wait_check
constexpr u32 anim_command_table = 0x800bd4e4;    // handlers of opcodes 2..85
constexpr u32 anim_first_opcode = 2;
constexpr u32 anim_last_opcode = 85;
// The handlers the command table may name, by the game code's addresses; the
// part step dispatches on them. Pairs marked "twin" are two copies of one
// handler.
namespace anim_command_handler {
// Playing the track and waiting.
constexpr u32 set_frame = 0x80023808, set_frame_by_function = 0x80024748;
constexpr u32 play_forward_to = 0x8002396c, play_backward_to = 0x80023a24, hold_frames = 0x80023888;
constexpr u32 wait_frames = 0x80023924, wait_random_frames = 0x800238c4, halt = 0x8002387c;
constexpr u32 set_rate = 0x80023b50, set_value_a = 0x80023b28, set_value_b = 0x80023b3c;
constexpr u32 wait_for_set = 0x80023a98, wait_for_set_twin = 0x80023ae0;
// Flow.
constexpr u32 jump_by = 0x800244c0, restart = 0x800245a0, switch_stream = 0x80023ed8;
constexpr u32 loop_begin = 0x80023b6c, loop_begin_random = 0x80023ba0, loop_end = 0x80023c28;
constexpr u32 goto_if_condition = 0x80023c78, goto_unless_condition = 0x80023c94;
constexpr u32 jump_if_variable_equal = 0x800243d8, jump_if_variable_different = 0x80024410;
constexpr u32 jump_if_variable_less = 0x80024448, jump_if_variable_greater = 0x80024484;
// While-blocks.
constexpr u32 block_while_c_set = 0x80023cc8, block_while_d_set = 0x80023cd4;
constexpr u32 block_while_c_clear = 0x80023ce0, block_while_d_clear = 0x80023cec;
constexpr u32 block_while_function_zero = 0x80023d68, block_while_function_one = 0x80023d94;
constexpr u32 block_end = 0x80023d34, block_break = 0x80023d58;
// Waiting on object flags.
constexpr u32 wait_until_c_set = 0x80023df4, wait_until_c_clear = 0x80023e00;
constexpr u32 wait_until_d_set = 0x80023e0c, wait_until_d_clear = 0x80023e18;
// Flags, conditions and signals.
constexpr u32 set_c_bit = 0x80023e50, clear_c_bit = 0x80023e70, set_d_bit = 0x80023e94, clear_d_bit = 0x80023eb4;
constexpr u32 set_part_bit = 0x80024568, clear_part_bit = 0x80024584, set_reported = 0x80024798;
constexpr u32 condition_from_c = 0x80024618, condition_from_d = 0x80024624;
constexpr u32 condition_from_function = 0x80024378, condition_by_chance = 0x800245b4;
constexpr u32 raise_signal = 0x8002468c, stop_on_signal = 0x800246b4;
// Track, requests and model.
constexpr u32 switch_track = 0x80023ef8, switch_track_twin = 0x80023f40;
constexpr u32 request_anim = 0x800240dc, set_priority = 0x80024784, clear_bone_bindings = 0x80023828;
constexpr u32 motion_events = 0x8002466c, fade_colour = 0x800246ec;
// Sounds at the object.
constexpr u32 sound_at_object = 0x800240fc, sound = 0x80024114, sound_pitched = 0x8002412c;
constexpr u32 sound_at_object_level = 0x8002414c, sound_either = 0x8002416c, sound_one_of = 0x800241b0;
constexpr u32 sound_by_chance = 0x80024280;
// Vibration, calls, variables and events.
constexpr u32 rumble = 0x800242ec, call_function = 0x80024308, call_function_with = 0x80024328;
constexpr u32 call_function_three = 0x8002434c, set_callback = 0x800243a8, run_callback = 0x800243c8;
constexpr u32 set_variable = 0x80024514, clear_variables = 0x80024534, set_variable_byte = 0x8002454c;
constexpr u32 post_kill = 0x800244d4, post_delete = 0x800244ec, nothing = 0x800247cc;
}  // namespace anim_command_handler
// The scratch event the self-posting commands fill.

// How many commands one part may run in one frame before the stream is
// taken for looping on bad data.
constexpr u32 anim_command_step_limit = 1024;

// The collision summary protocol for native readers and writers of
// primitive flags: the summary is refreshed before it is read, and marked
// stale whenever a primitive's flags change.
u16 collision_body_summary(guest_context& ctx, u32 body);
void collision_prim_set_flags(guest_context& ctx, u32 body, u32 index, u16 flags);

// Object services used by cutscenes.

// Command parts shared by the character and walking motion steps: placing at
// the position record (with a stop: default gravity, no push), and the yaw the
// turn commands aim at (the aim heading, or the direction of the aim point,
// worked out in the short_vector at `angles`).
struct game_object;
struct motion_record;
void motion_place(guest_context& ctx, const game_object& o, const motion_record& m, u32 position, bool stop);
s32 motion_turn_target(guest_context& ctx, const game_object& o, const motion_record& m, u32 commands, u32 angles);
// The speed left when walking up the slope under the ground record at `ground`
// (steep floors facing against `dir` slow it by the table's curve); `scratch`
// is a guest long_vector the normal is worked in.
struct long_vector;
s32 motion_slope_speed(guest_context& ctx, u32 ground, const long_vector& dir, const long_vector& scratch,
                       const guest_array<s32>& table, s32 speed);
// Falling faster than this, a walker or character gains no more gravity and
// lands hard enough to die of the fall.
constexpr s32 ground_terminal_fall_speed = 0x9bfff;
// Step B of the ground-bound motion types (walking objects and characters)
// after the command speed `speed` along `dir`: the slope slow-down, the speed
// ramp and the slide, the push, integration, momentum friction and gravity.
// The types differ in the slope table, the push scale (params +22 or +24),
// the momentum's drop per frame on the ground and in the air, and climbing
// (characters only), which skips the slope, the slide, the push, momentum
// and ballistic velocity. `scratch` is the caller's guest long_vector.
struct ground_step_rules {
    const guest_array<s32>& slope_table;
    s32 push_scale;
    s32 drop_on_ground, drop_in_air;
    bool climbing;
};
void motion_ground_step(guest_context& ctx, const game_object& o, const long_vector& dir, s32 speed,
                        const long_vector& scratch, const ground_step_rules& rules);
