// Level 4c (`tovak4c`): the level's head routines and cutscene callbacks and
// its four event tasks at the start of its code, the image's own forms of routines that other images
// link with other behaviour (the level music, the level end, the Bezier path
// mover's release), its copies of two routines first linked by level 2b
// (the stream stop hook and the one-mesh, three-point release) and the trap
// rows after its code.
#pragma once
#include "game/overlays/image_layout.h"
#include "game/records/beam_turret_block.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/level_event_slot.h"

// Head routines, begin and end callbacks.
GUEST_OVERLAY_DECLARE(tovak4c, 0x854, tovak4c_opening, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x8b4, tovak4c_resources_load, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x954, tovak4c_resources_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xa0c, tovak4c_reverb_select, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xa7c, tovak4c_level_begin, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xaec, tovak4c_scene_cast_105, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xb44, tovak4c_scene_end_player, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xba8, tovak4c_scene_end_pair, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xcc8, tovak4c_scene_cast_4412, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xd34, tovak4c_scene_end_4412, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xd94, tovak4c_scene_cast_4410, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xdf0, tovak4c_scene_end_4410, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xe40, tovak4c_scene_cast_4414, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xeac, tovak4c_scene_end_4414, () -> void);
// Event tasks (guest tasks over their level event slot).
GUEST_OVERLAY_DECLARE(tovak4c, 0xf0c, tovak4c_switch_chain_task, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xfac, tovak4c_gate_scenes_task, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1390, tovak4c_approach_task, (level_event_slot slot) -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1534, tovak4c_cue_129_task, (level_event_slot slot) -> void);

