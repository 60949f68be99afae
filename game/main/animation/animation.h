// Object animation, motion and shadows: collision bodies, part sets and
// their animation tracks, animation start, the per-frame choice, the part
// step and the animation command streams; motion steps, creation-time set-up
// of models and shadows, the drop shadow.
#pragma once
#include "game/records/anim_request.h"
#include "game/records/collision_result.h"
#include "game/records/guest_global.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

// Collision bodies.
GUEST_DECLARE(0x80026224, model_count_flagged_faces, 2);  // a0 model entry, a1 address of a u32 count
GUEST_DECLARE(0x80026300, terminated_list_count, 1);      // a0 list or 0 -> entries before the terminator
GUEST_DECLARE(0x80026334, collision_body_from_model, 3);  // a0 skeleton, a1 sphere list or 0, a2 body
GUEST_DECLARE(0x80026dbc, collision_body_update, 1);      // a0 body

// Segment tests against collision bodies and the push-out of a mover
// (collision_tests.cpp).
GUEST_DECLARE(0x80026540, collision_body_segment_test, 4);  // a0 start, a1 end, a2 body, a3 primitive mask -> 1 hit
// a0 start, a1 end, a2 include mask, a3 required surface bits, sp+16 excluded
// surface bits, sp+20 object left out or 0 -> records in object_hit_results
GUEST_DECLARE(0x800267c8, objects_segment_hit, 6);
GUEST_DECLARE(0x80026e5c, collision_sphere_push_out, 3);   // a0 point, a1 sphere primitive, a2 push
GUEST_DECLARE(0x80026f94, collision_box_push_out, 4);      // a0 start, a1 end, a2 box primitive, a3 push (x, z)

// Part sets, animation start and the per-frame choice.
GUEST_DECLARE(0x80022eb8, part_set_init, 3);        // a0 object, a1 model resource, a2 animation resource
GUEST_DECLARE(0x80023218, anim_var_set, 4);         // a0 object, a1 part, a2 n, a3 value
GUEST_DECLARE(0x80023270, anim_var_get, 3);         // a0 object, a1 part, a2 n -> value
GUEST_DECLARE(0x80024b48, track_last_key_frame, 1); // a0 track -> 20.12 position
GUEST_DECLARE(0x80024ba0, part_callback_run, 1);    // a0 part
GUEST_DECLARE(0x80024bd4, object_model_instance_create, 3);  // a0 object, a1 model, a2 animation resource
GUEST_DECLARE(0x80024c4c, secondary_parts_rebind, 2);        // a0 part set, a1 model instance
GUEST_DECLARE(0x80024d48, part_commands_skip_block, 1);      // a0 part
GUEST_DECLARE(0x80024d80, part_commands_goto, 2);            // a0 part, a1 command index
// a0 object, a1 part set, a2 part, a3 record, then track, takeover track, id,
// start position, rate (0 default), blend flag
GUEST_DECLARE(0x80024dc4, part_anim_begin, 10);
GUEST_DECLARE(0x80025030, anim_lookup, 3);          // a0 object, a1 list, a2 id -> anim_record or 0
GUEST_DECLARE(0x80025110, anim_requests_from_slots, 2);  // a0 object, a1 requests -> count
GUEST_DECLARE(0x80025210, object_anim_start, 5);    // a0 object, a1 id, a2 part, a3 takeover, rate
GUEST_DECLARE(0x800254f8, object_animate, 0);       // current_object
GUEST_DECLARE(0x80025fdc, part_anim_stop, 1);       // a0 part
GUEST_DECLARE(0x80026030, object_anim_apply_request, 0);  // current_object

// The part step and the command streams.
GUEST_DECLARE(0x800232d8, anim_parts_step, 1);      // a0 object

// Motion, models and shadows.
// Actor paths: rings of path zones chained through their level refs
// (actor_paths.cpp).
GUEST_DECLARE(0x80027b74, actor_path_attach, 0);          // current_object
GUEST_DECLARE(0x80027c00, actor_path_set_node, 1);        // a0 zone
GUEST_DECLARE(0x80027c14, path_zone_apply_effects, 1);    // a0 zone
GUEST_DECLARE(0x80027d14, path_zone_clear_effects, 1);    // a0 zone (not read)
GUEST_DECLARE(0x80027d5c, actor_follow_path, 2);          // a0 track flags, a1 target (3 s16)
GUEST_DECLARE(0x8002807c, actor_path_track_node, 0);      // current_object
GUEST_DECLARE(0x80028138, actor_path_check_reached, 0);   // current_object
GUEST_DECLARE(0x800281a8, path_zone_find_containing, 2);  // a0 start zone, a1 point (3 s32) -> zone or 0
GUEST_DECLARE(0x8002820c, path_point_to_zone_plane, 3);   // a0 zone A, a1 zone B, a2 point (3 s16, in and out)
GUEST_DECLARE(0x80028350, path_zone_prev, 1);             // a0 zone -> previous zone
GUEST_DECLARE(0x800283a8, path_zone_next, 1);             // a0 zone -> next zone
GUEST_DECLARE(0x800283d8, path_backward_shorter, 2);      // a0 from, a1 to -> 1 shorter against the ring
GUEST_DECLARE(0x80028478, zone_clamp_point, 4);           // a0 zone, a1 -, a2 point (3 s16), a3 out (3 s16)
// Longest walk along a ring: a ring holds the zones of one level table group.
constexpr u32 path_ring_step_limit = 2048;
GUEST_DECLARE(0x8002866c, object_model_setup, 1);        // a0 object
GUEST_DECLARE(0x80028920, object_model_release, 1);      // a0 object
GUEST_DECLARE(0x80028954, object_model_create, 3);       // a0 object, a1 model, a2 second resource or 0
GUEST_DECLARE(0x80029588, object_attach_to_bone, 4);     // a0 out gte_matrix, a1 offset gte_matrix or 0, a2 object, a3 bone
GUEST_DECLARE(0x800289cc, object_lookup, 3);             // a0 id, a1 lookup_flags, a2 u32 kind out or 0 -> object (kind 1), entity or 0 (kind 0)
namespace lookup_flags {
constexpr u32 skip_objects = 0x1, skip_records = 0x2, dying_counts = 0x4, create = 0x8, create_again = 0x10;
}
GUEST_DECLARE(0x80028fcc, object_colour_update, 4);      // a0 object, a1 mode, a2 three s16 or 0, a3 frames (low byte)
GUEST_DECLARE(0x800296b8, object_debug_label_draw, 0);   // current_object
GUEST_DECLARE(0x80029854, motion_step, 1);                // a0 object
GUEST_DECLARE(0x80029964, motion_post_step, 1);           // a0 object
GUEST_DECLARE(0x8002d0c0, motion_round_position, 1);      // a0 object
GUEST_DECLARE(0x8002d0f0, motion_save_previous, 1);       // a0 object
GUEST_DECLARE(0x8002dc70, shadow_init, 1);               // a0 object
GUEST_DECLARE(0x8002dd1c, shadow_fade_step, 0);          // current_object
GUEST_DECLARE(0x8002dd6c, object_shadow_draw, 0);        // current_object
GUEST_DECLARE(0x8002eb6c, ground_info_lookup, 1);        // a0 s32 point -> nearest floor at or below, or 0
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
GUEST_DECLARE(0x80022de4, group_mask_clear, 0);
GUEST_DECLARE(0x80022df4, group_mask_set, 2);       // a0 group, a1 non-zero on
GUEST_DECLARE(0x80022e6c, group_bit_test, 1);       // a0 group -> 0 or 1
GUEST_DECLARE(0x80022e80, object_group_enabled, 1); // a0 surface flag word -> 0 or 1
GUEST_GP_GLOBAL(u16, group_mask, 142, 0x800efc9e);
GUEST_GP_GLOBAL(u16, group_mask_refs, 140, 0x800efc9c);  // read as signed
constexpr u32 surface_in_group = 0x80000;   // surface flags: takes part in the group scheme
constexpr u32 surface_group_shift = 24;     // surface flags: bit 24 names the group