// The beam turret: creation, update with its firing step, release and messages.
GUEST_OVERLAY_DECLARE(tovak4c, 0xf278, beam_turret_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xf420, beam_turret_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xf8c4, beam_turret_fire, (beam_turret_block block, game_object turret) -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xfd18, beam_turret_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xfdf0, beam_turret_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);  // 0
// The item conveyor: creation, per-frame update, release and the message
// handler with the three cases that have rows of their own.
GUEST_OVERLAY_DECLARE(tovak4c, 0x1012c, item_conveyor_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x10404, item_conveyor_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x10af4, item_conveyor_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x10c18, item_conveyor_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
GUEST_OVERLAY_DECLARE(tovak4c, 0x10c88, item_conveyor_message_paused,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);  // 1 paused
GUEST_OVERLAY_DECLARE(tovak4c, 0x10cac, item_conveyor_message_blocked,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);  // 8 blocked
GUEST_OVERLAY_DECLARE(tovak4c, 0x10cb8, item_conveyor_message_delay,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);

// The effect rig: creation, update, release, the message handler (its five
// cases inline) and the two routines it calls.
GUEST_OVERLAY_DECLARE(tovak4c, 0x10cd8, effect_rig_create, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x10e68, effect_rig_update, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x11004, effect_rig_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x110a8, effect_rig_message,
                      (entity_record entity, u32 object, u32 message, u32 argument) -> u32);  // 0, or the points
GUEST_OVERLAY_DECLARE(tovak4c, 0x112c4, effect_rig_flash_start, (game_object object) -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x11390, effect_rig_points, (game_object object, u32 row) -> void);

GUEST_OVERLAY_DECLARE(tovak4c, 0x9f4, tovak4c_level_music, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4c, 0xaa4, stream_stop_hook_tovak4c, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xac4, tovak4c_level_end, () -> u32);
GUEST_OVERLAY_DECLARE(tovak4c, 0xbc68, bezier_mover_release, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0xf208, model_release_b_tovak4c, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1a500, data_word_trap_tovak4c, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1a610, data_word_trap_tovak4c_b, () -> void);
GUEST_OVERLAY_DECLARE(tovak4c, 0x1a618, data_word_trap_tovak4c_c, () -> void);

#define QEL_TOVAK4C_TABLE_ROWS                                                                              \
    tovak4c_level_music::offset, stream_stop_hook_tovak4c::offset, tovak4c_level_end::offset,              \
        bezier_mover_release::offset, model_release_b_tovak4c::offset, data_word_trap_tovak4c::offset,    \
        data_word_trap_tovak4c_b::offset, data_word_trap_tovak4c_c::offset

// The level's own routines.
#define QEL_TOVAK4C_HEAD_ROWS                                                                               \
    tovak4c_opening::offset, tovak4c_resources_load::offset, tovak4c_resources_release::offset,            \
        tovak4c_reverb_select::offset, tovak4c_level_begin::offset, tovak4c_scene_cast_105::offset,        \
        tovak4c_scene_end_player::offset, tovak4c_scene_end_pair::offset, tovak4c_scene_cast_4412::offset, \
        tovak4c_scene_end_4412::offset, tovak4c_scene_cast_4410::offset, tovak4c_scene_end_4410::offset,   \
        tovak4c_scene_cast_4414::offset, tovak4c_scene_end_4414::offset, tovak4c_switch_chain_task::offset, \
        tovak4c_gate_scenes_task::offset, tovak4c_approach_task::offset, tovak4c_cue_129_task::offset

#define QEL_TOVAK4C_TURRET_ROWS                                                                         \
    beam_turret_create::offset, beam_turret_update::offset, beam_turret_fire::offset,                   \
        beam_turret_release::offset, beam_turret_message::offset

#define QEL_TOVAK4C_CONVEYOR_ROWS                                                                      \
    item_conveyor_create::offset, item_conveyor_update::offset, item_conveyor_release::offset,          \
        item_conveyor_message::offset, item_conveyor_message_paused::offset,                           \
        item_conveyor_message_blocked::offset, item_conveyor_message_delay::offset

#define QEL_TOVAK4C_RIG_ROWS                                                                            \
    effect_rig_create::offset, effect_rig_update::offset, effect_rig_release::offset,                   \
        effect_rig_message::offset, effect_rig_flash_start::offset, effect_rig_points::offset

namespace tovak4c_data {
// The beam turret's meshes (beam, muzzle, impact), particle templates (glow,
// impact) and loop sounds (firing, impact).
constexpr u32 turret_meshes[3] = {0x214ac, 0x2154c, 0x21608};
constexpr u32 turret_glow = 0x21670, turret_impact = 0x216ac;
constexpr u32 turret_fire_sound = 0x18ec8, turret_impact_sound = 0x18ee4;
constexpr s16 level_music = 33;
constexpr s16 begin_music = 31;
constexpr u32 opening_played = 123;  // byte of level_state_table
// Resource sets by area 0..3, the opening cutscene and the tasks' cutscenes.
constexpr u32 resource_sets[4] = {0x186f4, 0x18a90, 0x190c0, 0x194a4};
constexpr u32 opening_scene = 0x19e8c;
constexpr u32 approach_scene = 0x1a010, gate_scenes[3] = {0x1a0e8, 0x1a190, 0x1a268};
// The item conveyor: its message jump table (six cases, three inline), the
// spawn particle template, the texture-scroll pairs and the layout's heap tags.
constexpr u32 conveyor_cases = 0x65c, conveyor_case_count = 6;
constexpr u32 conveyor_start = 0x10c54, conveyor_stop = 0x10c68, conveyor_is_running = 0x10c7c;
constexpr u32 conveyor_spawn_template = 0x217e4, conveyor_scroll_pairs = 0x21778;
constexpr u32 conveyor_tags[3] = {0x638, 0x644, 0x650};  // head node, further nodes, distances
// The effect rig: its model resource, the message jump table (five cases
// inside the handler, which ends where the flash start begins), the flash's
// vertex list and mesh, the point rows, the emitter template and heap tag.
constexpr u32 rig_resource = 605;
constexpr u32 rig_cases = 0x67c, rig_case_count = 5;
constexpr u32 rig_case_at[5] = {0x110f4, 0x1113c, 0x1114c, 0x11164, 0x11254};
constexpr u32 rig_flash_vertices = 0x21970, rig_flash_vertex_count = 21;
constexpr u32 rig_point_rows = 0x219c4, rig_row_count = 6;  // eight words a row
constexpr u32 rig_flash_mesh = 0x21940, rig_emitter = 0x21a88, rig_tag = 0x690;
constexpr u32 rig_loop_sound = 329, rig_stop_sound = 330;
}  // namespace tovak4c_data
static_assert(image_fits<u32>(tovak4c_image, tovak4c_data::rig_cases, tovak4c_data::rig_case_count) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::rig_flash_vertices,
                              tovak4c_data::rig_flash_vertex_count) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::rig_point_rows, 8 * tovak4c_data::rig_row_count));
static_assert(image_fits<u32>(tovak4c_image, tovak4c_data::conveyor_cases, tovak4c_data::conveyor_case_count) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::conveyor_scroll_pairs) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::conveyor_spawn_template));
static_assert(image_fits<u32>(tovak4c_image, tovak4c_data::resource_sets[3]) &&
              image_fits<u32>(tovak4c_image, tovak4c_data::gate_scenes[2]));