// Motion: the pass dispatchers, placing and pushing, and the character type.
GUEST_DECLARE(0x8002950c, model_translate_bones, 2);   // a0 object, a1 three s32 added to every bone
GUEST_DECLARE(0x80028da8, object_link_lighting, 2);    // a0 object, a1 ground_record or 0: its light into colour A
GUEST_DECLARE(0x80028c2c, object_light_level, 3);      // a0 object, a1 colour record, a2 view item
GUEST_DECLARE(0x800294cc, colour_apply_global_tint, 3); // a0 view item, a1 colour slot A, a2 colour slot B
GUEST_DECLARE(0x8002d10c, object_set_position, 3);     // a0 object, a1 s32 x, y, z, a2 reset
GUEST_DECLARE(0x8002d214, object_push, 6);             // a0 object, a1-a3 velocity, stack lock, mode -> 1 taken
GUEST_DECLARE(0x8002bc74, character_motion_move, 3);   // a0 object, a1 s32 direction out, a2 s32 speed out
GUEST_DECLARE(0x8002c12c, character_motion_ground, 3); // a0 object, a1 s32 direction, a2 speed
GUEST_DECLARE(0x8002c704, character_motion_settle, 1); // a0 object
GUEST_DECLARE(0x8002cf5c, motion_seek_point, 5);      // a0 s32 start, a1 s16 target, a2 launch speed, a3 gravity, stack s32 velocity out
GUEST_DECLARE(0x8002cd98, motion_arc_to_point, 6);     // a0 start, a1 target, a2 angle, a3 speed, stack velocity out, gravity out

// Contact attacks (attack_tests.cpp).
// a0 attack_record, a1 hit_list, a2 matrix, a3 s32 origin, sp+16 extra radius,
// sp+20 target or 0 for the player -> the target on a hit, else 0
GUEST_DECLARE(0x8002d2cc, attack_hit_object, 6);
// a0 target, a1 attack_record, a2 hit_list (unused), a3 matrix, sp+16 s32
// origin, sp+20 extra radius -> squared distance on a hit, negated on a miss
GUEST_DECLARE(0x8002d3e8, attack_hit_test, 6);
GUEST_DECLARE(0x8002d7a0, attack_zones_test, 3);  // a0 s32 origin, a1 s32 target point, a2 hit_entry
GUEST_DECLARE(0x8002da7c, hit_list_insert, 3);    // a0 hit_entry, a1 attack_record, a2 hit_list -> 1 taken

// The steps of the other motion types.
GUEST_DECLARE(0x800299f4, spin_motion_place, 1);   // a0 object
GUEST_DECLARE(0x80029a94, spin_motion_turn, 1);    // a0 object
GUEST_DECLARE(0x80029b50, walker_motion_move, 3);   // a0 object, a1 s32 direction out, a2 s32 speed out
GUEST_DECLARE(0x80029ef8, walker_motion_ground, 3); // a0 object, a1 s32 direction, a2 speed
GUEST_DECLARE(0x8002a46c, walker_motion_settle, 1); // a0 object
GUEST_DECLARE(0x8002a7e4, flyer_motion_move, 3);    // a0 object, a1 s32 direction out, a2 s32 speed out
GUEST_DECLARE(0x8002ae4c, flyer_motion_drift, 3);   // a0 object, a1 s32 direction, a2 speed
GUEST_DECLARE(0x8002b29c, flyer_motion_settle, 1);  // a0 object
GUEST_DECLARE(0x8002b350, projectile_motion_launch, 1);  // a0 object
GUEST_DECLARE(0x8002b5d0, projectile_motion_fly, 1);     // a0 object
GUEST_DECLARE(0x8002bb38, projectile_motion_land, 1);    // a0 object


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
constexpr u32 anim_command_table = 0x800bd4e4;    // handlers of opcodes 2..85
constexpr u32 anim_first_opcode = 2;
constexpr u32 anim_last_opcode = 85;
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
